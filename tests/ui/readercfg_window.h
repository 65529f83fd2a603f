// What a user of readercfg sees and touches: the window's identity, the dialog's control ids
// and texts. Written out here on purpose, not taken from the program's own
// readercfg_resource.h, so that a wrong id in the program shows up as a failing test.
#pragma once

namespace readercfg {

constexpr const char* MAIN_CLASS = "HALDOR_DEMO";
constexpr const char* TITLE = "QKR-M7设置工具V1.1";
constexpr const char* MAIN_PROPERTY = "Dovrin__20170523_QK";
constexpr int X = 550;
constexpr int Y = 180;
constexpr int WIDTH = 290;
constexpr int HEIGHT = 360;
constexpr const char* DIALOG_CLASS = "#32770";

enum ControlId {
    PORT_LIST = 1013,
    OPEN_CLOSE = 1014,
    VERSION = 1058,
    IP_ADDRESS = 1003,
    SUBNET_MASK = 1036,
    GATEWAY = 1037,
    OPTION_LIST = 1020,
    APPLY = 1047,
};

constexpr const char* OPEN_TEXT = "打开串口";
constexpr const char* CLOSE_TEXT = "关闭串口";
constexpr const char* SUCCESS_TEXT = "参数设定成功！";
constexpr const char* SUCCESS_CAPTION = "标题";

}  // namespace readercfg

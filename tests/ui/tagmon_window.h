// What a user of tagmon sees and touches: the window's identity, the panel's control ids and
// the grid's cell ids. Written out here on purpose, not taken from the program's own
// tagmon_resource.h, so that a wrong id in the program shows up as a failing test.
#pragma once

namespace tagmon {

// The program under test: tagmon, or tagmon-lite when the tests are built with TAGMON_LITE.
#ifdef TAGMON_LITE
constexpr const char* TITLE = "tagmonV1.5";
constexpr bool HAS_SMS = false;
constexpr int TAG_CAPACITY = 3000;
#else
constexpr const char* TITLE = "tagmonV1.4";
constexpr bool HAS_SMS = true;
constexpr int TAG_CAPACITY = 1000;
#endif

constexpr const char* MAIN_CLASS = "LUMORA";
constexpr const char* MAIN_PROPERTY = "Kessary__20190109_QK";
constexpr int WIDTH = 958;
constexpr int HEIGHT = 639;
constexpr const char* DIALOG_CLASS = "#32770";
constexpr const char* ABOUT_CAPTION = "关于 Lumora";
constexpr const char* DEFAULT_READER_ADDRESS = "192.168.1.195";

enum ControlId {
    IP_ADDRESS = 1180,
    START_BUTTON = 1016,
    ALERT_STATION = 1181,
    ALERT_TAG_ID = 1178,
    ALERT_BUTTON = 1179,
    SMS_STATION = 1194,
    SMS_TAG_ID = 1193,
    SMS_NUMBER = 1195,
    SMS_TEXT = 1196,
    SEND_BUTTON = 1197,
    CONNECTION_TEXT = 1041,
    TAG_COUNT = 1043,
    OFFLINE_COUNT = 1044,
    PREVIOUS_PAGE = 1042,
    NEXT_PAGE = 1004,
};

constexpr const char* CONNECTED = "已连接";
constexpr const char* NOT_CONNECTED = "未连接";

constexpr int GRID_COLUMNS = 7;
constexpr int GRID_ROWS = 12;

enum Column { SERIAL, STATION, TAG_ID, BATTERY, EXTRA, DISTANCE, ACTIVE };

constexpr int HEADER_IDS[GRID_COLUMNS] = {1046, 1047, 1083, 1084, 1085, 1086, 1087};
constexpr const char* HEADER_TEXTS[GRID_COLUMNS] = {"序号",     "分站号",   "卡号",    "欠压",
                                                    "附加数据", "距离(cm)", "活跃次数"};

constexpr int ROW_IDS[GRID_ROWS][GRID_COLUMNS] = {
    {1088, 1089, 1107, 1108, 1109, 1110, 1111}, {1112, 1182, 1113, 1114, 1115, 1116, 1117},
    {1118, 1183, 1119, 1120, 1121, 1122, 1123}, {1124, 1184, 1125, 1126, 1127, 1128, 1129},
    {1130, 1185, 1131, 1132, 1133, 1134, 1135}, {1136, 1186, 1137, 1138, 1139, 1140, 1141},
    {1142, 1187, 1143, 1144, 1145, 1146, 1147}, {1148, 1188, 1149, 1150, 1151, 1152, 1153},
    {1154, 1189, 1155, 1156, 1157, 1158, 1159}, {1160, 1190, 1161, 1162, 1163, 1164, 1165},
    {1166, 1191, 1167, 1168, 1169, 1170, 1171}, {1172, 1192, 1173, 1174, 1175, 1176, 1177},
};

}  // namespace tagmon

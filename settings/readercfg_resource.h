// Resource and control ids of readercfg, shared by its resource script, its window code and
// its tests. Ids only: nothing here may need more than the preprocessor.
#pragma once

#define IDC_STATIC (-1)

// String table
#define IDS_APP_TITLE 103
#define IDS_WINDOW_CLASS 109

// Resources
#define IDI_READERCFG 107
#define IDI_READERCFG_SMALL 108
#define IDD_SETTINGS 129

// Port group: the port list, the open/close toggle and the reader's version
#define IDC_PORT 1013
#define IDC_OPEN_CLOSE 1014
#define IDC_VERSION 1058

// Network group
#define IDC_IP_ADDRESS 1003
#define IDC_SUBNET_MASK 1036
#define IDC_GATEWAY 1037

// Option group and Apply
#define IDC_OPTION 1020
#define IDC_APPLY 1047

// Resource and control ids of the windowed program, shared by the .rc files and the code.
#pragma once

#define IDD_MAIN 100
#define IDD_CHOOSE_MODULE 101
#define IDI_APP 200

#define IDC_CONNECT 1000
#define IDC_BACKUP 1001
#define IDC_UPDATE 1002
#define IDC_CANCEL_TRANSFER 1003
#define IDC_FASTRUN 1004
#define IDC_INFO 1005
#define IDC_STATUS 1006

// The module chooser (no control may have the id 0xFFFF: that marks a message box's text).
#define IDC_MODULE_PROMPT 1100
#define IDC_MODULE_LIST 1101

#define TEXT_FIRST 10000
#define TEXT_LAST 10085

// Resource identifiers of the self-extractor stub (shared by SfxStub.rc and SfxStub.cpp).
#pragma once

#define IDI_SFXSTUB 1
#define IDD_MAIN 100
#define IDD_PASSWORD 101
#define IDD_PROGRESS 102
#define IDC_DIR 1001
#define IDC_BROWSE_NOTE 1002
#define IDC_PASSWORD 1003
#define IDC_STATUS 1004
#define IDC_CAPTION 1005

#pragma once
// Resource numbers of the desktop program: dialog templates (res/dialogs),
// the string table, the icon, the system-menu command and the controls.

inline constexpr unsigned IDD_ABOUT = 100;
inline constexpr unsigned IDS_ABOUT = 101;
inline constexpr unsigned IDD_MAIN = 102;
inline constexpr unsigned IDI_MAIN = 128;

// The about entry of the system menu; the platform keeps the low four bits
// of system-menu commands for itself.
inline constexpr unsigned IDM_ABOUT = 0x0010;

inline constexpr int IDC_VIDEO_PATH = 1000;
inline constexpr int IDC_START = 1001;
inline constexpr int IDC_CHOOSE_VIDEO = 1002;
inline constexpr int IDC_OUT_PATH = 1003;
inline constexpr int IDC_CHOOSE_PATH = 1004;
inline constexpr int IDC_AUDIO_PATH = 1005;
inline constexpr int IDC_CHOOSE_AUDIO = 1006;
inline constexpr int IDC_STATUS = 1009;

// Command, resource and string ids of the program.
#pragma once

constexpr int IDR_MAINFRAME = 128;
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDB_SPLASH = 102;

constexpr int ID_CAPTURE_SCREEN = 32771;
constexpr int ID_CAPTURE_SETTINGS = 32772;
constexpr int ID_CAPTURE_VIDEO = 32773;
constexpr int ID_RECORD_STOP = 32781;
constexpr int ID_RECORD_PAUSE = 32782;
constexpr int ID_RECORD_START = 32783;

constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_FILE_PRINT_DIRECT = 57608;
constexpr int ID_FILE_PRINT_PREVIEW = 57609;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_HELP = 57670;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;
constexpr int ID_INDICATOR_CAPS = 59137;
constexpr int ID_INDICATOR_NUM = 59138;
constexpr int ID_INDICATOR_SCRL = 59139;

// The toolkit takes command ids below 32768: commands travel through it as
// their id with the top bit cleared, which keeps every id of this table apart.
constexpr int WxCommand(int id) {
    return id & 0x7FFF;
}

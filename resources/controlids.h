#pragma once
// Control numbers of the windows. Every widget that has one carries it as its object name
// ("1005"), so tests and tools find a control by its number; code and tests name them here.

#include <array>

// ---- main window (dialog 102) -------------------------------------------------------------------
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDC_INFO_PROGRAM_NO = 1000;    // "P%02d" of the program in use
inline constexpr int IDC_INFO_PROGRAM_NAME = 1001;
inline constexpr int IDC_PROGRESS = 1002;
inline constexpr int IDC_INFO_DEVICE_ID = 1003;
inline constexpr int IDC_INFO_DEVICE_IP = 1004;
inline constexpr int IDC_BTN_CONNECT = 1005;
inline constexpr int IDC_BTN_IP_LIST = 1006;        // same action as IDC_BTN_CONNECT
inline constexpr int IDC_BTN_HELP = 1007;
inline constexpr int IDC_BTN_PROGRAM = 1008;
inline constexpr int IDC_BTN_DEVICE_ID = 1009;
inline constexpr int IDC_BTN_SYSTEM = 1010;
inline constexpr int IDC_BTN_LOCK = 1011;
inline constexpr int IDC_BTN_SPARE1 = 1012;         // hidden, no function
inline constexpr int IDC_BTN_SPARE2 = 1013;         // hidden, no function
inline constexpr int IDC_BTN_P1 = 1014;             // P1..P10 are IDC_BTN_P1 + 0..9
inline constexpr int PROGRAM_BUTTON_COUNT = 10;
inline constexpr int IDC_LAMP_CH1 = 1034;
inline constexpr int IDC_LAMP_CH2 = 1035;
inline constexpr int IDC_RATIO_CH1 = 1040;          // "%d%%"
inline constexpr int IDC_RATIO_CH2 = 1041;
inline constexpr int IDC_PICTURE = 1175;            // hidden
inline constexpr int IDC_BTN_LANGUAGE = 1176;       // hidden
inline constexpr int IDC_STATUS_LINE = 1177;        // ours: under the panel, what became of the link
inline constexpr int STATUS_LINE_HEIGHT = 22;

// A channel's three blocks, in the order of their BYPASS buttons.
enum EBlock { BLOCK_AFC = 0, BLOCK_ANR = 1, BLOCK_AEQ = 2 };
inline constexpr int BLOCK_COUNT = 3;

struct BlockControlIds {
    int edit;     // CNumEdit level field
    int spin;     // its CNumSpin partner
    int bypass;   // BYPASS button
};
// [channel][block]
inline constexpr std::array<std::array<BlockControlIds, BLOCK_COUNT>, 2> kBlockControlIds{{
    {{{1168, 1169, 1024}, {1030, 1031, 1025}, {1036, 1037, 1026}}},
    {{{1170, 1171, 1027}, {1032, 1033, 1028}, {1038, 1039, 1029}}},
}};

// Meter bars: 20 segments each from the first id, then 4 hidden spare segments.
inline constexpr int METER_SEGMENTS = 20;
inline constexpr int METER_SPARE_SEGMENTS = 4;
inline constexpr std::array<int, 2> kPickupFirstId{1042, 1092};
inline constexpr std::array<int, 2> kSuppressionFirstId{1067, 1117};

// ---- connect dialog --------------------------------------------------------------------------
inline constexpr int IDD_CONNECT = 1142;
inline constexpr int IDC_USB_GROUP = 1143;
inline constexpr int IDC_USB_PICTURE = 1144;
inline constexpr int IDC_USB_CONNECT = 1145;
inline constexpr int IDC_USB_CANCEL = 1146;
inline constexpr int IDC_NET_GROUP = 1147;
inline constexpr int IDC_NET_LIST = 1148;
inline constexpr int IDC_NET_CONNECT = 1149;
inline constexpr int IDC_NET_CANCEL = 1150;
inline constexpr int IDC_NET_SEARCH = 1151;
inline constexpr int IDC_SERIAL_GROUP = 1152;
inline constexpr int IDC_SERIAL_PICTURE = 1153;
inline constexpr int IDC_SERIAL_CONNECT = 1154;
inline constexpr int IDC_SERIAL_CANCEL = 1155;
inline constexpr int IDC_SERIAL_SEARCH_ID = 1156;
inline constexpr int IDC_SERIAL_PORT_LABEL = 1157;
inline constexpr int IDC_SERIAL_ID_LABEL = 1158;
inline constexpr int IDC_SERIAL_PORTS = 1159;
inline constexpr int IDC_SERIAL_IDS = 1160;
inline constexpr int IDC_WIFI_GROUP = 1161;
inline constexpr int IDC_WIFI_PICTURE = 1162;
inline constexpr int IDC_WIFI_CONNECT = 1163;
inline constexpr int IDC_WIFI_CANCEL = 1164;
inline constexpr int IDC_WIFI_IP_LABEL = 1165;
inline constexpr int IDC_WIFI_IP = 1166;
inline constexpr int IDC_SERIAL_ID_PROGRESS = 1167;
inline constexpr int IDC_NET_STATUS = 1180;    // ours: what the network search found, what to do next
inline constexpr int IDC_SERIAL_STATUS = 1181; // ours: what the id search is doing, what it found

// ---- search indicator ------------------------------------------------------------------------
inline constexpr int IDD_INDICATOR = 1172;
inline constexpr int IDC_INDICATOR_TEXT = 1173;
inline constexpr int IDC_INDICATOR_PROGRESS = 1174;

// ---- device-id dialog ------------------------------------------------------------------------
inline constexpr int IDD_DEVICE_ID = 5100;
inline constexpr int IDC_ID_CHANGE = 5101;       // radio: give the device a new id
inline constexpr int IDC_ID_RECONNECT = 5102;    // radio: switch to another device on the bus
inline constexpr int IDC_ID_NEW_LIST = 5103;
inline constexpr int IDC_ID_FOUND_LIST = 5104;
inline constexpr int IDC_ID_TO_LABEL = 5105;
inline constexpr int IDC_ID_ID_LABEL = 5106;
inline constexpr int IDC_ID_OK = 5107;
inline constexpr int IDC_ID_NOTE = 5108; // ours: why the choices are disabled
inline constexpr int IDC_ID_BUSY = 5109; // ours: what the dialog waits for from the processor

// ---- about box -------------------------------------------------------------------------------
inline constexpr int IDD_ABOUT = 100;

// ---- system settings dialog ------------------------------------------------------------------
inline constexpr int IDD_SYSTEM = 5200;
inline constexpr int IDC_SYS_AEQ_LABEL = 5201;
inline constexpr int IDC_SYS_AEQ_CHECK = 5202;      // starts the device's AEQ check
inline constexpr int IDC_SYS_IP_LABEL = 5203;
inline constexpr int IDC_SYS_IP = 5204;             // four fields 0..255
inline constexpr int IDC_SYS_BAUD_LABEL = 5205;
inline constexpr int IDC_SYS_BAUD = 5206;           // index = gComBaudIndex
inline constexpr int IDC_SYS_CENTRAL = 5207;        // closes, then opens the central control generator
inline constexpr int IDC_SYS_UPGRADE = 5208;        // closes, then opens the firmware upgrade
inline constexpr int IDC_SYS_STARTUP = 5209;        // 0 current program, 1..30 device programs
inline constexpr int IDC_SYS_IP_OK = 5210;          // sends the IP address
inline constexpr int IDC_SYS_STARTUP_LABEL = 5211;
inline constexpr int IDC_SYS_NOTE = 5212;           // ours: why the sending controls are disabled
inline constexpr int IDC_SYS_BUSY = 5213;           // ours: what the dialog waits for from the processor

// ---- central control command generator -------------------------------------------------------
inline constexpr int IDD_CENTRAL_COMMAND = 5300;
inline constexpr int IDC_CEN_DEVICE_LABEL = 5301;
inline constexpr int IDC_CEN_DEVICE = 5302;         // "1" .. "250"
inline constexpr int IDC_CEN_INPUT_GROUP = 5303;
inline constexpr int IDC_CEN_INPUT_LABEL = 5304;
inline constexpr int IDC_CEN_CHANNEL = 5323;        // "CH1", "CH2"
// AFC, ANR, AEQ: centred label, numeric field, its hidden spin.
inline constexpr std::array<int, 3> kCenLevelLabel{5305, 5306, 5307};
inline constexpr std::array<int, 3> kCenLevelEdit{5308, 5309, 5310};
inline constexpr std::array<int, 3> kCenLevelSpin{5311, 5312, 5313};
inline constexpr int IDC_CEN_WRITE_LABEL = 5314;
inline constexpr int IDC_CEN_WRITE = 5315;          // read-only: the write string
inline constexpr int IDC_CEN_READ_LABEL = 5316;
inline constexpr int IDC_CEN_READ = 5317;           // read-only: the read string
inline constexpr int IDC_CEN_PROGRAM_GROUP = 5318;
inline constexpr int IDC_CEN_PROGRAM = 5319;        // device program 1..30
inline constexpr int IDC_CEN_LOAD = 5320;
inline constexpr int IDC_CEN_SAVE = 5321;
inline constexpr int IDC_CEN_PROGRAM_STRING = 5322; // read-only: the program string
// Ours: copy each string to the clipboard.
inline constexpr int IDC_CEN_COPY_WRITE = 5324;
inline constexpr int IDC_CEN_COPY_READ = 5325;
inline constexpr int IDC_CEN_COPY_PROGRAM = 5326;

// ---- lock dialogs ----------------------------------------------------------------------------
// Buttons 1 and 2 are the OK and Cancel of the two dialogs that have them.
inline constexpr int IDC_LOCK_OK = 1;
inline constexpr int IDC_LOCK_CANCEL = 2;

inline constexpr int IDD_LOCK_MAIN = 5500;
inline constexpr int IDC_LOCK_INPUT = 5501;
inline constexpr int IDC_LOCK_SYSTEM = 5502;
inline constexpr int IDC_LOCK_EXIT = 5503;
inline constexpr int IDC_LOCK_BUSY = 5593; // ours, in every lock dialog: what it waits for from the processor

inline constexpr int IDD_LOCK_AUTHORITY = 5504;
inline constexpr int IDC_AUTH_LIMIT1 = 5505;
inline constexpr int IDC_AUTH_LIMIT2 = 5506;
inline constexpr int IDC_AUTH_TIP2 = 5507;
inline constexpr int IDC_AUTH_NO_PASSWORD = 5508;
inline constexpr int IDC_AUTH_SET_PASSWORD = 5509;
inline constexpr int IDC_AUTH_TIP1 = 5510;
inline constexpr int IDC_AUTH_TIPS = 5511;
inline constexpr int IDC_AUTH_EXIT = 5574;

inline constexpr int IDD_LOCK_SET_PASSWORD = 5512;   // OK is IDC_LOCK_OK, Back IDC_LOCK_CANCEL
inline constexpr int IDC_SETPW_FIRST_LABEL = 5513;
inline constexpr int IDC_SETPW_SECOND_LABEL = 5514;
inline constexpr int IDC_SETPW_FIRST_HINT = 5515;
inline constexpr int IDC_SETPW_SECOND_HINT = 5516;
inline constexpr int IDC_SETPW_FIRST = 5517;          // password fields
inline constexpr int IDC_SETPW_SECOND = 5518;
inline constexpr int IDC_SETPW_TIPS = 5519;
inline constexpr int IDC_SETPW_TIP1 = 5520;
inline constexpr int IDC_SETPW_TIP2 = 5521;

inline constexpr int IDD_LOCK_PW_ERROR = 5522;
inline constexpr int IDC_PWERR_TEXT = 5523;
inline constexpr int IDC_PWERR_EXIT = 5579;
inline constexpr int IDC_PWERR_REENTER = 5580;

inline constexpr int IDD_LOCK_ITEMS_INPUT = 5524;
inline constexpr int IDC_ITEMS_IN_TITLE = 5526;
inline constexpr int IDC_ITEMS_IN_AFC = 5527;
inline constexpr int IDC_ITEMS_IN_ANR = 5528;
inline constexpr int IDC_ITEMS_IN_AEQ = 5529;
inline constexpr int IDC_ITEMS_IN_ALL = 5530;
inline constexpr int IDC_ITEMS_IN_OK = 5531;
inline constexpr int IDC_ITEMS_IN_INFO = 5537;        // 5537..5541: the heading and notes 1 to 4
inline constexpr int ITEMS_INFO_COUNT = 5;

inline constexpr int IDD_LOCK_ITEMS_SYSTEM = 5543;
inline constexpr int IDC_ITEMS_SYS_ALL = 5545;
inline constexpr int IDC_ITEMS_SYS_TITLE = 5546;
inline constexpr int IDC_ITEMS_SYS_INFO = 5547;       // 5547..5551
inline constexpr int IDC_ITEMS_SYS_OK = 5532;
inline constexpr int IDC_ITEMS_SYS_ITEM1 = 5581;      // items 1..8 are IDC_ITEMS_SYS_ITEM1 + 0..7

inline constexpr int IDD_LOCK_INPUT_PASSWORD = 5556;
inline constexpr int IDC_INPW_LABEL = 5557;
inline constexpr int IDC_INPW_HINT = 5558;
inline constexpr int IDC_INPW_EDIT = 5559;            // password field
inline constexpr int IDC_INPW_OK = 5575;
inline constexpr int IDC_INPW_EXIT = 5576;

inline constexpr int IDD_LOCK_PASSWORD_OK = 5560;
inline constexpr int IDC_PWOK_TEXT = 5561;
inline constexpr int IDC_PWOK_MODIFY_INFO = 5562;
inline constexpr int IDC_PWOK_REMOVE_INFO = 5563;
inline constexpr int IDC_PWOK_MODIFY = 5564;
inline constexpr int IDC_PWOK_REMOVE = 5565;
inline constexpr int IDC_PWOK_ITEMS = 5577;
inline constexpr int IDC_PWOK_EXIT = 5578;

inline constexpr int IDD_LOCK_UNLOCK = 5566;
inline constexpr int IDC_UNLOCK_NOTE = 5567;
inline constexpr int IDC_UNLOCK_YES_TEXT = 5568;
inline constexpr int IDC_UNLOCK_NO_TEXT = 5569;
inline constexpr int IDC_UNLOCK_YES = 5589;
inline constexpr int IDC_UNLOCK_NO = 5590;

inline constexpr int IDD_LOCK_REMOVED = 5570;         // buttons IDC_LOCK_OK and IDC_LOCK_CANCEL
inline constexpr int IDC_REMOVED_TEXT = 5571;

inline constexpr int IDD_LOCK_MODIFIED = 5572;
inline constexpr int IDC_MODIFIED_TEXT = 5573;
inline constexpr int IDC_MODIFIED_ITEMS = 5591;
inline constexpr int IDC_MODIFIED_EXIT = 5592;

// ---- program dialog --------------------------------------------------------------------------
inline constexpr int IDD_PROGRAM = 5000;
inline constexpr int IDC_PROG_DEVICE_GROUP = 5001;
inline constexpr int IDC_PROG_SAVE_TO_DEVICE = 5002;      // radio: the device action stores
inline constexpr int IDC_PROG_LOAD_FROM_DEVICE = 5003;    // radio: the device action recalls
inline constexpr int IDC_PROG_LIST = 5004;
inline constexpr int IDC_PROG_DEVICE_ACTION = 5005;       // "Save" / "Load"
inline constexpr int IDC_PROG_DELETE = 5006;
inline constexpr int IDC_PROG_PC_GROUP = 5007;
inline constexpr int IDC_PROG_SAVE_ONE_TO_PC = 5008;      // radios of the PC action
inline constexpr int IDC_PROG_LOAD_ONE_FROM_PC = 5009;
inline constexpr int IDC_PROG_SAVE_ALL_TO_PC = 5010;
inline constexpr int IDC_PROG_LOAD_ALL_FROM_PC = 5011;
inline constexpr int IDC_PROG_PC_ACTION = 5012;           // "OK"
inline constexpr int IDC_PROG_NAME_EDIT = 5019;           // the list's in-place name editor
inline constexpr int IDC_PROG_BUSY = 5021;                // ours: what the dialog waits for from the processor

// Firmware upgrade (5400).
inline constexpr int IDD_FIRMWARE_UPDATE = 5400;
inline constexpr int IDC_UPD_BROWSE = 5402;          // chooses the .bin image
inline constexpr int IDC_UPD_PATH = 5403;            // path of the chosen image, read-only
inline constexpr int IDC_UPD_PROGRESS = 5404;        // gradient progress bar, 0..blocks
inline constexpr int IDC_UPD_START = 5405;           // USB update
inline constexpr int IDC_UPD_STATUS = 5406;          // ours: what the upgrade is doing, how it ended
inline constexpr int IDC_UPD_CLOSE = 5407;           // ours: closes, asking first while an upgrade runs

// ---- communication log (ours) ----------------------------------------------------------------
inline constexpr int IDD_COMM_LOG = 5700;
inline constexpr int IDC_LOG_TEXT = 5701;
inline constexpr int IDC_LOG_PAUSE = 5702;
inline constexpr int IDC_LOG_CLEAR = 5703;
inline constexpr int IDC_LOG_SAVE = 5704;
inline constexpr int IDC_LOG_CLOSE = 5705;
inline constexpr int IDC_LOG_HIDE_POLLS = 5706;
inline constexpr int IDC_LOG_KIND = 5707;
inline constexpr int IDC_LOG_ERRORS_ONLY = 5708;
inline constexpr int IDC_LOG_DETAIL = 5709;
inline constexpr int IDC_LOG_FIND = 5710;
inline constexpr int IDC_LOG_FIND_NEXT = 5711;
inline constexpr int IDC_LOG_FIND_PREVIOUS = 5712;
inline constexpr int IDC_LOG_FIND_STATUS = 5713;

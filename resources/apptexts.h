#pragma once
// Texts of the program's own messages, kept after the system's 170 entries of the text tables.

inline constexpr int TEXT_USB_OPEN_FAILED = 170;
inline constexpr int TEXT_TCP_CONNECT_FAILED = 171;
// The status line under the panel: what became of the link.
inline constexpr int TEXT_CONNECTION_LOST = 172;
inline constexpr int TEXT_NO_ANSWER = 173;
inline constexpr int TEXT_CONNECTING = 174;
inline constexpr int TEXT_REASON_UNPLUGGED = 175;
inline constexpr int TEXT_REASON_PEER_CLOSED = 176;
inline constexpr int TEXT_REASON_LINK_FAILED = 177;
inline constexpr int TEXT_LINK_NETWORK = 178;
inline constexpr int TEXT_REASON_NO_ANSWER = 179;   // the link's name; USB, RS485 and WiFi read the same in both

// Tooltips of the main window's buttons.
inline constexpr int TEXT_TIP_CONNECT = 180;
inline constexpr int TEXT_TIP_IP_LIST = 181;
inline constexpr int TEXT_TIP_HELP = 182;
inline constexpr int TEXT_TIP_PROGRAM = 183;
inline constexpr int TEXT_TIP_DEVICE_ID = 184;
inline constexpr int TEXT_TIP_SYSTEM = 185;
inline constexpr int TEXT_TIP_LOCK = 186;
inline constexpr int TEXT_TIP_RECALL_PROGRAM = 187;   // "%d": the program number, 1..10
inline constexpr int TEXT_TIP_BYPASS = 188;
// The main window's context-menu entry that switches to the other language, named in that
// language so that a user who cannot read the current one still finds it.
inline constexpr int TEXT_MENU_OTHER_LANGUAGE = 189;
// Why a link would not open, in the user's language.
inline constexpr int TEXT_USB_NOT_FOUND = 190;
inline constexpr int TEXT_USB_NO_PERMISSION = 191;
inline constexpr int TEXT_TCP_NO_ADDRESS = 192;
inline constexpr int TEXT_TCP_REFUSED = 193;
inline constexpr int TEXT_TCP_TIMED_OUT = 194;
inline constexpr int TEXT_TCP_UNREACHABLE = 195;
inline constexpr int TEXT_SERIAL_NO_PERMISSION = 196;   // "%1": the port's path
inline constexpr int TEXT_SERIAL_NOT_FOUND = 197;       // "%1": the port's path
inline constexpr int TEXT_SERIAL_BUSY = 198;            // "%1": the port's path
inline constexpr int TEXT_SERIAL_NOT_A_PORT = 199;      // "%1": the typed path

// Shared by every window that sends: an action refused because no device is connected.
inline constexpr int TEXT_NOT_CONNECTED = 200;
// An operation whose frames were still unanswered when the link closed.
inline constexpr int TEXT_LINK_CLOSED_BEFORE_ANSWER = 201;

// Programs and PC program files: 202..209.
inline constexpr int TEXT_RECALL_FAILED = 202;
inline constexpr int TEXT_FILE_TOO_SHORT = 203;            // "%1": the file's path
inline constexpr int TEXT_READ_ALL_INTERRUPTED = 204;
inline constexpr int TEXT_WRITE_ALL_INTERRUPTED = 205;
inline constexpr int TEXT_PROGRAM_FROM_PC_INTERRUPTED = 206;
// A transfer asked for while another one still runs.
inline constexpr int TEXT_TRANSFER_RUNNING = 207;
// An action that works on the working program, asked for while a recall is replacing it.
inline constexpr int TEXT_RECALL_RUNNING = 208;

// The program dialog: 210..219.
inline constexpr int TEXT_PROGRAM_NOT_SAVED = 210;
inline constexpr int TEXT_PROGRAM_NOT_DELETED = 211;

// The lock dialogs: 220..229.
// The device keeps a lock in a state other than "password set" or "no password".
inline constexpr int TEXT_LOCK_STATE_UNKNOWN = 220;
// A lock block write the device never answered.
inline constexpr int TEXT_LOCK_NOT_WRITTEN = 221;

// System settings and the central control generator: 230..239.
// The system dialog while no device is connected: why the sending controls are disabled.
inline constexpr int TEXT_SYSTEM_NOT_CONNECTED = 230;
// The generator's copy buttons (a room-control installer pastes the strings elsewhere).
inline constexpr int TEXT_COPY = 231;
inline constexpr int TEXT_TIP_COPY_WRITE = 232;
inline constexpr int TEXT_TIP_COPY_READ = 233;
inline constexpr int TEXT_TIP_COPY_PROGRAM = 234;
// A system setting (baud rate, start-up, IP address, AEQ check, device id) the device never answered.
inline constexpr int TEXT_SETTING_NOT_WRITTEN = 235;

// Firmware upgrade: 240..249.
// The status line of the upgrade dialog: what it is doing and how it ended.
inline constexpr int TEXT_UPD_JUMPING = 240;
inline constexpr int TEXT_UPD_SENDING = 241;         // "%1", "%2": block and number of blocks
inline constexpr int TEXT_UPD_DONE = 242;
inline constexpr int TEXT_UPD_NO_ANSWER = 243;
inline constexpr int TEXT_UPD_ABANDONED = 244;       // "%1": why (unplugged, no device, ...)
inline constexpr int TEXT_UPD_NOT_STARTED = 245;     // "%1": why the USB device did not open
// Refusals, before anything is sent.
inline constexpr int TEXT_UPD_TOO_LARGE = 246;       // "%1": the file's path
inline constexpr int TEXT_UPD_UNREADABLE = 247;      // "%1": the file's path
inline constexpr int TEXT_UPD_NO_IMAGE = 248;
// Said before the main window's link is closed for the upgrade.
inline constexpr int TEXT_UPD_MAIN_LINK_CLOSED = 249;

// Communication log: 250..255.
inline constexpr int TEXT_COMM_LOG = 250;             // the window's title and the context-menu entry
inline constexpr int TEXT_COMM_LOG_PAUSE = 251;
inline constexpr int TEXT_COMM_LOG_CLEAR = 252;
inline constexpr int TEXT_COMM_LOG_SAVE = 253;
inline constexpr int TEXT_COMM_LOG_CLOSE = 254;
inline constexpr int TEXT_COMM_LOG_WRITE_FAILED = 255;   // "%1": the file's path

// The network search: 256..263.
inline constexpr int TEXT_SEARCH_ADDRESS_INVALID = 256;   // "%1": the value of QM3_SEARCH_ADDRESS
// Firmware upgrade, continued.
inline constexpr int TEXT_UPD_ALREADY_RUNNING = 257;

// Main window, panel and program dialog answers: 264..299.
// The status line while no device is connected, and the note after a lost link.
inline constexpr int TEXT_PANEL_NOT_CONNECTED = 264;
inline constexpr int TEXT_PANEL_LAST_VALUES = 265;
// Answers of actions that said nothing when they worked, and a Save with no program chosen.
inline constexpr int TEXT_CHOOSE_PROGRAM_ROW = 266;
inline constexpr int TEXT_PROGRAM_FILE_SAVED = 267; // "%1": the file's path
inline constexpr int TEXT_PROGRAM_FROM_PC_DONE = 268;
inline constexpr int TEXT_ALL_PROGRAMS_SAVED = 269; // "%1": the file's path
inline constexpr int TEXT_WRITE_ALL_DONE = 270;
inline constexpr int TEXT_AEQ_CHECK_STARTED = 271;
// Texts the system gives in one language only, with the other added (the given one is kept as
// it stands in texts.h).
inline constexpr int TEXT_ABOUT_MENU_L = 272;
inline constexpr int TEXT_ABOUT_CAPTION_L = 273;
inline constexpr int TEXT_ABOUT_VERSION_L = 274;
inline constexpr int TEXT_ABOUT_OK_L = 275;
inline constexpr int TEXT_NO_HELP_FILE_L = 276;
inline constexpr int TEXT_TIME_OUT_L = 277;
inline constexpr int TEXT_SERIAL_CANNOT_OPEN_L = 278;
inline constexpr int TEXT_LOCKED_FIELD_L = 279;
inline constexpr int TEXT_PROGRAM_CALLED_L = 280;
inline constexpr int TEXT_PC_FILE_WRITE_ERROR_L = 281;
inline constexpr int TEXT_SEARCH_IP_L = 282;
// The program list's column headings.
inline constexpr int TEXT_COLUMN_NO = 283;
inline constexpr int TEXT_COLUMN_TYPE = 284;
inline constexpr int TEXT_COLUMN_NAME = 285;
// The communication log's filter, its detail pane and the meaning of each frame. The meaning is
// put together from the lists below ('|' between items): the protocol's own names (SYS_REALTIME,
// field names like afc) stay as they are in both languages.
inline constexpr int TEXT_COMM_LOG_HIDE_POLLS = 286;
inline constexpr int TEXT_COMM_LOG_KIND = 287;
inline constexpr int TEXT_COMM_LOG_ALL_KINDS = 288;
inline constexpr int TEXT_COMM_LOG_ERRORS_ONLY = 289;
inline constexpr int TEXT_COMM_LOG_NO_LINE = 290;
inline constexpr int TEXT_COMM_LOG_OPS = 291;        // read|write|reply|ack
inline constexpr int TEXT_COMM_LOG_STATUSES = 292;   // in the decoder's order: ok|bad check|...
inline constexpr int TEXT_COMM_LOG_BLOCKS = 293;     // KIND=words|... for every kind of the catalogue
inline constexpr int TEXT_COMM_LOG_LOCK_PARTS = 294; // input lock|system lock
inline constexpr int TEXT_COMM_LOG_PHRASES =
    295;                                         // the meaning's pieces, in the order app/commlogmeaning.cpp reads them
inline constexpr int TEXT_COMM_LOG_MASKED = 296; // said under a frame whose password was hidden

// Program files and other files chosen by the user: 300..319.
// What stands at a chosen path that is not a file (the %2 of TEXT_FILE_NOT_A_FILE).
inline constexpr int TEXT_FILE_KIND_FOLDER = 300;
inline constexpr int TEXT_FILE_KIND_FIFO = 301;
inline constexpr int TEXT_FILE_KIND_DEVICE = 302;
inline constexpr int TEXT_FILE_KIND_SOCKET = 303;
inline constexpr int TEXT_FILE_KIND_SYSTEM = 304;
inline constexpr int TEXT_FILE_KIND_OTHER = 305;
inline constexpr int TEXT_FILE_NOT_A_FILE = 306; // "%1": the path, "%2": what it is
// The system's reason for a refused read or write, in the user's language.
inline constexpr int TEXT_FILE_NO_PERMISSION = 307;
inline constexpr int TEXT_FILE_READ_ONLY_FS = 308;
inline constexpr int TEXT_FILE_DISK_FULL = 309;
inline constexpr int TEXT_FILE_DOES_NOT_EXIST = 310;
inline constexpr int TEXT_FILE_PATH_REASON = 311;          // "%1": the path, "%2": the reason
inline constexpr int TEXT_UPD_UNREADABLE_WHY = 312;        // "%1": the path, "%2": the reason
inline constexpr int TEXT_COMM_LOG_WRITE_FAILED_WHY = 313; // "%1": the path, "%2": the reason
inline constexpr int TEXT_FILE_NOT_REGULAR = 314;

// Help, start-up and the crash report: 320..339.
inline constexpr int TEXT_HELP_FOLDERS_SEARCHED = 320; // "%1": the document's name, "%2": the folders, one a line
inline constexpr int TEXT_HELP_NO_VIEWER = 321;        // "%1": the document's full path
inline constexpr int TEXT_CRASH_EARLIER_RUN = 322;     // "%1": the crash report's path

// Connect dialog searches, device id, system and firmware dialogs: 340..369.
inline constexpr int TEXT_SEARCH_NONE_ANSWERED = 340;
inline constexpr int TEXT_SEARCH_FOUND = 341; // "%1": how many processors answered
inline constexpr int TEXT_NET_CHOOSE_ROW = 342;
inline constexpr int TEXT_ID_SEARCHING = 343;
inline constexpr int TEXT_ID_NONE_ANSWERED = 344; // "%1": the port
inline constexpr int TEXT_ID_FOUND = 345;         // "%1": the ids found
inline constexpr int TEXT_ID_STOPPED = 346;       // "%1": the last id asked
inline constexpr int TEXT_DEVICE_ID_LOCKED = 347;
inline constexpr int TEXT_DEVICE_ID_OFFLINE = 348;
inline constexpr int TEXT_UPD_MAIN_LINK_ASK = 349; // the choice under TEXT_UPD_MAIN_LINK_CLOSED
inline constexpr int TEXT_SYS_IP_NOT_READ = 350;
// Why a working link failed, from the system's words (those stay in the trace).
inline constexpr int TEXT_REASON_PORT_GONE = 351;
inline constexpr int TEXT_REASON_ACCESS_DENIED = 352;
inline constexpr int TEXT_REASON_PORT_BUSY = 353;
inline constexpr int TEXT_REASON_NET_TIMED_OUT = 354;
inline constexpr int TEXT_REASON_NET_UNREACHABLE = 355;
inline constexpr int TEXT_REASON_NET_FAILED = 356;

// What a screen reader says for the main window's controls, and the answers of the program
// dialog that name their program: 370..399. Captions are those painted beside the controls.
inline constexpr int TEXT_A11Y_WINDOW = 370;
inline constexpr int TEXT_A11Y_CONNECTION = 371;
inline constexpr int TEXT_A11Y_IP_LIST = 372;
inline constexpr int TEXT_A11Y_HELP = 373;
inline constexpr int TEXT_A11Y_PROGRAM = 374;
inline constexpr int TEXT_A11Y_DEVICE_ID = 375;
inline constexpr int TEXT_A11Y_SYSTEM = 376;
inline constexpr int TEXT_A11Y_LOCK = 377;
inline constexpr int TEXT_A11Y_RECALL = 378;      // "%1": 1..10
inline constexpr int TEXT_A11Y_BYPASS = 379;      // "%1": CH1 or CH2, "%2": AFC, ANR or AEQ
inline constexpr int TEXT_A11Y_LEVEL = 380;       // the same
inline constexpr int TEXT_A11Y_INPUT_LEVEL = 381; // "%1": CH1 or CH2
inline constexpr int TEXT_A11Y_RATIO = 382;
inline constexpr int TEXT_A11Y_PICKUP = 383;
inline constexpr int TEXT_A11Y_SUPPRESSION = 384;
inline constexpr int TEXT_A11Y_PROGRAM_NO = 385; // "%1": what the field shows
inline constexpr int TEXT_A11Y_PROGRAM_NAME = 386;
inline constexpr int TEXT_A11Y_DEVICE_ID_FIELD = 387;
inline constexpr int TEXT_A11Y_DEVICE_IP = 388;
inline constexpr int TEXT_A11Y_PROGRESS = 389;
inline constexpr int TEXT_A11Y_STATUS = 390;
inline constexpr int TEXT_A11Y_CONNECTED = 391;  // "%1": which link
inline constexpr int TEXT_PROGRAM_N_SAVED = 392; // "%1": the program's number
inline constexpr int TEXT_PROGRAM_N_RECALLED = 393;
inline constexpr int TEXT_PROGRAM_N_DELETED = 394;
inline constexpr int TEXT_A11Y_LOG_LINES = 395;
inline constexpr int TEXT_A11Y_LOG_DETAIL = 396;
inline constexpr int TEXT_A11Y_IP_OCTET = 397; // "%1": 1..4
inline constexpr int TEXT_A11Y_FIRMWARE_FILE = 398;
inline constexpr int TEXT_A11Y_KEYS = 399; // what the keyboard reaches besides Tab

// 400..439: damaged program files, late file refusals.
// A program file refused as damaged: "%1" the path, "%2" what is wrong (one of the texts below).
inline constexpr int TEXT_FILE_DAMAGED = 400;
inline constexpr int TEXT_DAMAGE_LEVEL = 401;         // "%1" the field, "%2" the value, "%3" the highest, "%4" the byte
inline constexpr int TEXT_DAMAGE_BYPASS = 402;        // "%1" the field, "%2" the value, "%3" the byte
inline constexpr int TEXT_DAMAGE_CHANNEL_MARK = 403;  // "%1" the block (1, 2), "%2" its mark, "%3" the byte
inline constexpr int TEXT_DAMAGE_LOCK_ITEMS = 404;    // "%1" the field, "%2" the flags (hex), "%3" the byte
inline constexpr int TEXT_DAMAGE_PASSWORD_FLAG = 405; // "%1" the field, "%2" the value, "%3" the byte
inline constexpr int TEXT_DAMAGE_TOO_SHORT = 406;     // "%1" the bytes, "%2" the kind (407, 408)
inline constexpr int TEXT_KIND_SINGLE = 407;
inline constexpr int TEXT_KIND_ALL = 408;
inline constexpr int TEXT_DAMAGE_TOO_LONG = 409;      // "%1" the bytes, "%2" the kind
inline constexpr int TEXT_DAMAGE_OTHER_KIND = 410;    // "%1" the bytes, "%2" the kind it is, "%3" the kind wanted
inline constexpr int TEXT_DAMAGE_PROGRAM = 411;       // "%1" the program, "%2" the field: "program 7 ch2.aeq"
inline constexpr int TEXT_FILE_SIZE_DAMAGED = 412;    // "%1" the path, "%2" one of 406, 409, 410
inline constexpr int TEXT_FILE_NO_PROGRAM_FILE = 413; // "%1" the path: far larger than any program file
// (400..439 end)

// 440..469: id and network searches, escaped output.
inline constexpr int TEXT_ID_SECOND_PASS = 440;
inline constexpr int TEXT_ID_FOUND_MAY_BE_SHORT = 441; // "%1": the ids found
inline constexpr int TEXT_ID_FOUND_UNREAD = 442;       // "%1": the ids found, "%2": ids heard but not read
inline constexpr int TEXT_ID_NONE_READABLE = 443;      // "%1": the port
// (440..469 end)

// 470..499: links and the connect dialog.
// (470..499 end)

// 500..549: the IP field and the firmware upgrade.
// What the IP field refused, said under it; "%1" what the part would have held, or what was typed
// or pasted.
inline constexpr int TEXT_IP_ABOVE_MAX = 500;
inline constexpr int TEXT_IP_FIFTH_PART = 501;
inline constexpr int TEXT_IP_NOT_A_DIGIT = 502;
inline constexpr int TEXT_IP_NOT_AN_ADDRESS = 503;
// OK on a changed address: "%1" the processor's address, "%2" the new one.
inline constexpr int TEXT_IP_CHANGE_ASK = 504;
// The upgrade dialog closed while an upgrade runs, and what became of it.
inline constexpr int TEXT_UPD_ABANDON_ASK = 505;
inline constexpr int TEXT_UPD_ABANDONED_IN_LOADER = 506;
inline constexpr int TEXT_UPD_ABANDONED_UNTOUCHED = 507;
// The processor is in its loader without an image: on opening the dialog, after an attempt that
// ended there ("%1": the USB update button's text), and when a new attempt found it there.
inline constexpr int TEXT_UPD_LOADER_WAITING = 508;
inline constexpr int TEXT_UPD_LOADER_SEND_AGAIN = 509;
inline constexpr int TEXT_UPD_FOUND_IN_LOADER = 510;
// The main window's connect got no answer while the processor may be in its loader: "%1" the
// system dialog's caption, "%2" its upgrade button.
inline constexpr int TEXT_MAIN_LOADER_WAITING = 511;
inline constexpr int TEXT_UPD_CLOSE = 512;
// (500..549 end)

// 550..599: traffic: resends, busy operations, late outcomes, the log.
// What an operation waits for while the processor has not answered it yet; "%1": the program.
inline constexpr int TEXT_BUSY_STORING = 550;
inline constexpr int TEXT_BUSY_RECALLING = 551;
inline constexpr int TEXT_BUSY_DELETING = 552;
inline constexpr int TEXT_BUSY_READING_ALL = 553;
inline constexpr int TEXT_BUSY_WRITING_ALL = 554;
inline constexpr int TEXT_BUSY_PROGRAM_FROM_PC = 555;
// What a setting, a lock block or a device id waits for while the processor has not answered it
// yet; "%1": the new device id.
inline constexpr int TEXT_BUSY_WRITING_IP = 556;
inline constexpr int TEXT_BUSY_WRITING_BAUD = 557;
inline constexpr int TEXT_BUSY_WRITING_STARTUP = 558;
inline constexpr int TEXT_BUSY_STARTING_AEQ = 559;
inline constexpr int TEXT_BUSY_WRITING_INPUT_LOCK = 560;
inline constexpr int TEXT_BUSY_WRITING_SYSTEM_LOCK = 561;
inline constexpr int TEXT_BUSY_WRITING_DEVICE_ID = 562;
// (550..599 end)

// 600..649: unanswered edits, language switch, status line, help.
// The changes the processor has not confirmed: named on the status line once the link is gone,
// and said by a marked field. "%1" of the first: the list of changes, each "CH1 AFC 4" or one of
// the two BYPASS texts ("%1": CH1 or CH2, "%2": AFC, ANR or AEQ), joined by the separator.
inline constexpr int TEXT_EDITS_NOT_CONFIRMED = 600;
inline constexpr int TEXT_EDIT_BYPASS_ON = 601;
inline constexpr int TEXT_EDIT_BYPASS_OFF = 602;
inline constexpr int TEXT_EDIT_SEPARATOR = 603;
inline constexpr int TEXT_A11Y_UNCONFIRMED = 604;
// (600..649 end)

// 650..699: the communication log's pairs, marks and find.
// The meaning of a line that is not one frame as it went; "%1": the frame's meaning, or (stray)
// the count of bytes.
inline constexpr int TEXT_COMM_LOG_NOTE_RESEND = 650;
inline constexpr int TEXT_COMM_LOG_NOTE_GIVE_UP = 651;
inline constexpr int TEXT_COMM_LOG_NOTE_STRAY = 652;
inline constexpr int TEXT_COMM_LOG_NOTE_DROPPED = 653; // dropped bytes that begin with a frame
inline constexpr int TEXT_COMM_LOG_NOTE_BROKEN = 654;
// The pair column: a reply's latency ("%1": milliseconds), a reply that answers nothing.
inline constexpr int TEXT_COMM_LOG_LATENCY = 655;
inline constexpr int TEXT_COMM_LOG_UNMATCHED = 656;
// The detail pane's labels, '|' between, in the order the pane shows them.
inline constexpr int TEXT_COMM_LOG_DETAIL_LABELS = 657;
// The detail pane's pair row: "%1" the other line's time, "%2" milliseconds, "%3" the request.
inline constexpr int TEXT_COMM_LOG_ANSWERED_BY = 658;
inline constexpr int TEXT_COMM_LOG_ANSWERS = 659;
inline constexpr int TEXT_COMM_LOG_ANSWERS_NOTHING = 660;
inline constexpr int TEXT_COMM_LOG_NOT_ANSWERED = 661;
inline constexpr int TEXT_COMM_LOG_FIND = 662;
inline constexpr int TEXT_COMM_LOG_FIND_NOT_FOUND = 663; // "%1": what was looked for
inline constexpr int TEXT_COMM_LOG_FIND_NEXT = 664;
inline constexpr int TEXT_COMM_LOG_FIND_PREVIOUS = 665;
inline constexpr int TEXT_COMM_LOG_BLOCK_LENGTH = 666; // after the Length field's value
// (650..699 end)

// Puts these entries into both language tables; FillTextTables keeps them from then on.
void AddProgramTexts();

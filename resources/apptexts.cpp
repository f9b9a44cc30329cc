#include "resources/apptexts.h"

#include "resources/texts.h"

namespace {
struct Entry {
    int index;
    const char* english;
    const char* chinese;
};
constexpr Entry kEntries[] = {
    {TEXT_USB_OPEN_FAILED, "The USB device cannot be opened.", "USB设备不能打开!"},
    {TEXT_TCP_CONNECT_FAILED, "Cannot connect to the device.", "不能连接到设备!"},
    {TEXT_CONNECTION_LOST, "Connection lost", "连接已断开"},
    {TEXT_NO_ANSWER, "The device does not answer", "设备没有应答"},
    {TEXT_CONNECTING, "Connecting…", "正在连接…"},
    {TEXT_REASON_UNPLUGGED, "the device was unplugged", "设备已拔出"},
    {TEXT_REASON_PEER_CLOSED, "the processor closed the connection", "处理器关闭了连接"},
    {TEXT_REASON_LINK_FAILED, "the link failed", "链路出错"},
    {TEXT_LINK_NETWORK, "Network", "网络"},
    {TEXT_REASON_NO_ANSWER, "the device stopped answering", "设备不再应答"},
    {TEXT_TIP_CONNECT, "Connect to a device, or disconnect", "连接设备，或断开连接"},
    {TEXT_TIP_IP_LIST, "Connect or disconnect, as CONNECTION", "连接或断开，同“连接”按钮"},
    {TEXT_TIP_HELP, "Open the help document", "打开帮助文档"},
    {TEXT_TIP_PROGRAM, "Programs on the device and on the PC", "设备程序和电脑程序"},
    {TEXT_TIP_DEVICE_ID, "Change the device ID, or switch to another device", "更改设备ID，或切换到另一台设备"},
    {TEXT_TIP_SYSTEM, "System settings of the device", "设备系统设置"},
    {TEXT_TIP_LOCK, "Input Lock and System Lock", "输入锁定和系统锁定"},
    {TEXT_TIP_RECALL_PROGRAM, "Recall program %d", "调用程序%d"},
    {TEXT_TIP_BYPASS, "Bypass this block on or off", "本功能直通：开或关"},
    {TEXT_USB_NOT_FOUND, "No processor is connected by USB (0483:5750).", "没有通过USB连接的处理器 (0483:5750)。"},
    {TEXT_USB_NO_PERMISSION, "No permission to open the USB device: install the udev rule (see the README).",
     "没有打开USB设备的权限：请安装udev规则（见README）。"},
    {TEXT_TCP_NO_ADDRESS, "No address given.", "没有给出地址。"},
    {TEXT_TCP_REFUSED, "The connection was refused.", "连接被拒绝。"},
    {TEXT_TCP_TIMED_OUT, "No answer within 5 seconds.", "5秒内没有应答。"},
    {TEXT_TCP_UNREACHABLE, "The address cannot be reached.", "无法到达该地址。"},
    {TEXT_SERIAL_NO_PERMISSION, "%1: no permission. Is the user in the 'dialout' group?",
     "%1：没有权限。用户是否在dialout组？"},
    {TEXT_SERIAL_NOT_FOUND, "%1: no such device.", "%1：没有这个设备。"},
    {TEXT_SERIAL_BUSY, "%1: the port is in use.", "%1：串口已被占用。"},
    {TEXT_SERIAL_NOT_A_PORT, "%1 is not the path of a serial port under /dev.", "%1 不是/dev下的串口路径。"},
    {TEXT_MENU_OTHER_LANGUAGE, "中文", "English"},
    {TEXT_NOT_CONNECTED, "Not connected to a device.", "未连接设备。"},
    {TEXT_LINK_CLOSED_BEFORE_ANSWER, "The connection closed before the device answered.", "设备应答之前连接已断开。"},

    // Programs and PC program files.
    {TEXT_RECALL_FAILED, "The program was not recalled: the connection closed before the device answered.",
     "程序未调用：设备应答之前连接已断开。"},
    {TEXT_FILE_TOO_SHORT, "%1 is too short for a program file of this kind. Nothing was loaded.",
     "%1 太短，不是这种程序文件。没有载入任何内容。"},
    {TEXT_READ_ALL_INTERRUPTED, "Reading the programs from the device was interrupted. No file was written.",
     "从设备读取程序被中断。没有写入文件。"},
    {TEXT_WRITE_ALL_INTERRUPTED,
     "Writing the programs to the device was interrupted. The device may hold only part of them.",
     "向设备写入程序被中断。设备中可能只有部分程序。"},
    {TEXT_PROGRAM_FROM_PC_INTERRUPTED,
     "Sending the program to the device was interrupted. The device may hold only part of it.",
     "向设备发送程序被中断。设备中可能只有部分程序内容。"},
    {TEXT_TRANSFER_RUNNING, "Another transfer with the device is still running. Try again when it has finished.",
     "与设备的另一个传输仍在进行。请在它完成后再试。"},
    {TEXT_RECALL_RUNNING, "A program is still being recalled. Try again when it has finished.",
     "仍在调用程序。请在调用完成后再试。"},

    // The program dialog.
    {TEXT_PROGRAM_NOT_SAVED, "The program may not have been saved: the connection closed before the device answered.",
     "程序可能没有保存：设备应答之前连接已断开。"},
    {TEXT_PROGRAM_NOT_DELETED,
     "The program may not have been deleted: the connection closed before the device answered.",
     "程序可能没有删除：设备应答之前连接已断开。"},

    // The lock dialogs.
    {TEXT_LOCK_STATE_UNKNOWN, "The device reports this lock in an unknown state: it cannot be changed here.",
     "设备报告的锁定状态无法识别，不能在此修改。"},
    {TEXT_LOCK_NOT_WRITTEN, "The lock may not have been changed: the connection closed before the device answered.",
     "锁定可能没有更改：设备应答之前连接已断开。"},
    {TEXT_SETTING_NOT_WRITTEN,
     "The setting may not have been written: the connection closed before the device answered.",
     "设置可能没有写入：设备应答之前连接已断开。"},

    // System settings and the central control generator.
    {TEXT_SYSTEM_NOT_CONNECTED, "Not connected to a device: the settings are shown, but nothing can be sent.",
     "未连接设备：设置仅供查看，不能发送。"},
    {TEXT_COPY, "Copy", "复制"},
    {TEXT_TIP_COPY_WRITE, "Copy the write command to the clipboard", "把写数据命令复制到剪贴板"},
    {TEXT_TIP_COPY_READ, "Copy the read command to the clipboard", "把读数据命令复制到剪贴板"},
    {TEXT_TIP_COPY_PROGRAM, "Copy the device program command to the clipboard", "把设备程序命令复制到剪贴板"},

    // Firmware upgrade.
    {TEXT_UPD_JUMPING, "Restarting the device into its loader…", "正在重启设备进入升级模式…"},
    {TEXT_UPD_SENDING, "Sending block %1 of %2…", "正在发送第%1块，共%2块…"},
    {TEXT_UPD_DONE, "Upgrade done: the whole image was sent.", "升级完成：固件已全部发送。"},
    {TEXT_UPD_NO_ANSWER, "Upgrade abandoned: the device did not answer after five resends.",
     "升级中止：重发五次后设备仍无应答。"},
    {TEXT_UPD_ABANDONED, "Upgrade abandoned: %1", "升级中止：%1"},
    {TEXT_UPD_NOT_STARTED, "Upgrade not started: %1", "升级未开始：%1"},
    {TEXT_UPD_TOO_LARGE, "%1 is larger than 10 MiB: it is not a firmware image for this device. Nothing was sent.",
     "%1 大于10 MiB，不是本设备的固件文件。没有发送任何内容。"},
    {TEXT_UPD_UNREADABLE, "%1 cannot be read.", "无法读取 %1。"},
    {TEXT_UPD_NO_IMAGE, "Choose a firmware file (.bin) first.", "请先选择固件文件（.bin）。"},
    {TEXT_UPD_MAIN_LINK_CLOSED,
     "The upgrade uses its own USB link: the main window's connection is closed now. Connect again after the "
     "upgrade.",
     "升级使用单独的USB连接：主窗口的连接现在断开。升级后请重新连接。"},

    // Communication log.
    {TEXT_COMM_LOG, "Communication log", "通信记录"},
    {TEXT_COMM_LOG_PAUSE, "Pause", "暂停"},
    {TEXT_COMM_LOG_CLEAR, "Clear", "清除"},
    {TEXT_COMM_LOG_SAVE, "Save as text…", "另存为文本…"},
    {TEXT_COMM_LOG_CLOSE, "Close", "关闭"},
    {TEXT_COMM_LOG_WRITE_FAILED, "The log cannot be written to %1.", "记录不能写入 %1。"},

    // The network search.
    {TEXT_SEARCH_ADDRESS_INVALID,
     "QM3_SEARCH_ADDRESS=%1 is not a valid search address (an IPv4 address, optionally :PORT). Nothing was sent.",
     "QM3_SEARCH_ADDRESS=%1 不是有效的搜索地址（IPv4地址，可加 :端口）。没有发送任何内容。"},
    {TEXT_UPD_ALREADY_RUNNING, "An upgrade is already running.", "升级已在进行中。"},

    // Main window, panel and program dialog answers.
    {TEXT_PANEL_NOT_CONNECTED, "Not connected: connect to a device to see and change its settings.",
     "未连接：连接设备后才能查看和修改设置。"},
    {TEXT_PANEL_LAST_VALUES, "The values shown were read before the link was lost.", "显示的是断开前读取的值。"},
    {TEXT_CHOOSE_PROGRAM_ROW, "Choose a program in the list first.", "请先在列表中选择一个程序。"},
    {TEXT_PROGRAM_FILE_SAVED, "The program was saved to %1.", "程序已保存到 %1。"},
    {TEXT_PROGRAM_FROM_PC_DONE, "The program from the file was sent to the device.", "文件中的程序已发送到设备。"},
    {TEXT_ALL_PROGRAMS_SAVED, "All programs were read from the device and saved to %1.",
     "全部程序已从设备读取并保存到 %1。"},
    {TEXT_WRITE_ALL_DONE, "All programs from the file were written to the device.", "文件中的全部程序已写入设备。"},
    {TEXT_AEQ_CHECK_STARTED, "The device has started its AEQ check.", "设备已开始AEQ检测。"},
    {TEXT_ABOUT_MENU_L, "&About QM3...", TEXT_ABOUT_MENU},
    {TEXT_ABOUT_CAPTION_L, "About QM3", TEXT_ABOUT_CAPTION},
    {TEXT_ABOUT_VERSION_L, "QM3, version 1.0", TEXT_ABOUT_VERSION},
    {TEXT_ABOUT_OK_L, "OK", TEXT_ABOUT_OK},
    {TEXT_NO_HELP_FILE_L, TEXT_NO_HELP_FILE, "找不到帮助文件"},
    {TEXT_TIME_OUT_L, TEXT_TIME_OUT, "超时"},
    {TEXT_SERIAL_CANNOT_OPEN_L, "The serial port cannot be opened!", TEXT_SERIAL_CANNOT_OPEN},
    {TEXT_LOCKED_FIELD_L, "Lock", TEXT_LOCKED_FIELD}, // the pair the program dialog uses (entry 13)
    // The program dialog's English for the same answer (entry 16).
    {TEXT_PROGRAM_CALLED_L, "Program call from device succeeded", TEXT_PROGRAM_CALLED},
    {TEXT_PC_FILE_WRITE_ERROR_L, TEXT_PC_FILE_WRITE_ERROR, "电脑文件写入错误"},
    {TEXT_SEARCH_IP_L, "Searching IP", TEXT_SEARCH_IP},
    {TEXT_COLUMN_NO, "No", "编号"},
    {TEXT_COLUMN_TYPE, "Type", "类型"},
    {TEXT_COLUMN_NAME, "Name", "名称"},

    // The communication log's filter, detail pane and meaning column.
    {TEXT_COMM_LOG_HIDE_POLLS, "Hide meter &polls", "隐藏电平表轮询(&P)"},
    {TEXT_COMM_LOG_KIND, "&Kind:", "类型(&K)："},
    {TEXT_COMM_LOG_ALL_KINDS, "All kinds", "全部类型"},
    {TEXT_COMM_LOG_ERRORS_ONLY, "&Errors only", "只显示错误(&E)"},
    {TEXT_COMM_LOG_NO_LINE, "Select a line (click it, or use the arrow keys) to see everything it carries.",
     "选择一行（点击，或用方向键）可查看其全部内容。"},
    {TEXT_COMM_LOG_OPS, "read|write|reply|ack", "读取|写入|回复|应答"},
    {TEXT_COMM_LOG_STATUSES, "ok|bad check|bad end|length beyond the bytes|bad start|unknown kind|truncated|too long",
     "正常|校验错误|结束标志错误|长度超出字节|起始标志错误|未知类型|不完整|过长"},
    {TEXT_COMM_LOG_BLOCKS,
     "SYS_REALTIME=realtime block|SYS_STATUS=status|SYS_AEQ_CHECK=AEQ check|SYS_DEVICE_ID=device id|"
     "SYS_IP_ADDRESS=IP address|SYS_PROGRAM=program store/recall|SYS_BAUD_RATE=RS485 baud rate|"
     "SYS_SEARCH_DEVICE_ID=device id search|SYS_PROGRAM_NAME=program name|SYS_STARTUP=start-up setting|"
     "SYS_PROGRAM_DELETE=program delete|SYS_LOCK_BLOCK=lock block|CH_PARAM_WRITE=channel parameters|"
     "CH_PARAM_READ=channel parameters|UPDATE_START=firmware upgrade start|UPDATE_DATAHEAD=firmware block head|"
     "UPDATE_DATAEND=firmware block end|UPDATE_END=firmware upgrade end",
     "SYS_REALTIME=实时数据块|SYS_STATUS=状态|SYS_AEQ_CHECK=AEQ检测|SYS_DEVICE_ID=设备ID|"
     "SYS_IP_ADDRESS=IP地址|SYS_PROGRAM=程序保存/调用|SYS_BAUD_RATE=RS485波特率|"
     "SYS_SEARCH_DEVICE_ID=设备ID搜索|SYS_PROGRAM_NAME=程序名称|SYS_STARTUP=开机设置|"
     "SYS_PROGRAM_DELETE=程序删除|SYS_LOCK_BLOCK=锁定块|CH_PARAM_WRITE=通道参数|"
     "CH_PARAM_READ=通道参数|UPDATE_START=固件升级开始|UPDATE_DATAHEAD=固件数据块头|"
     "UPDATE_DATAEND=固件数据块尾|UPDATE_END=固件升级结束"},
    {TEXT_COMM_LOG_LOCK_PARTS, "input lock|system lock", "输入锁定|系统锁定"},
    {TEXT_COMM_LOG_PHRASES,
     "%1 %2|, channel %1|, program %1|, %1|, block length %1|, device %1|, %1 of %2 bytes|: |%1: |"
     "not a frame, %1 bytes|%1 bytes, a header has 18",
     "%1%2|，通道 %1|，程序 %1|，%1|，块长度 %1|，设备 %1|，只有 %1 字节（共 %2 字节）|：|%1：|"
     "不是帧，%1 字节|%1 字节，帧头需要 18 字节"},
    {TEXT_COMM_LOG_MASKED, "The password and the check byte are not kept: they show as **.",
     "密码和校验字节不被保存，显示为 **。"},

    // Program files and other files chosen by the user.
    {TEXT_FILE_KIND_FOLDER, "a folder", "文件夹"},
    {TEXT_FILE_KIND_FIFO, "a named pipe (FIFO)", "命名管道（FIFO）"},
    {TEXT_FILE_KIND_DEVICE, "a device", "设备"},
    {TEXT_FILE_KIND_SOCKET, "a socket", "套接字"},
    {TEXT_FILE_KIND_SYSTEM, "a system file (/proc or /sys)", "系统文件（/proc 或 /sys）"},
    {TEXT_FILE_KIND_OTHER, "a special file", "特殊文件"},
    {TEXT_FILE_NOT_A_FILE, "%1 is %2, not a file; it was not opened.", "%1 是%2，不是普通文件，未打开。"},
    {TEXT_FILE_NO_PERMISSION, "permission denied", "没有权限"},
    {TEXT_FILE_READ_ONLY_FS, "read-only file system", "只读文件系统"},
    {TEXT_FILE_DISK_FULL, "no space left on the disk", "磁盘空间不足"},
    {TEXT_FILE_DOES_NOT_EXIST, "does not exist", "不存在"},
    {TEXT_FILE_PATH_REASON, "%1: %2", "%1：%2"},
    {TEXT_UPD_UNREADABLE_WHY, "%1 cannot be read: %2.", "无法读取 %1：%2。"},
    {TEXT_COMM_LOG_WRITE_FAILED_WHY, "The log cannot be written to %1: %2.", "记录不能写入 %1：%2。"},
    {TEXT_FILE_NOT_REGULAR, "not a regular file", "不是普通文件"},

    // Help, start-up and the crash report.
    {TEXT_HELP_FOLDERS_SEARCHED, "%1 was looked for in:\n%2", "在以下文件夹中查找了 %1：\n%2"},
    {TEXT_HELP_NO_VIEWER,
     "No program that shows PDF documents is set up on this computer, so the help cannot be opened. "
     "Open it with any PDF viewer:\n%1",
     "本机没有设置可显示PDF文档的程序，无法打开帮助。请用任意PDF阅读程序打开：\n%1"},
    {TEXT_CRASH_EARLIER_RUN, "The last run of the program ended unexpectedly. A report of it was saved to:\n%1",
     "程序上次运行意外结束。相关报告已保存到：\n%1"},

    // Connect dialog searches, device id, system and firmware dialogs.
    {TEXT_SEARCH_NONE_ANSWERED,
     "No processor answered the search. Check that it is switched on and on this computer's network, and "
     "that no firewall blocks UDP port 5000; then search again.",
     "没有处理器应答搜索。请检查处理器已通电并与本机在同一网络，且防火墙没有阻挡UDP端口5000，然后重新搜索。"},
    {TEXT_SEARCH_FOUND, "Processors found: %1.", "找到处理器：%1 个。"},
    {TEXT_NET_CHOOSE_ROW, "Choose a processor in the list first (Search finds the processors on the network).",
     "请先在列表中选择一个处理器（“搜索”可找到网络上的处理器）。"},
    {TEXT_ID_SEARCHING, "Asking ids 1 to 250… Cancel or Esc stops the search.",
     "正在询问ID 1至250…… 按“取消”或Esc停止搜索。"},
    {TEXT_ID_NONE_ANSWERED,
     "No device answered on %1 (ids 1 to 250). Check the wiring, the baud rate and that the device is switched on.",
     "%1 上没有设备应答（ID 1至250）。请检查接线、波特率以及设备是否通电。"},
    {TEXT_ID_FOUND, "Devices found: %1.", "找到的设备：%1。"},
    {TEXT_ID_STOPPED, "Search stopped after id %1; the port is free again.", "搜索在ID %1 后停止，端口已释放。"},
    {TEXT_DEVICE_ID_LOCKED,
     "The device ID is locked by the System Lock. To change it, open Lock, then System Lock, enter its password "
     "and clear the device ID item.",
     "设备ID已被“系统锁定”锁住。要修改它，请打开“锁定”→“系统锁定”，输入密码并取消设备ID项。"},
    {TEXT_DEVICE_ID_OFFLINE, "Not connected to a device: connect first to change or choose the device ID.",
     "未连接设备：请先连接，再修改或选择设备ID。"},
    {TEXT_UPD_MAIN_LINK_ASK, "OK closes it and starts the upgrade; Cancel leaves it open and starts nothing.",
     "确定：断开该连接并开始升级；取消：保持连接，不开始升级。"},
    {TEXT_SYS_IP_NOT_READ, "The IP address shown is a default: it has not been read from the processor.",
     "显示的IP地址是默认值，并非从处理器读取。"},
    {TEXT_REASON_PORT_GONE, "the serial port stopped working (adapter unplugged or the far end closed)",
     "串口停止工作（适配器已拔出或对端已关闭）"},
    {TEXT_REASON_ACCESS_DENIED, "access to the port was refused", "端口访问被拒绝"},
    {TEXT_REASON_PORT_BUSY, "the port is in use by another program", "端口正被其他程序使用"},
    {TEXT_REASON_NET_TIMED_OUT, "the network stopped carrying data (timed out)", "网络不再传送数据（超时）"},
    {TEXT_REASON_NET_UNREACHABLE, "the network or the processor can no longer be reached", "无法再访问网络或处理器"},
    {TEXT_REASON_NET_FAILED, "the network connection failed", "网络连接出错"},

    // What a screen reader says.
    {TEXT_A11Y_WINDOW, "QM3 control program", "QM3 控制程序"},
    {TEXT_A11Y_CONNECTION, "CONNECTION", "连接"},
    {TEXT_A11Y_IP_LIST, "IP LIST", "IP设备"},
    {TEXT_A11Y_HELP, "Help", "帮助"},
    {TEXT_A11Y_PROGRAM, "Program", "程序"},
    {TEXT_A11Y_DEVICE_ID, "DeviceID", "设备ID"},
    {TEXT_A11Y_SYSTEM, "System", "系统"},
    {TEXT_A11Y_LOCK, "Lock", "锁定"},
    {TEXT_A11Y_RECALL, "P%1", "P%1"},
    {TEXT_A11Y_BYPASS, "%1 %2 BYPASS", "%1 %2 直通"},
    {TEXT_A11Y_LEVEL, "%1 %2 level", "%1 %2 电平"},
    {TEXT_A11Y_INPUT_LEVEL, "%1 input level", "%1 输入电平"},
    {TEXT_A11Y_RATIO, "%1 Speaker Energy Suppression Ratio", "%1 音箱能量抑制比"},
    {TEXT_A11Y_PICKUP, "%1 MIC Speaker Energy Pick-up", "%1 MIC拾取音箱能量"},
    {TEXT_A11Y_SUPPRESSION, "%1 Speaker Energy Suppression", "%1 音箱能量抑制量"},
    {TEXT_A11Y_PROGRAM_NO, "PROGRAM NO %1", "程序编号 %1"},
    {TEXT_A11Y_PROGRAM_NAME, "PROGRAM NAME %1", "程序名称 %1"},
    {TEXT_A11Y_DEVICE_ID_FIELD, "DEVICE ID %1", "设备ID %1"},
    {TEXT_A11Y_DEVICE_IP, "DEVICE IP %1", "设备IP %1"},
    {TEXT_A11Y_PROGRESS, "Progress", "进度"},
    {TEXT_A11Y_STATUS, "Status", "状态"},
    {TEXT_A11Y_CONNECTED, "Connected: %1", "已连接：%1"},
    {TEXT_PROGRAM_N_SAVED, "Program %1 saved to the device.", "程序%1已保存到设备。"},
    {TEXT_PROGRAM_N_RECALLED, "Program %1 recalled from the device.", "已从设备调用程序%1。"},
    {TEXT_PROGRAM_N_DELETED, "Program %1 deleted from the device.", "已从设备删除程序%1。"},
    {TEXT_A11Y_LOG_LINES, "Frames", "帧"},
    {TEXT_A11Y_LOG_DETAIL, "Frame details", "帧详细信息"},
    {TEXT_A11Y_IP_OCTET, "IP address, part %1 of 4", "IP地址，第%1段（共4段）"},
    {TEXT_A11Y_FIRMWARE_FILE, "Firmware file", "固件文件"},
    {TEXT_A11Y_KEYS,
     "Keys: Tab and Shift+Tab move, Space presses, arrows change a level; Shift+F10 or the Menu key opens the "
     "menu (About, language, communication log); F1 help; Ctrl+L communication log.",
     "按键：Tab和Shift+Tab移动，空格键按下按钮，方向键改变电平；Shift+F10或菜单键打开菜单（关于、语言、通信记录）；"
     "F1帮助；Ctrl+L通信记录。"},

    // 400..439: damaged program files, late file refusals
    {TEXT_FILE_DAMAGED, "%1 is damaged: %2. Nothing was sent.", "%1 已损坏：%2。未发送任何数据。"},
    {TEXT_DAMAGE_LEVEL, "%1 holds %2, more than %3 (byte %4)", "%1 的值为%2，超过%3（第%4字节）"},
    {TEXT_DAMAGE_BYPASS, "%1 holds %2, not 0 or 1 (byte %3)", "%1 的值为%2，不是0或1（第%3字节）"},
    {TEXT_DAMAGE_CHANNEL_MARK, "channel block %1 is marked as channel %2 (byte %3)",
     "通道块%1被标记为通道%2（第%3字节）"},
    {TEXT_DAMAGE_LOCK_ITEMS, "%1 holds 0x%2: only AFC, AEQ and ANR can be locked (byte %3)",
     "%1 的值为0x%2：只有AFC、AEQ和ANR可以锁定（第%3字节）"},
    {TEXT_DAMAGE_PASSWORD_FLAG, "%1 flag holds %2, not 0 or 1 (byte %3)", "%1 标志的值为%2，不是0或1（第%3字节）"},
    {TEXT_DAMAGE_TOO_SHORT, "too short: %1 bytes where %2 needs them all", "太短：只有%1字节，%2需要全部字节"},
    {TEXT_KIND_SINGLE, "a one-program file (.dia3qm, 54 bytes)", "单个程序文件（.dia3qm，54字节）"},
    {TEXT_KIND_ALL, "an all-programs file (.dat3qm, 1020 bytes)", "全部程序文件（.dat3qm，1020字节）"},
    {TEXT_DAMAGE_TOO_LONG, "%1 bytes, more than %2", "%1字节，超过%2"},
    {TEXT_DAMAGE_OTHER_KIND, "%1 bytes: %2, not %3", "%1字节：这是%2，不是%3"},
    {TEXT_DAMAGE_PROGRAM, "program %1 %2", "程序%1 %2"},
    {TEXT_FILE_SIZE_DAMAGED, "%1 is not a program file of this kind: %2. Nothing was sent.",
     "%1 不是此类程序文件：%2。未发送任何数据。"},
    {TEXT_FILE_NO_PROGRAM_FILE, "%1 is far larger than any program file. Nothing was sent.",
     "%1 远大于任何程序文件。未发送任何数据。"},
    // (400..439 end)

    // 440..469: id and network searches, escaped output
    {TEXT_ID_SECOND_PASS,
     "A device found before did not answer again: this bus loses replies. Asking the ids without an answer once "
     "more… Cancel or Esc stops the search.",
     "已找到的设备再次询问时没有应答：此总线会丢失应答。正在重新询问没有应答的ID…… 按“取消”或Esc停止搜索。"},
    {TEXT_ID_FOUND_MAY_BE_SHORT,
     "Devices found: %1. Replies were lost or came late on the bus, so the list may be short: check the wiring, "
     "the termination and the baud rate, then search again.",
     "找到的设备：%1。总线上有应答丢失或迟到，列表可能不完整：请检查接线、终端电阻和波特率，然后重新搜索。"},
    {TEXT_ID_FOUND_UNREAD,
     "Devices found: %1. Id %2 answered only with damaged replies and could not be read, so the list may be "
     "short: check the wiring, the termination and the baud rate, then search again.",
     "找到的设备：%1。ID %2 的应答全部损坏，无法读取，列表可能不完整：请检查接线、终端电阻和波特率，然后重新搜索。"},
    {TEXT_ID_NONE_READABLE,
     "Replies came on %1, but each was damaged or came too late, so no device could be read. Check the wiring, "
     "the termination and the baud rate, then search again.",
     "%1 上收到了应答，但都已损坏或迟到，无法读取任何设备。请检查接线、终端电阻和波特率，然后重新搜索。"},
    // (440..469 end)

    // 470..499: links and the connect dialog
    // (470..499 end)

    // 500..549: the IP field and the firmware upgrade
    {TEXT_IP_ABOVE_MAX, "%1 cannot be a part of an IP address (0 to 255): the digit was not taken.",
     "%1不能作为IP地址的一段（0到255）：该数字未被接受。"},
    {TEXT_IP_FIFTH_PART, "An IP address has four parts: the \"%1\" after the fourth was not taken.",
     "IP地址只有四段：第四段后的“%1”未被接受。"},
    {TEXT_IP_NOT_A_DIGIT, "Only digits and dots go into an IP address: \"%1\" was not taken.",
     "IP地址只能输入数字和点：“%1”未被接受。"},
    {TEXT_IP_NOT_AN_ADDRESS, "\"%1\" is not an IP address (four parts 0 to 255 between dots): nothing was pasted.",
     "“%1”不是IP地址（以点分隔的四段，每段0到255）：未粘贴任何内容。"},
    {TEXT_IP_CHANGE_ASK,
     "Change the processor's IP address from %1 to %2?\nThe network link to the processor may be cut by it: "
     "connect again to the new address.",
     "将处理器的IP地址从%1改为%2？\n与处理器的网络连接可能因此中断：请用新地址重新连接。"},
    {TEXT_UPD_ABANDON_ASK,
     "The upgrade is still running. Abandon it?\nYes stops it now: a processor already restarted into its loader "
     "then waits there for a firmware image. No lets the upgrade go on.",
     "升级仍在进行。要中止吗？\n“是”立即停止：已重启进入升级模式的处理器将在其中等待固件。“否”让升级继续。"},
    {TEXT_UPD_ABANDONED_IN_LOADER,
     "Upgrade abandoned. The processor is waiting for a firmware image: choose the file and start the upgrade "
     "again.",
     "升级已中止。处理器正在等待固件：请选择文件并重新开始升级。"},
    {TEXT_UPD_ABANDONED_UNTOUCHED,
     "Upgrade abandoned before the processor was restarted: it runs its firmware as "
     "before.",
     "升级在处理器重启之前已中止：处理器照常运行原有固件。"},
    {TEXT_UPD_LOADER_WAITING,
     "The processor is waiting for a firmware image: choose the file and start the upgrade again.",
     "处理器正在等待固件：请选择文件并重新开始升级。"},
    {TEXT_UPD_LOADER_SEND_AGAIN, "The processor is waiting for a firmware image: press %1 to send it again.",
     "处理器正在等待固件：请按“%1”重新发送。"},
    {TEXT_UPD_FOUND_IN_LOADER,
     "The processor was in its loader already, waiting for an image: the upgrade goes on from there.",
     "处理器已处于升级模式，正在等待固件：升级从这里继续。"},
    {TEXT_MAIN_LOADER_WAITING,
     "The processor may be waiting in its loader for a firmware image (an upgrade was not finished): start the "
     "upgrade again under %1 → %2.",
     "处理器可能正在升级模式中等待固件（升级未完成）：请在“%1”→“%2”中重新开始升级。"},
    {TEXT_UPD_CLOSE, "Close", "关闭"},
    // (500..549 end)

    // 550..599: traffic: resends, busy operations, late outcomes, the log
    {TEXT_BUSY_STORING, "Waiting for the processor: storing program %1…", "等待处理器应答：正在保存程序%1…"},
    {TEXT_BUSY_RECALLING, "Waiting for the processor: recalling program %1…", "等待处理器应答：正在调用程序%1…"},
    {TEXT_BUSY_DELETING, "Waiting for the processor: deleting program %1…", "等待处理器应答：正在删除程序%1…"},
    {TEXT_BUSY_READING_ALL, "Waiting for the processor: reading all programs…", "等待处理器应答：正在读取全部程序…"},
    {TEXT_BUSY_WRITING_ALL, "Waiting for the processor: writing all programs…", "等待处理器应答：正在写入全部程序…"},
    {TEXT_BUSY_PROGRAM_FROM_PC, "Waiting for the processor: sending the program from the file…",
     "等待处理器应答：正在发送文件中的程序…"},
    {TEXT_BUSY_WRITING_IP, "Waiting for the processor: writing the IP address…", "等待处理器应答：正在写入IP地址…"},
    {TEXT_BUSY_WRITING_BAUD, "Waiting for the processor: writing the RS485 baud rate…",
     "等待处理器应答：正在写入485波特率…"},
    {TEXT_BUSY_WRITING_STARTUP, "Waiting for the processor: writing the start-up program…",
     "等待处理器应答：正在写入设备启动设置…"},
    {TEXT_BUSY_STARTING_AEQ, "Waiting for the processor: starting the AEQ check…", "等待处理器应答：正在启动AEQ校验…"},
    {TEXT_BUSY_WRITING_INPUT_LOCK, "Waiting for the processor: writing the Input Lock…",
     "等待处理器应答：正在写入输入锁定…"},
    {TEXT_BUSY_WRITING_SYSTEM_LOCK, "Waiting for the processor: writing the System Lock…",
     "等待处理器应答：正在写入系统锁定…"},
    {TEXT_BUSY_WRITING_DEVICE_ID, "Waiting for the processor: writing device ID %1…",
     "等待处理器应答：正在写入设备ID %1…"},
    // (550..599 end)

    // 600..649: unanswered edits, language switch, status line, help
    {TEXT_EDITS_NOT_CONFIRMED, "%1 may not have reached the processor.", "%1可能没有送达处理器。"},
    {TEXT_EDIT_BYPASS_ON, "%1 %2 bypass on", "%1 %2 直通开"},
    {TEXT_EDIT_BYPASS_OFF, "%1 %2 bypass off", "%1 %2 直通关"},
    {TEXT_EDIT_SEPARATOR, ", ", "、"},
    {TEXT_A11Y_UNCONFIRMED, "Not yet confirmed by the processor", "处理器尚未确认"},
    // (600..649 end)

    // 650..699: the communication log's pairs, marks and find
    {TEXT_COMM_LOG_NOTE_RESEND, "resend: %1", "重发：%1"},
    {TEXT_COMM_LOG_NOTE_GIVE_UP, "gave up, no answer after the resends: %1", "放弃，重发后仍无应答：%1"},
    {TEXT_COMM_LOG_NOTE_STRAY, "stray bytes, dropped: %1 bytes", "杂散字节，已丢弃：%1 字节"},
    {TEXT_COMM_LOG_NOTE_DROPPED, "dropped unread: %1", "未读取即丢弃：%1"},
    {TEXT_COMM_LOG_NOTE_BROKEN, "broken frame, dropped: %1", "损坏的帧，已丢弃：%1"},
    {TEXT_COMM_LOG_LATENCY, "%1 ms", "%1 毫秒"},
    {TEXT_COMM_LOG_UNMATCHED, "unmatched", "无对应请求"},
    {TEXT_COMM_LOG_DETAIL_LABELS,
     "status|time|direction|link|kind|op|device|channel|program|index|sub|link_type|length|bytes|pair",
     "状态|时间|方向|链路|类型|操作|设备|通道|程序|索引|子项|链路类型|长度|字节|配对"},
    {TEXT_COMM_LOG_ANSWERED_BY, "answered at %1, after %2 ms", "于 %1 得到应答，用时 %2 毫秒"},
    {TEXT_COMM_LOG_ANSWERS, "answers the request of %1 (%3), after %2 ms", "应答 %1 的请求（%3），用时 %2 毫秒"},
    {TEXT_COMM_LOG_ANSWERS_NOTHING, "answers no request in flight: discarded", "不对应任何进行中的请求：已丢弃"},
    {TEXT_COMM_LOG_NOT_ANSWERED, "no answer yet", "尚无应答"},
    {TEXT_COMM_LOG_FIND, "&Find:", "查找(&F)："},
    {TEXT_COMM_LOG_FIND_NOT_FOUND, "Not found: %1", "未找到：%1"},
    {TEXT_COMM_LOG_FIND_NEXT, "Find next (F3)", "查找下一个 (F3)"},
    {TEXT_COMM_LOG_FIND_PREVIOUS, "Find previous (Shift+F3)", "查找上一个 (Shift+F3)"},
    {TEXT_COMM_LOG_BLOCK_LENGTH, "block length", "块长度"},
    // (650..699 end)
};
}  // namespace

void AddProgramTexts() {
    for (const Entry& e : kEntries) {
        gTextEnglish[e.index] = QString::fromUtf8(e.english);
        gTextChinese[e.index] = QString::fromUtf8(e.chinese);
    }
}

#pragma once
// The user-visible texts in English and Chinese, and the texts that stay the same in both.
#include <QString>

inline constexpr int LANG_CHINESE = 0;
inline constexpr int LANG_ENGLISH = 1;

inline constexpr int TEXT_COUNT = 700; // table size; entries from TEXT_USED on are the program's own texts
inline constexpr int TEXT_USED = 170;

extern int gLanguage; // LANG_ENGLISH at start
extern QString gTextEnglish[TEXT_COUNT];
extern QString gTextChinese[TEXT_COUNT];
extern QString gText[TEXT_COUNT]; // copy of the current language's table

// Refills entries 0..TEXT_USED-1 of both language tables and copies all TEXT_COUNT entries of the
// chosen one (LANG_ENGLISH or LANG_CHINESE) into gText. Entries from TEXT_USED on are copied as
// they stand, so texts added there by other code survive a language switch.
void FillTextTables(int language);

// Texts shown as they stand in either language (UTF-8).
inline constexpr char TEXT_WINDOW_CAPTION[] = "Version:RZ-SV1.02"; // string resources 2300 and 2301
inline constexpr char TEXT_ABOUT_MENU[] = "关于 QM3(&A)...";     // string resource 101
inline constexpr char TEXT_ABOUT_CAPTION[] = "关于 QM3";
inline constexpr char TEXT_ABOUT_VERSION[] = "QM3，1.0 版";
inline constexpr char TEXT_ABOUT_OK[] = "确定";
inline constexpr char TEXT_NO_HELP_FILE[] = "Not Find Help File";
inline constexpr char TEXT_TIME_OUT[] = "Time out";
inline constexpr char TEXT_REGISTER_NOTIFICATION_FAILED[] = "RegisterDeviceNotification failed";
inline constexpr char TEXT_SERIAL_CANNOT_OPEN[] = "串口不能打开!";
inline constexpr char TEXT_LOCKED_FIELD[] = "锁定";
inline constexpr char TEXT_PROGRAM_CALLED[] = "调用设备程序成功";
inline constexpr char TEXT_PC_FILE_WRITE_ERROR[] = "PC File Write Error";
inline constexpr char TEXT_SEARCH_IP[] = "搜索IP";
inline constexpr char TEXT_DIALOG_CREATE_FAILED[] = "警告: 对话框创建失败，应用程序将意外终止。"; // trace line

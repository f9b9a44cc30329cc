#pragma once
// Texts of the program's own messages, kept after the system's 170 entries of the text tables.

inline constexpr int TEXT_USB_OPEN_FAILED = 170;
inline constexpr int TEXT_TCP_CONNECT_FAILED = 171;

// Puts these entries into both language tables; FillTextTables keeps them from then on.
void AddProgramTexts();

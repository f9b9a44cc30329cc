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

// Puts these entries into both language tables; FillTextTables keeps them from then on.
void AddProgramTexts();

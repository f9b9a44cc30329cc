#pragma once
// Mirror of one program's two locks. Each lock travels as a 10-byte block:
//   byte 0 item flags, bytes 1-2 reserved (kept as the device sent them),
//   byte 3 password-set flag, bytes 4-9 the six password characters (no terminator).
// The packed bytes are the truth; the unpacked flags are refreshed from them on demand.

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/protocoldefs.h"

constexpr int PASSWORD_SIZE = 6;
constexpr int INPUT_LOCK_ITEMS = 3;    // AFC, AEQ, ANR
constexpr int SYSTEM_LOCK_ITEMS = 8;

struct LockRecord {
    uint8_t m_byInputItems = 0;
    uint8_t m_byInputReserved[2] = {0, 0};
    uint8_t m_byInputPwSet = 0;
    char m_szInputPw[PASSWORD_SIZE] = {};
    int m_bInputLocked[INPUT_LOCK_ITEMS] = {};

    uint8_t m_bySystemItems = 0;
    uint8_t m_bySystemReserved[2] = {0, 0};
    uint8_t m_bySystemPwSet = 0;
    char m_szSystemPw[PASSWORD_SIZE] = {};
    int m_bSystemLocked[SYSTEM_LOCK_ITEMS] = {};

    // Block of a lock kind (LOCK_INPUT or LOCK_SYSTEM) as 10 wire bytes.
    void GetBlock(int nKind, uint8_t* pOut) const;
    void SetBlock(int nKind, const uint8_t* pIn);

    void UnpackInput();
    void PackInput();     // bits 3..7 are written as 0
    void UnpackSystem();
    void PackSystem();

    uint8_t GetPasswordFlag(int nKind) const;
    // Accepts only two entries of exactly six bytes that are equal byte for byte; then stores
    // them and sets the password-set flag. Returns 1 when accepted, 0 otherwise (nothing changes).
    int SetPassword(int nKind, std::string_view entry1, std::string_view entry2);
    // Stored bytes as text (cut at the first zero byte, trimmed) against the typed text,
    // exactly and case-sensitively.
    int CheckPassword(int nKind, std::string_view typed) const;
    // Clears the password-set flag; the six bytes stay as they were.
    void RemovePassword(int nKind);

    bool operator==(const LockRecord&) const = default;
};

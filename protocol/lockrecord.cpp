#include "protocol/lockrecord.h"

#include <cstring>

#include "protocol/fixedtext.h"

namespace {
struct BlockRefs {
    uint8_t* items;
    uint8_t* reserved;
    uint8_t* pwSet;
    char* pw;
};

BlockRefs Refs(LockRecord& r, int nKind) {
    if (nKind == LOCK_SYSTEM)
        return {&r.m_bySystemItems, r.m_bySystemReserved, &r.m_bySystemPwSet, r.m_szSystemPw};
    return {&r.m_byInputItems, r.m_byInputReserved, &r.m_byInputPwSet, r.m_szInputPw};
}
}  // namespace

void LockRecord::GetBlock(int nKind, uint8_t* pOut) const {
    BlockRefs b = Refs(const_cast<LockRecord&>(*this), nKind);
    pOut[0] = *b.items;
    pOut[1] = b.reserved[0];
    pOut[2] = b.reserved[1];
    pOut[3] = *b.pwSet;
    std::memcpy(pOut + 4, b.pw, PASSWORD_SIZE);
}

void LockRecord::SetBlock(int nKind, const uint8_t* pIn) {
    BlockRefs b = Refs(*this, nKind);
    *b.items = pIn[0];
    b.reserved[0] = pIn[1];
    b.reserved[1] = pIn[2];
    *b.pwSet = pIn[3];
    std::memcpy(b.pw, pIn + 4, PASSWORD_SIZE);
}

void LockRecord::UnpackInput() {
    for (int i = 0; i < INPUT_LOCK_ITEMS; ++i)
        m_bInputLocked[i] = (m_byInputItems >> i) & 1;
}

void LockRecord::PackInput() {
    uint8_t items = 0;
    for (int i = 0; i < INPUT_LOCK_ITEMS; ++i)
        if (m_bInputLocked[i])
            items = static_cast<uint8_t>(items | (1u << i));
    m_byInputItems = items;
}

void LockRecord::UnpackSystem() {
    for (int i = 0; i < SYSTEM_LOCK_ITEMS; ++i)
        m_bSystemLocked[i] = (m_bySystemItems >> i) & 1;
}

void LockRecord::PackSystem() {
    uint8_t items = 0;
    for (int i = 0; i < SYSTEM_LOCK_ITEMS; ++i)
        if (m_bSystemLocked[i])
            items = static_cast<uint8_t>(items | (1u << i));
    m_bySystemItems = items;
}

uint8_t LockRecord::GetPasswordFlag(int nKind) const {
    return nKind == LOCK_SYSTEM ? m_bySystemPwSet : m_byInputPwSet;
}

int LockRecord::SetPassword(int nKind, std::string_view entry1, std::string_view entry2) {
    if (entry1.size() != PASSWORD_SIZE || entry2 != entry1)
        return 0;
    BlockRefs b = Refs(*this, nKind);
    std::memcpy(b.pw, entry1.data(), PASSWORD_SIZE);
    *b.pwSet = 1;
    return 1;
}

int LockRecord::CheckPassword(int nKind, std::string_view typed) const {
    const char* pw = nKind == LOCK_SYSTEM ? m_szSystemPw : m_szInputPw;
    const std::string stored = LoadFixedText(reinterpret_cast<const uint8_t*>(pw), PASSWORD_SIZE);
    return stored == typed ? 1 : 0;
}

void LockRecord::RemovePassword(int nKind) { *Refs(*this, nKind).pwSet = 0; }

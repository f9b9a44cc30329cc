#include "protocol/decoder.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "protocol/frame.h"
#include "protocol/protocoldefs.h"

namespace {

std::string HexBytes(const uint8_t* p, const uint8_t* pMasked, size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        if (pMasked && pMasked[i]) {
            s += "**";
            continue;
        }
        s += kHex[p[i] >> 4];
        s += kHex[p[i] & 15];
    }
    return s;
}

std::string Number(long v) {
    // Not snprintf: a frame has a dozen numbers, and the format parser cost more than the rest
    // of the decoding.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Text of a program name: up to the zero bytes that pad its end (a zero before other bytes is
// shown, or it would hide them), anything unprintable as \xNN, in quotes.
std::string TextValue(const uint8_t* p, size_t n) {
    while (n > 0 && p[n - 1] == 0)
        --n;
    std::string s = "\"";
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            s += esc;
        }
    }
    return s + "\"";
}

std::string FlagsValue(uint8_t v, int nLockPart) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    std::string s = buf;
    std::string items;
    if (nLockPart == LOCK_INPUT) {
        static const char* const kBlocks[] = {"AFC", "AEQ", "ANR"};
        for (int b = 0; b < 3; ++b)
            if (v & (1 << b))
                items += std::string(items.empty() ? "" : " ") + kBlocks[b];
    } else if (nLockPart == LOCK_SYSTEM) {
        for (int b = 0; b < 8; ++b)
            if (v & (1 << b))
                items += (items.empty() ? "items " : " ") + Number(b + 1);
    }
    return items.empty() ? s : s + " (" + items + ")";
}

bool AnyMasked(const uint8_t* pMasked, size_t nFirst, size_t nCount) {
    if (!pMasked)
        return false;
    for (size_t i = nFirst; i < nFirst + nCount; ++i)
        if (pMasked[i])
            return true;
    return false;
}

SDecodedField DecodeField(const SField& f, const uint8_t* p, const uint8_t* pMasked, int nLockPart) {
    SDecodedField out;
    out.name = f.pszName;
    switch (f.type) {
    case FieldType::Password: out.value = "******"; return out;
    case FieldType::Reserved:
        out.bReserved = true;
        out.value = HexBytes(p, pMasked, f.nSize);
        return out;
    case FieldType::Text:
        out.value = AnyMasked(pMasked, 0, f.nSize) ? HexBytes(p, pMasked, f.nSize) : TextValue(p, f.nSize);
        return out;
    default: break;
    }
    if (AnyMasked(pMasked, 0, f.nSize)) {
        out.value = HexBytes(p, pMasked, f.nSize);
        return out;
    }
    out.bNumber = true;
    out.nValue = f.type == FieldType::Word ? ReadLe16(p) : p[0];
    if (f.type == FieldType::Flags) {
        out.value = FlagsValue(static_cast<uint8_t>(out.nValue), nLockPart);
        return out;
    }
    out.value = Number(out.nValue);
    if (f.ppValueNames && out.nValue < f.nValueNames)
        out.value += std::string(" (") + f.ppValueNames[out.nValue] + ")";
    if (f.bRange && (out.nValue < f.nMin || out.nValue > f.nMax)) {
        out.bOutOfRange = true;
        out.value += " (out of range " + Number(f.nMin) + ".." + Number(f.nMax) + ")";
    }
    return out;
}

std::string Summary(const SDecodedFrame& d, size_t nGiven) {
    std::string s;
    s.reserve(160);
    if (d.status != DecodeStatus::Ok)
        s = std::string(DecodeStatusText(d.status)) + ": ";
    if (d.status == DecodeStatus::BadStart)
        return s + "not a frame, " + Number(static_cast<long>(nGiven)) + " bytes";
    if (d.status == DecodeStatus::Truncated)
        return s + Number(static_cast<long>(nGiven)) + " bytes, a header has 18";
    s += d.pszOp;
    s += ' ';
    s += d.block;
    if (d.nChannel >= 0)
        s += ", channel " + Number(d.nChannel);
    if (d.pEntry && d.pEntry->index == IndexUse::Program)
        s += ", program " + Number(d.nProgram);
    if (d.nLockPart >= 0)
        s += std::string(", ") + LockPartName(d.nLockPart);
    if (d.nBlockLength >= 0)
        s += ", block length " + Number(d.nBlockLength);
    s += ", device " + Number(d.nDeviceId);
    if (d.status == DecodeStatus::LengthBeyond)
        s += ", " + Number(static_cast<long>(nGiven)) + " of " + Number(static_cast<long>(d.nFrameSize)) + " bytes";
    bool bFirst = true;
    for (const SDecodedField& f : d.fields) {
        if (f.bReserved)
            continue;
        s += bFirst ? ": " : " ";
        bFirst = false;
        s += f.name + "=" + f.value;
    }
    return s;
}

}   // namespace

const char* DecodeStatusText(DecodeStatus status) {
    switch (status) {
    case DecodeStatus::Ok: return "ok";
    case DecodeStatus::BadCheck: return "bad check";
    case DecodeStatus::BadEnd: return "bad end";
    case DecodeStatus::LengthBeyond: return "length beyond the bytes";
    case DecodeStatus::BadStart: return "bad start";
    case DecodeStatus::UnknownKind: return "unknown kind";
    case DecodeStatus::Truncated: return "truncated";
    case DecodeStatus::TooLong: return "too long";
    }
    return "?";
}

const char* DirectionText(FrameDirection direction) {
    switch (direction) {
    case FrameDirection::Request: return "request";
    case FrameDirection::Reply: return "reply";
    default: return "?";
    }
}

const SDecodedField* SDecodedFrame::Field(const std::string& name) const {
    for (const SDecodedField& f : fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

SDecodedFrame DecodeFrame(const uint8_t* p, size_t n, const uint8_t* pMasked) {
    SDecodedFrame d;
    static const uint8_t kStart[4] = {FRAME_START_0, FRAME_START_0, FRAME_START_0, FRAME_START_3};
    if (!p)
        n = 0;
    for (size_t i = 0; i < std::min<size_t>(n, 4); ++i)
        if (p[i] != kStart[i] || (pMasked && pMasked[i])) {
            d.status = DecodeStatus::BadStart;
            d.summary = Summary(d, n);
            return d;
        }
    if (n < static_cast<size_t>(FRAME_HEADER_SIZE)) {
        d.status = DecodeStatus::Truncated;
        d.summary = Summary(d, n);
        return d;
    }

    d.status = DecodeStatus::Ok;
    d.byOp = p[FRAME_OFS_OP];
    const char* pszOp = OpName(d.byOp);
    d.pszOp = pszOp ? pszOp : "?";
    d.direction = d.byOp == OP_WRITE || d.byOp == OP_READ ? FrameDirection::Request
                  : IsReplyOp(d.byOp)                     ? FrameDirection::Reply
                                                          : FrameDirection::Unknown;
    d.nLinkType = p[FRAME_OFS_LINK];
    d.nDeviceId = p[FRAME_OFS_DEVICE];
    d.nIndex = ReadLe16(p + FRAME_OFS_INDEX);
    d.nSub = p[FRAME_OFS_SUB];
    d.nLength = ReadLe16(p + FRAME_OFS_LENGTH);
    const uint8_t byGroup = p[FRAME_OFS_GROUP], byCode = p[FRAME_OFS_CODE];
    d.pEntry = FindEntry(byGroup, byCode);
    if (d.pEntry) {
        d.kind = d.pEntry->pszKind;
        d.block = d.pEntry->pszBlock;
        if (d.pEntry->bCodeIsChannel)
            d.nChannel = byCode;
        if (d.pEntry->index != IndexUse::Unused)
            d.nProgram = d.nIndex;
        if (d.pEntry->sub == SubUse::LockPart)
            d.nLockPart = d.nSub;
        if (d.pEntry->bLengthIsBlockLength)
            d.nBlockLength = d.nLength;
    } else {
        char buf[40];
        std::snprintf(buf, sizeof buf, "group 0x%02X code 0x%02X", byGroup, byCode);
        d.kind = "?";
        d.block = buf;
    }

    const int nSize = FrameSizeFromHeader(p, n);
    if (nSize == 0) {
        d.status = DecodeStatus::TooLong;
        d.summary = Summary(d, n);
        return d;
    }
    d.nFrameSize = static_cast<size_t>(nSize);
    const int nPayload = nSize - FRAME_OVERHEAD;
    const size_t nHave = std::min(n, d.nFrameSize);
    d.nPayload = static_cast<int>(std::min<size_t>(static_cast<size_t>(nPayload), nHave - FRAME_HEADER_SIZE));

    // Which masked bytes are expected: the password and the check byte of a lock block.
    const SSecretSpan secret = FrameSecretSpan(p, static_cast<int>(nHave));
    bool bGarbled = false;
    bool bSecretMasked = false;
    if (pMasked)
        for (size_t i = FRAME_HEADER_SIZE; i < nHave; ++i)
            if (pMasked[i]) {
                if (secret.Covers(static_cast<int>(i)))
                    bSecretMasked = true;
                else
                    bGarbled = true;
            }
    if (AnyMasked(pMasked, 4, FRAME_HEADER_SIZE - 4))
        bGarbled = true;

    if (n < d.nFrameSize) {
        d.status = DecodeStatus::LengthBeyond;
    } else if (p[nSize - 1] != FRAME_END || (pMasked && pMasked[nSize - 1])) {
        d.status = DecodeStatus::BadEnd;
    } else if (bGarbled) {
        d.status = DecodeStatus::BadCheck;
        d.bCheckUnknown = true;
    } else if (bSecretMasked) {
        d.bCheckUnknown = true;   // the log hid the password and the check with it
    } else if (FrameChecksum(p, nPayload) != p[nSize - 2]) {
        d.status = DecodeStatus::BadCheck;
    }
    if (d.status == DecodeStatus::Ok && (!d.pEntry || !pszOp))
        d.status = DecodeStatus::UnknownKind;

    // The payload's fields, as far as they are there.
    const uint8_t* pay = p + FRAME_OFS_PAYLOAD;
    const uint8_t* payMask = pMasked ? pMasked + FRAME_OFS_PAYLOAD : nullptr;
    int nOfs = 0;
    bool bCut = false;   // a field runs past the bytes given: the rest is left out
    if (d.pEntry && pszOp) {
        const SLayout& layout = LayoutFor(*d.pEntry, d.byOp);
        d.fields.reserve(layout.nFields + 1u);
        for (uint8_t i = 0; i < layout.nFields && !bCut; ++i) {
            const SField& f = layout.pFields[i];
            bCut = nOfs + f.nSize > d.nPayload;
            if (bCut)
                break;
            d.fields.push_back(DecodeField(f, pay + nOfs, payMask ? payMask + nOfs : nullptr, d.nLockPart));
            nOfs += f.nSize;
        }
        bCut = bCut && d.nPayload < nPayload;
    }
    if (nOfs < d.nPayload && !bCut) {
        // Bytes the layout does not describe: shown as they are, unless they could be secret.
        d.bExtraPayload = true;
        SDecodedField extra;
        extra.name = d.fields.empty() ? "data" : "extra";
        const size_t nFirst = FRAME_OFS_PAYLOAD + static_cast<size_t>(nOfs);
        const size_t nCount = static_cast<size_t>(d.nPayload - nOfs);
        bool bSecret = false;
        for (size_t i = nFirst; i < nFirst + nCount; ++i)
            bSecret = bSecret || secret.Covers(static_cast<int>(i));
        extra.value = bSecret ? "******" : HexBytes(p + nFirst, pMasked ? pMasked + nFirst : nullptr, nCount);
        d.fields.push_back(std::move(extra));
    }
    d.summary = Summary(d, n);
    return d;
}

SDecodedFrame DecodeBlankedFrame(const uint8_t* p, size_t n, bool bIntact) {
    const SSecretSpan secret = FrameSecretSpan(p, static_cast<int>(std::min<size_t>(n, FRAME_MAX_SIZE)));
    if (!secret.Any())
        return DecodeFrame(p, n);
    std::vector<uint8_t> masked(n, 0);
    for (size_t i = 0; i < n; ++i)
        masked[i] = secret.Covers(static_cast<int>(i)) ? 1 : 0;
    return DecodeLoggedFrame(p, n, masked.data(), bIntact);
}

SDecodedFrame DecodeLoggedFrame(const uint8_t* p, size_t n, const uint8_t* pMasked, bool bIntact) {
    SDecodedFrame d = DecodeFrame(p, n, pMasked);
    // The blanked check cannot say it was wrong; the receiver that checked it before can.
    if (!bIntact && d.status == DecodeStatus::Ok && d.bCheckUnknown) {
        d.status = DecodeStatus::BadCheck;
        d.summary = Summary(d, n);
    }
    return d;
}

// --- scanner ---

void CFrameScanner::Feed(const uint8_t* p, size_t n, const uint8_t* pMasked) {
    m_Bytes.insert(m_Bytes.end(), p, p + n);
    if (pMasked)
        m_Masked.insert(m_Masked.end(), pMasked, pMasked + n);
    else
        m_Masked.insert(m_Masked.end(), n, 0);
}

void CFrameScanner::Take(size_t n, bool bFrame, SItem* pItem) {
    // Into the caller's item: a reader that keeps one item allocates nothing per frame.
    pItem->bFrame = bFrame;
    const auto first = static_cast<std::ptrdiff_t>(m_nFirst);
    const auto last = static_cast<std::ptrdiff_t>(m_nFirst + n);
    pItem->bytes.assign(m_Bytes.begin() + first, m_Bytes.begin() + last);
    pItem->masked.assign(m_Masked.begin() + first, m_Masked.begin() + last);
    m_nFirst += n;
    if (m_nFirst == m_Bytes.size() || m_nFirst > m_Bytes.size() / 2) {
        m_Bytes.erase(m_Bytes.begin(), m_Bytes.begin() + static_cast<std::ptrdiff_t>(m_nFirst));
        m_Masked.erase(m_Masked.begin(), m_Masked.begin() + static_cast<std::ptrdiff_t>(m_nFirst));
        m_nFirst = 0;
    }
}

namespace {
// Length of the start mark's prefix found at i (4 for the whole mark).
size_t StartMarkAt(const std::vector<uint8_t>& b, const std::vector<uint8_t>& m, size_t i) {
    static const uint8_t kStart[4] = {FRAME_START_0, FRAME_START_0, FRAME_START_0, FRAME_START_3};
    size_t k = 0;
    while (k < 4 && i + k < b.size() && b[i + k] == kStart[k] && !m[i + k])
        ++k;
    return k;
}
}   // namespace

bool CFrameScanner::Next(SItem* pItem) {
    const size_t end = m_Bytes.size();
    const size_t first = m_nFirst;
    size_t i = first;
    for (; i < end; ++i) {
        const size_t k = StartMarkAt(m_Bytes, m_Masked, i);
        if (k == 4 || i + k == end)   // a mark, or the start of one cut by the end of the bytes
            break;
    }
    if (i > first) {
        Take(i - first, false, pItem);
        return true;
    }
    const size_t n = end - first;
    if (n < static_cast<size_t>(FRAME_HEADER_SIZE) || StartMarkAt(m_Bytes, m_Masked, first) < 4)
        return false;
    const int nSize = FrameSizeFromHeader(m_Bytes.data() + first, n);
    if (nSize == 0) {
        // A header announcing more than any frame holds: give it to the decoder, which says so.
        Take(FRAME_HEADER_SIZE, true, pItem);
        return true;
    }
    if (n < static_cast<size_t>(nSize))
        return false;
    Take(static_cast<size_t>(nSize), true, pItem);
    return true;
}

bool CFrameScanner::Finish(SItem* pItem) {
    if (Pending() == 0)
        return false;
    const bool bCutFrame = StartMarkAt(m_Bytes, m_Masked, m_nFirst) > 0;
    Take(Pending(), bCutFrame, pItem);
    return true;
}

/*
 * Checks the bytes of a program file against the fixed layout of its kind and words the first
 * fault for people. CheckImage settles the size first; only an exact fit goes on to CFinder, whose
 * readers index the bytes without bounds checks of their own. The walk stops at the first fault
 * and leaves it in one SDamage, which DamageField, DamageText and FileDamageText turn into text
 * without needing the bytes again.
 */
#include "programs/programcheck.h"

#include <cstdarg>
#include <cstdio>

#include "programs/programfiles.h"
#include "protocol/protocoldefs.h"

namespace ProgramFiles {

namespace {

// The layouts (see programfiles.h).
constexpr size_t kSingleChannelSize = 22;
// Three u32 bypass words fill bytes 6 to 17 of a channel block, which puts the mark at 18 and the
// end of the block at 22.
constexpr size_t kSingleBypassAt = 6;
constexpr size_t kSingleMarkAt = 18;
constexpr size_t kSingleLockAt = 2 * kSingleChannelSize;
constexpr size_t kAllLocksAt = 720;
// Ties the offsets to the public sizes: 2 * 22 + 10 = 54 here, 720 + 30 * 10 = 1020 below. A
// changed layout then fails to build instead of reading past the end.
static_assert(kSingleSize == kSingleLockAt + LOCK_BLOCK_SIZE);
static_assert(kAllSize == kAllLocksAt + PROGRAM_COUNT * LOCK_BLOCK_SIZE);

// Lock block: item flags, two reserved bytes, password-set flag, password.
constexpr size_t kLockPwSetAt = 3;
constexpr uint8_t kInputItems = 0x07;   // AFC, AEQ, ANR

// Indexed by EFileBlock, so the order must stay AFC, AEQ, ANR.
constexpr uint16_t kBlockMax[3] = {AFC_MAX, AEQ_MAX, ANR_MAX};

uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint32_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before its shift: a top byte of 0x80 or more moved up by 24 would not
    // fit a signed int.
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Builds the damage found, or says there is none.
struct CFinder {
    // Only a reference: the bytes must outlive the finder.
    const std::vector<uint8_t>& b;
    SDamage d;

    // Returns true so that a check can record and stop in one return statement. The kind and size
    // that CheckImage stored beforehand stay as they are.
    bool Found(EFault eFault, int nProgram, int nChannel, int nBlock, uint32_t nValue, uint32_t nLimit,
               size_t nOffset) {
        d.eFault = eFault;
        d.nProgram = nProgram;
        d.nChannel = nChannel;
        d.nBlock = nBlock;
        d.nValue = nValue;
        d.nLimit = nLimit;
        d.nOffset = nOffset;
        return true;
    }
    bool Levels(int nProgram, int nChannel, size_t at) {
        for (int blk = FILE_AFC; blk <= FILE_ANR; ++blk) {
            // In an all-programs file, program 3, channel 1 starts at (2 * 2 + 1) * 6 = 30, so its
            // AEQ level is at byte 32.
            const size_t where = at + 2 * static_cast<size_t>(blk);
            if (Le16(b, where) > kBlockMax[blk])
                return Found(EFault::Level, nProgram, nChannel, blk, Le16(b, where), kBlockMax[blk], where);
        }
        return false;
    }
    bool Lock(int nProgram, size_t at) {
        // Any bit above the lowest three is a fault: 0x05 passes, 0x08 does not. Channel and block
        // are passed as 0 because a lock block belongs to the whole program.
        if (b[at] & ~kInputItems)
            return Found(EFault::LockItems, nProgram, 0, 0, b[at], kInputItems, at);
        if (b[at + kLockPwSetAt] > 1)
            return Found(EFault::PasswordFlag, nProgram, 0, 0, b[at + kLockPwSetAt], 1, at + kLockPwSetAt);
        return false;
    }
    // Goes through each channel in byte order (levels, bypass words, mark) and then the lock
    // block, so the fault reported is the one nearest the start of the file. Program 0 makes
    // DamageField leave out the program prefix.
    bool Single() {
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            const size_t at = static_cast<size_t>(ch) * kSingleChannelSize;
            if (Levels(0, ch, at))
                return true;
            for (int blk = FILE_AFC; blk <= FILE_ANR; ++blk) {
                // For channel 1 and ANR this is 22 + 6 + 4 * 2 = 36, the last word before that
                // channel's mark at 40.
                const size_t where = at + kSingleBypassAt + 4 * static_cast<size_t>(blk);
                if (Le32(b, where) > 1)
                    return Found(EFault::Bypass, 0, ch, blk, Le32(b, where), 1, where);
            }
            // The number indexes the channel tables: a swapped or odd mark is another file's.
            if (Le32(b, at + kSingleMarkAt) != static_cast<uint32_t>(ch))
                return Found(EFault::ChannelMark, 0, ch, 0, Le32(b, at + kSingleMarkAt), 1, at + kSingleMarkAt);
        }
        return Lock(0, kSingleLockAt);
    }
    // Levels of all programs come before any lock block, as in the file. Merging the two loops
    // would report a bad lock in program 1 ahead of a bad level in program 2.
    bool All() {
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
                if (Levels(p, ch, static_cast<size_t>((p - 1) * CHANNEL_COUNT + ch) * 6))
                    return true;
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            if (Lock(p, kAllLocksAt + static_cast<size_t>(p - 1) * LOCK_BLOCK_SIZE))
                return true;
        return false;
    }
};

// Declared apart from its definition because GCC does not take the attribute on a definition; with
// it the compiler checks the arguments against the format.
std::string Format(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* szFormat, ...) {
    char buf[256];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(buf, sizeof buf, szFormat, args);
    va_end(args);
    return buf;
}

}   // namespace

size_t SizeOfKind(EFileKind eKind) { return eKind == EFileKind::All ? kAllSize : kSingleSize; }

SDamage CheckImage(EFileKind eKind, const std::vector<uint8_t>& bytes) {
    CFinder f{bytes, {}};
    f.d.eKind = eKind;
    f.d.nSize = bytes.size();
    const EFileKind other = eKind == EFileKind::All ? EFileKind::Single : EFileKind::All;
    // Asked before the length tests, which would otherwise call a 1020-byte file merely too long
    // for a one-program file, and a 54-byte one too short for all programs.
    if (bytes.size() == SizeOfKind(other))
        f.d.eFault = EFault::OtherKind;
    else if (bytes.size() < SizeOfKind(eKind))
        f.d.eFault = EFault::TooShort;
    else if (bytes.size() > SizeOfKind(eKind))
        f.d.eFault = EFault::TooLong;
    else if (eKind == EFileKind::All)
        f.All();
    else
        f.Single();
    return f.d;
}

// Any number other than AFC or AEQ gives "anr", so the result is never null.
const char* FileBlockName(int nBlock) {
    switch (nBlock) {
    case FILE_AFC: return "afc";
    case FILE_AEQ: return "aeq";
    default: return "anr";
    }
}

std::string DamageField(const SDamage& d) {
    const std::string program = d.nProgram ? "program " + std::to_string(d.nProgram) + " " : std::string();
    const std::string channel = "ch" + std::to_string(d.nChannel + 1);
    switch (d.eFault) {
    case EFault::Level: return program + channel + "." + FileBlockName(d.nBlock);
    case EFault::Bypass: return program + channel + "." + FileBlockName(d.nBlock) + ".bypass";
    case EFault::ChannelMark: return program + channel + ".channel";
    case EFault::LockItems: return program + "inputlock.flags";
    case EFault::PasswordFlag: return program + "inputlock.password";
    // Listed without a default so that a compiler warning can point out a fault added to EFault
    // but not handled here.
    case EFault::None:
    case EFault::TooShort:
    case EFault::TooLong:
    case EFault::OtherKind: break;
    }
    return std::string();
}

std::string KindText(EFileKind eKind) {
    return eKind == EFileKind::All ? Format("an all-programs file (.dat3qm, %zu bytes)", kAllSize)
                                   : Format("a one-program file (.dia3qm, %zu bytes)", kSingleSize);
}

std::string DamageText(const SDamage& d) {
    const std::string field = DamageField(d);
    // Points into field, which therefore has to live until the text is built.
    const char* where = field.c_str();
    const EFileKind other = d.eKind == EFileKind::All ? EFileKind::Single : EFileKind::All;
    switch (d.eFault) {
    case EFault::None: return std::string();
    case EFault::TooShort:
        return Format("too short: %zu bytes where %s needs them all", d.nSize, KindText(d.eKind).c_str());
    case EFault::TooLong: return Format("%zu bytes, more than %s", d.nSize, KindText(d.eKind).c_str());
    case EFault::OtherKind:
        return Format("%zu bytes: %s, not %s", d.nSize, KindText(other).c_str(), KindText(d.eKind).c_str());
    case EFault::Level: return Format("%s holds %u, more than %u (byte %zu)", where, d.nValue, d.nLimit, d.nOffset);
    case EFault::Bypass: return Format("%s holds %u, not 0 or 1 (byte %zu)", where, d.nValue, d.nOffset);
    // Both numbers are shown counting from 1: a first block holding 1 reads "channel block 1 is
    // marked as channel 2 (byte 18)". The value is widened before adding 1, so 0xFFFFFFFF prints
    // as 4294967296 and not as 0.
    case EFault::ChannelMark:
        return Format("channel block %d is marked as channel %llu (byte %zu)", d.nChannel + 1,
                      static_cast<unsigned long long>(d.nValue) + 1, d.nOffset);
    case EFault::LockItems:
        return Format("%s holds 0x%02X: only afc, aeq and anr (0x%02X) can be locked (byte %zu)", where, d.nValue,
                      d.nLimit, d.nOffset);
    case EFault::PasswordFlag: return Format("%s flag holds %u, not 0 or 1 (byte %zu)", where, d.nValue, d.nOffset);
    }
    return std::string();
}

// Meant for a real fault: with EFault::None nothing would follow the colon. Size faults drop "is
// damaged" because their text already describes the whole file.
std::string FileDamageText(const std::string& path, const SDamage& d) {
    const bool bSize = d.eFault == EFault::TooShort || d.eFault == EFault::TooLong || d.eFault == EFault::OtherKind;
    return path + (bSize ? ": " : " is damaged: ") + DamageText(d);
}

}   // namespace ProgramFiles

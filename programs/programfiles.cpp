/*
 * Converts the working program and the thirty stored programs to and from their file images, and
 * moves those images through UserFile. Writing builds the image under the lock and touches the
 * disk after the lock is released. Reading goes the other way: ReadImage loads and checks the
 * bytes with no lock held, then an Apply function checks them again and takes the lock only to
 * change the tables. Programs count from 1 in the tables but from 0 in the all-programs image, and
 * entry 0 of the lock records belongs to the working program.
 */
#include "programs/programfiles.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "protocol/archive.h"
#include "protocol/audiodata.h"
#include "protocol/command.h"
#include "protocol/tables.h"

namespace ProgramFiles {

namespace {

constexpr size_t kWordsOffset = 0;
constexpr size_t kNamesOffset = 360;
constexpr size_t kLocksOffset = 720;
// The three regions must meet without gaps: 30 * 2 * 3 * 2 = 360, then 360 + 30 * 12 = 720, then
// 720 + 30 * 10 = 1020.
static_assert(kNamesOffset == PROGRAM_COUNT * CHANNEL_COUNT * 3 * 2);
static_assert(kLocksOffset == kNamesOffset + PROGRAM_COUNT * PROGRAM_NAME_SIZE);
static_assert(kAllSize == kLocksOffset + PROGRAM_COUNT * LOCK_BLOCK_SIZE);
static_assert(kSingleSize == 2 * 22 + LOCK_BLOCK_SIZE);

// The engine's lock when one is given; nothing otherwise (a tool with no engine running).
std::unique_lock<std::recursive_mutex> LockOf(const CCommand* pLock) {
    return pLock ? pLock->Lock() : std::unique_lock<std::recursive_mutex>();
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Damaged, with what is wrong in pDamage, unless bytes are a sound file of the kind.
bool Sound(EFileKind eKind, const std::vector<uint8_t>& bytes, SDamage* pDamage) {
    const SDamage damage = CheckImage(eKind, bytes);
    // Filled on success too, so a caller's SDamage never keeps an earlier fault.
    if (pDamage)
        *pDamage = damage;
    return damage.Ok();
}

// Far beyond both kinds: not read at all. Anything up to it is read whole, so that the check
// can say how long the file is.
constexpr size_t kReadAtMost = 64 * 1024;

}  // namespace

std::vector<uint8_t> SingleImage(const CAudioData& audio, const CCommand* pLock) {
    CArchive ar;
    {
        // Held over both the channels and the lock block, so the image shows them at one moment;
        // the inner scope lets go before the buffer is returned.
        auto lock = LockOf(pLock);
        CAudioData copy = audio;
        copy.Serialize(ar);
        uint8_t block[LOCK_BLOCK_SIZE];
        gLockRecords[0].GetBlock(LOCK_INPUT, block);
        // Follows the channels directly, so they must have taken exactly 44 bytes for CheckImage
        // to accept the image later.
        ar.WriteBytes(block, LOCK_BLOCK_SIZE);
    }
    return ar.Buffer();
}

Result ApplySingleImage(const std::vector<uint8_t>& bytes, CAudioData& audio, const CCommand* pLock, SDamage* pDamage) {
    if (!Sound(EFileKind::Single, bytes, pDamage))
        return Result::Damaged;
    CArchive ar(bytes);
    // The check has passed: the archive cannot run short.
    auto lock = LockOf(pLock);
    // Loads both channels or neither; the channel objects keep their own numbers.
    CAudioInRoute loaded = audio.GetRoute();
    if (!loaded.Serialize(ar))
        return Result::TooShort;
    uint8_t block[LOCK_BLOCK_SIZE];
    if (!ar.ReadBytes(block, LOCK_BLOCK_SIZE))
        return Result::TooShort;
    // The changes start only here, once both parts have been read into locals; an earlier return
    // leaves the channels and the lock record untouched.
    audio.GetRoute() = loaded;
    gLockRecords[0].SetBlock(LOCK_INPUT, block);
    return Result::Ok;
}

std::vector<uint8_t> AllImage(const CCommand* pLock, const ProgramNameTable* pNames) {
    std::vector<uint8_t> bytes(kAllSize, 0);
    auto lock = LockOf(pLock);
    for (int p = 1; p <= PROGRAM_COUNT; ++p) {
        const auto i = static_cast<size_t>(p - 1);
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            const ChannelParamRecord& r = gProgramBank[p][ch];
            // The last record, program 30 channel 1, starts at (29 * 2 + 1) * 6 = 354 and ends
            // just before the names at 360.
            uint8_t* w = bytes.data() + kWordsOffset + (i * CHANNEL_COUNT + static_cast<size_t>(ch)) * 6;
            PutLe16(w, r.wAfc);
            PutLe16(w + 2, r.wAeq);
            PutLe16(w + 4, r.wAnr);
        }
        // A given table is indexed by program number like gProgramNames, so its entry 0 goes
        // unused. The 12 bytes are copied raw, with no terminator expected or added.
        std::memcpy(bytes.data() + kNamesOffset + i * PROGRAM_NAME_SIZE, pNames ? (*pNames)[p] : gProgramNames[p],
                    PROGRAM_NAME_SIZE);
        gLockRecords[p].GetBlock(LOCK_INPUT, bytes.data() + kLocksOffset + i * LOCK_BLOCK_SIZE);
    }
    return bytes;
}

Result ApplyAllImage(const std::vector<uint8_t>& bytes, const CCommand* pLock, SDamage* pDamage) {
    if (!Sound(EFileKind::All, bytes, pDamage))
        return Result::Damaged;
    // One lock for all thirty programs, so another holder of it never sees a half-loaded bank.
    // Nothing after the check can fail, so the tables are written directly without a staging copy.
    auto lock = LockOf(pLock);
    for (int p = 1; p <= PROGRAM_COUNT; ++p) {
        const auto i = static_cast<size_t>(p - 1);
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            ChannelParamRecord& r = gProgramBank[p][ch];
            const uint8_t* w = bytes.data() + kWordsOffset + (i * CHANNEL_COUNT + static_cast<size_t>(ch)) * 6;
            r.wAfc = Le16(w);
            r.wAeq = Le16(w + 2);
            r.wAnr = Le16(w + 4);
        }
        std::memcpy(gProgramNames[p], bytes.data() + kNamesOffset + i * PROGRAM_NAME_SIZE, PROGRAM_NAME_SIZE);
        gLockRecords[p].SetBlock(LOCK_INPUT, bytes.data() + kLocksOffset + i * LOCK_BLOCK_SIZE);
    }
    return Result::Ok;
}

// The image is complete before UserFile::Write starts, so a slow disk does not hold up the engine.
Result WriteSingle(const std::string& path, const CAudioData& audio, const CCommand* pLock, SProblem* pProblem) {
    return UserFile::Write(path, SingleImage(audio, pLock), pProblem);
}

Result ReadImage(const std::string& path, EFileKind eKind, std::vector<uint8_t>* pBytes, SProblem* pProblem,
                 SDamage* pDamage) {
    std::vector<uint8_t> bytes;
    // The minimum is 0 so that a short or empty file still reaches the check, which reports its
    // length in SDamage. When the read itself fails, pDamage is left alone and only pProblem can
    // tell why.
    const Result r = UserFile::Read(path, 0, kReadAtMost, UserFile::ELonger::Refuse, &bytes, pProblem);
    if (r != Result::Ok)
        return r;
    // *pBytes is assigned only after this passes; on any failure the caller's vector keeps its
    // content.
    if (!Sound(eKind, bytes, pDamage))
        return Result::Damaged;
    *pBytes = std::move(bytes);
    return Result::Ok;
}

Result ReadSingle(const std::string& path, CAudioData& audio, const CCommand* pLock, SProblem* pProblem,
                  SDamage* pDamage) {
    std::vector<uint8_t> bytes;
    const Result r = ReadImage(path, EFileKind::Single, &bytes, pProblem, pDamage);
    // No SDamage is passed on: ReadImage has already filled it, and the second check sees the same
    // bytes.
    return r == Result::Ok ? ApplySingleImage(bytes, audio, pLock) : r;
}

Result WriteAll(const std::string& path, const CCommand* pLock, const ProgramNameTable* pNames, SProblem* pProblem) {
    return UserFile::Write(path, AllImage(pLock, pNames), pProblem);
}

Result ReadAll(const std::string& path, const CCommand* pLock, SProblem* pProblem, SDamage* pDamage) {
    std::vector<uint8_t> bytes;
    const Result r = ReadImage(path, EFileKind::All, &bytes, pProblem, pDamage);
    return r == Result::Ok ? ApplyAllImage(bytes, pLock) : r;
}

// The match is case-sensitive: with ".dia3qm", "a.dia3qm.bak" stays as it is, while "a.DIA3QM"
// becomes "a.DIA3QM.dia3qm".
std::string WithExtension(const std::string& path, const std::string& ext) {
    return path.find(ext) == std::string::npos ? path + ext : path;
}

}  // namespace ProgramFiles

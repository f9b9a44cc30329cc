/*
 * Converts the working program and the stored programs to fixed-size byte images and back, and
 * moves those images through UserFile. Writing builds the whole image in memory first; reading
 * fetches the bytes first and then applies them. The image functions take the engine's lock
 * themselves, so the file access here happens outside it. Tables are indexed from 1 for stored
 * programs, with entry 0 for the working one, while positions in the image count from 0.
 */
#include "programs/programfiles.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "protocol/archive.h"
#include "protocol/audiodata.h"
#include "protocol/command.h"
#include "protocol/tables.h"

namespace ProgramFiles {

namespace {

// Section starts in the all-programs image: 30 programs x 2 channels x 3 words x 2 bytes = 360,
// plus 30 names x 12 bytes = 720, plus 30 blocks x 10 bytes = 1020 in all. The assertions stop the
// build if a table constant changes the file layout.
constexpr size_t kWordsOffset = 0;
constexpr size_t kNamesOffset = 360;
constexpr size_t kLocksOffset = 720;
static_assert(kNamesOffset == PROGRAM_COUNT * CHANNEL_COUNT * 3 * 2);
static_assert(kLocksOffset == kNamesOffset + PROGRAM_COUNT * PROGRAM_NAME_SIZE);
static_assert(kAllSize == kLocksOffset + PROGRAM_COUNT * LOCK_BLOCK_SIZE);
static_assert(kSingleSize == 2 * 22 + LOCK_BLOCK_SIZE);

// The engine's lock when one is given; nothing otherwise (a tool with no engine running).
std::unique_lock<std::recursive_mutex> LockOf(const CCommand* pLock) {
    // The empty lock owns no mutex, so callers can hold the result either way. The mutex is
    // recursive: a thread that already holds it may enter again.
    return pLock ? pLock->Lock() : std::unique_lock<std::recursive_mutex>();
}

// Works byte by byte, so the file layout does not depend on the host's byte order: 0x34, 0x12
// reads as 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

std::vector<uint8_t> SingleImage(const CAudioData& audio, const CCommand* pLock) {
    CArchive ar;
    {
        // Covers the channels and the lock block together, so that the image cannot mix two states
        // of the working program.
        auto lock = LockOf(pLock);
        CAudioData copy = audio;
        copy.Serialize(ar);
        uint8_t block[LOCK_BLOCK_SIZE];
        gLockRecords[0].GetBlock(LOCK_INPUT, block);
        ar.WriteBytes(block, LOCK_BLOCK_SIZE);
    }
    return ar.Buffer();
}

Result ApplySingleImage(const std::vector<uint8_t>& bytes, CAudioData& audio, const CCommand* pLock) {
    if (bytes.size() < kSingleSize)
        return Result::TooShort;
    // The archive gets exactly the first 54 bytes; anything longer never reaches the loading code.
    CArchive ar(std::vector<uint8_t>(bytes.begin(), bytes.begin() + kSingleSize));
    auto lock = LockOf(pLock);
    // Loads both channels or neither, limits levels and flags, keeps the channel numbers.
    CAudioInRoute loaded = audio.GetRoute();
    if (!loaded.Serialize(ar))
        return Result::TooShort;
    uint8_t block[LOCK_BLOCK_SIZE];
    if (!ar.ReadBytes(block, LOCK_BLOCK_SIZE))
        return Result::TooShort;
    // Both reads have succeeded by now. Until this point only local objects were filled, so an
    // early return leaves the working program as it was.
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
            // Six bytes per channel: program 2, channel 1 has i = 1 and starts at (1 * 2 + 1) * 6
            // = 18. Its name starts at 360 + 12 = 372 and its lock block at 720 + 10 = 730.
            uint8_t* w = bytes.data() + kWordsOffset + (i * CHANNEL_COUNT + static_cast<size_t>(ch)) * 6;
            PutLe16(w, r.wAfc);
            PutLe16(w + 2, r.wAeq);
            PutLe16(w + 4, r.wAnr);
        }
        // Copies the full field width; no terminator is looked for or added.
        std::memcpy(bytes.data() + kNamesOffset + i * PROGRAM_NAME_SIZE, pNames ? (*pNames)[p] : gProgramNames[p],
                    PROGRAM_NAME_SIZE);
        gLockRecords[p].GetBlock(LOCK_INPUT, bytes.data() + kLocksOffset + i * LOCK_BLOCK_SIZE);
    }
    return bytes;
}

Result ApplyAllImage(const std::vector<uint8_t>& bytes, const CCommand* pLock) {
    // The only length check: every offset below lies within kAllSize, so the loop cannot stop
    // halfway with some programs replaced.
    if (bytes.size() < kAllSize)
        return Result::TooShort;
    auto lock = LockOf(pLock);
    for (int p = 1; p <= PROGRAM_COUNT; ++p) {
        const auto i = static_cast<size_t>(p - 1);
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            ChannelParamRecord& r = gProgramBank[p][ch];
            const uint8_t* w = bytes.data() + kWordsOffset + (i * CHANNEL_COUNT + static_cast<size_t>(ch)) * 6;
            // What a file says is sent to the device as it stands: keep it within the ranges.
            r.wAfc = std::min(Le16(w), AFC_MAX);
            r.wAeq = std::min(Le16(w + 2), AEQ_MAX);
            r.wAnr = std::min(Le16(w + 4), ANR_MAX);
        }
        std::memcpy(gProgramNames[p], bytes.data() + kNamesOffset + i * PROGRAM_NAME_SIZE, PROGRAM_NAME_SIZE);
        gLockRecords[p].SetBlock(LOCK_INPUT, bytes.data() + kLocksOffset + i * LOCK_BLOCK_SIZE);
    }
    return Result::Ok;
}

Result WriteSingle(const std::string& path, const CAudioData& audio, const CCommand* pLock, SProblem* pProblem) {
    // The image is finished, and the lock taken for it released, before Write is entered.
    return UserFile::Write(path, SingleImage(audio, pLock), pProblem);
}

Result ReadSingle(const std::string& path, CAudioData& audio, const CCommand* pLock, SProblem* pProblem) {
    // Extra bytes are ignored: only what the format needs is read.
    std::vector<uint8_t> bytes;
    const Result r = UserFile::Read(path, kSingleSize, kSingleSize, UserFile::ELonger::ReadPrefix, &bytes, pProblem);
    // A failed read returns its own status and audio is not touched.
    return r == Result::Ok ? ApplySingleImage(bytes, audio, pLock) : r;
}

Result WriteAll(const std::string& path, const CCommand* pLock, const ProgramNameTable* pNames, SProblem* pProblem) {
    return UserFile::Write(path, AllImage(pLock, pNames), pProblem);
}

Result ReadAll(const std::string& path, const CCommand* pLock, SProblem* pProblem) {
    std::vector<uint8_t> bytes;
    const Result r = UserFile::Read(path, kAllSize, kAllSize, UserFile::ELonger::ReadPrefix, &bytes, pProblem);
    // The tables change only after the whole image has been read.
    return r == Result::Ok ? ApplyAllImage(bytes, pLock) : r;
}

std::string WithExtension(const std::string& path, const std::string& ext) {
    // "show" with ".dat3qm" becomes "show.dat3qm", while "show.dat3qm.bak" stays as it is. A match
    // in a directory name counts too.
    return path.find(ext) == std::string::npos ? path + ext : path;
}

}  // namespace ProgramFiles

#include "programs/programfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "protocol/archive.h"
#include "protocol/audiodata.h"
#include "protocol/command.h"
#include "protocol/tables.h"

namespace ProgramFiles {

namespace {

constexpr size_t kWordsOffset = 0;
constexpr size_t kNamesOffset = 360;
constexpr size_t kLocksOffset = 720;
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

// Reads at most nWant bytes of the file (more are never needed: extra bytes are ignored, and a
// special file that never ends must not hang the window).
Result ReadFile(const std::string& path, size_t nWant, std::vector<uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Result::CannotOpen;
    out.assign(nWant, 0);
    size_t got = 0;
    Result r = Result::Ok;
    while (got < nWant) {
        const ssize_t n = ::read(fd, out.data() + got, nWant - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r = Result::CannotOpen;   // a folder, or a device that will not read
            break;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return r;
}

bool WriteAllBytes(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes beside the target under a fresh name, then renames it over the target: a reader never
// sees half a file and a failed write leaves the old file as it was.
Result WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty())
        return Result::CannotOpen;
    std::random_device seed;
    std::mt19937 random(seed());
    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        temp = folder + "." + base + suffix + ".part";
        // 0666 less the user's umask, as any new file of theirs.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return Result::CannotOpen;
    }
    if (fd < 0)
        return Result::CannotOpen;
    bool ok = WriteAllBytes(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        // The target cannot be replaced (a folder of that name, no right to it).
        ::unlink(temp.c_str());
        return Result::CannotOpen;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return Result::WriteFailed;
    }
    return Result::Ok;
}

}  // namespace

std::vector<uint8_t> SingleImage(const CAudioData& audio, const CCommand* pLock) {
    CArchive ar;
    {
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
    CArchive ar(std::vector<uint8_t>(bytes.begin(), bytes.begin() + kSingleSize));
    auto lock = LockOf(pLock);
    // Loads both channels or neither, limits levels and flags, keeps the channel numbers.
    CAudioInRoute loaded = audio.GetRoute();
    if (!loaded.Serialize(ar))
        return Result::TooShort;
    uint8_t block[LOCK_BLOCK_SIZE];
    if (!ar.ReadBytes(block, LOCK_BLOCK_SIZE))
        return Result::TooShort;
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
            uint8_t* w = bytes.data() + kWordsOffset + (i * CHANNEL_COUNT + static_cast<size_t>(ch)) * 6;
            PutLe16(w, r.wAfc);
            PutLe16(w + 2, r.wAeq);
            PutLe16(w + 4, r.wAnr);
        }
        std::memcpy(bytes.data() + kNamesOffset + i * PROGRAM_NAME_SIZE, pNames ? (*pNames)[p] : gProgramNames[p],
                    PROGRAM_NAME_SIZE);
        gLockRecords[p].GetBlock(LOCK_INPUT, bytes.data() + kLocksOffset + i * LOCK_BLOCK_SIZE);
    }
    return bytes;
}

Result ApplyAllImage(const std::vector<uint8_t>& bytes, const CCommand* pLock) {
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

Result WriteSingle(const std::string& path, const CAudioData& audio, const CCommand* pLock) {
    return WriteFile(path, SingleImage(audio, pLock));
}

Result ReadSingle(const std::string& path, CAudioData& audio, const CCommand* pLock) {
    std::vector<uint8_t> bytes;
    const Result r = ReadFile(path, kSingleSize, bytes);
    return r == Result::Ok ? ApplySingleImage(bytes, audio, pLock) : r;
}

Result WriteAll(const std::string& path, const CCommand* pLock, const ProgramNameTable* pNames) {
    return WriteFile(path, AllImage(pLock, pNames));
}

Result ReadAll(const std::string& path, const CCommand* pLock) {
    std::vector<uint8_t> bytes;
    const Result r = ReadFile(path, kAllSize, bytes);
    return r == Result::Ok ? ApplyAllImage(bytes, pLock) : r;
}

std::string WithExtension(const std::string& path, const std::string& ext) {
    return path.find(ext) == std::string::npos ? path + ext : path;
}

}  // namespace ProgramFiles

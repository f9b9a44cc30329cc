// The PC program file readers with any file content: a file of any length and any bytes either
// loads whole, within the ranges and exactly as it is, or is refused as damaged (too large beyond
// 64 KiB) and changes nothing; what the check passes is what loads.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "programs/programfiles.h"
#include "protocol/audiodata.h"
#include "protocol/tables.h"

namespace {
// The bytes as a file without touching the disk.
std::string AsFile(int fd, const uint8_t* data, size_t size) {
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        __builtin_trap();
    return "/proc/self/fd/" + std::to_string(fd);
}

void CheckChannels(const CAudioData& audio) {
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
        const CAudioInData& c = audio.GetChannel(ch);
        if (c.GetChannel() != ch || c.GetAfc() > AFC_MAX || c.GetAeq() > AEQ_MAX || c.GetAnr() > ANR_MAX)
            __builtin_trap();
        for (int b : {c.IsAfcBypass(), c.IsAeqBypass(), c.IsAnrBypass()})
            if (b != 0 && b != 1)
                __builtin_trap();
    }
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// What an all-programs file loaded: each level of programs 1..30 is the file's word, within its
// range, each name the file's 12 bytes; the working program (entry 0) is not the file's.
void CheckAllPrograms(const uint8_t* data) {
    for (int p = 1; p <= PROGRAM_COUNT; ++p) {
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            const uint8_t* w = data + static_cast<size_t>(((p - 1) * CHANNEL_COUNT + ch) * 6);
            const ChannelParamRecord& r = gProgramBank[p][ch];
            if (r.wAfc > AFC_MAX || r.wAeq > AEQ_MAX || r.wAnr > ANR_MAX)
                __builtin_trap();
            if (r.wAfc != Le16(w) || r.wAeq != Le16(w + 2) || r.wAnr != Le16(w + 4))
                __builtin_trap();
        }
        if (std::memcmp(gProgramNames[p], data + 360 + static_cast<size_t>(p - 1) * PROGRAM_NAME_SIZE,
                        PROGRAM_NAME_SIZE) != 0)
            __builtin_trap();
    }
    const ChannelParamRecord none{};
    const uint8_t noName[PROGRAM_NAME_SIZE] = {};
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        if (!(gProgramBank[0][ch] == none))
            __builtin_trap();
    if (std::memcmp(gProgramNames[0], noName, PROGRAM_NAME_SIZE) != 0)
        __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("qm3-fuzz-file", 0);
    if (fd < 0)
        __builtin_trap();
    using namespace ProgramFiles;
    ResetProcessTables();
    const std::string path = AsFile(fd, data, size);

    CAudioData audio;
    audio.GetChannel(1).SetAnr(7);
    const std::vector<uint8_t> singleBefore = SingleImage(audio);
    const std::vector<uint8_t> bytes(data, data + size);
    const bool singleSound = CheckImage(EFileKind::Single, bytes).Ok();
    const Result single = ReadSingle(path, audio);
    if (single == Result::Ok) {
        if (!singleSound || size != kSingleSize)
            __builtin_trap();
        CheckChannels(audio);
        // Loaded, the file writes back byte for byte.
        if (SingleImage(audio) != bytes)
            __builtin_trap();
    } else if (singleSound || (single != Result::Damaged && single != Result::TooLarge) ||
               SingleImage(audio) != singleBefore) {
        __builtin_trap();
    }

    ResetProcessTables();
    const std::vector<uint8_t> allBefore = AllImage();
    const bool allSound = CheckImage(EFileKind::All, bytes).Ok();
    const Result all = ReadAll(path);
    if (all == Result::Ok) {
        if (!allSound || size != kAllSize)
            __builtin_trap();
        CheckAllPrograms(data);
        if (AllImage() != bytes)
            __builtin_trap();
    } else if (allSound || (all != Result::Damaged && all != Result::TooLarge) || AllImage() != allBefore) {
        __builtin_trap();
    }
    return 0;
}

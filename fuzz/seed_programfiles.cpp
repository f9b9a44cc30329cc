// Writes the program-file fuzzer's seed: an all-programs file made by the program's own writer,
// with levels at and beyond their limits, names and lock blocks of every kind. The fuzzer starts
// from a file the reader takes whole instead of searching for the 1020 bytes it needs.
//   qm3_fuzz_seed_programfiles OUT-FILE

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "programs/programfiles.h"
#include "protocol/fixedtext.h"
#include "protocol/tables.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT-FILE\n", argv[0]);
        return 2;
    }
    ResetProcessTables();
    // Each level takes its maximum, one above it, 0 and the largest word in turn.
    const uint16_t afc[] = {AFC_MAX, AFC_MAX + 1, 0, 0xFFFF};
    const uint16_t aeq[] = {AEQ_MAX, AEQ_MAX + 1, 0, 0xFFFF};
    const uint16_t anr[] = {ANR_MAX, ANR_MAX + 1, 0, 0xFFFF};
    for (int p = 1; p <= PROGRAM_COUNT; ++p) {
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            const int k = p + ch;
            gProgramBank[p][ch].wAfc = afc[k % 4];
            gProgramBank[p][ch].wAeq = aeq[(k + 1) % 4];
            gProgramBank[p][ch].wAnr = anr[(k + 2) % 4];
        }
        if (p % 2)
            StoreFixedText(gProgramNames[p], PROGRAM_NAME_SIZE, "Hall " + std::to_string(p));
        const uint8_t block[LOCK_BLOCK_SIZE] = {static_cast<uint8_t>(p & 7),
                                                0,
                                                0,
                                                static_cast<uint8_t>(p & 1),
                                                'p',
                                                'w',
                                                static_cast<uint8_t>('0' + p % 10),
                                                'a',
                                                'b',
                                                'c'};
        gLockRecords[p].SetBlock(LOCK_INPUT, block);
    }
    const ProgramFiles::Result r = ProgramFiles::WriteAll(argv[1]);
    if (r != ProgramFiles::Result::Ok) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

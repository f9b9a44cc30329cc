#pragma once
// The simulated processor's stored programs as the tests see them: a space-padded name, the
// all-programs file they make (written out from the format's offsets, independently of the
// program's own writer) and a file's bytes.

#include <QFile>
#include <QString>

#include <array>
#include <cstring>
#include <vector>

#include "programs/programfiles.h"
#include "sim/simprocessor.h"

inline SimName SimProgramName(const char* psz) {
    SimName n{};
    std::memset(n.data(), ' ', n.size());
    std::memcpy(n.data(), psz, std::strlen(psz));
    return n;
}

inline std::vector<uint8_t> AllProgramsImageOf(const CSimProcessor& sim) {
    std::vector<uint8_t> b(ProgramFiles::kAllSize, 0);
    for (int p = 1; p <= PROGRAM_COUNT; ++p) {
        const SimProgram prog = sim.Program(p);
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            const size_t at = static_cast<size_t>(((p - 1) * 2 + ch) * 6);
            const uint16_t w[3] = {prog.ch[ch].wAfc, prog.ch[ch].wAeq, prog.ch[ch].wAnr};
            for (size_t i = 0; i < 3; ++i) {
                b[at + 2 * i] = static_cast<uint8_t>(w[i] & 0xFF);
                b[at + 2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
            }
        }
        std::memcpy(b.data() + 360 + (p - 1) * 12, prog.name.data(), 12);
        std::memcpy(b.data() + 720 + (p - 1) * 10, prog.inputLock.data(), 10);
    }
    return b;
}

// The programs an all-programs file holds (the file at least ProgramFiles::kAllSize bytes long).
inline std::array<SimProgram, PROGRAM_COUNT> ProgramsOfImage(const std::vector<uint8_t>& b) {
    std::array<SimProgram, PROGRAM_COUNT> programs{};
    for (int p = 1; p <= PROGRAM_COUNT; ++p) {
        SimProgram& prog = programs[static_cast<size_t>(p - 1)];
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            const size_t at = static_cast<size_t>(((p - 1) * 2 + ch) * 6);
            auto word = [&](size_t i) { return static_cast<uint16_t>(b[at + 2 * i] | b[at + 2 * i + 1] << 8); };
            prog.ch[ch] = {word(0), word(1), word(2)};
        }
        std::memcpy(prog.name.data(), b.data() + 360 + (p - 1) * 12, 12);
        std::memcpy(prog.inputLock.data(), b.data() + 720 + (p - 1) * 10, 10);
    }
    return programs;
}

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> FileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray a = f.readAll();
    return std::vector<uint8_t>(a.begin(), a.end());
}

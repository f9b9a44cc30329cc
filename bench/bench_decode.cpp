// Throughput of qm3ctl decode: frames a second through RunCtlDecode, from input in memory to an
// output that only counts, in each spelling it reads (spaced hex, hex without spaces, the
// communication log's lines), in words and as JSON.
//
//   build-release/bin/qm3_bench_decode [--benchmark_filter=Spaced]

#include <benchmark/benchmark.h>

#include <QStringList>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/commlog.h"
#include "cli/ctldecode.h"
#include "protocol/audiodata.h"
#include "protocol/tables.h"
#include "tests/common/testframe.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FrameBytes(const std::unique_ptr<CSendData>& p) { return Bytes(p->GetData(), p->GetData() + p->GetLength()); }

// What a connected window exchanges: meter polls and their replies most of all, with edits, their
// acknowledgements, a program name and a lock block among them.
std::vector<Bytes> RoomFrames() {
    CAudioData audio;
    gLinkType = LINK_NETWORK;
    const Bytes poll = FrameBytes(audio.MakeSysRealtime());
    const Bytes meters = ReplyTo(poll.data(), {90, 0, 50, 0, 12, 0, 3, 0, 70, 0, 1, 0, 24, 0, 0, 0});
    const Bytes edit = FrameBytes(audio.MakeChannelWrite(1));
    const Bytes name = FrameBytes(audio.MakeSysProgramNameWrite(3));
    const uint8_t block[10] = {0x03, 0, 0, 1, 'h', 'u', 'n', 't', 'e', 'r'};
    gLockRecords[0].SetBlock(LOCK_INPUT, block);
    const Bytes lock = FrameBytes(audio.MakeSysLockBlock(OP_WRITE, 0, LOCK_INPUT));
    return {poll, meters, poll, meters, poll, meters, edit, ReplyTo(edit.data()), name, lock};
}

std::string Hex(const Bytes& b, bool bSpaced) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (bSpaced && i)
            s += ' ';
        s += kHex[b[i] >> 4];
        s += kHex[b[i] & 15];
    }
    return s;
}

enum EInput { SPACED, COMPACT, LOG };

// nFrames frames, one a line.
std::string Input(EInput e, int nFrames) {
    const std::vector<Bytes> room = RoomFrames();
    std::string text;
    for (int i = 0; i < nFrames; ++i) {
        const Bytes& f = room[static_cast<size_t>(i) % room.size()];
        if (e == LOG)
            text +=
                FormatCommLogLine(45296789 + i, i % 2 == 0, LINK_NETWORK, f.data(), static_cast<int>(f.size()), true)
                    .toStdString();
        else
            text += Hex(f, e == SPACED);
        text += '\n';
    }
    return text;
}

// An output stream that counts lines and bytes and keeps nothing.
struct SCount {
    long nLines = 0;
    long nBytes = 0;
};
ssize_t CountWrite(void* pCookie, const char* p, size_t n) {
    auto* c = static_cast<SCount*>(pCookie);
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', n - static_cast<size_t>(q - p)))); ++q)
        ++c->nLines;
    c->nBytes += static_cast<long>(n);
    return static_cast<ssize_t>(n);
}

bool gFailed = false;

void Decode(benchmark::State& state, EInput e, bool bJson) {
    constexpr int kFrames = 20000;
    std::string input = Input(e, kFrames);
    SCount count;
    long nRuns = 0;
    int nExit = 0;
    for (auto _ : state) {
        FILE* pIn = fmemopen(input.data(), input.size(), "r");
        FILE* pOut = fopencookie(&count, "w", cookie_io_functions_t{nullptr, CountWrite, nullptr, nullptr});
        nExit |= RunCtlDecode({}, bJson, pIn, pOut);
        std::fclose(pOut);
        std::fclose(pIn);
        ++nRuns;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
    // A decoder that stopped reading (or found the frames faulty) would look fast: every frame
    // must have come out as one sound line.
    if (nExit != 0 || count.nLines != nRuns * kFrames) {
        gFailed = true;
        state.SkipWithError("a frame was not decoded, or not as a sound frame");
    }
}

void BM_DecodeSpacedHex(benchmark::State& state) { Decode(state, SPACED, false); }
void BM_DecodeCompactHex(benchmark::State& state) { Decode(state, COMPACT, false); }
void BM_DecodeLogLines(benchmark::State& state) { Decode(state, LOG, false); }
void BM_DecodeSpacedHexJson(benchmark::State& state) { Decode(state, SPACED, true); }
BENCHMARK(BM_DecodeSpacedHex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCompactHex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLogLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSpacedHexJson)->Unit(benchmark::kMillisecond);

}   // namespace

// Own main: a benchmark whose work was not done makes the run fail, not only print ERROR.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gFailed)
        std::fprintf(stderr, "qm3_bench_decode: a benchmark did not do its work (ERROR above)\n");
    return gFailed ? 1 : 0;
}

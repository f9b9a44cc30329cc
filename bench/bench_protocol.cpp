// Throughput of the reply parser and the request builders.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "protocol/audiodata.h"
#include "protocol/command.h"
#include "protocol/sequences.h"

namespace {

// Counts messages instead of handling them, which keeps window work out of the timings and lets a
// benchmark check that replies were decoded.
class CNullSink : public CMessageSink {
public:
    void SendMsg(int, uintptr_t, intptr_t) override { ++m_nCount; }
    void PostMsg(int, uintptr_t, intptr_t) override { ++m_nCount; }
    long m_nCount = 0;
};

// Builds the reply once, outside the timed loops. The 36-byte buffer holds the 16 payload bytes
// plus 20 for the rest of the frame, so a longer payload needs a larger buffer as well as new
// lengths.
std::vector<uint8_t> RealtimeReply() {
    FrameHeader h;
    h.byOp = OP_REPLY_DATA;
    h.byGroup = GROUP_SYSTEM;
    h.byCode = CODE_SYS_REALTIME;
    h.wLength = 16;
    const uint8_t payload[16] = {90, 0, 50, 0, 12, 0, 3, 0, 70, 0, 1, 0, 24, 0, 0, 0};
    std::vector<uint8_t> out(36);
    ComposeFrame(out.data(), h, payload, 16);
    return out;
}

// Every benchmark checks that what it timed did the work: a reply that answers nothing is
// dropped in a fraction of the time, so a benchmark that stopped matching would look fast.
bool gFailed = false;
void Fail(benchmark::State& state, const char* szWhy) {
    gFailed = true;
    state.SkipWithError(szWhy);
}

// Meter polls queued as the send routine leaves them once written, so that a reply can answer them.
void QueueWrittenPolls(CAudioData& audio, CCommand& command, int n) {
    for (int i = 0; i < n; ++i) {
        auto poll = audio.MakeNextPending();
        poll->SetToSend(0);
        command.AddSendData(std::move(poll));
    }
}

// What a decoded reply leaves: one message per reply, the meters stored, the queue empty.
void CheckAnswered(benchmark::State& state, const CCommand& command, const CNullSink& sink) {
    if (sink.m_nCount != static_cast<long>(state.iterations()) || command.GetSendDataCount() != 0 ||
        gChannelParams[0].wMeter[0] != 90 || gChannelParams[1].wMeter[0] != 70)
        Fail(state, "a reply was not decoded as the answer to its poll");
}

// Replies to written polls through an entry point, a batch of polls queued untimed first: only
// the parsing of the answers is timed.
template <class Feed>
void ParseAnswers(benchmark::State& state, Feed feed) {
    ResetProcessTables();
    CAudioData audio;
    CCommand command;
    CNullSink sink;
    command.SetMessageSink(&sink);
    constexpr int kBatch = 1000;
    while (state.KeepRunningBatch(kBatch)) {
        state.PauseTiming();
        QueueWrittenPolls(audio, command, kBatch);
        state.ResumeTiming();
        for (int i = 0; i < kBatch; ++i)
            feed(command);
    }
    state.SetItemsProcessed(state.iterations());
    CheckAnswered(state, command, sink);
}

// Complete SYS_REALTIME replies through the network entry point, as an idle connection
// receives them: each answers the poll in flight, stores the meters and notifies.
void BM_ParseRealtimeReply(benchmark::State& state) {
    const std::vector<uint8_t> reply = RealtimeReply();
    ParseAnswers(state, [&reply](CCommand& command) {
        command.OnNetReceive(reply.data(), static_cast<int>(reply.size()));
    });
}
BENCHMARK(BM_ParseRealtimeReply);

// The same replies delivered as USB reports (pad byte plus 64 bytes).
void BM_ParseRealtimeReport(benchmark::State& state) {
    std::vector<uint8_t> report(USB_REPORT_SIZE, 0);
    const std::vector<uint8_t> reply = RealtimeReply();
    std::copy(reply.begin(), reply.end(), report.begin() + 1);
    ParseAnswers(state, [&report](CCommand& command) { command.OnHidReceive(report.data(), USB_REPORT_SIZE); });
}
BENCHMARK(BM_ParseRealtimeReport);

// The full idle cycle: build the poll, queue it, write it (as far as the queue knows) and parse
// its answer, which removes it.
void BM_PollCycle(benchmark::State& state) {
    ResetProcessTables();
    CAudioData audio;
    CCommand command;
    CNullSink sink;
    command.SetMessageSink(&sink);
    const std::vector<uint8_t> reply = RealtimeReply();
    for (auto _ : state) {
        QueueWrittenPolls(audio, command, 1);
        command.OnNetReceive(reply.data(), static_cast<int>(reply.size()));
    }
    state.SetItemsProcessed(state.iterations());
    CheckAnswered(state, command, sink);
}
BENCHMARK(BM_PollCycle);

// The channel is changed once before the loop, so only building the request is timed.
// DoNotOptimize stops the compiler from discarding the unused result.
void BM_BuildChannelWrite(benchmark::State& state) {
    ResetProcessTables();
    CAudioData audio;
    audio.GetChannel(0).SetAfc(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(audio.MakeChannelWrite(0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildChannelWrite);

// Times building the realtime request alone, without queuing it or parsing an answer.
void BM_BuildRealtime(benchmark::State& state) {
    ResetProcessTables();
    CAudioData audio;
    for (auto _ : state)
        benchmark::DoNotOptimize(audio.MakeSysRealtime());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildRealtime);

void BM_QueueConnectSequence(benchmark::State& state) {
    ResetProcessTables();
    CAudioData audio;
    CCommand command;
    for (auto _ : state)
        benchmark::DoNotOptimize(QueueConnectSequence(audio, command));
    // One iteration queues a whole sequence, so multiplying makes the reported rate count frames,
    // comparable with the single-request benchmarks.
    state.SetItemsProcessed(state.iterations() * CONNECT_SEQUENCE_FRAMES);
}
BENCHMARK(BM_QueueConnectSequence);

}  // namespace

// Own main: a benchmark whose work was not done makes the run fail, not only print ERROR.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gFailed)
        std::fprintf(stderr, "qm3_bench_protocol: a benchmark did not do its work (ERROR above)\n");
    return gFailed ? 1 : 0;
}

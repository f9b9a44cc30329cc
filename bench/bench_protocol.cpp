// Throughput of the reply parser and the request builders.

#include <benchmark/benchmark.h>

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

// Complete SYS_REALTIME replies through the network entry point, as an idle connection
// receives them; the queue is empty, so each reply only stores, resets and notifies.
void BM_ParseRealtimeReply(benchmark::State& state) {
    ResetProcessTables();
    CCommand command;
    CNullSink sink;
    command.SetMessageSink(&sink);
    const std::vector<uint8_t> reply = RealtimeReply();
    for (auto _ : state)
        command.OnNetReceive(reply.data(), static_cast<int>(reply.size()));
    state.SetItemsProcessed(state.iterations());
    // Each reply must cause exactly one message. A rejected reply would be cheap to parse and make
    // the result look fast, so a differing count is reported as an error.
    if (sink.m_nCount != static_cast<long>(state.iterations()))
        state.SkipWithError("a reply was not decoded");
}
BENCHMARK(BM_ParseRealtimeReply);

// The full idle cycle: build the poll, queue it, and parse its answer (which removes it).
void BM_PollCycle(benchmark::State& state) {
    ResetProcessTables();
    CAudioData audio;
    CCommand command;
    CNullSink sink;
    command.SetMessageSink(&sink);
    const std::vector<uint8_t> reply = RealtimeReply();
    for (auto _ : state) {
        // No send timer runs here: the answer is fed in straight after queuing, without the poll
        // being written to a link.
        command.AddSendData(audio.MakeNextPending());
        command.OnNetReceive(reply.data(), static_cast<int>(reply.size()));
    }
    state.SetItemsProcessed(state.iterations());
    // A reply that failed to remove its poll would leave the queue growing with each iteration, so
    // anything left at the end invalidates the timing.
    if (command.GetSendDataCount() != 0)
        state.SkipWithError("the poll was not answered");
}
BENCHMARK(BM_PollCycle);

// Replies delivered as USB reports (pad byte plus 64 bytes).
void BM_ParseRealtimeReport(benchmark::State& state) {
    ResetProcessTables();
    CCommand command;
    CNullSink sink;
    command.SetMessageSink(&sink);
    std::vector<uint8_t> report(USB_REPORT_SIZE, 0);
    const std::vector<uint8_t> reply = RealtimeReply();
    // Byte 0 stays as the pad, the 36-byte reply fills bytes 1 to 36, and the rest of the report
    // remains zero.
    std::copy(reply.begin(), reply.end(), report.begin() + 1);
    for (auto _ : state)
        command.OnHidReceive(report.data(), USB_REPORT_SIZE);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseRealtimeReport);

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

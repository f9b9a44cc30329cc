#pragma once
// Shared pieces of the link tests: waiting on the event loop, a recording message sink and
// trace hook, and a fixture that starts every test from freshly reset tables.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/audiodata.h"
#include "protocol/command.h"
#include "protocol/trace.h"

#include "tests/common/eventloopwait.h"
#include "tests/common/recordingsink.h"

// Trace lines may come from a reader thread: recorded under a lock.
class CTraceRecorder : public CTraceHook {
public:
    CTraceRecorder() { SetTraceHook(this); }
    ~CTraceRecorder() override { SetTraceHook(nullptr); }
    void Trace(TraceArea area, std::string_view line) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Lines.emplace_back(area, std::string(line));
    }
    // Lines of the area that start with prefix.
    std::vector<std::string> Lines(TraceArea area, const std::string& prefix = {}) const {
        std::lock_guard<std::mutex> lock(m_Lock);
        std::vector<std::string> out;
        for (const auto& [a, l] : m_Lines)
            if (a == area && l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Lines.clear();
    }

private:
    mutable std::mutex m_Lock;
    std::vector<std::pair<TraceArea, std::string>> m_Lines;
};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessTables();
        m_Command.SetMessageSink(&m_Sink);
    }
    void TearDown() override { ResetProcessTables(); }

    // Queues one request as written to the link (the tests write it themselves) and returns it
    // (still owned by the queue): only a written request can be answered.
    CSendData* QueueStatus() { return Queue(m_Command, m_Audio.MakeSysStatus()); }
    static CSendData* Queue(CCommand& command, std::unique_ptr<CSendData> pFrame) {
        pFrame->SetToSend(0);
        command.AddSendData(std::move(pFrame));
        return command.GetSendDataAt(command.GetSendDataCount() - 1);
    }
    bool QueueEmpty() const { return m_Command.GetSendDataCount() == 0; }

    CAudioData m_Audio;
    CCommand m_Command;
    CRecordingSink m_Sink;
};

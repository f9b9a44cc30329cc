// The id search's wait for each probe at every baud rate the port offers, and the search itself
// on a simulated RS485 bus whose replies are lost, damaged, cut or late, driven tick by tick:
// what it finds, what it says about the list, and what its second chances cost.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "app/idsearch.h"
#include "protocol/tables.h"
#include "protocol/trace.h"
#include "sim/simbus.h"
#include "sim/simfaults.h"

namespace {

TEST(IdSearch, EveryBaudWaitsLongEnoughForAnAnswer) {
    for (int baud : gBaudRates) {
        const int waitMs = (IdSearchWaitTicks(baud) + 1) * SEARCH_ID_PERIOD_MS;
        // 20 bytes out, 28 back, ten bits a byte, and the device's 150 ms.
        const int neededMs = (48 * 10 * 1000 + baud - 1) / baud + 150;
        EXPECT_GE(waitMs, neededMs) << baud;
        EXPECT_LT(waitMs, neededMs + SEARCH_ID_PERIOD_MS) << baud;
        if (baud >= 9600) {
            EXPECT_EQ(IdSearchWaitTicks(baud), SEARCH_ID_WAIT_TICKS) << baud;
        }
    }
    EXPECT_EQ(IdSearchWaitTicks(0), SEARCH_ID_WAIT_TICKS);
}

// The simulator's bus and fault rules behind the engine's serial port: what is written reaches
// every device, and the addressed one's reply (faults applied) becomes readable a tick later,
// or later by its delay.
class CBusPort : public CSerialPortIo {
public:
    CBusPort(const std::vector<int>& ids, const CSimFaults& faults) : m_Faults(faults) {
        for (int id : ids)
            m_Bus.Add(std::make_shared<CSimProcessor>(static_cast<uint8_t>(id)));
    }
    bool Open(const std::string&, int, std::string*) override { return true; }
    bool IsOpen() const override { return true; }
    void Close() override {}
    int Write(const uint8_t* p, int n, int) override {
        for (SimExchange& x : m_Bus.Feed(p, static_cast<size_t>(n))) {
            CSimFaultOutcome out = m_State.Apply(m_Faults, std::move(x.reply));
            int at = m_nTick + 1;
            for (SimChunk& c : out.chunks) {
                at += (c.nDelayMs + SEARCH_ID_PERIOD_MS - 1) / SEARCH_ID_PERIOD_MS;
                m_Pending.emplace(at, std::move(c.bytes));
            }
        }
        return n;
    }
    int Read(uint8_t* p, int nMax, int) override {
        if (m_Pending.empty() || m_Pending.begin()->first > m_nTick)
            return 0;
        std::vector<uint8_t> b = std::move(m_Pending.begin()->second);
        m_Pending.erase(m_Pending.begin());
        const int n = std::min(nMax, static_cast<int>(b.size()));
        std::copy(b.begin(), b.begin() + n, p);
        return n;
    }
    // The line between two ticks: every piece due by now reaches the engine.
    void Advance(CCommand& command) {
        ++m_nTick;
        while (!m_Pending.empty() && m_Pending.begin()->first <= m_nTick)
            command.OnComReceive();
    }

private:
    CSimBus m_Bus;
    CSimFaults m_Faults;
    CSimFaultState m_State;
    std::multimap<int, std::vector<uint8_t>> m_Pending;   // by the tick it is due, in order
    int m_nTick = 0;
};

struct SearchResult {
    std::vector<int> found;
    std::vector<int> unread;
    bool bMayBeShort = false;
    bool bSecondPass = false;
    int nTicks = 0;
    int nDamaged = 0;
};

SearchResult Search(const std::vector<int>& ids, const CSimFaults& faults, int nWaitTicks = SEARCH_ID_WAIT_TICKS) {
    ResetProcessTables();
    CAudioData audio;
    CCommand command;
    CBusPort port(ids, faults);
    command.SetSerialPort(&port);
    CIdSearch search(command, audio);
    search.Start(nWaitTicks);
    SearchResult r;
    constexpr int kLimit = 5000;
    while (r.nTicks < kLimit && !search.Tick()) {
        r.bSecondPass = r.bSecondPass || search.Phase() == CIdSearch::EPhase::Second;
        port.Advance(command);
        ++r.nTicks;
    }
    EXPECT_LT(r.nTicks, kLimit) << "the search never ended";
    EXPECT_EQ(command.GetSendDataCount(), 0);
    r.found = search.Found();
    r.unread = search.Unread();
    r.bMayBeShort = search.MayBeShort();
    r.nDamaged = search.DamagedReplies();
    ResetProcessTables();
    return r;
}

CSimFaults Faults(std::initializer_list<std::pair<int CSimFaults::*, int>> set) {
    CSimFaults f;
    for (const auto& [field, value] : set)
        f.*field = value;
    return f;
}

// One pass with every id silent costs (wait + 1) ticks an id; the devices answer faster.
constexpr int kOnePass = DEVICE_ID_MAX * (SEARCH_ID_WAIT_TICKS + 1);

// Whatever the bus does, the list is whole or the search says it may not be (a bus where every
// reply is lost cannot be told from an empty one: nobody answered); the second pass
// (as long as the first) runs only where whole replies went missing.
TEST(IdSearch, LossyBusGivesAWholeListOrSaysItMayBeShort) {
    const std::vector<int> devices{1, 3, 17, 200};
    const std::vector<int> none;
    struct Case {
        const char* szName;
        CSimFaults faults;
        std::vector<int> found;
        std::vector<int> unread;
        bool bMayBeShort;
        bool bSecondPass;
    };
    const Case cases[] = {
        {"sound bus", {}, devices, none, false, false},
        // The third reply (id 17) is lost; id 3's second answer is lost too, which shows it.
        {"every 3rd reply lost", Faults({{&CSimFaults::nDropEvery, 3}}), devices, none, true, true},
        // Id 200's second answer is lost as well: the search cannot know, but says so.
        {"every 2nd reply lost", Faults({{&CSimFaults::nDropEvery, 2}}), {1, 3, 17}, none, true, true},
        {"every 3rd check byte wrong", Faults({{&CSimFaults::nBadCheckEvery, 3}}), devices, none, false, false},
        {"every 2nd end byte wrong", Faults({{&CSimFaults::nBadEndEvery, 2}}), devices, none, false, false},
        {"every reply damaged", Faults({{&CSimFaults::nBadCheckEvery, 1}}), none, devices, true, false},
        // The second half comes long after the wait: each device is heard and asked again, but
        // never read. Its late halves, with no start mark, are blamed on nobody.
        {"every reply cut", Faults({{&CSimFaults::nSplitPauseMs, 2000}}), none, devices, true, false},
        {"stray byte before every 2nd reply", Faults({{&CSimFaults::nStrayEvery, 2}}), devices, none, false, false},
        // Later than the wait: each answer comes while the next id is asked.
        {"replies late", Faults({{&CSimFaults::nDelayMs, 400}}), none, none, true, false},
        {"nobody answers", Faults({{&CSimFaults::nDropEvery, 1}}), none, none, false, false},
        {"lost and damaged", Faults({{&CSimFaults::nDropEvery, 3}, {&CSimFaults::nBadCheckEvery, 4}}), devices, none,
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const SearchResult r = Search(devices, c.faults);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.unread, c.unread);
        EXPECT_EQ(r.bMayBeShort, c.bMayBeShort);
        EXPECT_EQ(r.bSecondPass, c.bSecondPass);
        // Damage costs a probe or two, not a pass.
        if (!c.bSecondPass) {
            EXPECT_LE(r.nTicks, kOnePass + 20 * SEARCH_ID_WAIT_TICKS);
        }
    }
}

// A damaged reply is asked again at the next tick, not after its wait, and only once: an id
// whose every reply is damaged costs two probes. (A slow line's long wait shows the difference.)
TEST(IdSearch, ADamagedReplyIsAskedAgainAtOnceAndOnlyOnce) {
    constexpr int kWait = 11;   // 1200 baud
    const int silentIds = (DEVICE_ID_MAX - 1) * (kWait + 1);
    const SearchResult always = Search({250}, Faults({{&CSimFaults::nBadCheckEvery, 1}}), kWait);
    EXPECT_EQ(always.found, std::vector<int>{});
    EXPECT_EQ(always.unread, std::vector<int>{250});
    EXPECT_EQ(always.nDamaged, 2);
    EXPECT_TRUE(always.bMayBeShort);
    // Write, damaged reply, write again, damaged reply, the wait: one wait, not two.
    EXPECT_LE(always.nTicks - silentIds, kWait + 5);
}

// The communication log sees a probe's second chance as a resend, and every first probe as a
// plain write.
TEST(IdSearch, ASecondChanceIsLoggedAsAResend) {
    struct CCount : CFrameObserver {
        int nWritten = 0;
        int nResent = 0;
        void OnFrame(bool bOut, int, const uint8_t*, int, bool) override { nWritten += bOut ? 1 : 0; }
        void OnNote(EFrameNote eNote, bool, int, const uint8_t*, int) override {
            nResent += eNote == EFrameNote::Resend ? 1 : 0;
        }
    } count;
    SetFrameObserver(&count);
    Search({250}, Faults({{&CSimFaults::nBadCheckEvery, 1}}), 11);
    RemoveFrameObserver(&count);
    EXPECT_EQ(count.nResent, 1);
    EXPECT_EQ(count.nWritten, DEVICE_ID_MAX);
}

}   // namespace

#pragma once
// The RS485 device-id search, shared by the connect dialog and the command line: every tick
// writes the next probe, or counts the ticks its answer is awaited and drops it.
//
// One probe per id cannot tell an empty id from a lost reply, and asking every id twice would
// double a search that already takes most of a minute. So the second chances go where the bus
// shows loss: an id whose reply came damaged (bad check or end byte, or cut off) is asked again
// at once; after the first pass the devices found are asked once more, and only when one of
// them then stays silent (the bus loses whole replies) are the ids that gave no answer asked a
// second time.

#include <vector>

#include "protocol/audiodata.h"
#include "protocol/command.h"

constexpr int SEARCH_ID_PERIOD_MS = 50;
constexpr int SEARCH_ID_WAIT_TICKS = 3;

// Ticks an unanswered probe is awaited at nBaud: long enough for the probe and a 28-byte answer
// to cross the line plus the device's own 150 ms, never fewer than SEARCH_ID_WAIT_TICKS (9600
// baud and faster keep 200 ms; 1200 baud needs 550 ms, or no device could ever be found).
int IdSearchWaitTicks(int nBaud);

class CIdSearch {
public:
    enum class EPhase {
        Idle,
        First,     // ids 1..250
        Confirm,   // the devices found, once more
        Second,    // the ids without an answer, once more: the bus lost whole replies
        Done
    };

    CIdSearch(CCommand& command, CAudioData& audio) : m_Command(command), m_Audio(audio) {}

    // Empties the queue and gDeviceIdList and queues ids 1..250 for a port that is open.
    void Start(int nWaitTicks = SEARCH_ID_WAIT_TICKS);
    // One tick; true once the search is complete. When a probe's wait runs out the next probe
    // goes out on the same tick, so an unanswered id costs nWaitTicks + 1 ticks.
    bool Tick();
    // Forgets the search (the caller clears the queue).
    void Stop() { m_ePhase = EPhase::Idle; }

    EPhase Phase() const { return m_ePhase; }
    bool IsRunning() const { return m_ePhase != EPhase::Idle && m_ePhase != EPhase::Done; }
    int Step() const { return m_nStep; }   // the id last written (0 before the first)

    // The ids that answered, in ascending order.
    std::vector<int> Found() const;
    // Ids that answered only with damaged replies, each of its probes: a device is there but
    // could not be read.
    std::vector<int> Unread() const;
    int DamagedReplies() const { return m_nDamaged; }
    // Probes of devices found before that went unanswered.
    int LostReplies() const { return m_nLost; }
    // Intact replies that came after their probe's wait.
    int LateReplies() const { return m_nLate; }
    // The bus lost, damaged or delayed replies in a way the second chances may not have made
    // up for: a device could be missing from Found().
    bool MayBeShort() const;

private:
    void WriteHead(CSendData& head);
    // Gives the head (the probe of id) its one second chance; false if it had it already.
    bool ProbeAgain(CSendData& head, int id);
    // Queues the next pass; false when there is none.
    bool StartNextPass();
    void QueueProbes(const std::vector<int>& ids);
    bool Answered(int id) const;

    CCommand& m_Command;
    CAudioData& m_Audio;
    EPhase m_ePhase = EPhase::Idle;
    int m_nWaitTicks = SEARCH_ID_WAIT_TICKS;
    int m_nStep = 0;
    uint64_t m_nDamagedSeen = 0;   // the engine's count when last looked at
    uint64_t m_nUnmatchedSeen = 0;
    std::vector<bool> m_bDamaged;      // by id: a damaged reply came while it was asked
    std::vector<bool> m_bAskedAgain;   // by id: its second chance in this pass is taken
    int m_nDamaged = 0;
    int m_nLost = 0;
    int m_nLate = 0;
};

#pragma once
// The main window's program traffic: recalling a device program into the working program, and
// the transfers between the device and PC files (one program from a file, all programs to and
// from a file). It queues the frames, keeps one transfer at a time, and says how each ended once
// the device has answered or the link closed first. Owned by the main window, which routes its
// window messages here and shows the working program when asked through the panel hooks.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

#include "protocol/protocoldefs.h"

class CConnectionController;
class CQM3App;
class QWidget;

class CProgramTransfers : public QObject {
    Q_OBJECT

public:
    // What the window shows of the working program.
    struct PanelHooks {
        std::function<void()> refreshChannels;      // levels and bypass of both channels
        std::function<void()> applyInputLock;       // the same, with locked fields locked
        std::function<void(int)> showProgramInfo;   // program number and name in the header
    };

    // Messages and file questions go over pWindow, which also owns this object.
    CProgramTransfers(CQM3App& app, CConnectionController& controller, QWidget* pWindow, PanelHooks hooks);

    // P1..P10: recalls program n (1..10) into the working program; nothing while not connected.
    // "Program called" is said once the device has answered, a failure if the link closes first.
    void RecallProgram(int n);
    // The recall was queued: the header shows the program it asked for.
    void OnProgramRecalled();
    // A recall's channel reads were answered: the working program's levels, over which the
    // changes made since the recall was asked for stay.
    void OnRecallChannels();

    // The program dialog's requests, each refused while another transfer runs.
    void OnSendProgramFromPc();
    void OnReadAllForPc();
    void OnWriteAllFromPc();
    // The read of all programs nOperation was answered in full: only the one started here writes
    // the file.
    void OnReadAllAnswered(uint64_t nOperation);
    // Asks for a file and writes the programs read into it, with the names as they were then.
    void SaveAllProgramsFile();

private:
    // One transfer at a time: a second one is refused with a text while the first runs.
    bool RefuseWhileTransferRuns();
    // A transfer's progress range; a failure text if the link closes before it is answered.
    // False (and says there is no link) when nothing was queued.
    // While it runs the window says nBusyText on its status line, with a busy cursor.
    bool StartTransfer(uint64_t nOperation, int nFrames, int nDoneText, int nInterruptedText, int nBusyText);
    // Operation nOperation waits for the processor; the window says text until Answered.
    void Waiting(uint64_t nOperation, std::function<QString()> text);
    // Its wait is over: strText (if any) in a box over the window, or on its status line when a
    // box there would stand over another window.
    void Answered(uint64_t nOperation, const QString& strText);

    CQM3App& m_App;
    CConnectionController& m_Controller;
    QPointer<QWidget> m_pWindow;
    PanelHooks m_Panel;
    // The read of all programs whose end writes the file, and the names it writes.
    uint64_t m_nReadAllOp = 0;
    uint8_t m_ReadAllNames[PROGRAM_TABLE_SIZE][PROGRAM_NAME_SIZE] = {};
};

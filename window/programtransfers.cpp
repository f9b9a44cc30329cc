#include "window/programtransfers.h"

#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include "app/connectioncontroller.h"
#include "app/programfiletexts.h"
#include "app/qm3app.h"
#include "app/uiseam.h"
#include "app/windowmessage.h"
#include "dialogs/busynote.h"
#include "programs/programfiles.h"
#include "protocol/sequences.h"
#include "protocol/tables.h"
#include "resources/apptexts.h"
#include "resources/controlids.h"
#include "resources/texts.h"

CProgramTransfers::CProgramTransfers(CQM3App& app, CConnectionController& controller, QWidget* pWindow,
                                     PanelHooks hooks)
    : QObject(pWindow), m_App(app), m_Controller(controller), m_pWindow(pWindow), m_Panel(std::move(hooks)) {}

// ---- recall -----------------------------------------------------------------------------------

void CProgramTransfers::RecallProgram(int n) {
    if (!gConnected)
        return;
    n = std::clamp(n, 1, PROGRAM_BUTTON_COUNT);
    uint64_t op = 0;
    if (!QueueProgramRecall(*m_App.m_pAudioData, *m_App.m_pCommand, n, 0, &op))
        return;
    m_Controller.SetRecallOperation(op);
    PostWindowMessage(m_pWindow, MsgTypeProgramRecalled, 0);
    // The recall ends with its read-back (levels, program number and name, input lock).
    QPointer<CProgramTransfers> self(this);
    Waiting(op, [n] { return gText[TEXT_BUSY_RECALLING].arg(n); });
    m_Controller.WhenAnswered(
        op,
        [self, op] {
            if (!self)
                return;
            // Its last read brought the working program's input lock as the device has it.
            self->m_Panel.applyInputLock();
            self->Answered(op, gText[TEXT_PROGRAM_CALLED_L]);
        },
        [self, op] {
            if (self)
                self->Answered(op, gText[TEXT_RECALL_FAILED]);
        });
}

void CProgramTransfers::Waiting(uint64_t nOperation, std::function<QString()> text) {
    if (auto* pNote = m_pWindow->findChild<CBusyNote*>(QString(), Qt::FindDirectChildrenOnly))
        pNote->Begin(nOperation, std::move(text));
}

void CProgramTransfers::Answered(uint64_t nOperation, const QString& strText) {
    if (auto* pNote = m_pWindow->findChild<CBusyNote*>(QString(), Qt::FindDirectChildrenOnly))
        pNote->End(nOperation);
    // A box over the window unless a dialog was opened since or another box is open: then the
    // status line says it.
    if (!strText.isEmpty())
        Ui::ShowOutcome(m_pWindow, strText);
}

void CProgramTransfers::OnProgramRecalled() {
    // The recall queued its own read-back; the display follows when it is answered.
    m_Panel.showProgramInfo(gSysProgram[2]);
}

void CProgramTransfers::OnRecallChannels() {
    {
        auto lock = m_App.m_pCommand->Lock();
        m_App.m_pAudioData->LoadFromTableKeepingEdits(gChannelParams);
    }
    // Refreshes the levels and keeps the locked fields locked.
    m_Panel.applyInputLock();
    m_Panel.showProgramInfo(gSysProgram[2]);
}

// ---- transfers --------------------------------------------------------------------------------

bool CProgramTransfers::RefuseWhileTransferRuns() {
    if (m_Controller.IsTransferRunning()) {
        Ui::ShowMessage(m_pWindow, gText[TEXT_TRANSFER_RUNNING]);
        return true;
    }
    return false;
}

bool CProgramTransfers::StartTransfer(uint64_t nOperation, int nFrames, int nDoneText, int nInterruptedText,
                                      int nBusyText) {
    // Nothing queued: there is no link to send on.
    if (!nFrames) {
        Ui::ShowMessage(m_pWindow, gText[TEXT_NOT_CONNECTED]);
        return false;
    }
    m_Controller.SetTransferOperation(nOperation);
    m_Controller.SetSequenceTotal(nFrames);
    QPointer<CProgramTransfers> self(this);
    Waiting(nOperation, [nBusyText] { return gText[nBusyText]; });
    m_Controller.WhenAnswered(
        nOperation,
        [self, nOperation, nDoneText] {
            if (self)
                self->Answered(nOperation, nDoneText >= 0 ? gText[nDoneText] : QString());
        },
        [self, nOperation, nInterruptedText] {
            if (self)
                self->Answered(nOperation, gText[nInterruptedText]);
        });
    return true;
}

void CProgramTransfers::OnSendProgramFromPc() {
    // The program dialog refuses this while a transfer or a recall runs, before it reads the file.
    if (RefuseWhileTransferRuns())
        return;
    // The file's program is in the channel objects and entry 0's input lock: show it, send it.
    m_Panel.refreshChannels();
    m_Panel.applyInputLock();
    uint64_t op = 0;
    const int frames = QueueProgramFromPc(*m_App.m_pAudioData, *m_App.m_pCommand, &op);
    StartTransfer(op, frames, TEXT_PROGRAM_FROM_PC_DONE, TEXT_PROGRAM_FROM_PC_INTERRUPTED, TEXT_BUSY_PROGRAM_FROM_PC);
}

void CProgramTransfers::OnReadAllForPc() {
    if (RefuseWhileTransferRuns())
        return;
    uint64_t op = 0;
    const int frames = QueueReadAllPrograms(*m_App.m_pAudioData, *m_App.m_pCommand, &op);
    // The file written says it is done.
    if (!StartTransfer(op, frames, -1, TEXT_READ_ALL_INTERRUPTED, TEXT_BUSY_READING_ALL))
        return;
    m_nReadAllOp = op;
    // The names as the device will have them when it is read: stores and deletes asked for later
    // change the table at once, but the device only after this read.
    std::memcpy(m_ReadAllNames, gProgramNames, sizeof m_ReadAllNames);
}

void CProgramTransfers::OnReadAllAnswered(uint64_t nOperation) {
    if (nOperation == m_nReadAllOp && m_nReadAllOp != 0) {
        m_nReadAllOp = 0;
        SaveAllProgramsFile();
    }
}

void CProgramTransfers::OnWriteAllFromPc() {
    if (RefuseWhileTransferRuns())
        return;
    uint64_t op = 0;
    const int frames = QueueWriteAllPrograms(*m_App.m_pAudioData, *m_App.m_pCommand, &op);
    StartTransfer(op, frames, TEXT_WRITE_ALL_DONE, TEXT_WRITE_ALL_INTERRUPTED, TEXT_BUSY_WRITING_ALL);
}

void CProgramTransfers::SaveAllProgramsFile() {
    const QString chosen =
        Ui::GetSaveFileName(m_pWindow, QString(), QString(), QStringLiteral("Data Files (*.dat3qm)"));
    if (chosen.isEmpty())
        return;   // the programs read stay in the tables
    const std::string path = ProgramFiles::WithExtension(LocalPath(chosen), ProgramFiles::kAllExtension);
    ProgramFiles::SProblem problem;
    const ProgramFiles::Result result = ProgramFiles::WriteAll(path, m_App.m_pCommand, &m_ReadAllNames, &problem);
    if (result != ProgramFiles::Result::Ok)
        Ui::ShowMessage(m_pWindow, ProgramFileErrorText(result, DisplayPath(path), problem));
    else
        Ui::ShowMessage(m_pWindow, gText[TEXT_ALL_PROGRAMS_SAVED].arg(DisplayPath(path)));
}

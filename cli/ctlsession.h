#pragma once
// One run of qm3ctl: opens the link through the connection controller, waits for the connect
// sequence, runs the command, waits for the device's answers and ends the event loop with the
// exit status. It is the window-message target the main window is for qm3: the engine's
// messages arrive in event().

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

#include "app/connectioncontroller.h"
#include "app/windowmessage.h"
#include "cli/ctloptions.h"
#include "programs/programcheck.h"

class CFirmwareUpgrade;
class CIdSearch;
class CQM3App;
class CUdpClient;
class QTextStream;

class CCtlSession : public QObject {
    Q_OBJECT

public:
    CCtlSession(CQM3App& app, const CtlOptions& options, QObject* pParent = nullptr);
    ~CCtlSession() override;

    // Starts the command; the event loop ends with its exit status.
    void Start();
    // Ctrl+C: ends like any failure (the link closed, no file half written), with 130.
    void Interrupt();

    CConnectionController& Controller() { return m_Controller; }

protected:
    bool event(QEvent* pEvent) override;

private:
    void OnConnected(uint64_t nOperation);
    void RunCommand();
    void RunSearch();
    void RunIdSearch();
    void FinishIdSearch();
    void RunUpgrade();
    void Show();
    // The exporter's worker: the short connect sequence, then the program's name; one JSON line.
    void Probe();
    // Program, name, device id, IP, levels, bypasses and locks as text and JSON.
    QJsonObject StateJson(QString* pText) const;
    void Set();
    void Recall();
    void Backup();
    void Restore();
    void Save();
    void Load();
    void SaveAllFile();
    // Ends with success once the device answered every frame of m_nCommandOp.
    void FinishWhenAnswered(const QString& strDone);
    // Reads the input file whole and checks it as eKind before anything is opened (the bytes
    // are what is sent once connected); false after Fail.
    bool ReadInputFile(ProgramFiles::EFileKind eKind, const char* szExtension);
    // Checks that the output file's folder can be written before anything is opened.
    bool CheckOutputFolder(const char* szExtension);
    // Refuses a FILE that can be neither written nor read as a file (no name, a folder's name,
    // a name that is not UTF-8, or a folder, device, FIFO or socket there) before anything opens;
    // true for commands without a file. Opening a FIFO would block, a device never ends.
    bool CheckFileArgument();
    // Arms the command's deadline (CtlDeadlineMs) for everything from opening the link on.
    void StartDeadline();
    void OnDeadline();
    // What the command was doing, for the deadline's message.
    QString Activity() const;

    void Succeed(const QString& strText, const QJsonObject& json = {});
    // json: more fields of the --json answer.
    void Fail(int nExit, const QString& strText, const QJsonObject& json = {});
    void Finish(int nExit);
    void ShowProgress(int nPos);

    CQM3App& m_App;
    CtlOptions m_Options;
    std::unique_ptr<CQtMessageSink> m_pSink;
    CConnectionController m_Controller;
    std::unique_ptr<CUdpClient> m_pUdp;
    std::unique_ptr<CFirmwareUpgrade> m_pUpgrade;
    QTimer m_IdTimer;
    QTimer m_DeadlineTimer;
    int m_nDeadlineMs = 0;
    std::unique_ptr<CIdSearch> m_pIdSearch;
    uint64_t m_nCommandOp = 0;   // the operation of the command (set, recall, restore, load)
    uint64_t m_nBackupOp = 0;    // the read of all programs whose end writes the file
    uint8_t m_BackupNames[PROGRAM_TABLE_SIZE][PROGRAM_NAME_SIZE] = {};   // the names as of that read
    std::vector<uint8_t> m_FileBytes;   // restore, load: the file as read and checked before connecting
    int m_nProgressMax = 0;
    int m_nProgressShown = -1;
    int m_nProgressShownMax = -1;
    bool m_bProgress = false;   // stderr is a terminal and the command is a transfer
    bool m_bStarted = false;    // the command has run (a second MsgTypeConnected is ignored)
    bool m_bDone = false;
    QString m_strProbeReason;   // probe: why it failed, as the exporter's reason label
};

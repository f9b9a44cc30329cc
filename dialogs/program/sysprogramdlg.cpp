#include "dialogs/program/sysprogramdlg.h"

#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/connectioncontroller.h"
#include "app/programfiletexts.h"
#include "app/qm3app.h"
#include "app/uiseam.h"
#include "app/windowmessage.h"
#include "controls/englishedit.h"
#include "controls/listctrlex.h"
#include "controls/sxgroupbox.h"
#include "dialogs/busynote.h"
#include "dialogs/numbered.h"
#include "programs/programfiles.h"
#include "protocol/fixedtext.h"
#include "protocol/sequences.h"
#include "resources/apptexts.h"
#include "resources/controlids.h"
#include "resources/texts.h"

namespace {
constexpr int TEXT_DEVICE_GROUP = 0;
constexpr int TEXT_SAVE_TO_DEVICE = 1;
constexpr int TEXT_LOAD_FROM_DEVICE = 2;
constexpr int TEXT_SAVE = 3;
constexpr int TEXT_DELETE = 4;
constexpr int TEXT_PC_GROUP = 5;
constexpr int TEXT_PC_FIRST_ACTION = 6;   // 6..9: the four PC actions
constexpr int TEXT_OK = 10;
constexpr int TEXT_PROGRAM = 11;
constexpr int TEXT_USER = 12;
constexpr int TEXT_LOCK = 13;
constexpr int TEXT_LOAD = 14;
constexpr int TEXT_SAVED = 15;
constexpr int TEXT_CALLED = 16;
constexpr int TEXT_SURE_TO_DELETE = 17;
constexpr int TEXT_TIPS = 18;
constexpr int TEXT_DELETED = 19;

// System Lock items (bit numbers): 1.Load data, 2.Save data, 3.Delete data.
constexpr int SYSTEM_LOCK_LOAD = 0;
constexpr int SYSTEM_LOCK_SAVE = 1;
constexpr int SYSTEM_LOCK_DELETE = 2;

constexpr int COL_NO = 0;
constexpr int COL_TYPE = 1;
constexpr int COL_NAME = 2;
constexpr int ROW_HEIGHT = 20;
constexpr int VISIBLE_ROWS = 10;

const QString kSingleFilter = QStringLiteral("Data Files (*.dia3qm)");
const QString kAllFilter = QStringLiteral("Data Files (*.dat3qm)");

QPushButton* MakeButton(QWidget* parent, int id) {
    auto* b = Numbered(new QPushButton(parent), id);
    b->setAutoDefault(false);
    return b;
}

CSxGroupBox* MakeGroup(QWidget* parent, int id) {
    auto* g = Numbered(new CSxGroupBox(parent), id);
    g->SetCaptionColor(QColor(0x0A, 0x0A, 0x0A));
    return g;
}

QString ProgramName(int nProgram) {
    return QString::fromLocal8Bit(LoadFixedText(gProgramNames[nProgram], PROGRAM_NAME_SIZE));
}
}  // namespace

CSysProgramDlg::CSysProgramDlg(CQM3App& app, QWidget* pMainWnd)
    : QDialog(pMainWnd), m_App(app), m_pMainWnd(pMainWnd) {
    setObjectName(QString::number(IDD_PROGRAM));
    if (pMainWnd)
        m_pController = pMainWnd->findChild<CConnectionController*>();
    BuildUi();
    FillList();
    ApplySystemLock();
}

void CSysProgramDlg::BuildUi() {
    auto* top = new QVBoxLayout(this);

    m_pDeviceGroup = MakeGroup(this, IDC_PROG_DEVICE_GROUP);
    {
        auto* grid = new QGridLayout(m_pDeviceGroup);
        m_pSaveToDevice = Numbered(new QRadioButton(m_pDeviceGroup), IDC_PROG_SAVE_TO_DEVICE);
        m_pLoadFromDevice = Numbered(new QRadioButton(m_pDeviceGroup), IDC_PROG_LOAD_FROM_DEVICE);
        m_pList = Numbered(new CListCtrlEx(m_pDeviceGroup), IDC_PROG_LIST);
        // The selected row is what Save, Load and Delete act on: Tab must not move it.
        m_pList->SetTabLeavesList(true);
        m_pDeviceAction = Numbered(new QPushButton(m_pDeviceGroup), IDC_PROG_DEVICE_ACTION);
        m_pDeviceAction->setDefault(true);   // Enter outside the name editor runs the device action
        m_pDelete = MakeButton(m_pDeviceGroup, IDC_PROG_DELETE);
        grid->addWidget(m_pSaveToDevice, 0, 0);
        grid->addWidget(m_pLoadFromDevice, 0, 1);
        grid->addWidget(m_pList, 1, 0, 3, 2);
        grid->addWidget(m_pDeviceAction, 1, 2);
        grid->addWidget(m_pDelete, 2, 2);
        grid->setRowStretch(3, 1);
    }
    top->addWidget(m_pDeviceGroup, 1);

    m_pPcGroup = MakeGroup(this, IDC_PROG_PC_GROUP);
    {
        auto* grid = new QGridLayout(m_pPcGroup);
        const int ids[4] = {IDC_PROG_SAVE_ONE_TO_PC, IDC_PROG_LOAD_ONE_FROM_PC, IDC_PROG_SAVE_ALL_TO_PC,
                            IDC_PROG_LOAD_ALL_FROM_PC};
        for (int i = 0; i < 4; ++i) {
            m_pPcRadios[i] = Numbered(new QRadioButton(m_pPcGroup), ids[i]);
            grid->addWidget(m_pPcRadios[i], i % 2, i / 2);   // one program on the left, all on the right
        }
        m_pPcAction = MakeButton(m_pPcGroup, IDC_PROG_PC_ACTION);
        grid->addWidget(m_pPcAction, 0, 2, 2, 1, Qt::AlignVCenter);
        grid->setColumnStretch(1, 1);
    }
    top->addWidget(m_pPcGroup);

    // Said while the processor has not answered a store, recall or delete yet.
    m_pBusy = Numbered(new QLabel(this), IDC_PROG_BUSY);
    top->addWidget(m_pBusy);
    m_pBusyNote = CBusyNote::OnLine(this, m_pBusy);

    // The list: full rows, one at a time, grid lines, 20-pixel rows, in the window's own font (it
    // carries both languages); the name is edited in place with a letters-and-digits field of at
    // most 12 characters.
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setShowGrid(true);
    m_pList->SetRowHeight(ROW_HEIGHT);
    m_pList->InsertColumn(COL_NO, gText[TEXT_COLUMN_NO], Qt::AlignCenter, 90);
    m_pList->InsertColumn(COL_TYPE, gText[TEXT_COLUMN_TYPE], Qt::AlignCenter, 80);
    m_pList->InsertColumn(COL_NAME, gText[TEXT_COLUMN_NAME], Qt::AlignCenter, 150);
    for (int c : {COL_NO, COL_TYPE}) {
        m_pList->SetColumnReadOnly(c, true);
        m_pList->SetColumnColors(c, QColor(200, 200, 200), Qt::black);
    }
    m_pNameEdit = Numbered(new CEnglishEdit(this), IDC_PROG_NAME_EDIT);
    m_pNameEdit->setMaxLength(PROGRAM_NAME_SIZE);
    m_pNameEdit->setFrame(false);
    m_pNameEdit->setAlignment(Qt::AlignCenter);
    m_pNameEdit->hide();
    m_pList->SetColumnEditor(
        COL_NAME,
        [this](QWidget*& pEditor, int, int, const QString& strText, qint64, CListCtrlEx*) {
            OnBeginName(pEditor, strText);
        },
        [this](QWidget* pEditor, int nRow, int, QString& strText, qint64, CListCtrlEx*, bool bAccept) {
            return OnEndName(pEditor, nRow, strText, bAccept);
        },
        m_pNameEdit);
    // The three columns side by side and about ten rows, at any scale; a wider list gives the
    // room to the names.
    QHeaderView* header = m_pList->horizontalHeader();
    header->setStretchLastSection(true);
    m_pList->setMinimumWidth(header->length() + m_pList->verticalScrollBar()->sizeHint().width() +
                             2 * m_pList->frameWidth());
    m_pList->setMinimumHeight(header->sizeHint().height() + VISIBLE_ROWS * ROW_HEIGHT + 2 * m_pList->frameWidth());

    connect(m_pSaveToDevice, &QRadioButton::toggled, this, [this](bool bOn) {
        if (bOn)
            SetSaveToDevice(true);
    });
    connect(m_pLoadFromDevice, &QRadioButton::toggled, this, [this](bool bOn) {
        if (bOn)
            SetSaveToDevice(false);
    });
    for (int i = 0; i < 4; ++i)
        connect(m_pPcRadios[i], &QRadioButton::toggled, this, [this, i](bool bOn) {
            if (bOn)
                m_nPcAction = i;
        });
    // A row is chosen by a click, or by the keyboard moving the selection.
    connect(m_pList, &QAbstractItemView::clicked, this, &CSysProgramDlg::OnRowChosen);
    connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CSysProgramDlg::OnRowChosen);
    connect(m_pDeviceAction, &QPushButton::clicked, this, &CSysProgramDlg::OnDeviceAction);
    connect(m_pDelete, &QPushButton::clicked, this, &CSysProgramDlg::OnDelete);
    connect(m_pPcAction, &QPushButton::clicked, this, &CSysProgramDlg::OnPcAction);
}

void CSysProgramDlg::FillList() {
    m_pList->DeleteAllItems();
    auto lock = m_App.m_pCommand->Lock();
    for (int r = 0; r < PROGRAM_COUNT; ++r) {
        m_pList->InsertItem(r, gText[TEXT_PROGRAM] + QString::number(r + 1), r + 1);
        m_pList->SetItemText(r, COL_TYPE, gText[TEXT_USER]);
        m_pList->SetItemText(r, COL_NAME, ProgramName(r + 1));
    }
}

void CSysProgramDlg::ApplySystemLock() {
    {
        auto lock = m_App.m_pCommand->Lock();
        LockRecord& record = gLockRecords[0];
        record.UnpackSystem();
        m_bLoadLocked = record.m_bSystemLocked[SYSTEM_LOCK_LOAD] != 0;
        m_bSaveLocked = record.m_bSystemLocked[SYSTEM_LOCK_SAVE] != 0;
        m_bDeleteLocked = record.m_bSystemLocked[SYSTEM_LOCK_DELETE] != 0;
    }
    QRadioButton* const saves[3] = {m_pSaveToDevice, m_pPcRadios[PcSaveOne], m_pPcRadios[PcSaveAll]};
    QRadioButton* const loads[3] = {m_pLoadFromDevice, m_pPcRadios[PcLoadOne], m_pPcRadios[PcLoadAll]};
    for (QRadioButton* r : saves)
        r->setEnabled(!m_bSaveLocked);
    for (QRadioButton* r : loads)
        r->setEnabled(!m_bLoadLocked);
    if (m_bSaveLocked && !m_bLoadLocked) {
        m_pLoadFromDevice->setChecked(true);
        m_pPcRadios[PcLoadOne]->setChecked(true);
    } else {
        m_pSaveToDevice->setChecked(true);
        m_pPcRadios[PcSaveOne]->setChecked(true);
    }
    m_bSaveToDevice = m_pSaveToDevice->isChecked();
    m_nPcAction = m_pPcRadios[PcLoadOne]->isChecked() ? PcLoadOne : PcSaveOne;
    // Both locked: no device action. The PC action stays: with both radio groups held on
    // "Save 1 program to PC", it can still write the working program into a file.
    const bool bothLocked = m_bLoadLocked && m_bSaveLocked;
    m_pDeviceAction->setEnabled(!bothLocked);
    m_pDelete->setEnabled(!m_bDeleteLocked);
    ApplyTexts();
}

void CSysProgramDlg::changeEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::LanguageChange && m_pList) {
        ApplyTexts();
        m_pBusyNote->Retranslate();
    }
    QDialog::changeEvent(pEvent);
}

QString CSysProgramDlg::BusyText() const { return m_pBusyNote->Text(); }

void CSysProgramDlg::done(int nResult) {
    if (auto* pMainNote =
            m_pMainWnd ? m_pMainWnd->findChild<CBusyNote*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
        pMainNote->TakeOver(*m_pBusyNote);
    QDialog::done(nResult);
}

void CSysProgramDlg::ApplyTexts() {
    setWindowTitle(gText[TEXT_PROGRAM]);
    m_pDeviceGroup->SetCaption(gText[TEXT_DEVICE_GROUP]);
    m_pSaveToDevice->setText(gText[TEXT_SAVE_TO_DEVICE]);
    m_pLoadFromDevice->setText(gText[TEXT_LOAD_FROM_DEVICE]);
    const bool bothLocked = m_bLoadLocked && m_bSaveLocked;
    m_pDeviceAction->setText(gText[bothLocked ? TEXT_LOCK : (m_bSaveToDevice ? TEXT_SAVE : TEXT_LOAD)]);
    m_pDelete->setText(gText[m_bDeleteLocked ? TEXT_LOCK : TEXT_DELETE]);
    m_pPcGroup->SetCaption(gText[TEXT_PC_GROUP]);
    for (int i = 0; i < 4; ++i)
        m_pPcRadios[i]->setText(gText[TEXT_PC_FIRST_ACTION + i]);
    m_pPcAction->setText(gText[TEXT_OK]);
    m_pList->SetColumnHeading(COL_NO, gText[TEXT_COLUMN_NO]);
    m_pList->SetColumnHeading(COL_TYPE, gText[TEXT_COLUMN_TYPE]);
    m_pList->SetColumnHeading(COL_NAME, gText[TEXT_COLUMN_NAME]);
    m_pList->setAccessibleName(gText[TEXT_DEVICE_GROUP]);
    if (m_pNameEdit)
        m_pNameEdit->setAccessibleName(gText[TEXT_COLUMN_NAME]);
    for (int r = 0; r < m_pList->GetItemCount(); ++r) {
        m_pList->SetItemText(r, COL_NO, gText[TEXT_PROGRAM] + QString::number(r + 1));
        m_pList->SetItemText(r, COL_TYPE, gText[TEXT_USER]);
    }
}

void CSysProgramDlg::SetSaveToDevice(bool bSave) {
    m_bSaveToDevice = bSave;
    if (!(m_bLoadLocked && m_bSaveLocked))
        m_pDeviceAction->setText(gText[bSave ? TEXT_SAVE : TEXT_LOAD]);
}

// ---- the list ---------------------------------------------------------------------------------

void CSysProgramDlg::OnRowChosen() {
    const int row = m_pList->GetSelectedRow();
    if (row >= 0)
        m_nSelRow = row;
}

void CSysProgramDlg::OnBeginName(QWidget* pEditor, const QString& strText) {
    auto* edit = qobject_cast<CEnglishEdit*>(pEditor);
    if (!edit)
        return;
    edit->setText(strText);
    edit->selectAll();
    // Only a name that can be stored may be typed: not for a recall, not with "Save data"
    // locked, not before the device's programs have been read.
    edit->setReadOnly(!m_bSaveToDevice || m_bSaveLocked || !gConnected);
}

int CSysProgramDlg::OnEndName(QWidget* pEditor, int nRow, QString& strText, bool bAccept) {
    // Escape: the name stays as it was and nothing waits for "Save".
    if (!bAccept)
        return CListCtrlEx::END_KEEP;
    m_nEditRow = nRow;
    auto* edit = qobject_cast<CEnglishEdit*>(pEditor);
    if (m_bSaveToDevice && !m_bSaveLocked && gConnected) {
        if (edit)
            strText = edit->text();
    } else if (!gConnected && edit) {
        edit->clear();
    }
    // "Save" stores the name the row shows, never one typed for another row earlier.
    m_strPendingName = strText;
    return CListCtrlEx::END_WRITE;
}

// ---- device actions ---------------------------------------------------------------------------

bool CSysProgramDlg::RefuseUnlessConnected() {
    if (gConnected)
        return false;
    Ui::ShowMessage(this, gText[TEXT_NOT_CONNECTED]);
    return true;
}

void CSysProgramDlg::ReportWhenAnswered(uint64_t nOperation, int nDoneText, int nLostText, int nProgram, int nNamedText,
                                        int nBusyText) {
    QPointer<CSysProgramDlg> self(this);
    QPointer<QWidget> mainWnd(m_pMainWnd);
    auto say = [self, mainWnd, nOperation](const QString& strText) {
        // The wait ends here, or in the main window if the dialog was closed meanwhile.
        if (self)
            self->m_pBusyNote->End(nOperation);
        if (auto* pMainNote = mainWnd ? mainWnd->findChild<CBusyNote*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
            pMainNote->End(nOperation);
        // A box over this dialog while the user is still in it; otherwise the main window's
        // status line says it.
        Ui::ShowOutcome(self && self->isVisible() ? self.data() : nullptr, strText);
    };
    // The system's own words, then which program: a wrong row is seen at once.
    const QString done = gText[nDoneText] + "\n" + gText[nNamedText].arg(nProgram);
    const QString lost = gText[nLostText];
    if (!m_pController) {
        QMetaObject::invokeMethod(
            this, [say, lost] { say(lost); }, Qt::QueuedConnection);
        return;
    }
    m_pBusyNote->Begin(nOperation, [nBusyText, nProgram] { return gText[nBusyText].arg(nProgram); });
    m_pController->WhenAnswered(
        nOperation, [say, done] { say(done); }, [say, lost] { say(lost); });
}

void CSysProgramDlg::OnDeviceAction() {
    if (m_bSaveToDevice)
        SaveToDevice();
    else
        LoadFromDevice();
}

bool CSysProgramDlg::RefuseWhileBusy(bool bTransfer, bool bRecall) {
    int nText = -1;
    if (m_pController && bTransfer && m_pController->IsTransferRunning())
        nText = TEXT_TRANSFER_RUNNING;
    else if (m_pController && bRecall && m_pController->IsRecallRunning())
        nText = TEXT_RECALL_RUNNING;
    if (nText < 0)
        return false;
    Ui::ShowMessage(this, gText[nText]);
    return true;
}

void CSysProgramDlg::SaveToDevice() {
    if (m_bSaveLocked)
        return;
    // Without a name typed, the row chosen is stored under the name it has.
    const bool named = m_nEditRow >= 0;
    const int row = named ? m_nEditRow : m_nSelRow;
    if (row < 0) {
        Ui::ShowMessage(this, gText[TEXT_CHOOSE_PROGRAM_ROW]);
        return;
    }
    if (RefuseUnlessConnected())
        return;
    // The store takes the working program as it is: not while a recall is replacing it.
    if (RefuseWhileBusy(false, true))
        return;
    const int p = row + 1;
    QByteArray name = m_strPendingName.toLocal8Bit();
    if (!named) {
        auto lock = m_App.m_pCommand->Lock();
        name = QByteArray::fromStdString(LoadFixedText(gProgramNames[p], PROGRAM_NAME_SIZE));
    }
    uint64_t op = 0;
    {
        auto lock = m_App.m_pCommand->Lock();
        if (!StoreFixedText(gProgramNames[p], PROGRAM_NAME_SIZE, name.toStdString())) {
            lock.unlock();
            Ui::ShowMessage(this, QString::fromUtf8(kCharLenErrorText));
            return;
        }
        QueueStoreProgram(*m_App.m_pAudioData, *m_App.m_pCommand, p, &op);
    }
    m_nEditRow = -1;
    ReportWhenAnswered(op, TEXT_SAVED, TEXT_PROGRAM_NOT_SAVED, p, TEXT_PROGRAM_N_SAVED, TEXT_BUSY_STORING);
    // The device now runs program p: the main window's header follows when the store's read-back
    // of the program in use is answered.
    if (m_pController) {
        QPointer<QWidget> mainWnd(m_pMainWnd);
        m_pController->WhenAnswered(
            op, [mainWnd, p] { PostWindowMessage(mainWnd, MsgTypeProgramRecalled, static_cast<uintptr_t>(p)); }, {});
    }
}

void CSysProgramDlg::LoadFromDevice() {
    if (m_nSelRow < 0 || m_bLoadLocked)
        return;
    if (RefuseUnlessConnected())
        return;
    const int p = m_nSelRow + 1;
    uint64_t op = 0;
    // The recall reads the channels and program p's input lock back with it; the main window
    // shows the program.
    if (!QueueProgramRecall(*m_App.m_pAudioData, *m_App.m_pCommand, p, p, &op)) {
        Ui::ShowMessage(this, gText[TEXT_NOT_CONNECTED]);
        return;
    }
    if (m_pController)
        m_pController->SetRecallOperation(op);
    PostWindowMessage(m_pMainWnd, MsgTypeProgramRecalled, static_cast<uintptr_t>(p));
    ReportWhenAnswered(op, TEXT_CALLED, TEXT_RECALL_FAILED, p, TEXT_PROGRAM_N_RECALLED, TEXT_BUSY_RECALLING);
    // Another recall or a delete needs a row chosen again.
    m_nSelRow = -1;
    m_pList->clearSelection();
}

void CSysProgramDlg::OnDelete() {
    if (m_nSelRow < 0 || m_bDeleteLocked)
        return;
    const int row = m_nSelRow;
    const int p = row + 1;
    {
        auto lock = m_App.m_pCommand->Lock();
        if (LoadFixedText(gProgramNames[p], PROGRAM_NAME_SIZE).empty())
            return;   // a factory program without a name
    }
    if (RefuseUnlessConnected())
        return;
    // The question names the program: a click on the wrong row is seen before it is too late.
    QString which;
    {
        auto lock = m_App.m_pCommand->Lock();
        which = QString::asprintf("P%02d  ", p) +
                QString::fromLocal8Bit(LoadFixedText(gProgramNames[p], PROGRAM_NAME_SIZE));
    }
    if (!Ui::AskOkCancel(this, gText[TEXT_SURE_TO_DELETE] + "\n" + which, gText[TEXT_TIPS]))
        return;
    if (RefuseUnlessConnected())   // the link may have gone while the question was open
        return;
    uint64_t op = 0;
    {
        auto lock = m_App.m_pCommand->Lock();
        QueueDeleteProgram(*m_App.m_pAudioData, *m_App.m_pCommand, p, &op);
        std::memset(gProgramNames[p], 0, PROGRAM_NAME_SIZE);
    }
    m_pList->SetItemText(row, COL_NAME, QString());
    ReportWhenAnswered(op, TEXT_DELETED, TEXT_PROGRAM_NOT_DELETED, p, TEXT_PROGRAM_N_DELETED, TEXT_BUSY_DELETING);
}

// ---- PC actions -------------------------------------------------------------------------------

void CSysProgramDlg::OnPcAction() {
    switch (m_nPcAction) {
    case PcSaveOne: SaveOneToPc(); break;
    case PcLoadOne: LoadOneFromPc(); break;
    case PcSaveAll: SaveAllToPc(); break;
    case PcLoadAll: LoadAllFromPc(); break;
    default: break;
    }
}

void CSysProgramDlg::SaveOneToPc() {
    // Works offline: it writes what the PC holds.
    const QString chosen = Ui::GetSaveFileName(this, QString(), QString(), kSingleFilter);
    if (chosen.isEmpty())
        return;
    const std::string path = ProgramFiles::WithExtension(LocalPath(chosen), ProgramFiles::kSingleExtension);
    ProgramFiles::SProblem problem;
    const ProgramFiles::Result result =
        ProgramFiles::WriteSingle(path, *m_App.m_pAudioData, m_App.m_pCommand, &problem);
    if (result != ProgramFiles::Result::Ok)
        Ui::ShowMessage(this, ProgramFileErrorText(result, DisplayPath(path), problem));
    else
        Ui::ShowMessage(this, gText[TEXT_PROGRAM_FILE_SAVED].arg(DisplayPath(path)));
}

void CSysProgramDlg::LoadOneFromPc() {
    if (RefuseUnlessConnected())
        return;
    // Refused before the file is read into the working program, which nothing may change then.
    if (RefuseWhileBusy(true, true))
        return;
    const QString chosen = Ui::GetOpenFileName(this, QString(), kSingleFilter);
    if (chosen.isEmpty())
        return;
    const std::string path = ProgramFiles::WithExtension(LocalPath(chosen), ProgramFiles::kSingleExtension);
    ProgramFiles::SProblem problem;
    ProgramFiles::SDamage damage;
    // A damaged file changes nothing and nothing is sent: the message says what is wrong.
    const ProgramFiles::Result result =
        ProgramFiles::ReadSingle(path, *m_App.m_pAudioData, m_App.m_pCommand, &problem, &damage);
    if (result != ProgramFiles::Result::Ok) {
        Ui::ShowMessage(this, ProgramFileErrorText(result, DisplayPath(path), problem, damage));
        return;
    }
    PostWindowMessage(m_pMainWnd, MsgTypeSendProgramFromPc);
    accept();
}

void CSysProgramDlg::SaveAllToPc() {
    if (RefuseUnlessConnected())
        return;
    if (RefuseWhileBusy(true, false))
        return;
    // The main window queues the reads and sets gBulkReadPending with them, in one step, so that
    // no channel reply queued before can land in the bank.
    PostWindowMessage(m_pMainWnd, MsgTypeReadAllForPc);
    accept();
}

void CSysProgramDlg::LoadAllFromPc() {
    if (RefuseUnlessConnected())
        return;
    // Refused before the file is read into the program tables, which a running transfer uses.
    if (RefuseWhileBusy(true, false))
        return;
    const QString chosen = Ui::GetOpenFileName(this, QString(), kAllFilter);
    if (chosen.isEmpty())
        return;
    const std::string path = ProgramFiles::WithExtension(LocalPath(chosen), ProgramFiles::kAllExtension);
    ProgramFiles::SProblem problem;
    ProgramFiles::SDamage damage;
    const ProgramFiles::Result result = ProgramFiles::ReadAll(path, m_App.m_pCommand, &problem, &damage);
    if (result != ProgramFiles::Result::Ok) {
        Ui::ShowMessage(this, ProgramFileErrorText(result, DisplayPath(path), problem, damage));
        return;
    }
    PostWindowMessage(m_pMainWnd, MsgTypeWriteAllFromPc);
    accept();
}

void RunProgramDialog(QWidget* pMainWnd) {
    CSysProgramDlg programDlg(*CQM3App::Instance(), pMainWnd);
    programDlg.exec();
}

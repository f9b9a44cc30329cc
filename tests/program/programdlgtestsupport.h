#pragma once
// The program dialog under test: opened over the real main window, driven through its numbered
// controls; what it queued read back frame by frame, and what it posted to the main window.

#include <QAbstractButton>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/englishedit.h"
#include "controls/listctrlex.h"
#include "controls/numspin.h"
#include "dialogs/program/sysprogramdlg.h"
#include "protocol/fixedtext.h"
#include "tests/common/eventloopwait.h"
#include "tests/common/programfixture.h"

using Bytes = std::vector<uint8_t>;

// One queued request: its header fields and payload.
struct QueuedFrame {
    int op = 0, group = 0, code = 0, index = 0, sub = 0;
    Bytes payload;
};

inline std::vector<QueuedFrame> QueuedFrames(const CCommand& command) {
    std::vector<QueuedFrame> out;
    auto lock = command.Lock();
    for (int i = 0; i < command.GetSendDataCount(); ++i) {
        const uint8_t* f = command.GetSendDataAt(i)->GetData();
        const int len = f[FRAME_OFS_LENGTH] | (f[FRAME_OFS_LENGTH + 1] << 8);
        out.push_back({f[FRAME_OFS_OP], f[FRAME_OFS_GROUP], f[FRAME_OFS_CODE],
                       f[FRAME_OFS_INDEX] | (f[FRAME_OFS_INDEX + 1] << 8), f[FRAME_OFS_SUB],
                       Bytes(f + FRAME_OFS_PAYLOAD, f + FRAME_OFS_PAYLOAD + len)});
    }
    return out;
}

// A 12-byte name field as the device keeps it: the text, then spaces.
inline Bytes PaddedName(const char* psz) {
    Bytes b(PROGRAM_NAME_SIZE, ' ');
    std::memcpy(b.data(), psz, std::strlen(psz));
    return b;
}

inline Bytes NameEntry(int n) { return Bytes(gProgramNames[n], gProgramNames[n] + PROGRAM_NAME_SIZE); }

inline void SetNameEntry(int n, const Bytes& b) { std::memcpy(gProgramNames[n], b.data(), PROGRAM_NAME_SIZE); }

// The program window messages the dialog posts to the main window, recorded; with bSwallow
// they stop there, so that a test sees only what the dialog itself queued.
class CPostedMessages : public QObject {
public:
    CPostedMessages(QObject* pTarget, bool bSwallow) : m_bSwallow(bSwallow) { pTarget->installEventFilter(this); }

    struct Posted {
        int nMsg;
        uintptr_t wParam;
        bool operator==(const Posted&) const = default;
    };
    QList<Posted> posted;

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override {
        if (!IsWindowMessage(pEvent))
            return false;
        const auto* msg = static_cast<const CWindowMessageEvent*>(pEvent);
        switch (msg->Message()) {
        case MsgTypeProgramRecalled:
        case MsgTypeSendProgramFromPc:
        case MsgTypeReadAllForPc:
        case MsgTypeWriteAllFromPc:
            posted.push_back({msg->Message(), msg->WParam()});
            return m_bSwallow;
        default:
            return false;
        }
    }

private:
    bool m_bSwallow;
};

// Drives an open program dialog the way a user does.
class CProgramDlgDriver {
public:
    explicit CProgramDlgDriver(ProgramFixture& t) : m_T(t) {}

    void Open() {
        m_pDlg = std::make_unique<CSysProgramDlg>(*m_T.app, m_T.dlg.get());
        m_pDlg->show();
        QApplication::setActiveWindow(m_pDlg.get());
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
    }
    void Close() { m_pDlg.reset(); }

    CSysProgramDlg* Dlg() const { return m_pDlg.get(); }
    template <class T = QWidget>
    T* Ctl(int id) const { return Find<T>(m_pDlg.get(), id); }
    CListCtrlEx* List() const { return Ctl<CListCtrlEx>(IDC_PROG_LIST); }
    CEnglishEdit* NameEditor() const { return Ctl<CEnglishEdit>(IDC_PROG_NAME_EDIT); }

    void Click(int id) const { Ctl<QAbstractButton>(id)->click(); }
    void ClickRow(int row) const {
        CListCtrlEx* list = List();
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(index).center());
    }
    // Opens the name editor of a row, replaces its text and ends the edit with a key.
    void EditName(int row, const QString& text, Qt::Key endKey = Qt::Key_Return) const {
        CListCtrlEx* list = List();
        QVERIFY(list->EditCell(row, 2));
        QLineEdit* edit = NameEditor();
        QCOMPARE(list->GetEditor(), static_cast<QWidget*>(edit));
        edit->setText(text);
        QTest::keyClick(edit, endKey);
        QVERIFY(!list->IsEditing());
    }
    QString Cell(int row) const { return List()->GetItemText(row, 2); }

private:
    ProgramFixture& m_T;
    std::unique_ptr<CSysProgramDlg> m_pDlg;
};

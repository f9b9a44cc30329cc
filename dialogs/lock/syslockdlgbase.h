#pragma once
// The shape every dialog of the lock chain shares: a caption, numbered texts and buttons whose
// table entries depend on the lock worked on, the one default button that Enter presses, and
// the step the chain takes once the dialog has closed. A dialog never opens the next one
// itself: it says which, closes, and the chain (syslockchain.h) opens it.

#include <QDialog>
#include <functional>
#include <vector>

#include "protocol/lockrecord.h"

class CBusyNote;
class CQM3App;
class QAbstractButton;
class QBoxLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// What the dialogs of one run of the lock dialog share.
struct CLockContext {
    CQM3App& m_App;
    QWidget* m_pMainWnd;            // applies the locks the item dialogs confirm
    int m_nLockKind = LOCK_INPUT;   // set by the lock dialog's two buttons; kept after a chain
};

// What the password setting dialog is opened for (m_nSetPasswordMode).
inline constexpr int SETPW_FIRST_INPUT = 0;
inline constexpr int SETPW_FIRST_SYSTEM = 1;
inline constexpr int SETPW_CHANGE_INPUT = 2;
inline constexpr int SETPW_CHANGE_SYSTEM = 3;
// Where its Back leads (m_nReturnTo); any other value leads nowhere.
inline constexpr int RETURN_TO_NOTHING = 0;
inline constexpr int RETURN_TO_AUTHORITY = 4;
inline constexpr int RETURN_TO_MODIFICATION = 5;
// Who opened the wrong-password dialog (m_nErrorSource).
inline constexpr int ERROR_FROM_SETTING = 0;
inline constexpr int ERROR_FROM_ENTRY = 1;

// The dialog the chain opens next, with what the opening dialog gives it.
struct LockStep {
    int nDialog = 0;   // resource number; 0 ends the chain
    int nSetPasswordMode = SETPW_FIRST_INPUT;
    int nReturnTo = RETURN_TO_NOTHING;
    int nErrorSource = ERROR_FROM_SETTING;
};

// The resource number of the item dialog of a lock kind.
int ItemDialogOf(int nLockKind);

class CSysLockDlgBase : public QDialog {
    Q_OBJECT

public:
    // Width of the wrapped texts; a dialog whose rows are wider gives its texts their width.
    static constexpr int TEXT_WIDTH = 380;

    CSysLockDlgBase(CLockContext& ctx, int nResource, QWidget* pParent);

    const LockStep& Next() const { return m_Next; }
    int LockKind() const { return m_Ctx.m_nLockKind; }

    // Escape and the close box: only close, unless a dialog says otherwise.
    void reject() override;
    // Closing hands what still waits to the dialog below (the lock dialog), else the main window.
    void done(int nResult) override;

protected:
    virtual void OnEscape() { CloseThenOpen(LockStep{}); }
    void changeEvent(QEvent* pEvent) override;

    // Table entries of a text: the first for the Input Lock, the second for the System Lock.
    void SetCaption(int nInputEntry, int nSystemEntry);
    // A text wrapped at nWrapWidth pixels (0: one line).
    QLabel* AddText(int nId, int nInputEntry, int nSystemEntry, int nWrapWidth = TEXT_WIDTH);
    QPushButton* AddButton(int nId, int nInputEntry, int nSystemEntry, const std::function<void()>& onClick);
    // A masked field of at most six letters and digits.
    QLineEdit* AddPasswordField(int nId);
    // The field is named by the label beside it and described by its hint, in each language.
    void LinkLabel(QLabel* pLabel, QWidget* pField, QLabel* pHint = nullptr);
    void Localise(QAbstractButton* pButton, int nInputEntry, int nSystemEntry);
    // The button Enter presses; Enter presses no other.
    void SetDefaultButton(QPushButton* pButton);

    // Rows of texts and buttons above, the buttons of the dialog's foot in one row below.
    QGridLayout* Body() const { return m_pBody; }
    void AddFootButton(QPushButton* pButton);

    // Ends the dialog; the chain then opens next.
    void CloseThenOpen(const LockStep& next);
    void CloseThenOpen(int nDialog) { CloseThenOpen(LockStep{nDialog}); }

    // Changes the kind's block of the working program and queues its write, said as waited for
    // until the processor answers. Refused, with the "not connected" message and nothing
    // changed, while no device is connected: the frame would wait for the next connect, which
    // drops it.
    bool SendBlock(int nKind, const std::function<void(LockRecord&)>& change);

    CLockContext& m_Ctx;

private:
    void ApplyTexts();

    struct TextRef {
        QWidget* pWidget;
        int nEntry[2];   // by lock kind
    };
    std::vector<TextRef> m_Texts;
    struct LabelRef {
        QLabel* pLabel;
        QWidget* pField;
        QLabel* pHint;
    };
    std::vector<LabelRef> m_Labels;
    int m_nCaption[2] = {-1, -1};
    LockStep m_Next;
    QGridLayout* m_pBody = nullptr;
    QBoxLayout* m_pFoot = nullptr;
    QLabel* m_pBusy = nullptr;
    CBusyNote* m_pBusyNote = nullptr;
};

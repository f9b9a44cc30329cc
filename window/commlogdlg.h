#pragma once
// The communication log window: a modeless window over the log of frames, with pause, clear
// and save as text. New lines are taken in batches a few times a second, only while the window
// is visible and not paused, into a view that shapes each line once and, following the newest
// line, moves what is on screen instead of drawing it again: meter polls do not keep the window
// busy. It keeps as many lines as the log does.
// Each line shows what the frame means (decoded only when it is drawn, selected or saved); a
// filter hides the meter polls, or shows one kind or only faulty frames, and the selected line's
// fields are shown in full below the list. The filter lasts as long as the window.
// A reply is paired with the request it answers (the engine's rule) and shows its latency; a
// resend, a give-up and bytes the engine dropped have lines of their own kind. Ctrl+F finds.

#include <QDialog>
#include <QTimer>
#include <cstdint>

class CCommLog;
class CCommLogView;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QLineEdit;
class QPushButton;
class QToolButton;

// Which lines the window shows. Meter polls and their replies are hidden unless a kind is chosen;
// a faulty frame is never taken for a routine poll.
struct SCommLogFilter {
    bool bHidePolls = true;
    int nKind = -1;   // index into CommLogKinds(); -1: every kind
    bool bErrorsOnly = false;
};

// How long new lines wait to be shown together.
inline constexpr int COMM_LOG_BATCH_MS = 500;

class CCommLogDlg : public QDialog {
    Q_OBJECT

public:
    CCommLogDlg(CCommLog& log, QWidget* pParent = nullptr);

    // While paused the view stands still; the log keeps recording, and resuming catches up.
    void SetPaused(bool bPaused);
    bool IsPaused() const { return m_bPaused; }
    void ClearLog();
    // Writes the lines held as UTF-8 text; false after telling the user why.
    bool SaveAsText(const QString& strPath);
    // The lines shown, as they would be saved.
    QString Text() const;
    void SetFilter(const SCommLogFilter& filter);
    const SCommLogFilter& Filter() const { return m_Filter; }
    QString DetailText() const;
    // Selects the next line (or the one before) that holds the find field's text; false, and
    // said beside the field, when none does.
    bool FindText(bool bForward);
    // The meaning as row nRow (of the lines shown) draws it, cut to its column.
    QString DrawnMeaning(int nRow) const;

protected:
    void changeEvent(QEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

private:
    void ApplyLanguage();
    void TakeNewLines();
    void OnSave();
    void OnLinesAdded();
    void OnFilterControls();
    void ShowDetail();

    CCommLog& m_Log;
    CCommLogView* m_pText = nullptr;
    QTimer m_Batch;
    QPushButton* m_pPause = nullptr;
    QPushButton* m_pClear = nullptr;
    QPushButton* m_pSave = nullptr;
    QPushButton* m_pClose = nullptr;
    QCheckBox* m_pHidePolls = nullptr;
    QLabel* m_pKindLabel = nullptr;
    QComboBox* m_pKind = nullptr;
    QCheckBox* m_pErrorsOnly = nullptr;
    QPlainTextEdit* m_pDetail = nullptr;
    QLabel* m_pFindLabel = nullptr;
    QLineEdit* m_pFind = nullptr;
    QToolButton* m_pFindNext = nullptr;
    QToolButton* m_pFindPrevious = nullptr;
    QLabel* m_pFindStatus = nullptr;
    SCommLogFilter m_Filter;
    uint64_t m_nShown = 0;   // number of the last line shown
    bool m_bPaused = false;
};

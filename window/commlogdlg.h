#pragma once
// The communication log window: a modeless window over the log of frames, with pause, clear
// and save as text. New lines are taken in batches a few times a second, only while the window
// is visible and not paused, into a view that shapes each line once and, following the newest
// line, moves what is on screen instead of drawing it again: meter polls do not keep the window
// busy. It keeps as many lines as the log does.

#include <QDialog>
#include <QTimer>
#include <cstdint>

class CCommLog;
class CCommLogView;
class QPushButton;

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
    QString Text() const;

protected:
    void changeEvent(QEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

private:
    void ApplyLanguage();
    void TakeNewLines();
    void OnSave();
    void OnLinesAdded();

    CCommLog& m_Log;
    CCommLogView* m_pText = nullptr;
    QTimer m_Batch;
    QPushButton* m_pPause = nullptr;
    QPushButton* m_pClear = nullptr;
    QPushButton* m_pSave = nullptr;
    QPushButton* m_pClose = nullptr;
    uint64_t m_nShown = 0;   // number of the last line shown
    bool m_bPaused = false;
};

#pragma once
// The communication log window: a modeless window over the log of frames, with pause, clear
// and save as text. It shows only what is new since its last look, at most once per event-loop
// pass, and keeps as many lines as the log does.

#include <QDialog>
#include <cstdint>

class CCommLog;
class QPlainTextEdit;
class QPushButton;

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

private:
    void ApplyLanguage();
    void TakeNewLines();
    void OnSave();

    CCommLog& m_Log;
    QPlainTextEdit* m_pText = nullptr;
    QPushButton* m_pPause = nullptr;
    QPushButton* m_pClear = nullptr;
    QPushButton* m_pSave = nullptr;
    QPushButton* m_pClose = nullptr;
    uint64_t m_nShown = 0;   // number of the last line shown
    bool m_bPaused = false;
};

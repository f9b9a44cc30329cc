#include "window/commlogdlg.h"

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "app/commlog.h"
#include "app/uiseam.h"
#include "resources/apptexts.h"
#include "resources/controlids.h"
#include "resources/texts.h"

namespace {
QPushButton* MakeButton(QWidget* pParent, int nId) {
    auto* p = new QPushButton(pParent);
    p->setObjectName(QString::number(nId));
    p->setAutoDefault(false);
    return p;
}
}   // namespace

CCommLogDlg::CCommLogDlg(CCommLog& log, QWidget* pParent) : QDialog(pParent), m_Log(log) {
    setObjectName(QString::number(IDD_COMM_LOG));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);

    m_pText = new QPlainTextEdit(this);
    m_pText->setObjectName(QString::number(IDC_LOG_TEXT));
    m_pText->setReadOnly(true);
    m_pText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pText->setMaximumBlockCount(COMM_LOG_MAX_LINES);
    m_pText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pText->setUndoRedoEnabled(false);

    m_pPause = MakeButton(this, IDC_LOG_PAUSE);
    m_pPause->setCheckable(true);
    m_pClear = MakeButton(this, IDC_LOG_CLEAR);
    m_pSave = MakeButton(this, IDC_LOG_SAVE);
    m_pClose = MakeButton(this, IDC_LOG_CLOSE);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pPause);
    buttons->addWidget(m_pClear);
    buttons->addWidget(m_pSave);
    buttons->addStretch(1);
    buttons->addWidget(m_pClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pText, 1);
    layout->addLayout(buttons);

    connect(m_pPause, &QPushButton::toggled, this, &CCommLogDlg::SetPaused);
    connect(m_pClear, &QPushButton::clicked, this, &CCommLogDlg::ClearLog);
    connect(m_pSave, &QPushButton::clicked, this, &CCommLogDlg::OnSave);
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::close);
    connect(&m_Log, &CCommLog::linesAdded, this, &CCommLogDlg::TakeNewLines);

    ApplyLanguage();
    resize(QFontMetrics(m_pText->font()).horizontalAdvance(QString(110, '0')), 420);
    TakeNewLines();
}

void CCommLogDlg::ApplyLanguage() {
    setWindowTitle(gText[TEXT_COMM_LOG]);
    m_pPause->setText(gText[TEXT_COMM_LOG_PAUSE]);
    m_pClear->setText(gText[TEXT_COMM_LOG_CLEAR]);
    m_pSave->setText(gText[TEXT_COMM_LOG_SAVE]);
    m_pClose->setText(gText[TEXT_COMM_LOG_CLOSE]);
}

void CCommLogDlg::changeEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::LanguageChange)
        ApplyLanguage();
    QDialog::changeEvent(pEvent);
}

void CCommLogDlg::TakeNewLines() {
    // Hidden or paused: nothing is drawn, so an unwatched log costs no more than recording.
    if (m_bPaused || !isVisible())
        return;
    const QStringList lines = m_Log.LinesAfter(m_nShown, &m_nShown);
    if (lines.isEmpty())
        return;
    m_pText->appendPlainText(lines.join('\n'));
}

void CCommLogDlg::SetPaused(bool bPaused) {
    m_bPaused = bPaused;
    if (m_pPause->isChecked() != bPaused)
        m_pPause->setChecked(bPaused);
    if (!bPaused)
        TakeNewLines();
}

void CCommLogDlg::ClearLog() {
    m_Log.Clear();
    m_Log.LinesAfter(UINT64_MAX - 1, &m_nShown);
    m_pText->clear();
}

QString CCommLogDlg::Text() const { return m_pText->toPlainText(); }

bool CCommLogDlg::SaveAsText(const QString& strPath) {
    QSaveFile file(strPath);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text);
    if (ok) {
        const QStringList lines = m_Log.Lines();
        for (const QString& line : lines)
            file.write(line.toUtf8() + '\n');
        ok = file.commit();
    }
    if (!ok)
        Ui::ShowMessage(this, gText[TEXT_COMM_LOG_WRITE_FAILED].arg(strPath));
    return ok;
}

void CCommLogDlg::OnSave() {
    const QString path = Ui::GetSaveFileName(this, gText[TEXT_COMM_LOG_SAVE], QStringLiteral("qm3-log.txt"),
                                             QStringLiteral("Text (*.txt);;All files (*)"));
    if (!path.isEmpty())
        SaveAsText(path);
}

void CCommLogDlg::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    TakeNewLines();
}

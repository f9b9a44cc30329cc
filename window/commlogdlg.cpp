#include "window/commlogdlg.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStaticText>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <vector>

#include "app/commlog.h"
#include "app/programfiletexts.h"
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

// A scroll bar that repaints only when what it shows changes: new lines at the end of a long
// log move its range and value every batch, while its handle stays put at the bottom.
class CQuietScrollBar : public QScrollBar {
public:
    CQuietScrollBar(Qt::Orientation eOrientation, QWidget* pParent) : QScrollBar(eOrientation, pParent) {}

protected:
    void sliderChange(SliderChange eChange) override {
        if ((eChange == SliderRangeChange || eChange == SliderValueChange) && m_bDrawn && Look() == m_Drawn)
            return;
        QScrollBar::sliderChange(eChange);
    }
    void paintEvent(QPaintEvent* pEvent) override {
        m_Drawn = Look();
        m_bDrawn = true;
        QScrollBar::paintEvent(pEvent);
    }

private:
    // The handle, and whether the arrows at either end can move it.
    struct SLook {
        QRect handle;
        bool bAtMin = false;
        bool bAtMax = false;
        bool operator==(const SLook& o) const { return handle == o.handle && bAtMin == o.bAtMin && bAtMax == o.bAtMax; }
    };
    SLook Look() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                value() <= minimum(), value() >= maximum()};
    }

    SLook m_Drawn;
    bool m_bDrawn = false;
};

// The lines on show, at most nMax (the oldest go first), one fixed-font row each. A line is
// shaped when it first comes into view and kept shaped while it stays there; following the
// newest line moves the pixels already drawn and draws only the rows that came in. Click,
// Shift+click and drag select whole lines, Ctrl+C copies them, Ctrl+A selects all.
class CCommLogView : public QAbstractScrollArea {
public:
    CCommLogView(int nMax, QWidget* pParent) : QAbstractScrollArea(pParent), m_nMax(std::max(nMax, 1)) {
        setVerticalScrollBar(new CQuietScrollBar(Qt::Vertical, this));
        setHorizontalScrollBar(new CQuietScrollBar(Qt::Horizontal, this));
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setBackgroundRole(QPalette::Base);
        viewport()->setAutoFillBackground(true);
        verticalScrollBar()->setSingleStep(1);
        horizontalScrollBar()->setSingleStep(20);
        UpdateMetrics();
    }

    void Append(const QStringList& lines) {
        if (lines.isEmpty())
            return;
        QScrollBar* pBar = verticalScrollBar();
        const bool bAtEnd = pBar->value() >= pBar->maximum();
        const int nNew = std::min(static_cast<int>(lines.size()), m_nMax);
        for (auto it = lines.end() - nNew; it != lines.end(); ++it) {
            m_Lines.push_back(*it);
            m_nWidestChars = std::max(m_nWidestChars, static_cast<int>(it->size()));
        }
        const int nDrop = std::max(static_cast<int>(m_Lines.size()) - m_nMax, 0);
        m_Lines.erase(m_Lines.begin(), m_Lines.begin() + nDrop);
        m_nFirst += static_cast<uint64_t>(nDrop);
        // Rows are counted from the oldest line held: a reader further up stays on the same
        // lines while the oldest go.
        m_bQuiet = true;
        pBar->setValue(pBar->value() - nDrop);
        m_bQuiet = false;
        UpdateScrollBars();
        if (bAtEnd)
            pBar->setValue(pBar->maximum());
        else if (nDrop > 0)
            viewport()->update();
    }
    void Clear() {
        m_nFirst += m_Lines.size();
        m_Lines.clear();
        m_Shaped.clear();
        m_nWidestChars = 0;
        m_nAnchor = m_nCurrent = UINT64_MAX;
        UpdateScrollBars();
        viewport()->update();
    }
    QString Text() const { return QStringList(m_Lines.begin(), m_Lines.end()).join('\n'); }

protected:
    void changeEvent(QEvent* pEvent) override {
        if (pEvent->type() == QEvent::FontChange) {
            m_Shaped.clear();
            UpdateMetrics();
        }
        QAbstractScrollArea::changeEvent(pEvent);
    }
    void resizeEvent(QResizeEvent* pEvent) override {
        QAbstractScrollArea::resizeEvent(pEvent);
        UpdateScrollBars();
    }
    void scrollContentsBy(int dx, int dy) override {
        if (m_bQuiet)
            return;
        const int dyPx = dy * m_nLineHeight;
        const int h = viewport()->height();
        if (std::abs(dyPx) >= h || std::abs(dx) >= viewport()->width()) {
            viewport()->update();
            return;
        }
        viewport()->scroll(dx, dyPx);
        // Rows do not fill the height exactly: moved up, the part row at the bottom moves with
        // them, so the rows that came in are drawn from one row higher.
        if (dyPx < 0)
            viewport()->update(QRect(0, h + dyPx - m_nLineHeight, viewport()->width(), m_nLineHeight - dyPx));
    }
    void paintEvent(QPaintEvent* pEvent) override {
        QPainter painter(viewport());
        const QRect area = pEvent->rect();
        const int nTop = verticalScrollBar()->value();
        const int nFromRow = nTop + area.top() / m_nLineHeight;
        const int nToRow = std::min(nTop + area.bottom() / m_nLineHeight, static_cast<int>(m_Lines.size()) - 1);
        const int x = kMargin - horizontalScrollBar()->value();
        const uint64_t nSelFrom = std::min(m_nAnchor, m_nCurrent);
        const uint64_t nSelTo = m_nAnchor == UINT64_MAX ? 0 : std::max(m_nAnchor, m_nCurrent);
        for (int row = nFromRow; row <= nToRow; ++row) {
            const uint64_t nLine = m_nFirst + static_cast<uint64_t>(row);
            const int y = (row - nTop) * m_nLineHeight;
            const bool bSelected = nLine >= nSelFrom && nLine <= nSelTo;
            if (bSelected)
                painter.fillRect(QRect(0, y, viewport()->width(), m_nLineHeight), palette().highlight());
            painter.setPen(palette().color(bSelected ? QPalette::HighlightedText : QPalette::Text));
            auto it = m_Shaped.find(nLine);
            if (it == m_Shaped.end()) {
                QStaticText text(m_Lines[static_cast<size_t>(row)]);
                text.setTextFormat(Qt::PlainText);
                text.setPerformanceHint(QStaticText::AggressiveCaching);
                text.prepare(painter.transform(), font());
                it = m_Shaped.insert(nLine, text);
            }
            painter.drawStaticText(x, y, it.value());
        }
        // Only what can be on screen stays shaped.
        const uint64_t nKeepFrom = m_nFirst + static_cast<uint64_t>(nTop);
        const uint64_t nKeepTo = nKeepFrom + static_cast<uint64_t>(VisibleRows());
        for (auto it = m_Shaped.begin(); it != m_Shaped.end();)
            it = (it.key() < nKeepFrom || it.key() > nKeepTo) ? m_Shaped.erase(it) : std::next(it);
    }
    void mousePressEvent(QMouseEvent* pEvent) override {
        if (pEvent->button() != Qt::LeftButton)
            return QAbstractScrollArea::mousePressEvent(pEvent);
        const uint64_t nLine = LineAt(pEvent->position().toPoint().y());
        if (nLine == UINT64_MAX)
            return;
        if (!(pEvent->modifiers() & Qt::ShiftModifier) || m_nAnchor == UINT64_MAX)
            m_nAnchor = nLine;
        m_nCurrent = nLine;
        viewport()->update();
    }
    void mouseMoveEvent(QMouseEvent* pEvent) override {
        if (!(pEvent->buttons() & Qt::LeftButton) || m_nAnchor == UINT64_MAX)
            return;
        const uint64_t nLine = LineAt(std::clamp(pEvent->position().toPoint().y(), 0, viewport()->height() - 1));
        if (nLine != UINT64_MAX && nLine != m_nCurrent) {
            m_nCurrent = nLine;
            viewport()->update();
        }
    }
    void keyPressEvent(QKeyEvent* pEvent) override {
        QScrollBar* pBar = verticalScrollBar();
        if (pEvent->matches(QKeySequence::Copy)) {
            CopySelection();
        } else if (pEvent->matches(QKeySequence::SelectAll) && !m_Lines.empty()) {
            m_nAnchor = m_nFirst;
            m_nCurrent = m_nFirst + m_Lines.size() - 1;
            viewport()->update();
        } else if (pEvent->key() == Qt::Key_Home) {
            pBar->setValue(0);
        } else if (pEvent->key() == Qt::Key_End) {
            pBar->setValue(pBar->maximum());
        } else {
            QAbstractScrollArea::keyPressEvent(pEvent);
        }
    }

private:
    static constexpr int kMargin = 4;

    int VisibleRows() const { return std::max(viewport()->height() / m_nLineHeight, 1); }
    void UpdateMetrics() {
        const QFontMetrics fm(font());
        m_nLineHeight = std::max(fm.lineSpacing(), 1);
        m_nCharWidth = std::max(fm.horizontalAdvance(QLatin1Char('0')), 1);
        verticalScrollBar()->setPageStep(VisibleRows());
        UpdateScrollBars();
        viewport()->update();
    }
    void UpdateScrollBars() {
        const int nRows = VisibleRows();
        verticalScrollBar()->setPageStep(nRows);
        verticalScrollBar()->setRange(0, std::max(static_cast<int>(m_Lines.size()) - nRows, 0));
        const int nWidth = m_nWidestChars * m_nCharWidth + 2 * kMargin;
        horizontalScrollBar()->setPageStep(viewport()->width());
        horizontalScrollBar()->setRange(0, std::max(nWidth - viewport()->width(), 0));
    }
    uint64_t LineAt(int y) const {
        const int row = verticalScrollBar()->value() + y / m_nLineHeight;
        if (row < 0 || row >= static_cast<int>(m_Lines.size()))
            return UINT64_MAX;
        return m_nFirst + static_cast<uint64_t>(row);
    }
    void CopySelection() const {
        if (m_nAnchor == UINT64_MAX || m_Lines.empty())
            return;
        const uint64_t nLast = m_nFirst + m_Lines.size() - 1;
        const uint64_t nFrom = std::max(std::min(m_nAnchor, m_nCurrent), m_nFirst);
        const uint64_t nTo = std::min(std::max(m_nAnchor, m_nCurrent), nLast);
        QStringList lines;
        for (uint64_t n = nFrom; n <= nTo; ++n)
            lines << m_Lines[static_cast<size_t>(n - m_nFirst)];
        if (!lines.isEmpty())
            QApplication::clipboard()->setText(lines.join('\n'));
    }

    std::deque<QString> m_Lines;
    uint64_t m_nFirst = 0;   // number of the oldest line held, counting every line ever appended
    int m_nMax;
    int m_nWidestChars = 0;
    int m_nLineHeight = 1;
    int m_nCharWidth = 1;
    bool m_bQuiet = false;   // a scroll-bar change that must not move the pixels
    QHash<uint64_t, QStaticText> m_Shaped;
    uint64_t m_nAnchor = UINT64_MAX;   // selection: the line clicked first, none when UINT64_MAX
    uint64_t m_nCurrent = UINT64_MAX;
};

CCommLogDlg::CCommLogDlg(CCommLog& log, QWidget* pParent) : QDialog(pParent), m_Log(log) {
    setObjectName(QString::number(IDD_COMM_LOG));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);

    m_pText = new CCommLogView(COMM_LOG_MAX_LINES, this);
    m_pText->setObjectName(QString::number(IDC_LOG_TEXT));
    m_Batch.setSingleShot(true);
    m_Batch.setInterval(COMM_LOG_BATCH_MS);
    connect(&m_Batch, &QTimer::timeout, this, &CCommLogDlg::TakeNewLines);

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

void CCommLogDlg::OnLinesAdded() {
    // Hidden or paused: nothing is taken or drawn, so an unwatched log costs no more than
    // recording; showing the window or resuming catches up at once.
    if (m_bPaused || !isVisible() || m_Batch.isActive())
        return;
    m_Batch.start();
}

void CCommLogDlg::TakeNewLines() {
    m_Batch.stop();
    if (m_bPaused || !isVisible())
        return;
    m_pText->Append(m_Log.LinesAfter(m_nShown, &m_nShown));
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
    m_pText->Clear();
}

QString CCommLogDlg::Text() const { return m_pText->Text(); }

bool CCommLogDlg::SaveAsText(const QString& strPath) {
    QByteArray text;
    for (const QString& line : m_Log.Lines())
        text += line.toUtf8() + '\n';
    // The same safe write as the program files: links kept, never half a file, never a FIFO.
    UserFile::SProblem problem;
    const UserFile::EStatus status =
        UserFile::Write(LocalPath(strPath), std::vector<uint8_t>(text.begin(), text.end()), &problem);
    if (status == UserFile::EStatus::Ok)
        return true;
    if (status == UserFile::EStatus::NotAFile) {
        Ui::ShowMessage(this, NotAFileText(strPath, problem.eKind));
        return false;
    }
    const QString why = FileProblemText(problem);
    Ui::ShowMessage(this, why.isEmpty() ? gText[TEXT_COMM_LOG_WRITE_FAILED].arg(strPath)
                                        : gText[TEXT_COMM_LOG_WRITE_FAILED_WHY].arg(strPath, why));
    return false;
}

void CCommLogDlg::OnSave() {
    const QString path = Ui::GetSaveFileName(this, gText[TEXT_COMM_LOG_SAVE], QStringLiteral("qm3-log.txt"),
                                             QStringLiteral("Text (*.txt);;All files (*)"));
    if (!path.isEmpty())
        SaveAsText(path);
}

void CCommLogDlg::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    // Told of new lines only while shown: a shut window leaves the log nothing to announce.
    connect(&m_Log, &CCommLog::linesAdded, this, &CCommLogDlg::OnLinesAdded, Qt::UniqueConnection);
    TakeNewLines();
}

void CCommLogDlg::hideEvent(QHideEvent* pEvent) {
    disconnect(&m_Log, &CCommLog::linesAdded, this, &CCommLogDlg::OnLinesAdded);
    m_Batch.stop();
    QDialog::hideEvent(pEvent);
}

#include "window/commlogdlg.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStaticText>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "app/commlog.h"
#include "app/commlogmeaning.h"
#include "app/programfiletexts.h"
#include "app/uiseam.h"
#include "protocol/replymatch.h"
#include "resources/apptexts.h"
#include "resources/controlids.h"
#include "resources/texts.h"

namespace {
// The meaning column's width in characters at the least: a wider window gives it the rest, and
// what is still cut is shown whole below.
constexpr int kMeaningChars = 84;
// The pair column (a reply's latency, "unmatched"), in character cells.
constexpr int kPairChars = 11;
// Bytes that stay in sight at the right however long the widest frame is; the rest scrolls.
constexpr int kBytesInSight = 24;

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

    // Held, range and value may pass through steps (a batch first drops the oldest rows, then
    // follows the end) without a repaint; let go, it repaints if its look changed in the end.
    void Hold(bool bHold) {
        m_bHeld = bHold;
        if (!bHold && (!m_bDrawn || !(Look() == m_Drawn)))
            update();
    }

protected:
    void sliderChange(SliderChange eChange) override {
        if ((eChange == SliderRangeChange || eChange == SliderValueChange) &&
            (m_bHeld || (m_bDrawn && Look() == m_Drawn)))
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
    bool m_bHeld = false;
};

// The lines held, at most nMax (the oldest go first), and the rows: the lines the filter
// shows, one fixed-font row each, in three columns (the log's columns, the meaning, the bytes).
// A row is made, decoded and shaped when it first comes into view and kept while it stays there;
// following the newest line moves the pixels already drawn and draws only the rows that came in,
// and lines the filter hides cost neither. Click, Shift+click and drag select whole lines, the
// arrow keys move the selection, Ctrl+C copies the selected rows, Ctrl+A selects all.
class CCommLogView : public QAbstractScrollArea {
public:
    // Holds as the log does: nMax lines besides the polls, nMaxPolls polls.
    CCommLogView(int nMax, int nMaxPolls, QWidget* pParent)
        : QAbstractScrollArea(pParent), m_nMax(std::max(nMax, 1)), m_nMaxPolls(std::max(nMaxPolls, 1)) {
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

    // Told when the selected line changes (the detail pane follows it).
    void SetCurrentHandler(std::function<void()> handler) { m_OnCurrent = std::move(handler); }

    void Append(std::vector<SCommLogFrame> frames) {
        if (frames.empty())
            return;
        QScrollBar* pBar = verticalScrollBar();
        const bool bAtEnd = pBar->value() >= pBar->maximum();
        size_t nRowsAdded = 0;
        bool bCurrentPaired = false;
        for (SCommLogFrame& frame : frames) {
            SEntry entry{m_nNext++, std::move(frame), {}, false};
            entry.cls = ClassifyCommLogFrame(entry.frame);
            entry.bPoll = IsCommLogPoll(entry.frame);
            const uint64_t nAnswered = Pair(entry);
            bCurrentPaired = bCurrentPaired || (nAnswered != UINT64_MAX && nAnswered == m_nCurrent);
            m_nWidestBytes = std::max(m_nWidestBytes, static_cast<int>(entry.frame.bytes.size()));
            if (Shows(entry.cls)) {
                m_Rows.push_back(entry.nLine);
                ++nRowsAdded;
            }
            ++(entry.bPoll ? m_nHeldPolls : m_nHeldLines);
            m_Entries.push_back(std::move(entry));
        }
        const int nDropRows = DropOldest(pBar->value());
        // The selected request got its answer, or the selected line went: the pane follows.
        if (bCurrentPaired || (m_nCurrent != UINT64_MAX && !EntryOf(m_nCurrent)))
            ForgetCurrentIfGone();
        if (nRowsAdded == 0 && nDropRows == 0)
            return;   // only hidden lines came and went: nothing on screen changes
        UpdateLayout();
        // Rows are counted from the oldest row held: a reader further up stays on the same
        // lines while the oldest go.
        auto* pQuiet = static_cast<CQuietScrollBar*>(pBar);
        pQuiet->Hold(true);
        m_bQuiet = true;
        pBar->setValue(pBar->value() - m_nDroppedAbove);
        m_bQuiet = false;
        UpdateScrollBars();
        const int nBefore = pBar->value();
        if (bAtEnd)
            pBar->setValue(pBar->maximum());
        // Rows that fit below the last one (a short list) come in without a scroll to draw them.
        if (nDropRows > 0 || (nRowsAdded > 0 && pBar->value() == nBefore &&
                              static_cast<int>(m_Rows.size() - nRowsAdded) < nBefore + VisibleRows() + 1))
            viewport()->update();
        pQuiet->Hold(false);
    }
    void Clear() {
        m_Entries.clear();
        m_nInFlight = UINT64_MAX;
        m_nHeldLines = m_nHeldPolls = 0;
        m_Rows.clear();
        m_Shaped.clear();
        m_nWidestBytes = 0;
        m_nAnchor = m_nCurrent = UINT64_MAX;
        UpdateScrollBars();
        viewport()->update();
        NotifyCurrent();
    }
    void SetFilter(const SCommLogFilter& filter) {
        m_Filter = filter;
        m_Rows.clear();
        for (const SEntry& entry : m_Entries)
            if (Shows(entry.cls))
                m_Rows.push_back(entry.nLine);
        UpdateScrollBars();
        // The selected line stays in sight when it is still shown; otherwise the newest are, and
        // the detail pane lets go of a line it no longer shows.
        const int nRow = RowOf(m_nCurrent);
        if (nRow >= 0)
            EnsureVisible(nRow, true);
        else
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        ForgetCurrentIfGone();
        viewport()->update();
    }
    // The next row after the selected one (bForward) or before it that holds strText, wrapping
    // round; it becomes the selected line. False when no row holds it.
    bool Find(const QString& strText, bool bForward) {
        const int nRows = RowCount();
        if (strText.isEmpty() || nRows == 0)
            return false;
        int nFrom = CurrentRow();
        if (nFrom < 0)
            nFrom = bForward ? -1 : nRows;
        for (int i = 1; i <= nRows; ++i) {
            const int nRow = ((nFrom + (bForward ? i : -i)) % nRows + nRows) % nRows;
            if (!RowText(nRow).contains(strText, Qt::CaseInsensitive))
                continue;
            const uint64_t nLine = RowLine(nRow);
            m_nAnchor = nLine;
            EnsureVisible(nRow, false);
            SetCurrent(nLine);
            return true;
        }
        return false;
    }
    // The selected line's pair, as the detail pane shows it.
    SCommLogPair CurrentPair() const { return PairOf(EntryOf(m_nCurrent)); }
    // The meaning as the row shows it, cut to the column (for a test of the column's width).
    QString DrawnMeaning(int nRow) const {
        const SEntry* p = nRow >= 0 && nRow < RowCount() ? EntryOf(RowLine(nRow)) : nullptr;
        return p ? FitMeaning(*p) : QString();
    }
    // The words of the meaning column changed (language).
    void Retranslate() {
        m_Shaped.clear();
        viewport()->update();
    }
    QString Text() const {
        QStringList lines;
        for (uint64_t nLine : m_Rows)
            lines << CommLogTextLine(EntryOf(nLine)->frame);
        return lines.join('\n');
    }
    // The rows shown (after the filter), for a screen reader: the text of each as Copy gives it,
    // the line number that stays with it while older lines go, where it is on the screen.
    int RowCount() const { return static_cast<int>(m_Rows.size()); }
    uint64_t RowLine(int nRow) const { return m_Rows[static_cast<size_t>(nRow)]; }
    int RowOfLine(uint64_t nLine) const { return RowOf(nLine); }
    QString RowText(int nRow) const {
        const SEntry* p = nRow >= 0 && nRow < RowCount() ? EntryOf(RowLine(nRow)) : nullptr;
        if (!p)
            return QString();
        // With the pair column, so that a screen reader and Find get what the row shows.
        const QString pair = PairColumn(*p);
        const QString line = CommLogTextLine(p->frame);
        return pair.isEmpty() ? line : line.left(COMM_LOG_PREFIX_WIDTH) + "  " + pair + line.mid(COMM_LOG_PREFIX_WIDTH);
    }
    int CurrentRow() const { return RowOf(m_nCurrent); }
    QRect RowRect(int nRow) const {
        const int y = (nRow - verticalScrollBar()->value()) * m_nLineHeight;
        return QRect(viewport()->mapToGlobal(QPoint(0, y)), QSize(viewport()->width(), m_nLineHeight));
    }
    // The selected line (the one clicked or moved to last), nullptr when none is held.
    const SCommLogFrame* CurrentFrame() const {
        const SEntry* p = EntryOf(m_nCurrent);
        return p ? &p->frame : nullptr;
    }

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
        UpdateLayout();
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
        const int nToRow = std::min(nTop + area.bottom() / m_nLineHeight, static_cast<int>(m_Rows.size()) - 1);
        const int x = kMargin - horizontalScrollBar()->value();
        const uint64_t nSelFrom = std::min(m_nAnchor, m_nCurrent);
        const uint64_t nSelTo = m_nAnchor == UINT64_MAX ? 0 : std::max(m_nAnchor, m_nCurrent);
        for (int row = nFromRow; row <= nToRow; ++row) {
            const uint64_t nLine = m_Rows[static_cast<size_t>(row)];
            const int y = (row - nTop) * m_nLineHeight;
            const bool bSelected = nLine >= nSelFrom && nLine <= nSelTo;
            if (bSelected)
                painter.fillRect(QRect(0, y, viewport()->width(), m_nLineHeight), palette().highlight());
            auto it = m_Shaped.find(nLine);
            if (it == m_Shaped.end())
                it = m_Shaped.insert(nLine, Shape(*EntryOf(nLine), painter));
            const QColor text = palette().color(bSelected ? QPalette::HighlightedText : QPalette::Text);
            painter.setPen(text);
            painter.drawStaticText(x, y, it->prefix);
            painter.drawStaticText(x + m_nPairX, y, it->pair);
            painter.drawStaticText(x + m_nBytesX, y, it->bytes);
            // A faulty frame's meaning, which begins with what is wrong, in red.
            painter.setPen(it->bError && !bSelected ? QColor(0xC0, 0x00, 0x00) : text);
            painter.drawStaticText(x + m_nMeaningX, y, it->meaning);
        }
        // Only what can be on screen stays shaped.
        const int nKeepFrom = nTop;
        const int nKeepTo = std::min(nTop + VisibleRows(), static_cast<int>(m_Rows.size()) - 1);
        for (auto it = m_Shaped.begin(); it != m_Shaped.end();) {
            const int nRow = RowOf(it.key());
            it = (nRow < nKeepFrom || nRow > nKeepTo) ? m_Shaped.erase(it) : std::next(it);
        }
    }
    void mousePressEvent(QMouseEvent* pEvent) override {
        if (pEvent->button() != Qt::LeftButton)
            return QAbstractScrollArea::mousePressEvent(pEvent);
        const uint64_t nLine = LineAt(pEvent->position().toPoint().y());
        if (nLine == UINT64_MAX)
            return;
        if (!(pEvent->modifiers() & Qt::ShiftModifier) || m_nAnchor == UINT64_MAX)
            m_nAnchor = nLine;
        SetCurrent(nLine);
    }
    void mouseMoveEvent(QMouseEvent* pEvent) override {
        if (!(pEvent->buttons() & Qt::LeftButton) || m_nAnchor == UINT64_MAX)
            return;
        const uint64_t nLine = LineAt(std::clamp(pEvent->position().toPoint().y(), 0, viewport()->height() - 1));
        if (nLine != UINT64_MAX && nLine != m_nCurrent)
            SetCurrent(nLine);
    }
    void keyPressEvent(QKeyEvent* pEvent) override {
        QScrollBar* pBar = verticalScrollBar();
        const bool bShift = pEvent->modifiers() & Qt::ShiftModifier;
        if (pEvent->matches(QKeySequence::Copy)) {
            CopySelection();
        } else if (pEvent->matches(QKeySequence::SelectAll) && !m_Rows.empty()) {
            m_nAnchor = m_Rows.front();
            SetCurrent(m_Rows.back());
        } else if (pEvent->key() == Qt::Key_Up || pEvent->key() == Qt::Key_Down) {
            MoveCurrent(pEvent->key() == Qt::Key_Up ? -1 : 1, bShift);
        } else if (pEvent->key() == Qt::Key_PageUp || pEvent->key() == Qt::Key_PageDown) {
            MoveCurrent(pEvent->key() == Qt::Key_PageUp ? -VisibleRows() : VisibleRows(), bShift);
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

    struct SEntry {
        uint64_t nLine;   // counting every line ever appended
        SCommLogFrame frame;
        SCommLogClass cls;
        bool bPoll;                    // held with the polls (IsCommLogPoll)
        uint64_t nPair = UINT64_MAX;   // the request a reply answers, the reply of a request
        bool bUnmatched = false;       // a reply that answers no request in flight
        bool bWaiting = false;         // a request written and not answered (yet)
    };
    struct SShaped {
        QStaticText prefix;
        QStaticText pair;
        QStaticText meaning;
        QStaticText bytes;
        bool bError = false;
    };

    bool Shows(const SCommLogClass& c) const {
        if (m_Filter.bErrorsOnly && !c.bError)
            return false;
        if (m_Filter.nKind >= 0)
            return c.nKind == m_Filter.nKind;
        return !(m_Filter.bHidePolls && c.bPoll && !c.bError);
    }
    // Pairs a new line as the engine does: a request (or its resend) is the one in flight until
    // answered or given up; an intact reply answers it when ReplyAnswers says so, and otherwise
    // answers nothing. Returns the line of the request it answered, UINT64_MAX when none.
    uint64_t Pair(SEntry& entry) {
        const SCommLogFrame& f = entry.frame;
        if (f.bOut) {
            if (f.eNote == EFrameNote::None || f.eNote == EFrameNote::Resend) {
                if (SEntry* pOld = MutableEntry(m_nInFlight))
                    pOld->bWaiting = false;   // written again: the newest write waits
                m_nInFlight = entry.nLine;
                entry.bWaiting = true;
            } else if (f.eNote == EFrameNote::GiveUp) {
                if (SEntry* pOld = MutableEntry(m_nInFlight))
                    pOld->bWaiting = false;
                m_nInFlight = UINT64_MAX;
            }
            return UINT64_MAX;
        }
        if (f.eNote != EFrameNote::None || !f.bIntact || entry.cls.nKind < 0)
            return UINT64_MAX;
        SEntry* pRequest = MutableEntry(m_nInFlight);
        const auto* q = pRequest ? reinterpret_cast<const uint8_t*>(pRequest->frame.bytes.constData()) : nullptr;
        if (!pRequest ||
            !ReplyAnswers(q, static_cast<int>(pRequest->frame.bytes.size()),
                          reinterpret_cast<const uint8_t*>(f.bytes.constData()), static_cast<int>(f.bytes.size()))) {
            entry.bUnmatched = true;
            return UINT64_MAX;
        }
        entry.nPair = pRequest->nLine;
        pRequest->nPair = entry.nLine;
        pRequest->bWaiting = false;
        m_nInFlight = UINT64_MAX;
        return entry.nPair;
    }
    // Only replies fill the column: a request's row is drawn before its answer comes, and its
    // detail pane names the answer.
    QString PairColumn(const SEntry& entry) const {
        return entry.frame.bOut ? QString() : CommLogPairText(PairOf(&entry));
    }
    SCommLogPair PairOf(const SEntry* p) const {
        SCommLogPair pair;
        if (!p)
            return pair;
        pair.bUnmatched = p->bUnmatched;
        pair.bWaiting = p->bWaiting;
        if (const SEntry* pOther = EntryOf(p->nPair)) {
            pair.pOther = &pOther->frame;
            pair.nLatencyMs = static_cast<int>(std::abs(p->frame.nMsecsSinceEpoch - pOther->frame.nMsecsSinceEpoch));
        }
        return pair;
    }
    // The selected line when it went or the filter hides it: none, and the detail pane says so.
    void ForgetCurrentIfGone() {
        if (m_nCurrent != UINT64_MAX && (RowOf(m_nCurrent) < 0 || !EntryOf(m_nCurrent))) {
            m_nCurrent = m_nAnchor = UINT64_MAX;
            viewport()->update();
        }
        NotifyCurrent();
    }
    SEntry* MutableEntry(uint64_t nLine) { return const_cast<SEntry*>(EntryOf(nLine)); }
    const SEntry* EntryOf(uint64_t nLine) const {
        const auto it = std::partition_point(m_Entries.begin(), m_Entries.end(),
                                             [nLine](const SEntry& e) { return e.nLine < nLine; });
        return it != m_Entries.end() && it->nLine == nLine ? &*it : nullptr;
    }
    // Lets the oldest polls and the oldest other lines go beyond their bounds, each kind on its
    // own, and their rows with them. Returns how many rows went; m_nDroppedAbove gets how many
    // of them were above row nTop.
    int DropOldest(int nTop) {
        m_nDroppedAbove = 0;
        int nPolls = std::max(m_nHeldPolls - m_nMaxPolls, 0);
        int nLines = std::max(m_nHeldLines - m_nMax, 0);
        if (nPolls == 0 && nLines == 0)
            return 0;
        m_nHeldPolls -= nPolls;
        m_nHeldLines -= nLines;
        std::vector<uint64_t> dropped;
        auto keep = m_Entries.begin();
        for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
            int& nLeft = it->bPoll ? nPolls : nLines;
            if (nLeft > 0) {
                --nLeft;
                dropped.push_back(it->nLine);
                continue;
            }
            if (keep != it)
                *keep = std::move(*it);
            ++keep;
        }
        m_Entries.erase(keep, m_Entries.end());
        // Both lists are in line order: one pass takes the rows of the lines that went.
        int nDropRows = 0;
        auto gone = dropped.begin();
        std::deque<uint64_t> rows;
        for (size_t row = 0; row < m_Rows.size(); ++row) {
            const uint64_t nLine = m_Rows[row];
            while (gone != dropped.end() && *gone < nLine)
                ++gone;
            if (gone != dropped.end() && *gone == nLine) {
                ++nDropRows;
                m_nDroppedAbove += static_cast<int>(row) < nTop ? 1 : 0;
                continue;
            }
            rows.push_back(nLine);
        }
        m_Rows.swap(rows);
        return nDropRows;
    }
    // The row showing nLine, -1 when it is not shown.
    int RowOf(uint64_t nLine) const {
        const auto it = std::lower_bound(m_Rows.begin(), m_Rows.end(), nLine);
        return it != m_Rows.end() && *it == nLine ? static_cast<int>(it - m_Rows.begin()) : -1;
    }
    QString FitMeaning(const SEntry& entry) const {
        const SCommLogFrame& frame = entry.frame;
        return QFontMetrics(font()).elidedText(CommLogMeaning(frame, DecodeCommLogFrame(frame)), Qt::ElideRight,
                                               m_nBytesX - m_nMeaningX - 2 * m_nCharWidth);
    }
    SShaped Shape(const SEntry& entry, const QPainter& painter) const {
        const SCommLogFrame& frame = entry.frame;
        const SDecodedFrame decoded = DecodeCommLogFrame(frame);
        SShaped s;
        s.bError = !decoded.Ok() || entry.cls.bError;
        const QFontMetrics fm(font());
        auto make = [&](const QString& text) {
            QStaticText t(text);
            t.setTextFormat(Qt::PlainText);
            t.setPerformanceHint(QStaticText::AggressiveCaching);
            t.prepare(painter.transform(), font());
            return t;
        };
        s.prefix = make(CommLogPrefix(frame));
        s.pair = make(PairColumn(entry));
        s.meaning = make(
            fm.elidedText(CommLogMeaning(frame, decoded), Qt::ElideRight, m_nBytesX - m_nMeaningX - 2 * m_nCharWidth));
        s.bytes = make(CommLogBytes(frame));
        return s;
    }
    void SetCurrent(uint64_t nLine) {
        if (nLine == m_nCurrent && m_nAnchor == nLine)
            return viewport()->update();
        const bool bChanged = nLine != m_nCurrent;
        m_nCurrent = nLine;
        viewport()->update();
        if (bChanged)
            NotifyCurrent();
    }
    void NotifyCurrent() {
        // A screen reader follows the selected line as it follows the focus in a list.
        if (QAccessible::isActive() && hasFocus() && CurrentRow() >= 0) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            focus.setChild(CurrentRow());
            QAccessible::updateAccessibility(&focus);
        }
        if (m_OnCurrent)
            m_OnCurrent();
    }
    void MoveCurrent(int nBy, bool bExtend) {
        if (m_Rows.empty())
            return;
        int nRow = RowOf(m_nCurrent);
        if (nRow < 0) {
            // Nothing selected on screen: start from the row at the top (down) or the bottom (up).
            const int nTop = verticalScrollBar()->value();
            nRow = nBy > 0 ? nTop - 1 : std::min(nTop + VisibleRows(), static_cast<int>(m_Rows.size()));
        }
        nRow = std::clamp(nRow + nBy, 0, static_cast<int>(m_Rows.size()) - 1);
        const uint64_t nLine = m_Rows[static_cast<size_t>(nRow)];
        if (!bExtend || m_nAnchor == UINT64_MAX)
            m_nAnchor = nLine;
        SetCurrent(nLine);
        EnsureVisible(nRow, false);
    }
    void EnsureVisible(int nRow, bool bCentre) {
        QScrollBar* pBar = verticalScrollBar();
        const int nRows = VisibleRows();
        if (bCentre)
            pBar->setValue(nRow - nRows / 2);
        else if (nRow < pBar->value())
            pBar->setValue(nRow);
        else if (nRow >= pBar->value() + nRows)
            pBar->setValue(nRow - nRows + 1);
    }
    int VisibleRows() const { return std::max(viewport()->height() / m_nLineHeight, 1); }
    void UpdateMetrics() {
        const QFontMetrics fm(font());
        m_nLineHeight = std::max(fm.lineSpacing(), 1);
        m_nCharWidth = std::max(fm.horizontalAdvance(QLatin1Char('0')), 1);
        m_nPairX = (COMM_LOG_PREFIX_WIDTH + 2) * m_nCharWidth;
        m_nMeaningX = m_nPairX + (kPairChars + 2) * m_nCharWidth;
        m_nBytesX = 0;
        UpdateLayout();
        verticalScrollBar()->setPageStep(VisibleRows());
        UpdateScrollBars();
        viewport()->update();
    }
    // The meaning column takes what the window has beyond its least width, leaving the start of
    // the bytes in sight at the right; a change of it shapes the rows again.
    void UpdateLayout() {
        const int nBytesShown = std::min(std::max(m_nWidestBytes, 8), kBytesInSight) * 3 * m_nCharWidth;
        const int nRoom = viewport()->width() - 2 * kMargin - m_nMeaningX - 2 * m_nCharWidth - nBytesShown;
        const int nBytesX = m_nMeaningX + std::max(kMeaningChars * m_nCharWidth, nRoom) + 2 * m_nCharWidth;
        if (nBytesX == m_nBytesX)
            return;
        m_nBytesX = nBytesX;
        m_Shaped.clear();
        viewport()->update();
    }
    void UpdateScrollBars() {
        const int nRows = VisibleRows();
        verticalScrollBar()->setPageStep(nRows);
        verticalScrollBar()->setRange(0, std::max(static_cast<int>(m_Rows.size()) - nRows, 0));
        const int nWidth = m_nBytesX + m_nWidestBytes * 3 * m_nCharWidth + 2 * kMargin;
        horizontalScrollBar()->setPageStep(viewport()->width());
        horizontalScrollBar()->setRange(0, std::max(nWidth - viewport()->width(), 0));
    }
    uint64_t LineAt(int y) const {
        const int row = verticalScrollBar()->value() + y / m_nLineHeight;
        if (row < 0 || row >= static_cast<int>(m_Rows.size()))
            return UINT64_MAX;
        return m_Rows[static_cast<size_t>(row)];
    }
    void CopySelection() const {
        if (m_nAnchor == UINT64_MAX)
            return;
        const uint64_t nFrom = std::min(m_nAnchor, m_nCurrent);
        const uint64_t nTo = std::max(m_nAnchor, m_nCurrent);
        QStringList lines;
        for (auto it = std::lower_bound(m_Rows.begin(), m_Rows.end(), nFrom); it != m_Rows.end() && *it <= nTo; ++it)
            lines << CommLogTextLine(EntryOf(*it)->frame);
        if (!lines.isEmpty())
            QApplication::clipboard()->setText(lines.join('\n'));
    }

    std::deque<SEntry> m_Entries;   // oldest first
    uint64_t m_nNext = 0;           // the number of the next line appended
    int m_nHeldLines = 0;
    int m_nHeldPolls = 0;
    int m_nDroppedAbove = 0;
    std::deque<uint64_t> m_Rows;   // the lines shown, oldest first
    SCommLogFilter m_Filter;
    int m_nMax;
    int m_nMaxPolls;
    int m_nWidestBytes = 0;
    int m_nLineHeight = 1;
    int m_nCharWidth = 1;
    int m_nPairX = 0;   // where the pair, the meaning and the bytes start, from the line's left edge
    int m_nMeaningX = 0;
    int m_nBytesX = 0;
    uint64_t m_nInFlight = UINT64_MAX;   // the request last written and not yet answered
    bool m_bQuiet = false;   // a scroll-bar change that must not move the pixels
    QHash<uint64_t, SShaped> m_Shaped;
    uint64_t m_nAnchor = UINT64_MAX;   // selection: the line clicked first, none when UINT64_MAX
    uint64_t m_nCurrent = UINT64_MAX;
    std::function<void()> m_OnCurrent;
};

// ---- what a screen reader reads of the lines -------------------------------------------------
// The view paints its lines itself: its interface is a list whose items are the rows shown, read
// as Copy gives them. An item stays with its line (not its row) while older lines go, so a
// screen reader that holds one keeps the line it was on.

class CCommLogLineAccessible : public QAccessibleInterface {
public:
    CCommLogLineAccessible(CCommLogView* pView, uint64_t nLine) : m_pView(pView), m_nLine(nLine) {}

    int Row() const { return m_pView ? m_pView->RowOfLine(m_nLine) : -1; }
    bool isValid() const override { return Row() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_pView ? m_pView->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_pView.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? m_pView->RowText(Row()) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? m_pView->RowRect(Row()) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State st;
        st.focusable = true;
        st.selectable = true;
        const bool bCurrent = isValid() && Row() == m_pView->CurrentRow();
        st.selected = bCurrent;
        st.focused = bCurrent && m_pView->hasFocus();
        st.readOnly = true;
        return st;
    }

private:
    QPointer<CCommLogView> m_pView;
    uint64_t m_nLine;
};

class CCommLogViewAccessible : public QAccessibleWidget {
public:
    explicit CCommLogViewAccessible(CCommLogView* pView) : QAccessibleWidget(pView, QAccessible::List) {}
    ~CCommLogViewAccessible() override {
        for (const auto& item : m_Items)
            QAccessible::deleteAccessibleInterface(item.second);
    }
    CCommLogView* View() const { return static_cast<CCommLogView*>(widget()); }

    // The scroll bars are the widget's own children; the lines come after them.
    int childCount() const override { return View()->RowCount(); }
    QAccessibleInterface* child(int nIndex) const override {
        if (nIndex < 0 || nIndex >= View()->RowCount())
            return nullptr;
        const uint64_t nLine = View()->RowLine(nIndex);
        auto it = m_Items.find(nLine);
        if (it == m_Items.end()) {
            Prune();
            auto* pItem = new CCommLogLineAccessible(View(), nLine);
            it = m_Items.emplace(nLine, QAccessible::registerAccessibleInterface(pItem)).first;
        }
        return QAccessible::accessibleInterface(it->second);
    }
    int indexOfChild(const QAccessibleInterface* pChild) const override {
        const auto* pLine = dynamic_cast<const CCommLogLineAccessible*>(pChild);
        return pLine ? pLine->Row() : -1;
    }
    QAccessibleInterface* focusChild() const override {
        return View()->hasFocus() && View()->CurrentRow() >= 0 ? child(View()->CurrentRow()) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int row = 0; row < View()->RowCount(); ++row)
            if (View()->RowRect(row).contains(x, y))
                return child(row);
        return nullptr;
    }

private:
    // Items of lines that went (dropped off the front or hidden by the filter) are let go.
    void Prune() const {
        if (m_Items.size() < 2 * static_cast<size_t>(std::max(View()->RowCount(), 64)))
            return;
        for (auto it = m_Items.begin(); it != m_Items.end();) {
            if (View()->RowOfLine(it->first) < 0) {
                QAccessible::deleteAccessibleInterface(it->second);
                it = m_Items.erase(it);
            } else {
                ++it;
            }
        }
    }
    mutable std::map<uint64_t, QAccessible::Id> m_Items;
};

QAccessibleInterface* CommLogAccessibleFactory(const QString&, QObject* pObject) {
    if (auto* pView = dynamic_cast<CCommLogView*>(pObject))
        return new CCommLogViewAccessible(pView);
    return nullptr;
}

CCommLogDlg::CCommLogDlg(CCommLog& log, QWidget* pParent) : QDialog(pParent), m_Log(log) {
    setObjectName(QString::number(IDD_COMM_LOG));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);

    // The filter, in the order Tab visits it.
    m_pHidePolls = new QCheckBox(this);
    m_pHidePolls->setObjectName(QString::number(IDC_LOG_HIDE_POLLS));
    m_pHidePolls->setChecked(m_Filter.bHidePolls);
    m_pKindLabel = new QLabel(this);
    m_pKind = new QComboBox(this);
    m_pKind->setObjectName(QString::number(IDC_LOG_KIND));
    m_pKindLabel->setBuddy(m_pKind);
    m_pKind->addItem(QString(), -1);
    const QStringList kinds = CommLogKinds();
    for (int i = 0; i < kinds.size(); ++i)
        m_pKind->addItem(kinds[i], i);
    m_pKind->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_pErrorsOnly = new QCheckBox(this);
    m_pErrorsOnly->setObjectName(QString::number(IDC_LOG_ERRORS_ONLY));
    auto* filter = new QHBoxLayout;
    filter->addWidget(m_pHidePolls);
    filter->addSpacing(12);
    filter->addWidget(m_pKindLabel);
    filter->addWidget(m_pKind);
    filter->addSpacing(12);
    filter->addWidget(m_pErrorsOnly);
    filter->addStretch(1);

    // Find: Ctrl+F goes there, Enter and F3 find the next line, Shift+F3 the one before.
    m_pFindLabel = new QLabel(this);
    m_pFind = new QLineEdit(this);
    m_pFind->setObjectName(QString::number(IDC_LOG_FIND));
    m_pFind->setClearButtonEnabled(true);
    m_pFindLabel->setBuddy(m_pFind);
    m_pFindPrevious = new QToolButton(this);
    m_pFindPrevious->setObjectName(QString::number(IDC_LOG_FIND_PREVIOUS));
    m_pFindPrevious->setArrowType(Qt::UpArrow);
    m_pFindNext = new QToolButton(this);
    m_pFindNext->setObjectName(QString::number(IDC_LOG_FIND_NEXT));
    m_pFindNext->setArrowType(Qt::DownArrow);
    m_pFindStatus = new QLabel(this);
    m_pFindStatus->setObjectName(QString::number(IDC_LOG_FIND_STATUS));
    filter->addWidget(m_pFindLabel);
    filter->addWidget(m_pFind);
    filter->addWidget(m_pFindPrevious);
    filter->addWidget(m_pFindNext);
    filter->addWidget(m_pFindStatus);

    static const bool bFactory = [] {
        QAccessible::installFactory(CommLogAccessibleFactory);
        return true;
    }();
    static_cast<void>(bFactory);
    m_pText = new CCommLogView(m_Log.MaxLines(), m_Log.MaxPollLines(), this);
    m_pText->setObjectName(QString::number(IDC_LOG_TEXT));
    m_pText->SetFilter(m_Filter);
    m_pText->SetCurrentHandler([this] { ShowDetail(); });
    m_pDetail = new QPlainTextEdit(this);
    m_pDetail->setObjectName(QString::number(IDC_LOG_DETAIL));
    m_pDetail->setReadOnly(true);
    m_pDetail->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pDetail->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pDetail->setTabChangesFocus(true);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_pText);
    split->addWidget(m_pDetail);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);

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
    layout->addLayout(filter);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    connect(m_pHidePolls, &QCheckBox::toggled, this, &CCommLogDlg::OnFilterControls);
    connect(m_pKind, &QComboBox::currentIndexChanged, this, &CCommLogDlg::OnFilterControls);
    connect(m_pErrorsOnly, &QCheckBox::toggled, this, &CCommLogDlg::OnFilterControls);
    connect(m_pPause, &QPushButton::toggled, this, &CCommLogDlg::SetPaused);
    connect(m_pClear, &QPushButton::clicked, this, &CCommLogDlg::ClearLog);
    connect(m_pSave, &QPushButton::clicked, this, &CCommLogDlg::OnSave);
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::close);
    connect(m_pFind, &QLineEdit::returnPressed, this, [this] { FindText(true); });
    connect(m_pFind, &QLineEdit::textChanged, m_pFindStatus, &QLabel::clear);
    connect(m_pFindNext, &QToolButton::clicked, this, [this] { FindText(true); });
    connect(m_pFindPrevious, &QToolButton::clicked, this, [this] { FindText(false); });
    auto* pFindKey = new QShortcut(QKeySequence::Find, this);
    connect(pFindKey, &QShortcut::activated, this, [this] {
        m_pFind->setFocus(Qt::ShortcutFocusReason);
        m_pFind->selectAll();
    });
    connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this, [this] { FindText(true); });
    connect(new QShortcut(QKeySequence::FindPrevious, this), &QShortcut::activated, this, [this] { FindText(false); });

    ApplyLanguage();
    // The log's columns, the meaning and the start of the bytes, within the screen.
    const QFontMetrics fm(m_pText->font());
    int nWidth = fm.horizontalAdvance(QString(COMM_LOG_PREFIX_WIDTH + kPairChars + kMeaningChars + 6 + 3 * 12, '0'));
    if (const QScreen* pScreen = screen())
        nWidth = std::min(nWidth, pScreen->availableGeometry().width() * 9 / 10);
    resize(nWidth, 560);
    split->setSizes({380, 140});
    TakeNewLines();
}

void CCommLogDlg::ApplyLanguage() {
    setWindowTitle(gText[TEXT_COMM_LOG]);
    m_pText->setAccessibleName(gText[TEXT_A11Y_LOG_LINES]);
    m_pDetail->setAccessibleName(gText[TEXT_A11Y_LOG_DETAIL]);
    m_pPause->setText(gText[TEXT_COMM_LOG_PAUSE]);
    m_pClear->setText(gText[TEXT_COMM_LOG_CLEAR]);
    m_pSave->setText(gText[TEXT_COMM_LOG_SAVE]);
    m_pClose->setText(gText[TEXT_COMM_LOG_CLOSE]);
    m_pHidePolls->setText(gText[TEXT_COMM_LOG_HIDE_POLLS]);
    m_pKindLabel->setText(gText[TEXT_COMM_LOG_KIND]);
    m_pKind->setItemText(0, gText[TEXT_COMM_LOG_ALL_KINDS]);
    m_pErrorsOnly->setText(gText[TEXT_COMM_LOG_ERRORS_ONLY]);
    m_pFindLabel->setText(gText[TEXT_COMM_LOG_FIND]);
    m_pFindNext->setToolTip(gText[TEXT_COMM_LOG_FIND_NEXT]);
    m_pFindNext->setAccessibleName(gText[TEXT_COMM_LOG_FIND_NEXT]);
    m_pFindPrevious->setToolTip(gText[TEXT_COMM_LOG_FIND_PREVIOUS]);
    m_pFindPrevious->setAccessibleName(gText[TEXT_COMM_LOG_FIND_PREVIOUS]);
    m_pFindStatus->clear();
    m_pText->Retranslate();
    ShowDetail();
}

void CCommLogDlg::SetFilter(const SCommLogFilter& filter) {
    m_Filter = filter;
    {
        const QSignalBlocker b1(m_pHidePolls), b2(m_pKind), b3(m_pErrorsOnly);
        m_pHidePolls->setChecked(filter.bHidePolls);
        m_pKind->setCurrentIndex(std::max(m_pKind->findData(filter.nKind), 0));
        m_pErrorsOnly->setChecked(filter.bErrorsOnly);
    }
    // A chosen kind is shown whole, polls included: the poll box does not apply then.
    m_pHidePolls->setEnabled(filter.nKind < 0);
    m_pText->SetFilter(filter);
}

void CCommLogDlg::OnFilterControls() {
    SCommLogFilter filter;
    filter.bHidePolls = m_pHidePolls->isChecked();
    filter.nKind = m_pKind->currentData().toInt();
    filter.bErrorsOnly = m_pErrorsOnly->isChecked();
    SetFilter(filter);
}

void CCommLogDlg::ShowDetail() {
    const SCommLogFrame* pFrame = m_pText->CurrentFrame();
    m_pDetail->setPlainText(pFrame ? CommLogDetail(*pFrame, DecodeCommLogFrame(*pFrame), m_pText->CurrentPair())
                                   : gText[TEXT_COMM_LOG_NO_LINE]);
}

bool CCommLogDlg::FindText(bool bForward) {
    const QString text = m_pFind->text();
    if (text.isEmpty())
        return false;
    const bool bFound = m_pText->Find(text, bForward);
    // Said beside the field, where a screen reader hears it.
    m_pFindStatus->setText(bFound ? QString() : gText[TEXT_COMM_LOG_FIND_NOT_FOUND].arg(text));
    if (!bFound && QAccessible::isActive()) {
        QAccessibleEvent said(m_pFindStatus, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&said);
    }
    return bFound;
}

QString CCommLogDlg::DrawnMeaning(int nRow) const { return m_pText->DrawnMeaning(nRow); }

QString CCommLogDlg::DetailText() const { return m_pDetail->toPlainText(); }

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
    m_pText->Append(m_Log.FramesAfter(m_nShown, &m_nShown));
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
    m_Log.FramesAfter(UINT64_MAX - 1, &m_nShown);
    m_pText->Clear();
}

QString CCommLogDlg::Text() const { return m_pText->Text(); }

bool CCommLogDlg::SaveAsText(const QString& strPath) {
    // Every line the log holds, whatever the filter shows, each with its meaning.
    QByteArray text;
    for (const SCommLogFrame& frame : m_Log.FramesAfter(0, nullptr))
        text += CommLogTextLine(frame).toUtf8() + '\n';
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

/*
 * Keeps the list of operations a window still waits for, and derives from it both the busy cursor
 * and the words passed to a callback. Begin and End change the list and Update publishes the
 * result; Wait pairs the two by returning a closure that ends the operation. A closing window
 * moves its entries to the nearest ancestor's note through HandOver, which is why that closure
 * also looks through the notes under the main window.
 */
#include "dialogs/busynote.h"

#include <algorithm>

CBusyNote::CBusyNote(QWidget* pWindow, std::function<void(const QString&)> changed)
    : QObject(pWindow), m_pWindow(pWindow), m_Changed(std::move(changed)) {}

CBusyNote* CBusyNote::OnLine(QWidget* pWindow, QLabel* pLine) {
    pLine->setTextFormat(Qt::PlainText);
    pLine->setWordWrap(true);
    pLine->hide();
    // The label is held through a QPointer, so a change that comes after the label is destroyed
    // does nothing.
    return new CBusyNote(pWindow, [line = QPointer<QLabel>(pLine)](const QString& strText) {
        if (!line)
            return;
        line->setText(strText);
        line->setVisible(!strText.isEmpty());
        line->setAccessibleName(strText);
    });
}

void CBusyNote::Begin(uint64_t nOperation, std::function<QString()> text) {
    if (nOperation == 0)
        return;
    m_Waiting.push_back({nOperation, std::move(text)});
    Update();
}

void CBusyNote::End(uint64_t nOperation) {
    // Drops each entry with this number. An unknown number returns before Update, so the closure
    // from Wait may try note after note.
    const auto it = std::remove_if(m_Waiting.begin(), m_Waiting.end(),
                                   [nOperation](const SWait& w) { return w.nOperation == nOperation; });
    if (it == m_Waiting.end())
        return;
    m_Waiting.erase(it, m_Waiting.end());
    Update();
}

void CBusyNote::TakeOver(CBusyNote& other) {
    if (other.m_Waiting.empty())
        return;
    for (SWait& w : other.m_Waiting)
        m_Waiting.push_back(std::move(w));
    other.m_Waiting.clear();
    other.Update();
    Update();
}

void CBusyNote::HandOver() {
    for (QWidget* pAbove = m_pWindow ? m_pWindow->parentWidget() : nullptr; pAbove; pAbove = pAbove->parentWidget()) {
        if (CBusyNote* pNote = Of(pAbove)) {
            pNote->TakeOver(*this);
            return;
        }
    }
}

std::function<void()> CBusyNote::Wait(QObject* pMainWnd, uint64_t nOperation, std::function<QString()> text) {
    Begin(nOperation, std::move(text));
    QPointer<CBusyNote> self(this);
    QPointer<QObject> mainWnd(pMainWnd);
    return [self, mainWnd, nOperation] {
        if (self)
            self->End(nOperation);
        if (mainWnd)
            for (CBusyNote* pNote : mainWnd->findChildren<CBusyNote*>())
                pNote->End(nOperation);
    };
}

CBusyNote* CBusyNote::Of(QObject* pWindow) {
    return pWindow ? pWindow->findChild<CBusyNote*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QString CBusyNote::Text() const { return m_Waiting.empty() ? QString() : m_Waiting.back().text(); }

void CBusyNote::Retranslate() {
    if (m_Changed)
        m_Changed(Text());
}

void CBusyNote::Update() {
    const bool bBusy = IsBusy();
    // The cursor changes only between idle and busy: of two waiting operations, ending one changes
    // the text alone.
    if (m_pWindow && bBusy != m_bCursor) {
        if (bBusy)
            m_pWindow->setCursor(Qt::BusyCursor);
        else
            m_pWindow->unsetCursor();
    }
    m_bCursor = bBusy;
    if (m_Changed)
        m_Changed(Text());
}

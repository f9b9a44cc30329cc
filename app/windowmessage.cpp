/*
 * Delivers numbered messages to a QObject as events, either handled before return or queued. A
 * null target drops the message on each route.
 */
#include "app/windowmessage.h"

#include <QCoreApplication>
#include <QThread>

void CQtMessageSink::SendMsg(int nMsg, uintptr_t wParam, intptr_t lParam) {
    if (!m_pTarget)
        return;
    // A blocking queued call to the current thread would deadlock, so this case is delivered
    // directly.
    if (QThread::currentThread() == m_pTarget->thread()) {
        CWindowMessageEvent event(nMsg, wParam, lParam);
        QCoreApplication::sendEvent(m_pTarget, &event);
        return;
    }
    QObject* pTarget = m_pTarget;
    // The caller sleeps until the target's event loop has run the lambda, so it must not hold a
    // lock the handler needs.
    QMetaObject::invokeMethod(
        pTarget,
        [pTarget, nMsg, wParam, lParam] {
            CWindowMessageEvent event(nMsg, wParam, lParam);
            QCoreApplication::sendEvent(pTarget, &event);
        },
        Qt::BlockingQueuedConnection);
}

void CQtMessageSink::PostMsg(int nMsg, uintptr_t wParam, intptr_t lParam) {
    PostWindowMessage(m_pTarget, nMsg, wParam, lParam);
}

void PostWindowMessage(QObject* pTarget, int nMsg, uintptr_t wParam, intptr_t lParam) {
    // postEvent takes ownership of the event, so it has to be on the heap.
    if (pTarget)
        QCoreApplication::postEvent(pTarget, new CWindowMessageEvent(nMsg, wParam, lParam));
}

void SendWindowMessage(QObject* pTarget, int nMsg, uintptr_t wParam, intptr_t lParam) {
    CQtMessageSink(pTarget).SendMsg(nMsg, wParam, lParam);
}

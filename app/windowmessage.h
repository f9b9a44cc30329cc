#pragma once
// Window messages as Qt events. The message numbers (WM_USER + 100 ...) lie inside Qt's user
// event range, so each message is delivered as a QEvent of that very type.

#include <QEvent>
#include <QObject>

#include "protocol/messages.h"

class CWindowMessageEvent : public QEvent {
public:
    CWindowMessageEvent(int nMsg, uintptr_t wParam, intptr_t lParam)
        : QEvent(static_cast<QEvent::Type>(nMsg)), m_wParam(wParam), m_lParam(lParam) {}
    int Message() const { return static_cast<int>(type()); }
    uintptr_t WParam() const { return m_wParam; }
    intptr_t LParam() const { return m_lParam; }

private:
    uintptr_t m_wParam;
    intptr_t m_lParam;
};

inline bool IsWindowMessage(const QEvent* pEvent) {
    const int t = static_cast<int>(pEvent->type());
    return t >= MsgTypeUpdateUIRealData && t <= MsgTypeShowDeviceIp;
}

// Delivers the protocol engine's messages to one window. Send: handled before it returns
// (directly on the window's thread, a blocking queued call from any other); post: queued.
class CQtMessageSink : public CMessageSink {
public:
    explicit CQtMessageSink(QObject* pTarget) : m_pTarget(pTarget) {}
    void SendMsg(int nMsg, uintptr_t wParam, intptr_t lParam) override;
    void PostMsg(int nMsg, uintptr_t wParam, intptr_t lParam) override;

private:
    QObject* m_pTarget;
};

// Convenience for dialogs that post or send to the main window (send: handled on return).
void PostWindowMessage(QObject* pTarget, int nMsg, uintptr_t wParam = 0, intptr_t lParam = 0);
void SendWindowMessage(QObject* pTarget, int nMsg, uintptr_t wParam = 0, intptr_t lParam = 0);

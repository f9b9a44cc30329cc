#pragma once
// Window messages that the protocol engine and the dialogs deliver to the main window,
// and the small interface through which the engine delivers them without knowing any window.

#include <cstdint>

constexpr int WM_USER = 0x0400;
constexpr int MsgTypeUpdateUIRealData = WM_USER + 100;
constexpr int MsgTypeSearchFinished = WM_USER + 101;
constexpr int MsgTypeEnableMainWnd = WM_USER + 102;
constexpr int MsgTypeConnected = WM_USER + 103;
constexpr int MsgTypeProgramRecalled = WM_USER + 105;
constexpr int MsgTypeApplyInputLock = WM_USER + 107;
constexpr int MsgTypeApplySystemLock = WM_USER + 108;
constexpr int MsgTypeSendProgramFromPc = WM_USER + 109;
constexpr int MsgTypeReadAllForPc = WM_USER + 110;
constexpr int MsgTypeSaveAllToPc = WM_USER + 111;
constexpr int MsgTypeWriteAllFromPc = WM_USER + 112;
constexpr int MsgTypeChangeDeviceId = WM_USER + 113;
constexpr int MsgTypeShowDeviceId = WM_USER + 114;
constexpr int MsgTypeShowDeviceIp = WM_USER + 115;

// Receiver of window messages. SendMsg must not return before the message has been handled
// (the caller relies on the tables being consumed); PostMsg only queues it.
// The protocol engine never holds its lock while calling either.
class CMessageSink {
public:
    virtual ~CMessageSink() = default;
    virtual void SendMsg(int nMsg, uintptr_t wParam, intptr_t lParam) = 0;
    virtual void PostMsg(int nMsg, uintptr_t wParam, intptr_t lParam) = 0;
};

#pragma once
// Sends the engine's and the links' trace lines to Qt's logging categories (qm3.protocol,
// qm3.usb, qm3.serial, qm3.network, qm3.update), switched on with QT_LOGGING_RULES.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcProtocol)
Q_DECLARE_LOGGING_CATEGORY(lcUsb)
Q_DECLARE_LOGGING_CATEGORY(lcSerial)
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
// What became of the link (connecting, connected, lost, closed), one line each, at info level:
// QT_LOGGING_RULES="qm3.link.info=true" shows it without the frame trace.
Q_DECLARE_LOGGING_CATEGORY(lcLink)

// Installs the hook only when at least one category is enabled, so tracing costs nothing
// otherwise.
void InstallTraceLog();

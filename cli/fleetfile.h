#pragma once
// A fleet file: the processors one command is run on, one a line, "NAME LINK" with LINK as
// qm3ctl's --link takes it ("room-101 net:10.0.4.11", "bus-a-3 rs485:/dev/ttyUSB0,3"). Blank
// lines and everything from a '#' that starts a word are ignored. A name is ASCII letters,
// digits, '-', '_' and '.', at most 64 characters, and unique: it becomes a file name
// (NAME.dat3qm) and a label, so nothing else is let in.

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "app/connecttarget.h"

struct FleetTarget {
    QString strName;
    QString strLink;   // as written in the file, for the worker's --link
    ConnectTarget target;
    int nLine = 0;
};

struct FleetFile {
    std::vector<FleetTarget> targets;   // in file order
    QStringList errors;                 // "line N: why"; not empty: the file is refused whole
    bool bUnreadable = false;           // the errors are about the file itself, not its lines
};

FleetFile ParseFleetText(const QString& strText);
// What is wrong with a fleet file as read, one message a line ("FILE: line 3: ...", "FILE: no
// targets"); empty when it can be run. fleet and the exporter refuse alike (exit 4).
QStringList FleetFileErrors(const FleetFile& file, const QString& strPath);
// Reads a regular file of UTF-8 text; a missing or unreadable file is one error without a line.
FleetFile ReadFleetFile(const QString& strPath);
// The names as Prometheus' service discovery reads them, the same for http_sd (the exporter's
// /targets) and file_sd (qm3ctl fleet FILE file-sd OUT): one group, no labels.
QJsonArray PrometheusTargetGroups(const QStringList& names);
// A serial port as two targets are compared: a symlink and the device it points to are one port
// (the path as given when it does not resolve).
QString FleetSerialPortKey(const QString& strPort);

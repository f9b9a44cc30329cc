#pragma once
// The worker side of the exporter's probe (`qm3ctl --link L --json probe`): why a probe failed,
// as the short reason label the exporter reports.

#include <QString>

#include "app/connectioncontroller.h"

class CQM3App;

// The link of nLinkType could not open: "refused", "timeout", "unreachable", "busy" (the port
// is held by another program), "not_found", "permission" or "link".
// strSerialPort: the RS485 port as given.
QString ProbeOpenFailureReason(const CQM3App& app, int nLinkType, const QString& strSerialPort);
// An open link was lost: "no_answer", "closed", "gone" or "link".
QString ProbeLossReason(ELinkLoss eWhy);

#include "cli/ctlprobe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

#include "app/qm3app.h"
#include "cli/ctlsession.h"
#include "cli/ctltext.h"
#include "links/clientsocket.h"
#include "links/serialport.h"
#include "protocol/fixedtext.h"
#include "protocol/sequences.h"

QString ProbeOpenFailureReason(const CQM3App& app, int nLinkType, const QString& strSerialPort) {
    if ((nLinkType == LINK_NETWORK || nLinkType == LINK_WIFI) && app.m_pSocket) {
        switch (app.m_pSocket->GetConnectError()) {
        // A processor's TCP server takes one client: while a user's session holds it, a second
        // connection is refused.
        case ETcpConnectError::Refused: return "refused";
        case ETcpConnectError::TimedOut: return "timeout";
        case ETcpConnectError::Unreachable:
        case ETcpConnectError::NoAddress: return "unreachable";
        default: return "link";
        }
    }
    if (nLinkType == LINK_RS485 && app.m_pSerial) {
        switch (app.m_pSerial->GetOpenError()) {
        case ESerialOpenError::Busy: return "busy";
        case ESerialOpenError::NotFound: return "not_found";
        case ESerialOpenError::NoPermission: {
            // Qt reports a port locked by another program as a permission error too: a port we
            // may read and write is held by someone else.
            const QByteArray path = QFile::encodeName(CSerialPort::PortPath(strSerialPort));
            return access(path.constData(), R_OK | W_OK) == 0 ? "busy" : "permission";
        }
        default: return "link";
        }
    }
    return "link";
}

QString ProbeLossReason(ELinkLoss eWhy) {
    switch (eWhy) {
    case ELinkLoss::NoAnswer: return "no_answer";
    case ELinkLoss::PeerClosed: return "closed";
    case ELinkLoss::DeviceGone: return "gone";
    case ELinkLoss::LinkFailed: break;
    }
    return "link";
}

void CCtlSession::Probe() {
    const int program = gSysProgram[2];
    auto answer = [this] {
        QString text;
        QJsonObject json = StateJson(&text);
        json.remove("ip");   // not read by the probe
        QJsonArray meters;
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            QJsonArray words;
            for (uint16_t w : gChannelParams[ch].wMeter)
                words.append(w);
            meters.append(words);
        }
        json["meters"] = meters;
        Succeed(CtlJsonLine(json), json);
    };
    if (program < 1 || program > PROGRAM_COUNT) {
        answer();
        return;
    }
    // Only the working program's name: the other 29 are not reported.
    m_nCommandOp = QueueSingleRequest(*m_App.m_pCommand, m_App.m_pAudioData->MakeSysProgramNameRead(program));
    m_Controller.WhenAnswered(m_nCommandOp, answer, [this] {
        m_strProbeReason = "no_answer";
        Fail(CTL_NO_ANSWER, "the device did not answer the program name read");
    });
}

#include "cli/ctldecode.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <iostream>
#include <string>
#include <vector>

#include "cli/ctltext.h"
#include "protocol/catalogue.h"
#include "protocol/decoder.h"
#include "protocol/protocoldefs.h"

namespace {

// The bytes of one input line and where they came from.
struct SLine {
    bool bLog = false;   // a communication-log line: its bytes are one frame on their own
    QString strPrefix;   // "12:34:56.789  PC>DEV  TCP" for a log line
    QString strTime, strDirection, strLink;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> masked;
    bool bNotHex = false;
};

bool HexByteToken(const QString& t, uint8_t* pValue, bool* pMasked) {
    if (t == QLatin1String("**")) {
        *pValue = 0;
        *pMasked = true;
        return true;
    }
    if (t.size() != 2)
        return false;
    bool ok = false;
    const uint v = t.toUInt(&ok, 16);
    *pValue = static_cast<uint8_t>(v);
    *pMasked = false;
    return ok;
}

SLine ParseLine(const QString& strLine) {
    static const QRegularExpression logPrefix(
        QStringLiteral("^\\s*(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)\\s+(PC>DEV|DEV>PC)\\s+(\\S+)\\s"));
    SLine line;
    const QRegularExpressionMatch m = logPrefix.match(strLine);
    if (m.hasMatch()) {
        // The bytes are the longest run of byte tokens ("5A", "**"); the kind and any meaning
        // around them are words.
        line.bLog = true;
        line.strTime = m.captured(1);
        line.strDirection = m.captured(2);
        line.strLink = m.captured(3);
        line.strPrefix = QString("%1  %2  %3").arg(line.strTime, line.strDirection, line.strLink.leftJustified(5));
        const QStringList tokens = strLine.mid(m.capturedEnd()).split(' ', Qt::SkipEmptyParts);
        qsizetype bestFirst = 0, bestCount = 0;
        for (qsizetype i = 0; i < tokens.size();) {
            qsizetype j = i;
            uint8_t v;
            bool masked;
            while (j < tokens.size() && HexByteToken(tokens[j], &v, &masked))
                ++j;
            if (j - i > bestCount) {
                bestFirst = i;
                bestCount = j - i;
            }
            i = j > i ? j : i + 1;
        }
        for (qsizetype i = bestFirst; i < bestFirst + bestCount; ++i) {
            uint8_t v;
            bool masked;
            HexByteToken(tokens[i], &v, &masked);
            line.bytes.push_back(v);
            line.masked.push_back(masked ? 1 : 0);
        }
        return line;
    }
    // Raw hex: pairs of digits (or "**"), spaces anywhere. One pass over the characters: a
    // line of megabytes is read in time linear in its length.
    auto digit = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= '0' && u <= '9'   ? u - '0'
               : u >= 'a' && u <= 'f' ? u - 'a' + 10
               : u >= 'A' && u <= 'F' ? u - 'A' + 10
                                      : -1;
    };
    int nHigh = -1;   // the first character of a pair: a digit, or 16 for '*'
    line.bytes.reserve(static_cast<size_t>(strLine.size() / 2));
    line.masked.reserve(static_cast<size_t>(strLine.size() / 2));
    for (const QChar c : strLine) {
        if (c.isSpace())
            continue;
        const int d = c == QLatin1Char('*') ? 16 : digit(c);
        if (d < 0 || (nHigh >= 0 && (d == 16) != (nHigh == 16))) {
            line.bNotHex = true;
            line.bytes.clear();
            line.masked.clear();
            return line;
        }
        if (nHigh < 0) {
            nHigh = d;
            continue;
        }
        line.bytes.push_back(d == 16 ? 0 : static_cast<uint8_t>(nHigh << 4 | d));
        line.masked.push_back(d == 16 ? 1 : 0);
        nHigh = -1;
    }
    if (nHigh >= 0) {   // an odd count of digits
        line.bNotHex = true;
        line.bytes.clear();
        line.masked.clear();
    }
    return line;
}

QString MaskedHex(const CFrameScanner::SItem& item) {
    // The password and the check of a lock block are never printed, whatever the input had.
    const SSecretSpan secret = FrameSecretSpan(item.bytes.data(), static_cast<int>(item.bytes.size()));
    QString s;
    for (size_t i = 0; i < item.bytes.size(); ++i) {
        if (i)
            s += ' ';
        if (item.masked[i] || secret.Covers(static_cast<int>(i)))
            s += "**";
        else
            s += QString::asprintf("%02X", item.bytes[i]);
    }
    return s;
}

class CDecodeWriter {
public:
    CDecodeWriter(bool bJson, FILE* pOut) : m_bJson(bJson), m_pOut(pOut) {}

    void Item(const CFrameScanner::SItem& item, const SLine* pLog) {
        m_bAnyBytes = true;
        const SDecodedFrame d = DecodeFrame(item.bytes.data(), item.bytes.size(), item.masked.data());
        if (!d.Ok())
            m_bFaulty = true;
        if (!m_bJson) {
            Put(pLog ? pLog->strPrefix + "  " + QString::fromStdString(d.summary) : QString::fromStdString(d.summary));
            return;
        }
        QJsonObject o;
        if (pLog) {
            o["time"] = pLog->strTime;
            o["log_direction"] = pLog->strDirection;
            o["log_link"] = pLog->strLink;
        }
        o["status"] = DecodeStatusText(d.status);
        o["summary"] = QString::fromStdString(d.summary);
        o["bytes"] = MaskedHex(item);
        if (d.status != DecodeStatus::BadStart && d.status != DecodeStatus::Truncated) {
            o["direction"] = DirectionText(d.direction);
            o["op"] = d.pszOp;
            o["kind"] = QString::fromStdString(d.kind);
            o["block"] = QString::fromStdString(d.block);
            o["link"] = LinkTypeName(d.nLinkType);
            o["device"] = d.nDeviceId;
            o["index"] = d.nIndex;
            o["sub"] = d.nSub;
            if (d.nChannel >= 0)
                o["channel"] = d.nChannel;
            if (d.nProgram >= 0)
                o["program"] = d.nProgram;
            if (d.nLockPart >= 0)
                o["lock_part"] = d.nLockPart;
            if (d.nBlockLength >= 0)
                o["block_length"] = d.nBlockLength;
            o["check_verified"] = !d.bCheckUnknown && d.status != DecodeStatus::LengthBeyond &&
                                  d.status != DecodeStatus::TooLong && d.status != DecodeStatus::BadEnd;
            QJsonObject fields;
            for (const SDecodedField& f : d.fields) {
                if (f.bNumber)
                    fields[QString::fromStdString(f.name)] = static_cast<qint64>(f.nValue);
                else
                    fields[QString::fromStdString(f.name)] = QString::fromStdString(f.value);
                if (f.bOutOfRange)
                    o["out_of_range"] = true;
            }
            o["fields"] = fields;
        }
        PutJson(o);
    }

    void NotHex(const QString& strLine) {
        m_bFaulty = true;
        if (m_bJson) {
            QJsonObject o;
            o["status"] = "not hex";
            o["summary"] = "not hex: " + strLine.left(80);
            PutJson(o);
        } else {
            Put("not hex: " + strLine.left(80));
        }
    }

    int ExitStatus() const { return !m_bAnyBytes && !m_bFaulty ? 1 : m_bFaulty ? CTL_DECODE_FAULTY : 0; }

private:
    // One line each: what the input holds (a log line's prefix, what is not hex) is escaped.
    void Put(const QString& s) { Write(CtlEscaped(s) + '\n'); }
    void PutJson(const QJsonObject& o) { Write(CtlJsonLine(o)); }
    void Write(const QString& s) {
        const QByteArray bytes = s.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_pOut);
    }
    bool m_bJson;
    FILE* m_pOut;
    bool m_bAnyBytes = false;
    bool m_bFaulty = false;
};

}   // namespace

int RunCtlDecode(const QStringList& hexArgs, bool bJson, FILE* pIn, FILE* pOut) {
    CDecodeWriter out(bJson, pOut);
    // Raw hex runs on from line to line (a frame may be split over two); a log line stands alone.
    CFrameScanner stream;
    CFrameScanner::SItem item;
    auto drain = [&](CFrameScanner& s, const SLine* pLog, bool bFinish) {
        while (s.Next(&item))
            out.Item(item, pLog);
        if (bFinish && s.Finish(&item))
            out.Item(item, pLog);
    };
    auto handle = [&](const QString& strLine) {
        if (strLine.trimmed().isEmpty())
            return;
        const SLine line = ParseLine(strLine);
        if (line.bNotHex) {
            drain(stream, nullptr, true);
            out.NotHex(strLine.trimmed());
            return;
        }
        if (line.bLog) {
            drain(stream, nullptr, true);
            CFrameScanner one;
            one.Feed(line.bytes.data(), line.bytes.size(), line.masked.data());
            drain(one, &line, true);
            return;
        }
        stream.Feed(line.bytes.data(), line.bytes.size(), line.masked.data());
        drain(stream, nullptr, false);
    };
    if (!hexArgs.isEmpty()) {
        // Arguments are one stream: "5A5A5ACC A2 01 ..." or one byte an argument.
        handle(hexArgs.join(' '));
    } else {
        std::string s;
        char buf[4096];
        while (std::fgets(buf, sizeof buf, pIn)) {
            s += buf;
            if (!s.empty() && s.back() != '\n' && !std::feof(pIn))
                continue;   // a line longer than the buffer
            handle(QString::fromUtf8(s.c_str()).trimmed());
            s.clear();
        }
        if (!s.empty())
            handle(QString::fromUtf8(s.c_str()).trimmed());
    }
    drain(stream, nullptr, true);
    std::fflush(pOut);
    return out.ExitStatus();
}

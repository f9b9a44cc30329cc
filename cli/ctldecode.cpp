#include "cli/ctldecode.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ctltext.h"
#include "protocol/catalogue.h"
#include "protocol/decoder.h"
#include "protocol/protocoldefs.h"
#include "resources/apptexts.h"
#include "resources/texts.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int HexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The bytes of one input line and where they came from. Kept from line to line, so that a long
// input allocates nothing per line.
struct SLine {
    bool bLog = false;   // a communication-log line: its bytes are one frame on their own
    std::string_view time, direction, link;
    // The link found the check byte wrong: the log says so in words ("(bad check)" beside the
    // kind, or a meaning that starts with it), since a lock block's check is blanked in the bytes.
    bool bSaysBadCheck = false;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> masked;
    bool bNotHex = false;
};

// "12:34:56.789  PC>DEV  TCP  ...": time, direction and link, each followed by white space.
// *pRest gets what follows the link and the one blank after it.
bool ParseLogPrefix(std::string_view s, SLine* pLine, std::string_view* pRest) {
    size_t i = 0;
    auto blanks = [&] {
        const size_t from = i;
        while (i < s.size() && IsBlank(s[i]))
            ++i;
        return i > from;
    };
    blanks();
    static const char kTime[] = "00:00:00.000";
    if (s.size() - i < sizeof kTime - 1)
        return false;
    for (size_t k = 0; k + 1 < sizeof kTime; ++k) {
        const char c = s[i + k];
        if (kTime[k] == '0' ? c < '0' || c > '9' : c != kTime[k])
            return false;
    }
    pLine->time = s.substr(i, sizeof kTime - 1);
    i += sizeof kTime - 1;
    if (!blanks())
        return false;
    pLine->direction = s.substr(i, 6);
    if (pLine->direction != "PC>DEV" && pLine->direction != "DEV>PC")
        return false;
    i += 6;
    if (!blanks())
        return false;
    const size_t linkFirst = i;
    while (i < s.size() && !IsBlank(s[i]))
        ++i;
    if (i == linkFirst || i == s.size())
        return false;
    pLine->link = s.substr(linkFirst, i - linkFirst);
    *pRest = s.substr(i + 1);
    return true;
}

// The words the log uses for a check byte found wrong, in both of its languages.
const std::vector<std::string>& BadCheckWords() {
    static const std::vector<std::string> words = [] {
        if (gTextEnglish[TEXT_COMM_LOG_STATUSES].isEmpty())
            AddProgramTexts();
        std::vector<std::string> w{DecodeStatusText(DecodeStatus::BadCheck)};
        const int nItem = static_cast<int>(DecodeStatus::BadCheck);
        for (const QString* pTable : {gTextEnglish, gTextChinese}) {
            const QString item = pTable[TEXT_COMM_LOG_STATUSES].section('|', nItem, nItem);
            if (!item.isEmpty())
                w.push_back(item.toStdString());
        }
        return w;
    }();
    return words;
}

// A log line's bytes: the longest run of byte tokens ("5A", "**"); the kind and any meaning
// around them are words.
void ParseLogBytes(std::string_view rest, SLine* pLine) {
    auto byteToken = [](std::string_view t) {
        return t.size() == 2 && ((t[0] == '*' && t[1] == '*') || (HexDigit(t[0]) >= 0 && HexDigit(t[1]) >= 0));
    };
    size_t bestFirst = 0, bestEnd = 0, bestCount = 0;
    size_t runFirst = 0, runEnd = 0, runCount = 0;
    for (size_t i = 0; i < rest.size();) {
        while (i < rest.size() && IsBlank(rest[i]))
            ++i;
        const size_t first = i;
        while (i < rest.size() && !IsBlank(rest[i]))
            ++i;
        if (i == first)
            break;
        if (byteToken(rest.substr(first, i - first))) {
            if (runCount++ == 0)
                runFirst = first;
            runEnd = i;
            if (runCount > bestCount) {
                bestFirst = runFirst;
                bestEnd = runEnd;
                bestCount = runCount;
            }
        } else {
            runCount = 0;
        }
    }
    for (size_t i = bestFirst; i < bestEnd; i += 2) {   // two characters a token, blanks between
        while (IsBlank(rest[i]))
            ++i;
        const bool bMasked = rest[i] == '*';
        pLine->bytes.push_back(bMasked ? 0 : static_cast<uint8_t>(HexDigit(rest[i]) << 4 | HexDigit(rest[i + 1])));
        pLine->masked.push_back(bMasked ? 1 : 0);
    }
    const std::string_view words = rest.substr(0, bestFirst);
    for (const std::string& w : BadCheckWords())
        pLine->bSaysBadCheck = pLine->bSaysBadCheck || words.find(w) != std::string_view::npos;
}

// Raw hex, the same in UTF-16: any white space Qt knows (a pasted non-breaking space) between
// the digits. Only for lines with bytes beyond ASCII.
void ParseWideHex(std::string_view s, SLine* pLine) {
    int nHigh = -1;   // the first character of a pair: a digit, or 16 for '*'
    for (const QChar c : QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()))) {
        if (c.isSpace())
            continue;
        const int d = c == QLatin1Char('*') ? 16 : c.unicode() < 0x80 ? HexDigit(static_cast<char>(c.unicode())) : -1;
        if (d < 0 || (nHigh >= 0 && (d == 16) != (nHigh == 16))) {
            pLine->bNotHex = true;
            return;
        }
        if (nHigh < 0) {
            nHigh = d;
            continue;
        }
        pLine->bytes.push_back(d == 16 ? 0 : static_cast<uint8_t>(nHigh << 4 | d));
        pLine->masked.push_back(d == 16 ? 1 : 0);
        nHigh = -1;
    }
    pLine->bNotHex = nHigh >= 0;   // an odd count of digits
}

// One line, trimmed and not empty, into *pLine. One pass over the characters without a
// pattern match: a line of megabytes, or millions of short ones, are read in linear time.
void ParseLine(std::string_view s, SLine* pLine) {
    pLine->bLog = false;
    pLine->bSaysBadCheck = false;
    pLine->bNotHex = false;
    pLine->bytes.clear();
    pLine->masked.clear();
    std::string_view rest;
    if (ParseLogPrefix(s, pLine, &rest)) {
        pLine->bLog = true;
        ParseLogBytes(rest, pLine);
        return;
    }
    // Raw hex: pairs of digits (or "**"), spaces anywhere; a table says what each character is.
    enum : uint8_t { STAR = 16, BLANK = 17, BAD = 18, WIDE = 19 };
    static const std::array<uint8_t, 256> kClass = [] {
        std::array<uint8_t, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[static_cast<size_t>(c)] = c >= 0x80 ? WIDE : BAD;
        for (int c = 0; c < 128; ++c) {
            const int d = HexDigit(static_cast<char>(c));
            if (d >= 0)
                t[static_cast<size_t>(c)] = static_cast<uint8_t>(d);
            else if (IsBlank(static_cast<char>(c)))
                t[static_cast<size_t>(c)] = BLANK;
        }
        t['*'] = STAR;
        return t;
    }();
    pLine->bytes.resize(s.size() / 2);
    pLine->masked.resize(s.size() / 2);
    uint8_t* pByte = pLine->bytes.data();
    uint8_t* pMask = pLine->masked.data();
    int nHigh = -1;   // the first character of a pair: a digit, or STAR
    for (const char c : s) {
        const uint8_t d = kClass[static_cast<unsigned char>(c)];
        if (d == BLANK)
            continue;
        if (d == WIDE) {
            pLine->bytes.clear();
            pLine->masked.clear();
            ParseWideHex(s, pLine);
            if (pLine->bNotHex) {
                pLine->bytes.clear();
                pLine->masked.clear();
            }
            return;
        }
        if (d == BAD || (nHigh >= 0 && (d == STAR) != (nHigh == STAR))) {
            pLine->bNotHex = true;
            break;
        }
        if (nHigh < 0) {
            nHigh = d;
            continue;
        }
        *pByte++ = d == STAR ? 0 : static_cast<uint8_t>(nHigh << 4 | d);
        *pMask++ = d == STAR ? 1 : 0;
        nHigh = -1;
    }
    pLine->bNotHex = pLine->bNotHex || nHigh >= 0;   // an odd count of digits
    const size_t nBytes = pLine->bNotHex ? 0 : static_cast<size_t>(pByte - pLine->bytes.data());
    pLine->bytes.resize(nBytes);
    pLine->masked.resize(nBytes);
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
        const SDecodedFrame d =
            DecodeLoggedFrame(item.bytes.data(), item.bytes.size(), item.masked.data(), !(pLog && pLog->bSaysBadCheck));
        if (!d.Ok())
            m_bFaulty = true;
        if (!m_bJson) {
            m_Line.clear();
            if (pLog) {
                m_Line.append(pLog->time).append("  ").append(pLog->direction).append("  ").append(pLog->link);
                m_Line.append(pLog->link.size() < 5 ? 5 - pLog->link.size() : 0, ' ').append("  ");
            }
            m_Line += d.summary;
            PutLine();
            return;
        }
        QJsonObject o;
        if (pLog) {
            o["time"] = QString::fromUtf8(pLog->time.data(), static_cast<qsizetype>(pLog->time.size()));
            o["log_direction"] =
                QString::fromUtf8(pLog->direction.data(), static_cast<qsizetype>(pLog->direction.size()));
            o["log_link"] = QString::fromUtf8(pLog->link.data(), static_cast<qsizetype>(pLog->link.size()));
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

    void NotHex(std::string_view line) {
        m_bFaulty = true;
        const QString text = "not hex: " + QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).left(80);
        if (m_bJson) {
            QJsonObject o;
            o["status"] = "not hex";
            o["summary"] = text;
            PutJson(o);
        } else {
            Write(CtlEscaped(text).toUtf8() + '\n');
        }
    }

    int ExitStatus() const { return !m_bAnyBytes && !m_bFaulty ? 1 : m_bFaulty ? CTL_DECODE_FAULTY : 0; }

private:
    // One line each: what the input holds (a log line's prefix) is escaped. The decoder's own
    // words are printable ASCII, so most lines go out as they are.
    void PutLine() {
        bool bPlain = true;
        for (const char c : m_Line)
            bPlain = bPlain && c >= 0x20 && c < 0x7F;
        if (!bPlain) {
            Write(CtlEscaped(QByteArrayView(m_Line.data(), static_cast<qsizetype>(m_Line.size()))).toUtf8() + '\n');
            return;
        }
        m_Line += '\n';
        std::fwrite(m_Line.data(), 1, m_Line.size(), m_pOut);
    }
    void PutJson(const QJsonObject& o) { Write(CtlJsonLine(o).toUtf8()); }
    void Write(const QByteArray& bytes) {
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_pOut);
    }
    bool m_bJson;
    FILE* m_pOut;
    std::string m_Line;
    bool m_bAnyBytes = false;
    bool m_bFaulty = false;
};

}   // namespace

int RunCtlDecode(const QStringList& hexArgs, bool bJson, FILE* pIn, FILE* pOut) {
    CDecodeWriter out(bJson, pOut);
    // Raw hex runs on from line to line (a frame may be split over two); a log line stands alone.
    CFrameScanner stream;
    CFrameScanner one;
    CFrameScanner::SItem item;
    SLine line;
    auto drain = [&](CFrameScanner& s, const SLine* pLog, bool bFinish) {
        while (s.Next(&item))
            out.Item(item, pLog);
        if (bFinish && s.Finish(&item))
            out.Item(item, pLog);
    };
    auto handle = [&](std::string_view text) {
        text = Trimmed(text);
        if (text.empty())
            return;
        ParseLine(text, &line);
        if (line.bNotHex) {
            drain(stream, nullptr, true);
            out.NotHex(text);
            return;
        }
        if (line.bLog) {
            drain(stream, nullptr, true);
            one.Feed(line.bytes.data(), line.bytes.size(), line.masked.data());
            drain(one, &line, true);
            return;
        }
        stream.Feed(line.bytes.data(), line.bytes.size(), line.masked.data());
        drain(stream, nullptr, false);
    };
    if (!hexArgs.isEmpty()) {
        // Arguments are one stream: "5A5A5ACC A2 01 ..." or one byte an argument.
        const QByteArray joined = hexArgs.join(' ').toUtf8();
        handle(std::string_view(joined.constData(), static_cast<size_t>(joined.size())));
    } else {
        // Read in large pieces and cut into lines here: no copy of a line that lies whole in a
        // piece, and a line longer than a piece is gathered.
        std::vector<char> buf(1 << 16);
        std::string pending;
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), pIn)) > 0) {
            const char* p = buf.data();
            const char* const end = p + n;
            while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
                if (pending.empty()) {
                    handle(std::string_view(p, static_cast<size_t>(nl - p)));
                } else {
                    pending.append(p, nl);
                    handle(pending);
                    pending.clear();
                }
                p = nl + 1;
            }
            pending.append(p, end);
        }
        if (!pending.empty())
            handle(pending);
    }
    drain(stream, nullptr, true);
    std::fflush(pOut);
    return out.ExitStatus();
}

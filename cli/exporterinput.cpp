/*
 * Turns untrusted text into checked values: the head of an HTTP request, one query parameter, and
 * the list of probe targets. ParseHttpRequest is called on the bytes collected so far and splits
 * the request target into path and query without decoding them; QueryValue decodes the query
 * afterwards, and ProbeDeadlineMs uses the timeout taken from the headers. ReadExporterFleet
 * stands apart from these and builds on the fleet file reader.
 */
#include "cli/exporterinput.h"

#include <QList>
#include <algorithm>
#include <cmath>

#include "cli/fleetfile.h"

namespace {
// An HTTP token: non-empty, visible ASCII, no separators. Methods and header names must pass it,
// so a space before the colon or a folded header line makes the request Bad.
bool IsToken(const QByteArray& text) {
    static const QByteArray kSeparators = "()<>@,;:\\\"/[]?={} \t";
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127 || kSeparators.contains(c))
            return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent- and '+'-decoding; false for a broken escape or text that is not UTF-8.
bool UrlDecode(const QByteArray& text, QString* pOut) {
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: "%4" at the end leaves hi at -1, which makes
            // lo -1 as well and skips the second access.
            const int hi = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
            const int lo = hi >= 0 ? HexDigit(text[i + 2]) : -1;
            if (lo < 0)
                return false;
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            bytes += c;
        }
    }
    const QString decoded = QString::fromUtf8(bytes);
    // fromUtf8 puts U+FFFD in place of malformed input, so encoding back gives other bytes: %FF
    // comes back as EF BF BD and is refused.
    if (decoded.toUtf8() != bytes)
        return false;
    *pOut = decoded;
    return true;
}
}   // namespace

// ---- the HTTP request ------------------------------------------------------------------------

EHttpParse ParseHttpRequest(const QByteArray& data, HttpRequest* pRequest) {
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return data.size() >= HTTP_MAX_REQUEST_BYTES ? EHttpParse::TooLarge : EHttpParse::NeedMore;
    // The size limit also holds when the whole head arrives in one piece; the 4 is the empty
    // line's CR LF CR LF.
    if (end + 4 > HTTP_MAX_REQUEST_BYTES)
        return EHttpParse::TooLarge;
    const QList<QByteArray> lines = data.left(end).split('\n');
    if (lines.size() - 1 > HTTP_MAX_HEADERS)
        return EHttpParse::TooLarge;
    // The last line lost its CR LF with the cut at end, so it alone may lack the CR. Comparing
    // addresses works because lines is const and does not detach.
    for (const QByteArray& line : lines)
        if (!line.endsWith('\r') && &line != &lines.last())
            return EHttpParse::Bad;   // a bare LF
    const QList<QByteArray> parts = lines[0].trimmed().split(' ');
    // Splitting at single spaces makes a doubled space yield an empty fourth part, which is Bad
    // too.
    if (parts.size() != 3 || !IsToken(parts[0]) || !parts[1].startsWith('/') ||
        (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0"))
        return EHttpParse::Bad;
    for (char c : parts[1])
        if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127)
            return EHttpParse::Bad;
    bool bAuthorization = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].chopped(lines[i].endsWith('\r') ? 1 : 0);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !IsToken(line.left(colon)))
            return EHttpParse::Bad;
        if (line.left(colon).toLower() == "authorization") {
            if (bAuthorization)
                return EHttpParse::Bad;
            bAuthorization = true;
            pRequest->authorization = line.mid(colon + 1).trimmed();
        } else if (line.left(colon).toLower() == "x-prometheus-scrape-timeout-seconds") {
            // "inf" and "nan" read as numbers too: as not given.
            const double d = line.mid(colon + 1).trimmed().toDouble();
            pRequest->dScrapeTimeout = std::isfinite(d) ? std::max(0.0, d) : 0;
        }
    }
    const qsizetype question = parts[1].indexOf('?');
    // These fields are set only on success, but the header values are stored during the loop
    // above. Use the request only after Ok, and pass a fresh one, since an absent header leaves
    // its field as it was.
    pRequest->method = parts[0];
    pRequest->path = question < 0 ? parts[1] : parts[1].left(question);
    pRequest->query = question < 0 ? QByteArray() : parts[1].mid(question + 1);
    return EHttpParse::Ok;
}

int ProbeDeadlineMs(const HttpRequest& request, int nLimitMs) {
    // Written as a negation so that a NaN would also get the limit.
    if (!(request.dScrapeTimeout > 0))
        return nLimitMs;
    // In double until it is within the limits: a timeout of 1e10 s overflows an int.
    const double ms = request.dScrapeTimeout * 1000 - 500;
    // The limit is applied last and wins even below 500. With a limit of 20000, a timeout of 10 s
    // gives 9500 ms, 0.6 s gives 500 and 60 s gives 20000.
    return static_cast<int>(std::min(std::max(ms, 500.0), static_cast<double>(nLimitMs)));
}

bool QueryValue(const QByteArray& query, const QByteArray& key, QString* pValue) {
    bool bFound = false;
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        QString name;
        // Names are compared decoded, so "t%61rget" matches "target". A broken escape in the name
        // of an unrelated pair before or after the key fails the whole lookup.
        if (!UrlDecode(eq < 0 ? pair : pair.left(eq), &name))
            return false;
        if (name != QString::fromLatin1(key))
            continue;
        // A key without '=' counts as found with an empty value. On a second occurrence *pValue
        // already holds the first value, so callers must go by the result.
        if (bFound || !UrlDecode(eq < 0 ? QByteArray() : pair.mid(eq + 1), pValue))
            return false;
        bFound = true;
    }
    return bFound;
}

// ---- the fleet -------------------------------------------------------------------------------

bool ReadExporterFleet(const QString& strPath, std::vector<ExporterTarget>* pTargets, QStringList* pErrors) {
    const FleetFile fleet = ReadFleetFile(strPath);
    // Any error rejects the whole file and leaves *pTargets as it was; the list is built locally
    // and moved over at the end.
    if (const QStringList why = FleetFileErrors(fleet, strPath); !why.isEmpty()) {
        *pErrors << why;
        return false;
    }
    std::vector<ExporterTarget> targets;
    for (const FleetTarget& f : fleet.targets) {
        ExporterTarget t{f.strName, f.strLink, f.strLink};
        // Targets with equal strPort exclude each other. Serial ports are compared by resolved
        // path, all USB links share one key, and network links differ by address or port.
        if (f.target.nLinkType == LINK_RS485)
            t.strPort = "rs485:" + FleetSerialPortKey(f.target.choice.strSerialPort);
        else if (f.target.nLinkType == LINK_USB_HID)
            t.strPort = "usb";
        else
            t.strPort = QString("tcp:%1:%2").arg(f.target.strAddress).arg(f.target.wPort);
        targets.push_back(t);
    }
    *pTargets = std::move(targets);
    return true;
}

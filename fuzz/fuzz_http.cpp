// The exporter's request parser with any bytes, fed as the exporter reads a connection: in pieces,
// parsed again after each one, never more than the request limit and one byte. Each piece is as
// long as the byte before it says plus one (the last byte of the input for the first piece), so
// the fuzzer chooses the cuts with the content. Whatever the pieces, the first answer that is not
// NeedMore is the one the whole gives; a parsed request lies within the limits and within the
// request line, and gives the probe a deadline within its limits; the query's values are those the
// exporter asks for, decoded or refused.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "cli/exporterinput.h"

namespace {
bool Same(const HttpRequest& a, const HttpRequest& b) {
    // The timeout is compared bit for bit: NaN must not pass as "equal".
    return a.method == b.method && a.path == b.path && a.query == b.query &&
           std::memcmp(&a.dScrapeTimeout, &b.dScrapeTimeout, sizeof(double)) == 0;
}

bool Printable(const QByteArray& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127)
            return false;
    return true;
}

// The head as the whole was read: its request line, its header count, no bare LF before the end.
void CheckOk(const QByteArray& whole, const HttpRequest& r) {
    const qsizetype end = whole.indexOf("\r\n\r\n");
    if (end < 0 || end + 4 > HTTP_MAX_REQUEST_BYTES)
        __builtin_trap();
    const QByteArray head = whole.left(end + 2);
    if (head.count('\n') - 1 > HTTP_MAX_HEADERS)
        __builtin_trap();
    for (qsizetype i = 0; i < head.size(); ++i)
        if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r'))
            __builtin_trap();
    if (r.method.isEmpty() || !Printable(r.method) || !r.path.startsWith('/') || r.path.contains('?') ||
        !Printable(r.path) || !Printable(r.query))
        __builtin_trap();
    // The request line is METHOD TARGET VERSION, TARGET the path and the query as sent.
    const QByteArray line = head.left(head.indexOf("\r\n")).trimmed();
    const QByteArray target = r.query.isEmpty() && !line.contains('?') ? r.path : r.path + '?' + r.query;
    if (line != r.method + ' ' + target + " HTTP/1.1" && line != r.method + ' ' + target + " HTTP/1.0")
        __builtin_trap();
    if (!std::isfinite(r.dScrapeTimeout) || r.dScrapeTimeout < 0)
        __builtin_trap();
    if (r.dScrapeTimeout != 0 && !head.toLower().contains("\nx-prometheus-scrape-timeout-seconds:"))
        __builtin_trap();
    // The probe's deadline stays within 500 ms and the limit (the exporter's is 8 s); no timeout
    // is the limit.
    for (const int limit : {500, 8000, 600000}) {
        const int ms = ProbeDeadlineMs(r, limit);
        if (ms < 500 || ms > limit || (r.dScrapeTimeout == 0 && ms != limit))
            __builtin_trap();
    }
    // The same line alone parses to the same request, without a timeout.
    HttpRequest bare;
    if (ParseHttpRequest(line + "\r\n\r\n", &bare) != EHttpParse::Ok || bare.method != r.method ||
        bare.path != r.path || bare.query != r.query || bare.dScrapeTimeout != 0)
        __builtin_trap();
}

// The keys the exporter reads (target) and the one Prometheus sends beside it (module).
void CheckQuery(const QByteArray& query) {
    for (const QByteArray key : {QByteArray("target"), QByteArray("module")}) {
        QString value;
        const bool found = QueryValue(query, key, &value);
        // Another key in front changes nothing.
        QString again;
        if (QueryValue("other=1&" + query, key, &again) != found || again != value)
            __builtin_trap();
        if (!found)
            continue;
        // Decoded text, not bytes: it encodes back to UTF-8 unchanged, and encoded afresh it
        // decodes to itself.
        if (QString::fromUtf8(value.toUtf8()) != value)
            __builtin_trap();
        QString fresh;
        if (!QueryValue(key + '=' + QUrl::toPercentEncoding(value), key, &fresh) || fresh != value)
            __builtin_trap();
        // Given twice, it is refused.
        if (QueryValue(query + '&' + key + "=x", key, &again))
            __builtin_trap();
    }
}
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // What the exporter takes from a connection before it must have an answer.
    constexpr size_t kRead = HTTP_MAX_REQUEST_BYTES + 1;
    const size_t nRead = size < kRead ? size : kRead;
    const QByteArray whole(reinterpret_cast<const char*>(data), static_cast<qsizetype>(nRead));
    HttpRequest wholeRequest;
    const EHttpParse wholeResult = ParseHttpRequest(whole, &wholeRequest);
    if (wholeResult == EHttpParse::NeedMore && (whole.size() >= HTTP_MAX_REQUEST_BYTES || whole.contains("\r\n\r\n")))
        __builtin_trap();
    if (wholeResult == EHttpParse::Ok) {
        CheckOk(whole, wholeRequest);
        CheckQuery(wholeRequest.query);
    }

    QByteArray buffer;
    size_t pos = 0;
    uint8_t cut = data[size - 1];
    while (pos < nRead) {
        size_t n = static_cast<size_t>(cut) + 1;
        if (n > nRead - pos)
            n = nRead - pos;
        buffer.append(reinterpret_cast<const char*>(data + pos), static_cast<qsizetype>(n));
        pos += n;
        cut = data[pos - 1];
        HttpRequest r;
        const EHttpParse result = ParseHttpRequest(buffer, &r);
        if (result == EHttpParse::NeedMore) {
            if (pos == nRead && wholeResult != EHttpParse::NeedMore)
                __builtin_trap();
            continue;
        }
        // The exporter answers here and reads no more: the rest cannot change the answer.
        if (result != wholeResult || (result == EHttpParse::Ok && !Same(r, wholeRequest)))
            __builtin_trap();
        break;
    }
    return 0;
}

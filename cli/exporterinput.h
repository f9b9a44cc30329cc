#pragma once
// What the exporter reads from outside: the head of an HTTP request, its query, and the fleet
// file. Apart from the server (ctlexporter.h) so that the fuzzers link it with Qt Core alone.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// Request limits: a scrape is one short GET line and a few headers.
inline constexpr int HTTP_MAX_REQUEST_BYTES = 8192;
inline constexpr int HTTP_MAX_HEADERS = 64;

// ---- the HTTP request ------------------------------------------------------------------------

struct HttpRequest {
    QByteArray method;
    QByteArray path;             // before '?', still percent-encoded
    QByteArray query;            // after '?'
    double dScrapeTimeout = 0;   // X-Prometheus-Scrape-Timeout-Seconds; 0 when not given
    QByteArray authorization;    // the Authorization header's value: a secret, never logged
};

enum class EHttpParse { NeedMore, Ok, Bad, TooLarge };

// Parses the head of one HTTP/1.x request (request line and headers up to the empty line) from
// what has arrived so far. A body is not read: only GET is served. Two Authorization headers are
// Bad: which one counts would be a guess.
EHttpParse ParseHttpRequest(const QByteArray& data, HttpRequest* pRequest);

// The deadline of the probe a request asks for: half a second before the scrape's own timeout,
// so that a slow processor reads as down with reason "timeout" instead of as a failed scrape; at
// least 500 ms, at most nLimitMs, which a request without a timeout gets.
int ProbeDeadlineMs(const HttpRequest& request, int nLimitMs);

// The value of key in a query string ("a=1&target=room%2D1"), percent- and '+'-decoded; false
// when the key is missing, given twice, or its encoding is broken.
bool QueryValue(const QByteArray& query, const QByteArray& key, QString* pValue);

// ---- the fleet -------------------------------------------------------------------------------

struct ExporterTarget {
    QString strName;
    QString strLink;   // as --link takes it
    QString strPort;   // what two probes must not hold at once (a serial port, usb, or the link)
};

// Reads the fleet file (cli/fleetfile.h) and gives each target the port its probes hold. False
// with the errors (line numbers) in *pErrors.
bool ReadExporterFleet(const QString& strPath, std::vector<ExporterTarget>* pTargets, QStringList* pErrors);

// The fleet file with any content, through the parser on the text decoded as the file reader
// decodes it, and through the exporter's reader on the same bytes as a file: every accepted
// target has a name that can be a file name and a label, unique, on its own line of the file, and
// a link that --link takes; every line with words is a target or an error; a file with an error,
// or that is not UTF-8, gives the exporter no target at all.

#include <arpa/inet.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include "cli/ctloptions.h"
#include "cli/exporterinput.h"
#include "cli/fleetfile.h"

namespace {
// The bytes as a file without touching the disk.
QString AsFile(int fd, const uint8_t* data, size_t size) {
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        __builtin_trap();
    return QString("/proc/self/fd/%1").arg(fd);
}

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), written apart from
// Qt's decoder so that the two are compared.
bool IsUtf8(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint8_t c = p[i];
        size_t len = 0;
        uint32_t cp = 0, min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1Fu, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0Fu, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07u, min = 0x10000;
        } else {
            return false;
        }
        if (n - i < len)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (p[i + k] & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool IsAsciiSpace(QChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A line with a word before any comment: a target or an error, never skipped.
bool HasWords(const QString& line) {
    for (QChar c : line)
        if (!IsAsciiSpace(c))
            return c != '#';
    return false;
}

bool IsName(const QString& name) {
    if (name.isEmpty() || name.size() > 64 || name == "." || name == "..")
        return false;
    for (QChar c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            return false;
    return true;
}

bool SameTarget(const ConnectTarget& a, const ConnectTarget& b) {
    return a.nLinkType == b.nLinkType && a.strAddress == b.strAddress && a.wPort == b.wPort &&
           a.choice.strSerialPort == b.choice.strSerialPort && a.choice.nBaudIndex == b.choice.nBaudIndex &&
           a.choice.byDeviceId == b.choice.byDeviceId;
}

// What each link names: a dotted IPv4 address, a device path with an id on the bus, or usb.
void CheckLink(const FleetTarget& t) {
    ConnectTarget again;
    QString why;
    if (!ParseCtlLink(t.strLink, &again, &why) || !SameTarget(again, t.target))
        __builtin_trap();
    const ConnectTarget& c = t.target;
    switch (c.nLinkType) {
    case LINK_NETWORK:
    case LINK_WIFI: {
        in_addr a{};
        char back[INET_ADDRSTRLEN] = {};
        const QByteArray text = c.strAddress.toLatin1();
        if (inet_pton(AF_INET, text.constData(), &a) != 1 || !inet_ntop(AF_INET, &a, back, sizeof back) ||
            text != back || c.wPort != 0)
            __builtin_trap();
        break;
    }
    case LINK_RS485:
        if (!c.choice.strSerialPort.startsWith('/') || c.choice.byDeviceId < 1 || c.choice.byDeviceId > DEVICE_ID_MAX ||
            c.choice.nBaudIndex < 0 || c.choice.nBaudIndex >= BAUD_RATE_COUNT)
            __builtin_trap();
        break;
    case LINK_USB_HID: break;
    default: __builtin_trap();
    }
}

// "line N: ..." with N a line of the file.
int ErrorLine(const QString& error, qsizetype nLines) {
    if (!error.startsWith("line "))
        __builtin_trap();
    bool ok = false;
    const int n = error.mid(5, error.indexOf(':') - 5).toInt(&ok);
    if (!ok || n < 1 || n > nLines)
        __builtin_trap();
    return n;
}

void CheckParsed(const QString& text, const FleetFile& f) {
    if (f.bUnreadable)
        __builtin_trap();
    const QStringList lines = text.split('\n');
    std::set<QString> names;
    std::set<int> used;   // lines that gave a target or an error
    int last = 0;
    for (const FleetTarget& t : f.targets) {
        if (t.nLine <= last || t.nLine > lines.size())
            __builtin_trap();
        last = t.nLine;
        used.insert(t.nLine);
        if (!IsName(t.strName) || !names.insert(t.strName).second)
            __builtin_trap();
        const QString& line = lines[t.nLine - 1];
        if (!line.contains(t.strName) || !line.contains(t.strLink) || t.strLink.startsWith('#'))
            __builtin_trap();
        CheckLink(t);
    }
    last = 0;
    for (const QString& e : f.errors) {
        const int n = ErrorLine(e, lines.size());
        // One error a line, in file order, never on a line that gave a target.
        if (n <= last || !used.insert(n).second)
            __builtin_trap();
        last = n;
    }
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (HasWords(lines[i]) != (used.count(static_cast<int>(i + 1)) == 1))
            __builtin_trap();
}

// The exporter's reader on the same bytes: all the parser's targets in order, or none.
void CheckExporter(const QString& path, bool bUtf8, const FleetFile& parsed) {
    const ExporterTarget sentinel{"unchanged", "usb", "usb"};
    std::vector<ExporterTarget> targets{sentinel};
    QStringList errors;
    const bool ok = ReadExporterFleet(path, &targets, &errors);
    if (!bUtf8) {
        if (ok || errors.size() != 1 || !errors[0].endsWith("not UTF-8 text"))
            __builtin_trap();
    } else if (!parsed.errors.isEmpty()) {
        if (ok || errors.size() != parsed.errors.size())
            __builtin_trap();
        for (qsizetype i = 0; i < errors.size(); ++i)
            if (errors[i] != path + ": " + parsed.errors[i])
                __builtin_trap();
    } else {
        if (!ok || !errors.isEmpty() || targets.size() != parsed.targets.size())
            __builtin_trap();
        for (size_t i = 0; i < targets.size(); ++i) {
            const ExporterTarget& e = targets[i];
            const FleetTarget& t = parsed.targets[i];
            if (e.strName != t.strName || e.strLink != t.strLink || e.strPort.isEmpty())
                __builtin_trap();
            // Targets on one RS485 port, or both on USB, take turns; different kinds of link never
            // wait for each other.
            for (size_t k = 0; k < i; ++k) {
                const FleetTarget& u = parsed.targets[k];
                const bool bSameBus = t.target.nLinkType == LINK_RS485 && u.target.nLinkType == LINK_RS485 &&
                                      t.target.choice.strSerialPort == u.target.choice.strSerialPort;
                const bool bBothUsb = t.target.nLinkType == LINK_USB_HID && u.target.nLinkType == LINK_USB_HID;
                const bool bTcp = t.target.nLinkType == LINK_NETWORK || t.target.nLinkType == LINK_WIFI;
                const bool bOtherTcp = u.target.nLinkType == LINK_NETWORK || u.target.nLinkType == LINK_WIFI;
                if ((bSameBus || bBothUsb) && e.strPort != targets[k].strPort)
                    __builtin_trap();
                if (t.target.nLinkType != u.target.nLinkType && !(bTcp && bOtherTcp) && e.strPort == targets[k].strPort)
                    __builtin_trap();
            }
        }
        return;
    }
    // Refused whole: the targets given are untouched.
    if (targets.size() != 1 || targets[0].strName != sentinel.strName)
        __builtin_trap();
}
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("qm3-fuzz-fleet", 0);
    if (fd < 0)
        __builtin_trap();
    const bool bUtf8 = IsUtf8(data, size);
    // Decoded as the file reader decodes a fleet file.
    QStringDecoder decode(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decode(QByteArrayView(data, static_cast<qsizetype>(size)));
    if (decode.hasError() == bUtf8)
        __builtin_trap();
    FleetFile parsed;
    if (bUtf8) {
        parsed = ParseFleetText(text);
        CheckParsed(text, parsed);
    }
    const QString path = AsFile(fd, data, size);
    CheckExporter(path, bUtf8, parsed);
    return 0;
}

/*
 * Builds the sorted list of serial ports and checks a device path. The one-argument ListComPorts
 * turns Qt's port list into entries and hands them to the overload, which drops, completes and
 * sorts them by path with NaturalLess. CheckPortPath does not use that list: it runs its tests in
 * order and returns the reason of the first that fails.
 */
#include "links/comports.h"

#include <sys/stat.h>

#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

#include "protocol/trace.h"

namespace {

// Compares digit runs by value so that ttyUSB10 follows ttyUSB9.
bool NaturalLess(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // For ttyUSB9 and ttyUSB10 the letters match one by one, then the runs give 9 and 10,
            // so ttyUSB9 comes first. Comparing characters would put '1' before '9'.
            const QString na = a.mid(i, ei - i), nb = b.mid(j, ej - j);
            const qulonglong va = na.toULongLong(), vb = nb.toULongLong();
            if (va != vb)
                return va < vb;
            // Runs of equal value may differ in length (01 and 1), so each index moves to the end
            // of its own run.
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One text is used up: the one with less left sorts first, so ttyS precedes ttyS1. Equal
    // remainders give false both ways, as the sort requires.
    return (a.size() - i) < (b.size() - j);
}

}  // namespace

int ListComPorts(std::vector<SSerInfo>& result) {
    std::vector<SSerInfo> found;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        found.push_back({info.systemLocation(), info.portName(), info.portName(), info.description()});
    return ListComPorts(result, found);
}

int ListComPorts(std::vector<SSerInfo>& result, const std::vector<SSerInfo>& found) {
    result.clear();
    // A copy, because the gaps are filled in while found stays as it was.
    for (SSerInfo s : found) {
        if (s.strPath.isEmpty())
            continue;
        // The order matters: the name comes from the path (/dev/ttyS3 gives ttyS3), the display
        // name from the name, and the description from the display name.
        if (s.strName.isEmpty())
            s.strName = s.strPath.section(QLatin1Char('/'), -1);
        if (s.strDisplay.isEmpty())
            s.strDisplay = s.strName;
        s.strDesc = s.strDesc.trimmed();
        if (s.strDesc.isEmpty())
            s.strDesc = s.strDisplay;
        result.push_back(s);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const SSerInfo& a, const SSerInfo& b) { return NaturalLess(a.strPath, b.strPath); });
    TraceF(TraceArea::Serial, "ListComPorts: %d", static_cast<int>(result.size()));
    return static_cast<int>(result.size());
}

QString CheckPortPath(const QString& strPath) {
    if (strPath.isEmpty())
        return QStringLiteral("No device path given.");
    for (const QChar c : strPath) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return QStringLiteral("The device path contains spaces or unusual characters.");
    }
    if (!strPath.startsWith(QLatin1String("/dev/")))
        return QStringLiteral("The device path must start with /dev/.");
    // Compares whole path components, so /dev/../x is refused while a name such as a..b passes.
    if (strPath.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return QStringLiteral("The device path must not contain '..'.");
    const QFileInfo fi(strPath);
    if (!fi.exists())
        return QStringLiteral("%1 does not exist.").arg(strPath);
    // Resolves every symbolic link, so the prefix is tested again on the real target; a link under
    // /dev may lead elsewhere.
    const QString strReal = fi.canonicalFilePath();
    if (!strReal.startsWith(QLatin1String("/dev/")))
        return QStringLiteral("%1 does not lead to a device under /dev.").arg(strPath);
    struct stat st {};
    // st_mode is looked at only after stat has succeeded. Directories, disks and plain files fail
    // here.
    if (::stat(strReal.toLocal8Bit().constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return QStringLiteral("%1 is not a serial (character) device.").arg(strPath);
    return QString();
}

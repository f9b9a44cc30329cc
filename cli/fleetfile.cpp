#include "cli/fleetfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <set>

#include "cli/ctloptions.h"

namespace {
constexpr int kMaxNameLength = 64;
constexpr qint64 kMaxFileSize = 1 << 20;   // far beyond any fleet; stops a wrong path early
}   // namespace

FleetFile ParseFleetText(const QString& strText) {
    static const QRegularExpression kName("^[A-Za-z0-9._-]+$");
    static const QRegularExpression kSpace("\\s+");
    FleetFile f;
    std::set<QString> names;
    const QStringList lines = strText.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int nLine = static_cast<int>(i + 1);
        QStringList words;
        for (const QString& w : lines[i].split(kSpace, Qt::SkipEmptyParts)) {
            if (w.startsWith('#'))
                break;
            words << w;
        }
        if (words.isEmpty())
            continue;
        auto fail = [&](const QString& why) { f.errors << QString("line %1: %2").arg(nLine).arg(why); };
        if (words.size() != 2) {
            fail(words.size() == 1 ? QString("'%1' has no link (expected NAME LINK)").arg(words[0])
                                   : QString("expected NAME LINK, found %1 words").arg(words.size()));
            continue;
        }
        FleetTarget t;
        t.strName = words[0];
        t.strLink = words[1];
        t.nLine = nLine;
        if (!kName.match(t.strName).hasMatch() || t.strName.size() > kMaxNameLength || t.strName == "." ||
            t.strName == "..") {
            fail(QString("'%1' is not a name (letters, digits, '-', '_', '.', at most %2)")
                     .arg(t.strName)
                     .arg(kMaxNameLength));
            continue;
        }
        QString why;
        if (!ParseCtlLink(t.strLink, &t.target, &why)) {
            fail(QString("%1: %2").arg(t.strLink, why));
            continue;
        }
        if (!names.insert(t.strName).second) {
            fail(QString("the name '%1' is given twice").arg(t.strName));
            continue;
        }
        f.targets.push_back(t);
    }
    return f;
}

QStringList FleetFileErrors(const FleetFile& file, const QString& strPath) {
    QStringList why;
    for (const QString& e : file.errors)
        why << (file.bUnreadable ? e : strPath + ": " + e);
    if (why.isEmpty() && file.targets.empty())
        why << strPath + ": no targets";
    return why;
}

FleetFile ReadFleetFile(const QString& strPath) {
    FleetFile f;
    f.bUnreadable = true;
    const QFileInfo info(strPath);
    if (!info.exists()) {
        f.errors << QString("%1: no such file").arg(strPath);
        return f;
    }
    // A FIFO or a device could block or never end.
    if (!info.isFile()) {
        f.errors << QString("%1: not a regular file").arg(strPath);
        return f;
    }
    if (info.size() > kMaxFileSize) {
        f.errors << QString("%1: larger than %2 bytes").arg(strPath).arg(kMaxFileSize);
        return f;
    }
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        f.errors << QString("%1: %2").arg(strPath, file.errorString());
        return f;
    }
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    // Stateless: a sequence cut off at the end is an error, not a character held back for input
    // that never comes (which dropped it silently).
    QStringDecoder decode(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decode(bytes);
    if (decode.hasError()) {
        f.errors << QString("%1: not UTF-8 text").arg(strPath);
        return f;
    }
    return ParseFleetText(text);   // bUnreadable false
}

QString FleetSerialPortKey(const QString& strPort) {
    const QString canonical = QFileInfo(strPort).canonicalFilePath();
    return canonical.isEmpty() ? strPort : canonical;
}

QJsonArray PrometheusTargetGroups(const QStringList& names) {
    return QJsonArray{QJsonObject{{"targets", QJsonArray::fromStringList(names)}, {"labels", QJsonObject{}}}};
}

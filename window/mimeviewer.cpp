#include "window/mimeviewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {
// A desktop file id names a file in an applications folder; a '-' in it may stand for a
// subfolder (kde4-okular.desktop is kde4/okular.desktop).
bool DesktopFileExists(const QString& id, const QStringList& appDirs) {
    for (const QString& dir : appDirs) {
        if (QFileInfo(QDir(dir).filePath(id)).isFile())
            return true;
        QString nested = id;
        for (qsizetype i = nested.indexOf('-'); i >= 0; i = nested.indexOf('-', i + 1)) {
            nested[i] = '/';
            if (QFileInfo(QDir(dir).filePath(nested)).isFile())
                return true;
        }
    }
    return false;
}

// Reads an entry of one group of a desktop-style key file: a ';'-separated list of desktop ids.
// QSettings would take apart the ';' lists and the '/' in the keys, so the lines are read directly.
QStringList Entries(const QString& file, const QString& group, const QString& key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString current;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith('[')) {
            current = line.mid(1, line.indexOf(']') - 1);
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (current == group && eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed().split(';', Qt::SkipEmptyParts);
    }
    return {};
}
}   // namespace

bool HasRegisteredViewer(const QString& mimeType) {
    const QStringList appDirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    const QStringList configDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);

    // The lists in order of precedence: each config folder (the desktop's own list first), then
    // each applications folder.
    QStringList desktops;
    for (const QString& d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(':', Qt::SkipEmptyParts))
        desktops << d.toLower() + "-";
    desktops << QString();
    QStringList lists;
    for (const QStringList* dirs : {&configDirs, &appDirs})
        for (const QString& dir : *dirs)
            for (const QString& prefix : desktops)
                lists << QDir(dir).filePath(prefix + "mimeapps.list");
    for (const QString& dir : appDirs)
        lists << QDir(dir).filePath("defaults.list");

    // A removal counts against every list of lower precedence and against the cache.
    QStringList removed;
    const auto usable = [&](const QStringList& ids) {
        for (const QString& id : ids)
            if (!removed.contains(id) && DesktopFileExists(id, appDirs))
                return true;
        return false;
    };
    for (const QString& list : lists) {
        if (usable(Entries(list, "Default Applications", mimeType)) ||
            usable(Entries(list, "Added Associations", mimeType)))
            return true;
        removed << Entries(list, "Removed Associations", mimeType);
    }
    for (const QString& dir : appDirs)
        if (usable(Entries(QDir(dir).filePath("mimeinfo.cache"), "MIME Cache", mimeType)))
            return true;
    return false;
}

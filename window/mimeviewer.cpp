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

// The desktop ids a desktop-style key file lists for one type: its defaults, additions and
// removals, in one reading of the file. QSettings would take apart the ';' lists and the '/' in
// the keys, so the lines are read directly.
struct Associations {
    QStringList defaults, added, removed;
};
Associations ReadAssociations(const QString& file, const QString& key) {
    Associations a;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return a;
    QStringList* current = nullptr;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith('[')) {
            const QString group = line.mid(1, line.indexOf(']') - 1);
            current = group == "Default Applications" || group == "MIME Cache" ? &a.defaults
                      : group == "Added Associations"                          ? &a.added
                      : group == "Removed Associations"                        ? &a.removed
                                                                               : nullptr;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (current && current->isEmpty() && eq > 0 && line.left(eq).trimmed() == key)
            *current = line.mid(eq + 1).trimmed().split(';', Qt::SkipEmptyParts);
    }
    return a;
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
        const Associations a = ReadAssociations(list, mimeType);
        if (usable(a.defaults) || usable(a.added))
            return true;
        removed << a.removed;
    }
    for (const QString& dir : appDirs)
        if (usable(ReadAssociations(QDir(dir).filePath("mimeinfo.cache"), mimeType).defaults))
            return true;
    return false;
}

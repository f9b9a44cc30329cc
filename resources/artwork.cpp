#include "resources/artwork.h"

#include "resources/artstyle.h"
#include "resources/panellayout.h"
#include "resources/skinids.h"
#include "resources/texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSaveFile>

#include <sys/stat.h>

#include <cmath>
#include <future>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct CacheKey {
    int id, width, height, dprPercent;
    bool operator==(const CacheKey&) const = default;
};

size_t qHash(const CacheKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.id, k.width, k.height, k.dprPercent);
}

QHash<CacheKey, QPixmap>& Cache()
{
    static QHash<CacheKey, QPixmap> cache;
    return cache;
}

CacheKey KeyOf(int resourceId, QSize logicalSize, qreal dpr)
{
    return {resourceId, logicalSize.width(), logicalSize.height(), int(std::lround(dpr * 100))};
}

int BackgroundId(int language)
{
    return language == LANG_ENGLISH ? 2128 : 2000;
}

bool IsBackground(int resourceId)
{
    return resourceId == BackgroundId(LANG_ENGLISH) || resourceId == BackgroundId(LANG_CHINESE);
}

struct Drawn {
    QImage image;
    bool fromFile = false; // the copy kept by an earlier run, not drawn by this one
};

struct KeptSkin {
    CacheKey key;
    QImage image;
};

// What the thread prepares: the background, and the other pictures an earlier start drew for
// its first frame.
struct Loaded {
    Drawn background;
    std::vector<KeptSkin> skins;
};

// A background being drawn on another thread: into an image, as pixmaps belong to the UI thread.
struct Prepared {
    CacheKey key{};
    qreal dpr = 1.0; // as asked for: the key's percentage only names it
    std::future<Loaded> loading;
    // The background once loaded, until the window takes it.
    std::optional<Drawn> background;
    // Where copies are kept between runs (empty: nowhere), and what their files must begin with.
    QString keptPath, skinsPath;
    QByteArray keptHeader, skinsHeader;
    // The picture the window took, until KeepBackground has seen to its copy.
    Drawn shown;
    // From PrepareBackground to KeepBackground: whether a picture other than the background had
    // to be drawn, not found among the kept ones.
    bool bStarting = false;
    bool bSkinsDrawn = false;
    std::future<void> keeping;
};

Prepared& PreparedBackground()
{
    static Prepared prepared;
    return prepared;
}

QSize PixelSize(QSize logicalSize, qreal dpr)
{
    return {int(std::ceil(logicalSize.width() * dpr)), int(std::ceil(logicalSize.height() * dpr))};
}

// The same drawing as RenderSkin's, on an image of the format a transparent pixmap has.
QImage DrawBackground(int id, QSize size, qreal dpr)
{
    QImage image(PixelSize(size, dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    PaintSkin(p, id, QSizeF(size));
    p.end();
    return image;
}

// The kept copy: one header line naming the picture, its size in pixels and the program that drew
// it, then the pixels as they are in memory. Anything else in the file (another program, another
// size, cut short, longer) makes it not count.
QByteArray KeptHeader(const QByteArray& program, int id, QSize pixels)
{
    return "QM3BACKGROUND 1 " + QByteArray::number(id) + ' ' + QByteArray::number(pixels.width()) + ' ' +
           QByteArray::number(pixels.height()) + ' ' + program.toHex() + '\n';
}

// The kept skins of the same start: the same kind of header line, then per picture its key and
// size in pixels (six numbers of four bytes) and its pixels.
QByteArray SkinsHeader(const QByteArray& program, int id, QSize pixels)
{
    return "QM3SKINS 1 " + QByteArray::number(id) + ' ' + QByteArray::number(pixels.width()) + ' ' +
           QByteArray::number(pixels.height()) + ' ' + program.toHex() + '\n';
}

QImage ReadKept(const QString& path, const QByteArray& header, QSize pixels, qreal dpr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(header.size()) != header)
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    const qint64 bytes = image.sizeInBytes();
    if (image.isNull() || file.size() != header.size() + bytes ||
        file.read(reinterpret_cast<char*>(image.bits()), bytes) != bytes)
        return {};
    image.setDevicePixelRatio(dpr);
    return image;
}

std::vector<KeptSkin> ReadSkins(const QString& path, const QByteArray& header)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(header.size()) != header)
        return {};
    std::vector<KeptSkin> skins;
    while (!file.atEnd()) {
        qint32 fields[6];
        if (file.read(reinterpret_cast<char*>(fields), sizeof fields) != qint64(sizeof fields))
            return {};
        const CacheKey key{fields[0], fields[1], fields[2], fields[3]};
        const QSize pixels(fields[4], fields[5]);
        if (skin::Lookup(key.id).kind == skin::Kind::None || IsBackground(key.id) || key.dprPercent <= 0 ||
            pixels != PixelSize(QSize(key.width, key.height), key.dprPercent / 100.0) || pixels.isEmpty() ||
            qint64(pixels.width()) * pixels.height() > (1 << 22))
            return {};
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        const qint64 bytes = image.sizeInBytes();
        if (image.isNull() || file.read(reinterpret_cast<char*>(image.bits()), bytes) != bytes)
            return {};
        image.setDevicePixelRatio(key.dprPercent / 100.0);
        skins.push_back({key, image});
    }
    return skins;
}

// A copy that cannot be written costs the next start its head start, nothing else.
void WriteKept(const QString& path, const QByteArray& header, const QImage& image)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(header);
    file.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    file.commit();
}

void WriteSkins(const QString& path, const QByteArray& header, const std::vector<KeptSkin>& skins)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(header);
    for (const KeptSkin& skin : skins) {
        const QImage image = skin.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const qint32 fields[6] = {skin.key.id,         skin.key.width, skin.key.height,
                                  skin.key.dprPercent, image.width(),  image.height()};
        file.write(reinterpret_cast<const char*>(fields), sizeof fields);
        file.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    }
    file.commit();
}

// On the UI thread: what the thread prepared, the kept skins into the cache. Waits for it.
void TakePrepared()
{
    Prepared& prepared = PreparedBackground();
    if (!prepared.loading.valid())
        return;
    Loaded loaded = prepared.loading.get();
    prepared.background = std::move(loaded.background);
    for (const KeptSkin& skin : loaded.skins)
        Cache().insert(skin.key, QPixmap::fromImage(skin.image, Qt::NoOpaqueDetection));
}

} // namespace

QSize SkinNaturalSize(int resourceId)
{
    const skin::Entry e = skin::Lookup(resourceId);
    switch (e.kind) {
    case skin::Kind::None: return {};
    case skin::Kind::Background: return {PANEL_WIDTH, PANEL_HEIGHT};
    case skin::Kind::Icon: return {64, 64};
    case skin::Kind::LinkIcon: return {48, 48};
    default: return PanelRect(e.control).size();
    }
}

const std::vector<int>& SkinResourceIds()
{
    return skin::AllIds();
}

QPixmap RenderSkin(int resourceId, QSize logicalSize, qreal devicePixelRatio)
{
    if (skin::Lookup(resourceId).kind == skin::Kind::None)
        return {};
    if (logicalSize.isEmpty())
        logicalSize = SkinNaturalSize(resourceId);
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const CacheKey key = KeyOf(resourceId, logicalSize, dpr);
    auto& cache = Cache();
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // Perhaps one of the pictures an earlier start kept.
    if (PreparedBackground().loading.valid()) {
        TakePrepared();
        if (const auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
    }
    if (PreparedBackground().bStarting && !IsBackground(resourceId))
        PreparedBackground().bSkinsDrawn = true;

    QPixmap pm(PixelSize(logicalSize, dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        PaintSkin(p, resourceId, QSizeF(logicalSize));
    }
    cache.insert(key, pm);
    return pm;
}

QPixmap RenderBackground(int language, qreal devicePixelRatio)
{
    const int id = BackgroundId(language);
    const QSize size(PANEL_WIDTH, PANEL_HEIGHT);
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    Prepared& prepared = PreparedBackground();
    // Kept as it was drawn (an opaque image would become a pixmap without alpha), the same pixmap
    // as one drawn here.
    if (prepared.key == KeyOf(id, size, dpr)) {
        TakePrepared();
        if (prepared.background) {
            prepared.shown = *std::exchange(prepared.background, std::nullopt);
            Cache().insert(prepared.key, QPixmap::fromImage(prepared.shown.image, Qt::NoOpaqueDetection));
        }
    }
    return RenderSkin(id, size, dpr);
}

QByteArray FontSetupStamp()
{
    // What fontconfig reads (its configuration, the font folders, its caches, which fc-cache
    // rewrites when fonts come or go) by size and time, and the Qt that draws the text.
    const QString home = QDir::homePath();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    const QString data = qEnvironmentVariable("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    QByteArray stamp = QByteArray(qVersion()) + ' ' + qgetenv("FONTCONFIG_FILE") + ' ' + qgetenv("FONTCONFIG_PATH");
    for (const QString& path : {QStringLiteral("/etc/fonts/fonts.conf"), QStringLiteral("/etc/fonts/local.conf"),
                                QStringLiteral("/etc/fonts/conf.d"), QStringLiteral("/var/cache/fontconfig"),
                                QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts"),
                                config + "/fontconfig", config + "/fontconfig/fonts.conf", cache + "/fontconfig",
                                data + "/fonts", home + "/.fonts", home + "/.fonts.conf"}) {
        struct stat file {};
        if (stat(QFile::encodeName(path).constData(), &file) != 0) {
            stamp += " -";
            continue;
        }
        stamp += ' ' + QByteArray::number(qint64(file.st_size)) + ':' +
                 QByteArray::number(qint64(file.st_mtim.tv_sec)) + '.' +
                 QByteArray::number(qint64(file.st_mtim.tv_nsec));
    }
    return stamp;
}

void PrepareBackground(int language, qreal devicePixelRatio, const KeptBackground& kept)
{
    DropPreparedBackground();
    const int id = BackgroundId(language);
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize size(PANEL_WIDTH, PANEL_HEIGHT);
    Prepared& prepared = PreparedBackground();
    prepared.key = KeyOf(id, size, dpr);
    prepared.dpr = dpr;
    prepared.keptPath.clear();
    prepared.keptHeader.clear();
    prepared.skinsPath.clear();
    prepared.skinsHeader.clear();
    prepared.bStarting = true;
    prepared.bSkinsDrawn = false;
    if (!kept.folder.isEmpty()) {
        const QSize pixels = PixelSize(size, dpr);
        const QString suffix = QStringLiteral("-%1-%2x%3.img").arg(id).arg(pixels.width()).arg(pixels.height());
        prepared.keptPath = kept.folder + QStringLiteral("/background") + suffix;
        prepared.keptHeader = KeptHeader(kept.program, id, pixels);
        prepared.skinsPath = kept.folder + QStringLiteral("/skins") + suffix;
        prepared.skinsHeader = SkinsHeader(kept.program, id, pixels);
    }
    prepared.loading =
        std::async(std::launch::async, [id, size, dpr, path = prepared.keptPath, header = prepared.keptHeader,
                                        skinsPath = prepared.skinsPath, skinsHeader = prepared.skinsHeader] {
            Loaded loaded;
            if (!path.isEmpty()) {
                loaded.skins = ReadSkins(skinsPath, skinsHeader);
                if (QImage image = ReadKept(path, header, PixelSize(size, dpr), dpr); !image.isNull()) {
                    loaded.background = Drawn{image, true};
                    return loaded;
                }
            }
            loaded.background = Drawn{DrawBackground(id, size, dpr), false};
            return loaded;
        });
}

void KeepBackground()
{
    Prepared& prepared = PreparedBackground();
    const Drawn shown = std::exchange(prepared.shown, Drawn{});
    const bool bStarting = std::exchange(prepared.bStarting, false);
    // A copy that names this program and the fonts it drew with is this drawing: nothing to
    // draw again or compare. What this start drew itself is kept for the next.
    const bool bBackground = !prepared.keptPath.isEmpty() && !shown.image.isNull() && !shown.fromFile;
    const bool bSkins = !prepared.skinsPath.isEmpty() && bStarting && prepared.bSkinsDrawn;
    if (!bBackground && !bSkins)
        return;
    std::vector<KeptSkin> skins;
    if (bSkins) {
        // Every picture of this start's scale that the first frame needed.
        for (auto it = Cache().cbegin(); it != Cache().cend(); ++it)
            if (!IsBackground(it.key().id) && it.key().dprPercent == prepared.key.dprPercent)
                skins.push_back({it.key(), it.value().toImage()});
    }
    if (prepared.keeping.valid())
        prepared.keeping.get();
    prepared.keeping =
        std::async(std::launch::async,
                   [bBackground, shown, skins = std::move(skins), path = prepared.keptPath,
                    header = prepared.keptHeader, skinsPath = prepared.skinsPath, skinsHeader = prepared.skinsHeader] {
                       if (bBackground)
                           WriteKept(path, header, shown.image);
                       if (!skins.empty())
                           WriteSkins(skinsPath, skinsHeader, skins);
                   });
}

void DropPreparedBackground()
{
    Prepared& prepared = PreparedBackground();
    if (prepared.loading.valid())
        prepared.loading.get();
    if (prepared.keeping.valid())
        prepared.keeping.get();
    prepared.background.reset();
    prepared.shown = Drawn{};
    prepared.bStarting = false;
}

void ClearSkinCache()
{
    Cache().clear();
}

bool HasPreparedBackground()
{
    const Prepared& prepared = PreparedBackground();
    return prepared.loading.valid() || prepared.background.has_value();
}

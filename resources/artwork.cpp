#include "resources/artwork.h"

#include "resources/artstyle.h"
#include "resources/panellayout.h"
#include "resources/skinids.h"
#include "resources/texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QPainter>
#include <QSaveFile>

#include <cmath>
#include <future>
#include <tuple>
#include <utility>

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

struct Drawn {
    QImage image;
    bool fromFile = false; // the copy kept by an earlier run, not drawn by this one
};

// A background being drawn on another thread: into an image, as pixmaps belong to the UI thread.
struct Prepared {
    CacheKey key{};
    qreal dpr = 1.0; // as asked for: the key's percentage only names it
    std::future<Drawn> image;
    // Where a copy is kept between runs (empty: nowhere), and what its file must begin with.
    QString keptPath;
    QByteArray keptHeader;
    // The picture the window took, until KeepBackground has seen to its copy.
    Drawn shown;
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
    if (prepared.image.valid() && prepared.key == KeyOf(id, size, dpr)) {
        prepared.shown = prepared.image.get();
        Cache().insert(prepared.key, QPixmap::fromImage(prepared.shown.image, Qt::NoOpaqueDetection));
    }
    return RenderSkin(id, size, dpr);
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
    if (!kept.folder.isEmpty()) {
        const QSize pixels = PixelSize(size, dpr);
        prepared.keptPath =
            kept.folder + QStringLiteral("/background-%1-%2x%3.img").arg(id).arg(pixels.width()).arg(pixels.height());
        prepared.keptHeader = KeptHeader(kept.program, id, pixels);
    }
    prepared.image =
        std::async(std::launch::async, [id, size, dpr, path = prepared.keptPath, header = prepared.keptHeader] {
            if (!path.isEmpty())
                if (QImage image = ReadKept(path, header, PixelSize(size, dpr), dpr); !image.isNull())
                    return Drawn{image, true};
            return Drawn{DrawBackground(id, size, dpr), false};
        });
}

void KeepBackground(QObject* pContext, std::function<void()> redraw)
{
    Prepared& prepared = PreparedBackground();
    const Drawn shown = std::exchange(prepared.shown, Drawn{});
    if (prepared.keptPath.isEmpty() || shown.image.isNull())
        return;
    if (prepared.keeping.valid())
        prepared.keeping.get();
    const CacheKey key = prepared.key;
    prepared.keeping =
        std::async(std::launch::async, [shown, key, dpr = prepared.dpr, pContext, redraw = std::move(redraw),
                                        path = prepared.keptPath, header = prepared.keptHeader] {
            if (!shown.fromFile) {
                WriteKept(path, header, shown.image);
                return;
            }
            // The copy stood in for this run's drawing: drawn now, the picture differs only if what it
            // depends on outside the program changed since (the fonts, for one).
            const QImage drawn = DrawBackground(key.id, QSize(key.width, key.height), dpr);
            if (drawn == shown.image)
                return;
            WriteKept(path, header, drawn);
            QMetaObject::invokeMethod(
                pContext,
                [key, drawn, redraw] {
                    Cache().insert(key, QPixmap::fromImage(drawn, Qt::NoOpaqueDetection));
                    redraw();
                },
                Qt::QueuedConnection);
        });
}

void DropPreparedBackground()
{
    Prepared& prepared = PreparedBackground();
    if (prepared.image.valid())
        prepared.image.get();
    if (prepared.keeping.valid())
        prepared.keeping.get();
    prepared.shown = Drawn{};
}

void ClearSkinCache()
{
    Cache().clear();
}

bool HasPreparedBackground()
{
    return PreparedBackground().image.valid();
}

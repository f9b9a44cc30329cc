#include "resources/artwork.h"

#include "resources/artstyle.h"
#include "resources/panellayout.h"
#include "resources/skinids.h"
#include "resources/texts.h"

#include <QHash>
#include <QPainter>

#include <cmath>
#include <future>
#include <tuple>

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

// A background being drawn on another thread: into an image, as pixmaps belong to the UI thread.
struct Prepared {
    CacheKey key{};
    std::future<QImage> image;
};

Prepared& PreparedBackground()
{
    static Prepared prepared;
    return prepared;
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

    QPixmap pm(QSize(int(std::ceil(logicalSize.width() * dpr)), int(std::ceil(logicalSize.height() * dpr))));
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
    if (prepared.image.valid() && prepared.key == KeyOf(id, size, dpr))
        Cache().insert(prepared.key, QPixmap::fromImage(prepared.image.get(), Qt::NoOpaqueDetection));
    return RenderSkin(id, size, dpr);
}

void PrepareBackground(int language, qreal devicePixelRatio)
{
    DropPreparedBackground();
    const int id = BackgroundId(language);
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize size(PANEL_WIDTH, PANEL_HEIGHT);
    Prepared& prepared = PreparedBackground();
    prepared.key = KeyOf(id, size, dpr);
    // The same drawing as RenderSkin's, on an image of the format a transparent pixmap has.
    prepared.image = std::async(std::launch::async, [id, size, dpr] {
        QImage image(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        PaintSkin(p, id, QSizeF(size));
        p.end();
        return image;
    });
}

void DropPreparedBackground()
{
    Prepared& prepared = PreparedBackground();
    if (prepared.image.valid())
        prepared.image.get();
}

void ClearSkinCache()
{
    Cache().clear();
}

bool HasPreparedBackground()
{
    return PreparedBackground().image.valid();
}

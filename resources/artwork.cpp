#include "resources/artwork.h"

#include "resources/artstyle.h"
#include "resources/panellayout.h"
#include "resources/skinids.h"
#include "resources/texts.h"

#include <QHash>
#include <QPainter>

#include <cmath>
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
    const CacheKey key{resourceId, logicalSize.width(), logicalSize.height(), int(std::lround(dpr * 100))};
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
    return RenderSkin(language == LANG_ENGLISH ? 2128 : 2000, QSize(PANEL_WIDTH, PANEL_HEIGHT), devicePixelRatio);
}

void ClearSkinCache()
{
    Cache().clear();
}

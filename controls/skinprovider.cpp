#include "controls/skinprovider.h"

#include <utility>

namespace {

SkinProvider& Provider()
{
    static SkinProvider provider;
    return provider;
}

SkinSizeProvider& SizeProvider()
{
    static SkinSizeProvider sizes;
    return sizes;
}

} // namespace

void SetSkinProvider(SkinProvider provider, SkinSizeProvider sizes)
{
    Provider() = std::move(provider);
    SizeProvider() = std::move(sizes);
}

QPixmap Skin(int resourceId, QSize logicalSize, qreal devicePixelRatio)
{
    const SkinProvider& provider = Provider();
    if (resourceId <= 0 || !provider)
        return {};
    QPixmap pm = provider(resourceId, logicalSize, devicePixelRatio > 0 ? devicePixelRatio : 1.0);
    return pm;
}

QSize SkinSize(int resourceId)
{
    if (resourceId <= 0 || !Provider())
        return {};
    if (const SkinSizeProvider& sizes = SizeProvider()) {
        const QSize size = sizes(resourceId);
        return size.isEmpty() ? QSize() : size;
    }
    const QPixmap pm = Skin(resourceId, QSize(), 1.0);
    return pm.isNull() ? QSize() : pm.deviceIndependentSize().toSize();
}

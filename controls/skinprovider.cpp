#include "controls/skinprovider.h"

#include <utility>

namespace {

SkinProvider& Provider()
{
    static SkinProvider provider;
    return provider;
}

} // namespace

void SetSkinProvider(SkinProvider provider)
{
    Provider() = std::move(provider);
}

QPixmap Skin(int resourceId, QSize logicalSize, qreal devicePixelRatio)
{
    const SkinProvider& provider = Provider();
    if (resourceId <= 0 || !provider)
        return {};
    QPixmap pm = provider(resourceId, logicalSize, devicePixelRatio > 0 ? devicePixelRatio : 1.0);
    return pm;
}

// Process-wide source of button and lamp pictures, addressed by resource number.
// The artwork library registers its renderer at start-up; the controls only ask.
#pragma once

#include <QPixmap>
#include <QSize>

#include <functional>

// Returns the picture for resourceId drawn at logicalSize (device-independent pixels) for a
// screen with the given device pixel ratio. The returned pixmap should carry that ratio so
// that it paints at logicalSize. A null pixmap means "no such picture".
using SkinProvider = std::function<QPixmap(int resourceId, QSize logicalSize, qreal devicePixelRatio)>;

// The natural size of resourceId without drawing it; empty for no such picture.
using SkinSizeProvider = std::function<QSize(int resourceId)>;

// Installs the renderer (an empty function removes it), with the function that tells the sizes.
// Without that, a size is learned by drawing the picture. Call from the UI thread.
void SetSkinProvider(SkinProvider provider, SkinSizeProvider sizes = {});

// Asks the installed renderer. Id 0, an unknown id or no renderer gives a null pixmap.
// An empty logicalSize asks for the picture's natural size.
QPixmap Skin(int resourceId, QSize logicalSize, qreal devicePixelRatio);

// The picture's natural size (device-independent pixels), empty when there is none. A control
// sizing itself to a picture it may never show (hidden, another state) asks this, not Skin().
QSize SkinSize(int resourceId);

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

// Installs the renderer (an empty function removes it). Call from the UI thread.
void SetSkinProvider(SkinProvider provider);

// Asks the installed renderer. Id 0, an unknown id or no renderer gives a null pixmap.
// An empty logicalSize asks for the picture's natural size.
QPixmap Skin(int resourceId, QSize logicalSize, qreal devicePixelRatio);

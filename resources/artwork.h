#pragma once
// The main window's artwork, drawn as vector art at the screen's pixel ratio.
// Pictures are addressed by their resource numbers (backgrounds 2000 and 2128, button skins,
// lamp background 2013, padlocks 2125/2126, picture 2127, icon 128) and the connect dialog's link
// pictures (2122 USB, 2123 RS485, 2124 WiFi).
#include <QByteArray>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <vector>

// Background of the main window for LANG_ENGLISH (2128) or LANG_CHINESE (2000), 800 x 400
// logical pixels.
QPixmap RenderBackground(int language, qreal devicePixelRatio);

// Where a copy of the drawn background is kept between runs: a folder (empty: nowhere), and what
// identifies the program that drew it and what it drew with (a copy from any other build, or
// drawn with other fonts, does not count; see FontSetupStamp).
struct KeptBackground {
    QString folder;
    QByteArray program;
};

// What the drawing of text depends on outside the program, cheaply: the fontconfig
// configuration, font folders and caches (their sizes and times) and the Qt version. Part of a
// kept copy's identity, so that fonts installed, removed or configured since have it drawn again.
QByteArray FontSetupStamp();

// Starts drawing the background for language at devicePixelRatio on another thread, so that it is
// ready by the window's first paint: RenderBackground with the same language and ratio then takes
// that picture instead of drawing it again (waiting for it if need be). With kept, the thread takes
// the copy an earlier run kept there instead of drawing, when there is one: drawing it takes
// longer than building the window, and slows that on a machine with few cores. It reads the other
// pictures that run's first frame needed (the button skins, the lamp) too, which RenderSkin then
// takes instead of drawing them. From the UI thread, with the application object in place.
void PrepareBackground(int language, qreal devicePixelRatio, const KeptBackground& kept = {});
// Once the window has shown its first frame, on another thread: keeps a copy of what this start
// drew itself (the background, the pictures of the first frame) for the next one. A copy that was
// found is what this program draws with these fonts: it is not drawn again.
void KeepBackground();
// Waits for a background still being prepared or kept and drops it. Before the application object
// goes: the threads draw text.
void DropPreparedBackground();
// Whether a prepared background waits to be taken.
bool HasPreparedBackground();

// Picture resourceId drawn at logicalSize (its natural size when logicalSize is empty), carrying
// devicePixelRatio. A null pixmap for an id that has no picture. Results are cached; call from
// the UI thread (pixmaps belong to it).
QPixmap RenderSkin(int resourceId, QSize logicalSize, qreal devicePixelRatio);

// The size a picture is designed for: the size of the control that shows it. Empty for an
// unknown id.
QSize SkinNaturalSize(int resourceId);

// Every resource id RenderSkin knows, ascending.
const std::vector<int>& SkinResourceIds();

// Drops every cached picture (after a change of screen, for instance).
void ClearSkinCache();

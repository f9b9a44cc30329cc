#pragma once
// Shared palette, fonts and drawing helpers of the artwork (internal to qm3assets).
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace art {

// Palette: a dark anodised front panel with an amber accent.
inline const QColor kPanelTop{38, 42, 49};
inline const QColor kPanelBottom{24, 26, 31};
inline const QColor kRaised{48, 53, 61};
inline const QColor kRaisedEdge{70, 76, 87};
inline const QColor kGroove{12, 13, 16};
inline const QColor kCaption{196, 203, 214};
inline const QColor kCaptionDim{128, 136, 148};
inline const QColor kAccent{255, 122, 26};
inline const QColor kGreen{58, 222, 104};
inline const QColor kRed{226, 58, 48};
inline const QColor kDisplay{182, 205, 250}; // the level fields' own background colour

bool HasCjk(const QString& text);

// Latin texts in a sans serif, texts with Chinese in a CJK face; families only, never paths.
QFont TextFont(const QString& text, qreal pixelSize, QFont::Weight weight = QFont::Normal);

// Shrinks the font until text fits in width.
QFont FitFont(QFont font, const QString& text, qreal width);

// Draws text in rect with the given alignment, shrinking it if it would not fit.
void DrawText(QPainter& p, const QRectF& rect, const QString& text, const QColor& colour, qreal pixelSize,
              QFont::Weight weight = QFont::Normal, int align = Qt::AlignCenter, qreal letterSpacing = 0);

// A recessed well (for fields, meters, lamps): dark edge above, light edge below.
void DrawWell(QPainter& p, const QRectF& rect, const QColor& fill, qreal radius);

// A padlock glyph centred in rect, height h.
void DrawPadlock(QPainter& p, QPointF centre, qreal h, const QColor& colour);

} // namespace art

// Painters; each draws into (0,0)-(size) of the painter in logical pixels.
void PaintBackground(QPainter& p, int language);
bool PaintSkin(QPainter& p, int resourceId, QSizeF size); // false for an unknown id

#include "window/programicon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {
QIcon DrawIcon() {
    // Rendered here rather than left to Qt's SVG icon plugin, which a system may lack.
    QSvgRenderer svg(QStringLiteral(":/qm3/qm3.svg"));
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
}   // namespace

QIcon ProgramIcon() {
    const QIcon themed = QIcon::fromTheme(QStringLiteral("qm3"));
    if (!themed.isNull())
        return themed;
    static const QIcon drawn = DrawIcon();
    return drawn;
}

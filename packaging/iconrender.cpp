// Renders the program's SVG icon into the PNG sizes of the hicolor theme, at build time, so the
// pictures never drift from the drawing: iconrender SVG OUTDIR SIZE...
// writes OUTDIR/SIZExSIZE/apps/qm3.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: iconrender SVG OUTDIR SIZE...\n", stderr);
        return 64;
    }
    QSvgRenderer svg(args[1]);
    if (!svg.isValid()) {
        std::fprintf(stderr, "iconrender: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size < 8 || size > 1024) {
            std::fprintf(stderr, "iconrender: bad size %s\n", qPrintable(args[i]));
            return 64;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        if (!QDir().mkpath(dir) || !image.save(dir + "/qm3.png")) {
            std::fprintf(stderr, "iconrender: cannot write %s/qm3.png\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}

// Renders the main window's artwork as the window would show it, for review without the program:
//   qm3artpreview OUTDIR [DPR]
// writes OUTDIR/panel-{en,zh}.png (start-up look) and OUTDIR/panel-{en,zh}-active.png (lit,
// hovered, pressed and locked states, the hidden buttons shown), and OUTDIR/skins.png (every
// picture at its natural size with its number, the link pictures also on a light window).
#include "resources/artwork.h"
#include "resources/panellayout.h"
#include "resources/texts.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <map>

namespace {

struct Scene {
    std::map<int, int> skins;        // control -> resource id shown
    std::map<int, QString> texts;    // control -> text
    std::map<int, int> litSegments;  // first segment id -> lit count
    std::array<int, 2> lamps{0, 0};
    int progress = 0;
    bool showHidden = false;
};

int Skin(int control, int language, int state)
{
    struct Set {
        int control, english, chinese;
    };
    static constexpr std::array<Set, 11> kSets{{
        {1005, 2129, 2001}, {1006, 2135, 2007}, {1007, 2141, 2014}, {1008, 2147, 2020}, {1009, 2153, 2026},
        {1010, 2159, 2032}, {1011, 2165, 2038}, {1012, 2171, 2044}, {1013, 2177, 2050}, {1176, 2195, 2189},
        {1024, 2183, 2116},
    }};
    if (control >= 1024 && control <= 1029)
        control = 1024;
    for (const Set& s : kSets)
        if (s.control == control)
            return (language == LANG_ENGLISH ? s.english : s.chinese) + state;
    if (control >= 1014 && control <= 1023) { // off normal, hover, pressed, on normal, hover, pressed
        const int k = 6 * (control - 1014);
        static constexpr std::array<int, 6> kOffsets{0, 4, 5, 3, 4, 5};
        return 2056 + k + kOffsets[size_t(state)];
    }
    return 0;
}

QColor LampColour(int i)
{
    if (i <= 24) return QColor(0, 111 + 6 * i, 0);
    if (i <= 26) return QColor(0, 255, 0);
    if (i <= 33) return QColor(195 + 10 * (i - 27), 195 + 10 * (i - 27), 0);
    if (i == 34) return QColor(255, 255, 0);
    return QColor(225 + 10 * (i - 35), 0, 0);
}

// Stand-ins for the controls that draw themselves (fields, bars, lamps), close to how they look.
void PaintScene(QPainter& p, int language, qreal dpr, const Scene& scene)
{
    p.drawPixmap(0, 0, RenderBackground(language, dpr));
    const QFont field = PanelFieldFont();
    for (const PanelControl& c : PanelControls()) {
        const QRect r = c.rect;
        const auto text = scene.texts.find(c.id);
        switch (c.kind) {
        case PanelKind::Button:
        case PanelKind::ProgramButton:
        case PanelKind::BypassButton: {
            const bool hidden = c.id == 1012 || c.id == 1013 || c.id == 1176;
            if (hidden && !scene.showHidden)
                break;
            const auto s = scene.skins.find(c.id);
            const int id = s != scene.skins.end() ? s->second : Skin(c.id, language, c.kind == PanelKind::BypassButton ? 3 : 0);
            p.drawPixmap(r.topLeft(), RenderSkin(id, r.size(), dpr));
            break;
        }
        case PanelKind::InfoField:
        case PanelKind::NumEdit:
            if (c.kind == PanelKind::NumEdit)
                p.fillRect(r, QColor(182, 205, 250));
            p.setFont(field);
            p.setPen(Qt::black);
            p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       text != scene.texts.end() ? text->second : QStringLiteral("0"));
            break;
        case PanelKind::RatioLabel:
            p.setFont(field);
            p.setPen(Qt::white);
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text != scene.texts.end() ? text->second : QStringLiteral("0%"));
            break;
        case PanelKind::Segment: {
            int lit = 0, index = 0;
            for (const auto& [first, count] : scene.litSegments)
                if (c.id >= first && c.id < first + 20) {
                    lit = count;
                    index = c.id - first;
                }
            p.fillRect(r, index < lit ? QColor(255, 255, 255) : QColor(60, 60, 60));
            break;
        }
        case PanelKind::Progress: {
            p.fillRect(r, QColor(239, 239, 239));
            p.fillRect(QRect(r.topLeft(), QSize(r.width() * scene.progress / 100, r.height())), QColor(0, 200, 0));
            break;
        }
        case PanelKind::Lamp: {
            p.drawPixmap(r.topLeft(), RenderSkin(2013, r.size(), dpr));
            const int level = scene.lamps[c.id == 1034 ? 0 : 1];
            const int h = (r.height() - 4 - 38) / 38;
            for (int i = 0; i < 39; ++i) {
                const int y = r.bottom() + 1 - 2 - h - i * (h + 1);
                p.fillRect(QRect(r.left() + 4, y, r.width() - 8, h), i < level ? LampColour(i) : QColor(0, 0, 0));
            }
            break;
        }
        case PanelKind::Picture:
            if (scene.showHidden)
                p.drawPixmap(r.topLeft(), RenderSkin(2127, r.size(), dpr));
            break;
        case PanelKind::NumSpin:
        case PanelKind::SpareSegment:
            break;
        }
    }
}

Scene StartScene()
{
    Scene s;
    s.texts = {{1000, QStringLiteral("P00")}, {1001, QStringLiteral("P00")}, {1003, QStringLiteral("1")},
               {1004, QStringLiteral("192.168.1.1")}};
    return s;
}

Scene ActiveScene(int language)
{
    Scene s;
    s.showHidden = true;
    s.texts = {{1000, QStringLiteral("P03")}, {1001, QStringLiteral("WWWWWWWWWWWW")}, {1003, QStringLiteral("250")},
               {1004, QStringLiteral("255.255.255.255")}, {1168, QStringLiteral("5")}, {1030, QStringLiteral("15")},
               {1036, QString::fromUtf8(TEXT_LOCKED_FIELD)}, {1170, QStringLiteral("3")},
               {1032, QString::fromUtf8(TEXT_LOCKED_FIELD)}, {1038, QStringLiteral("0")},
               {1040, QStringLiteral("100%")}, {1041, QStringLiteral("37%")}};
    s.skins = {{1005, Skin(1005, language, 3)}, {1006, Skin(1006, language, 3)}, {1007, Skin(1007, language, 1)},
               {1008, Skin(1008, language, 2)}, {1009, Skin(1009, language, 4)}, {1011, Skin(1011, language, 5)},
               {1012, Skin(1012, language, 0)}, {1013, Skin(1013, language, 1)}, {1176, Skin(1176, language, 0)},
               {1014, Skin(1014, language, 3)}, {1015, Skin(1015, language, 1)}, {1016, Skin(1016, language, 2)},
               {1017, Skin(1017, language, 4)}, {1018, Skin(1018, language, 5)},
               {1019, 2126}, {1020, 2126}, {1021, 2126}, {1022, 2126}, {1023, 2126},
               {1024, Skin(1024, language, 0)}, {1025, Skin(1025, language, 4)}, {1026, 2125},
               {1027, Skin(1027, language, 1)}, {1028, 2125}, {1029, Skin(1029, language, 2)}};
    s.litSegments = {{1042, 20}, {1067, 10}, {1092, 1}, {1117, 19}};
    s.lamps = {25, 39};
    s.progress = 60;
    return s;
}

bool Write(const QString& path, int language, qreal dpr, const Scene& scene)
{
    QImage img(QSize(qRound(PANEL_WIDTH * dpr), qRound(PANEL_HEIGHT * dpr)), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing);
        PaintScene(p, language, dpr, scene);
    }
    return img.save(path);
}

// The connect dialog's link pictures; the sheet shows them on the dialog's light window too.
constexpr std::array<int, 3> kDialogPictures{2122, 2123, 2124};

// Every picture at its natural size with its number, for a close look at each state.
bool WriteSheet(const QString& path, qreal dpr)
{
    constexpr int columns = 6, cellW = 130, cellH = 50, dialogH = 76;
    const std::vector<int>& ids = SkinResourceIds();
    std::vector<int> skins;
    for (int id : ids)
        if (id != 2000 && id != 2128 && std::find(kDialogPictures.begin(), kDialogPictures.end(), id) == kDialogPictures.end())
            skins.push_back(id);
    const int rows = int(skins.size() + columns - 1) / columns;
    // The lamp background is tall; it gets a column of its own at the right.
    const QSize lamp = SkinNaturalSize(2013);
    const int gridH = qMax(rows * cellH, lamp.height() + 20);
    const QSize size(columns * cellW + lamp.width() + 20, gridH + dialogH);
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(QColor(30, 33, 38));
    QPainter p(&img);
    QFont small;
    small.setPixelSize(9);
    p.setFont(small);
    int i = 0;
    for (int id : skins) {
        if (id == 2013)
            continue;
        const QPoint cell((i % columns) * cellW + 6, (i / columns) * cellH + 4);
        QSize natural = SkinNaturalSize(id);
        if (natural.height() > 40)
            natural.scale(40, 34, Qt::KeepAspectRatio);
        p.drawPixmap(cell, RenderSkin(id, natural, dpr));
        p.setPen(QColor(150, 156, 166));
        p.drawText(QPoint(cell.x(), cell.y() + natural.height() + 10), QString::number(id));
        ++i;
    }
    p.drawPixmap(QPoint(columns * cellW + 10, 10), RenderSkin(2013, lamp, dpr));
    // The link pictures as the dialog asks for them, on the dark sheet and on the light window.
    p.fillRect(QRect(size.width() / 2, gridH, size.width() - size.width() / 2, dialogH), QColor(239, 239, 239));
    for (int half = 0; half < 2; ++half) {
        for (size_t k = 0; k < kDialogPictures.size(); ++k) {
            const int id = kDialogPictures[k];
            const QPoint at(half * size.width() / 2 + 20 + int(k) * 80, gridH + 8);
            p.drawPixmap(at, RenderSkin(id, QSize(48, 48), dpr));
            p.setPen(half == 0 ? QColor(150, 156, 166) : QColor(40, 40, 40));
            p.drawText(QPoint(at.x(), at.y() + 48 + 12), QString::number(id));
        }
    }
    p.end();
    return img.save(path);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: qm3artpreview OUTDIR [DPR]\n";
        return 2;
    }
    const QDir dir(args[1]);
    const qreal dpr = args.size() > 2 ? args[2].toDouble() : 1.0;
    if (!QDir().mkpath(dir.absolutePath()) || dpr <= 0) {
        QTextStream(stderr) << "cannot write to " << args[1] << " or bad pixel ratio\n";
        return 1;
    }
    const QString suffix = dpr == 1.0 ? QString() : QStringLiteral("@%1x").arg(dpr);
    bool ok = true;
    for (const auto& [language, tag] : {std::pair{LANG_ENGLISH, "en"}, std::pair{LANG_CHINESE, "zh"}}) {
        const QString base = dir.filePath(QStringLiteral("panel-%1").arg(QString::fromLatin1(tag)));
        ok &= Write(base + suffix + QStringLiteral(".png"), language, dpr, StartScene());
        ok &= Write(base + QStringLiteral("-active") + suffix + QStringLiteral(".png"), language, dpr, ActiveScene(language));
    }
    ok &= WriteSheet(dir.filePath(QStringLiteral("skins") + suffix + QStringLiteral(".png")), dpr);
    return ok ? 0 : 1;
}

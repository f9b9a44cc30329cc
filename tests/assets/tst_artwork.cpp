#include "controls/skinprovider.h"
#include "resources/artstyle.h"
#include "resources/artwork.h"
#include "resources/panellayout.h"
#include "resources/texts.h"
#include "window/skins.h"

#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The connect dialog's link pictures (USB, RS485, WiFi), shown at 48 x 48.
constexpr std::array<int, 3> kLinkIds{2122, 2123, 2124};
constexpr QSize kLinkSize(48, 48);

bool IsLink(int id)
{
    return std::find(kLinkIds.begin(), kLinkIds.end(), id) != kLinkIds.end();
}

// The pictures the main window and the connect dialog ask for, by resource number.
QList<int> ExpectedIds()
{
    QList<int> ids{128, 2000, 2128, 2013, 2125, 2126, 2127, 2122, 2123, 2124};
    const std::array<int, 22> setFirsts{2129, 2135, 2141, 2147, 2153, 2159, 2165, 2171, 2177, 2183, 2195,
                                        2001, 2007, 2014, 2020, 2026, 2032, 2038, 2044, 2050, 2116, 2189};
    for (int first : setFirsts)
        for (int i = 0; i < 6; ++i)
            ids << first + i;
    for (int id = 2056; id <= 2115; ++id) // program buttons P1..P10
        ids << id;
    for (int id = 2301; id <= 2306; ++id) // the connection button while connecting
        ids << id;
    std::sort(ids.begin(), ids.end());
    return ids;
}

QImage ImageOf(int id, QSize size = {})
{
    return RenderSkin(id, size, 1.0).toImage();
}

} // namespace

class TstArtwork : public QObject
{
    Q_OBJECT

private slots:
    void init() { ClearSkinCache(); }

    void knowsExactlyThePanelsPictures()
    {
        const std::vector<int>& ids = SkinResourceIds();
        QCOMPARE(QList<int>(ids.begin(), ids.end()), ExpectedIds());
    }

    // Every picture renders at the asked logical size, sharp at the asked pixel ratio.
    void everyPictureRendersAtEachRatio()
    {
        for (qreal dpr : {1.0, 2.0}) {
            for (int id : ExpectedIds()) {
                const QSize logical = id == 2000 || id == 2128 ? QSize(PANEL_WIDTH, PANEL_HEIGHT)
                                      : IsLink(id)                ? kLinkSize
                                                                  : QSize(61, 23);
                const QPixmap pm = RenderSkin(id, logical, dpr);
                QVERIFY2(!pm.isNull(), qPrintable(QString::number(id)));
                QCOMPARE(pm.devicePixelRatio(), dpr);
                QCOMPARE(pm.size(), logical * dpr);
                const QImage img = pm.toImage();
                QVERIFY2(img.pixelColor(img.width() / 2, img.height() / 2).alpha() > 0, qPrintable(QString::number(id)));
            }
        }
    }

    void unknownIdsGiveNothing()
    {
        for (int id : {0, -1, 1, 127, 1999, 2201, 2300})
            QVERIFY2(RenderSkin(id, QSize(20, 20), 1.0).isNull(), qPrintable(QString::number(id)));
    }

    // An empty size asks for the picture made for its control.
    void naturalSizeIsTheControlsSize()
    {
        QCOMPARE(RenderSkin(2129, {}, 1.0).size(), PanelRect(1005).size());
        QCOMPARE(RenderSkin(2116, {}, 2.0).size(), PanelRect(1024).size() * 2);
        QCOMPARE(RenderSkin(2061, {}, 1.0).size(), PanelRect(1014).size());
        QCOMPARE(RenderSkin(2013, {}, 1.0).size(), PanelRect(1034).size());
        QCOMPARE(RenderSkin(2128, {}, 1.0).size(), QSize(PANEL_WIDTH, PANEL_HEIGHT));
        QCOMPARE(RenderBackground(LANG_CHINESE, 1.5).size(), QSize(1200, 600));
        for (int id : kLinkIds)
            QCOMPARE(RenderSkin(id, {}, 2.0).size(), kLinkSize * 2);
    }

    // A skinned button takes its picture's size, so each picture must be exactly as large as
    // every control that shows it.
    void naturalSizesMatchEveryControlShowingThem()
    {
        auto check = [](int control, int first, int count) {
            for (int id = first; id < first + count; ++id)
                QVERIFY2(SkinNaturalSize(id) == PanelRect(control).size(),
                         qPrintable(QStringLiteral("%1 on %2").arg(id).arg(control)));
        };
        const std::array<std::array<int, 3>, 10> sets{{{1005, 2129, 2001}, {1006, 2135, 2007}, {1007, 2141, 2014},
                                                       {1008, 2147, 2020}, {1009, 2153, 2026}, {1010, 2159, 2032},
                                                       {1011, 2165, 2038}, {1012, 2171, 2044}, {1013, 2177, 2050},
                                                       {1176, 2195, 2189}}};
        for (const auto& [control, english, chinese] : sets) {
            check(control, english, 6);
            check(control, chinese, 6);
        }
        for (int control = 1024; control <= 1029; ++control) {
            check(control, 2183, 6);
            check(control, 2116, 6);
            check(control, 2125, 1);
        }
        for (int n = 0; n < 10; ++n) {
            check(1014 + n, 2056 + 6 * n, 6);
            check(1014 + n, 2126, 1);
        }
        check(1034, 2013, 1);
        check(1035, 2013, 1);
    }

    // The states of a button must be told apart, and the two languages differ.
    void statesAndLanguagesDiffer_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::newRow("connect off/on") << 2129 << 2132;
        QTest::newRow("connect off/hover") << 2129 << 2130;
        QTest::newRow("connect hover/pressed") << 2130 << 2131;
        QTest::newRow("ip list off/on") << 2135 << 2138;
        QTest::newRow("bypass off/on en") << 2183 << 2186;
        QTest::newRow("bypass off/on zh") << 2116 << 2119;
        QTest::newRow("bypass en/zh") << 2186 << 2119;
        QTest::newRow("help en/zh") << 2141 << 2014;
        QTest::newRow("program grey/orange") << 2056 << 2059;
        QTest::newRow("P1/P2") << 2056 << 2062;
        QTest::newRow("bypass/locked") << 2186 << 2125;
        QTest::newRow("backgrounds") << 2128 << 2000;
        QTest::newRow("usb/rs485") << 2122 << 2123;
        QTest::newRow("rs485/wifi") << 2123 << 2124;
        QTest::newRow("usb/wifi") << 2122 << 2124;
    }
    void statesAndLanguagesDiffer()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        const QSize size = a == 2128 || IsLink(a) ? QSize() : QSize(76, 24);
        QVERIFY(ImageOf(a, size) != ImageOf(b, size));
    }

    // Buttons whose caption is the same in both languages look the same in both.
    void sharedCaptionsMatch()
    {
        QCOMPARE(ImageOf(2171), ImageOf(2044)); // 报告
        QCOMPARE(ImageOf(2177), ImageOf(2050));
    }

    // Chinese captions need a CJK face; without one they would show as boxes.
    void chineseTextHasAGlyphFont()
    {
        const QFont font = art::TextFont(QString::fromUtf8("未连接"), 13);
        QVERIFY(QFontMetrics(font).inFontUcs4(0x8FDE)); // 连
        QVERIFY(QFontInfo(font).family().contains(QStringLiteral("WenQuanYi"), Qt::CaseInsensitive));
    }

    // The dialog's window is light grey: a link picture must bring its own dark tile, drawn
    // to its edges, not a glyph that vanishes on the light window.
    void linkPicturesStandOutOnTheLightWindow()
    {
        for (qreal dpr : {1.0, 2.0}) {
            for (int id : kLinkIds) {
                QImage shown(kLinkSize * dpr, QImage::Format_RGB32);
                shown.setDevicePixelRatio(dpr);
                shown.fill(QColor(239, 239, 239));
                {
                    QPainter p(&shown);
                    p.drawImage(0, 0, RenderSkin(id, kLinkSize, dpr).toImage());
                }
                const QString what = QStringLiteral("%1 at %2x").arg(id).arg(dpr);
                int apart = 0; // pixels clearly set off from the window
                for (int y = 0; y < shown.height(); ++y)
                    for (int x = 0; x < shown.width(); ++x)
                        apart += qAbs(qGray(shown.pixel(x, y)) - 239) > 48;
                QVERIFY2(apart > shown.width() * shown.height() * 3 / 4, qPrintable(what));
                // Just inside the top and bottom edges, a quarter in from each side, the tile is there.
                const int m = int(3 * dpr), w = shown.width(), h = shown.height();
                for (const QPoint pt : {QPoint(w / 4, m), QPoint(w - w / 4, m), QPoint(w / 4, h - 1 - m), QPoint(w - w / 4, h - 1 - m)})
                    QVERIFY2(qGray(shown.pixel(pt)) < 80, qPrintable(what));
            }
        }
    }

    void cachesRenderedPictures()
    {
        const QPixmap a = RenderSkin(2147, QSize(72, 32), 2.0);
        QCOMPARE(RenderSkin(2147, QSize(72, 32), 2.0).cacheKey(), a.cacheKey());
        QVERIFY(RenderSkin(2147, QSize(72, 32), 1.0).cacheKey() != a.cacheKey());
    }

    // A background drawn ahead on another thread is the very picture drawn here, and stands in
    // only for the language and pixel ratio it was drawn for.
    void preparedBackgroundStandsInOnlyForItsOwn_data()
    {
        QTest::addColumn<int>("preparedLanguage");
        QTest::addColumn<qreal>("preparedDpr");
        QTest::addColumn<int>("language");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<bool>("taken");
        QTest::newRow("English") << LANG_ENGLISH << 1.0 << LANG_ENGLISH << 1.0 << true;
        QTest::newRow("Chinese at 2x") << LANG_CHINESE << 2.0 << LANG_CHINESE << 2.0 << true;
        QTest::newRow("other language") << LANG_CHINESE << 1.0 << LANG_ENGLISH << 1.0 << false;
        QTest::newRow("other ratio") << LANG_ENGLISH << 2.0 << LANG_ENGLISH << 1.0 << false;
    }

    void preparedBackgroundStandsInOnlyForItsOwn()
    {
        QFETCH(int, preparedLanguage);
        QFETCH(qreal, preparedDpr);
        QFETCH(int, language);
        QFETCH(qreal, dpr);
        QFETCH(bool, taken);
        const QImage drawnHere = RenderBackground(language, dpr).toImage();
        ClearSkinCache();
        PrepareBackground(preparedLanguage, preparedDpr);
        QVERIFY(HasPreparedBackground());
        const QPixmap shown = RenderBackground(language, dpr);
        QCOMPARE(HasPreparedBackground(), !taken);
        QCOMPARE(shown.devicePixelRatio(), dpr);
        QCOMPARE(shown.toImage(), drawnHere);
        DropPreparedBackground();
        QVERIFY(!HasPreparedBackground());
    }

    // The copy an earlier run kept: the next start shows it, without drawing or comparing, only
    // when it is whole and from the same program and font setup (the program's identity); any
    // other copy is drawn over, and the drawing kept instead.
    void keptBackground_data()
    {
        QTest::addColumn<QString>("change");    // what happens to the kept file between the runs
        QTest::addColumn<bool>("showsTheFile"); // the second start shows the file's (changed) picture
        QTest::addColumn<bool>("kept");         // there is a file afterwards
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("none") << "none" << false << true << 1.0;
        QTest::newRow("other pixels") << "pixels" << true << true << 1.0;
        QTest::newRow("other pixels at 4/3") << "pixels" << true << true << 4.0 / 3;
        QTest::newRow("other program or fonts") << "program" << false << true << 1.0;
        QTest::newRow("cut short") << "cut" << false << true << 1.0;
        QTest::newRow("longer") << "longer" << false << true << 1.0;
        QTest::newRow("other header") << "header" << false << true << 1.0;
        QTest::newRow("folder cannot be made") << "unwritable" << false << false << 1.0;
    }

    void keptBackground()
    {
        QFETCH(QString, change);
        QFETCH(bool, showsTheFile);
        QFETCH(bool, kept);
        QFETCH(qreal, dpr);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KeptBackground where{dir.filePath(QStringLiteral("cache")), QByteArrayLiteral("build 1")};
        if (change == QLatin1String("unwritable")) {
            QFile blocker(dir.filePath(QStringLiteral("file")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            where.folder = blocker.fileName() + QStringLiteral("/cache");
        }
        const QString path =
            where.folder +
            QStringLiteral("/background-2128-%1x%2.img").arg(std::ceil(800 * dpr)).arg(std::ceil(400 * dpr));
        const QImage drawing = RenderBackground(LANG_ENGLISH, dpr).toImage();
        const auto start = [&](const KeptBackground& keptWhere) {
            ClearSkinCache();
            PrepareBackground(LANG_ENGLISH, dpr, keptWhere);
            const QImage shown = RenderBackground(LANG_ENGLISH, dpr).toImage();
            KeepBackground();
            DropPreparedBackground();
            return shown;
        };
        const auto fileBytes = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };

        QCOMPARE(start(where), drawing);
        QFile file(path);
        QCOMPARE(file.exists(), kept);
        const QByteArray bytes = fileBytes();
        QByteArray changed = bytes;
        if (kept) {
            QCOMPARE(bytes.size(), drawing.sizeInBytes() + bytes.indexOf('\n') + 1);
            if (change == QLatin1String("pixels"))
                for (qsizetype i = changed.size() / 2; i < changed.size() / 2 + 4000; ++i)
                    changed[i] = char(~changed[i]);
            else if (change == QLatin1String("cut"))
                changed.chop(1);
            else if (change == QLatin1String("longer"))
                changed.append('\0');
            else if (change == QLatin1String("header"))
                changed[0] = 'X';
            else if (change == QLatin1String("program"))
                where.program = QByteArrayLiteral("build 2");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(changed);
            file.close();
        }

        const QImage second = start(where);
        QCOMPARE(second != drawing, showsTheFile);
        QCOMPARE(file.exists(), kept);
        if (kept) {
            // A copy that was shown stays as it is; one that was not is replaced by the drawing.
            const QByteArray after = fileBytes();
            if (showsTheFile || change == QLatin1String("none"))
                QCOMPARE(after, changed);
            else
                QCOMPARE(after.mid(after.indexOf('\n') + 1), bytes.mid(bytes.indexOf('\n') + 1));
            QCOMPARE(after.contains(where.program.toHex()), true);
        }
        // A third start shows the copy as it is now.
        QCOMPARE(start(where), second);
    }

    // The other pictures of a start's first frame are kept beside the background, and the next
    // start takes them from there instead of drawing them, under the same rule; a picture that
    // is not among them is drawn and then kept too.
    void keptSkins_data()
    {
        QTest::addColumn<QString>("change"); // what happens to the kept file between the runs
        QTest::addColumn<bool>("fromFile");  // the second start shows the file's (changed) picture
        QTest::newRow("other pixels") << "pixels" << true;
        QTest::newRow("other program or fonts") << "program" << false;
        QTest::newRow("cut short") << "cut" << false;
        QTest::newRow("other header") << "header" << false;
    }

    void keptSkins()
    {
        QFETCH(QString, change);
        QFETCH(bool, fromFile);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KeptBackground where{dir.filePath(QStringLiteral("cache")), QByteArrayLiteral("build 1")};
        const QString path = where.folder + QStringLiteral("/skins-2128-800x400.img");
        const QSize button = SkinNaturalSize(2129);
        const QImage drawn = RenderSkin(2129, button, 1.0).toImage();
        const QImage lamp = RenderSkin(2013, QSize(), 1.0).toImage();
        bool bLampAsDrawn = true;
        const auto start = [&](bool bAlsoTheLamp) {
            ClearSkinCache();
            PrepareBackground(LANG_ENGLISH, 1.0, where);
            RenderBackground(LANG_ENGLISH, 1.0);
            const QImage shown = RenderSkin(2129, button, 1.0).toImage();
            if (bAlsoTheLamp)
                bLampAsDrawn = RenderSkin(2013, QSize(), 1.0).toImage() == lamp;
            KeepBackground();
            DropPreparedBackground();
            return shown;
        };
        QCOMPARE(start(false), drawn);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        QVERIFY(bytes.contains(where.program.toHex()));
        if (change == QLatin1String("pixels"))
            for (qsizetype i = bytes.size() - 400; i < bytes.size() - 40; ++i)
                bytes[i] = char(~bytes[i]);
        else if (change == QLatin1String("cut"))
            bytes.chop(1);
        else if (change == QLatin1String("header"))
            bytes[0] = 'X';
        else if (change == QLatin1String("program"))
            where.program = QByteArrayLiteral("build 2");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        // The lamp was not among them: drawn, and kept with the button from then on.
        QCOMPARE(start(true) != drawn, fromFile);
        QVERIFY(bLampAsDrawn);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        file.close();
        QVERIFY(after.size() > bytes.size() + lamp.sizeInBytes());
        QCOMPARE(start(false) != drawn, fromFile);
    }

    // The font setup's stamp changes when the user's fontconfig configuration or font folder
    // comes, changes or goes, and only then.
    void fontSetupStampFollowsTheFontConfiguration()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME"), savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        QByteArrayList stamps{FontSetupStamp()};
        stamps << FontSetupStamp();
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("config/fontconfig"))));
        stamps << FontSetupStamp();
        QFile conf(dir.filePath(QStringLiteral("config/fontconfig/fonts.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("<fontconfig/>");
        conf.close();
        stamps << FontSetupStamp();
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("<fontconfig><dir>/nowhere</dir></fontconfig>");
        conf.close();
        stamps << FontSetupStamp();
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data/fonts"))));
        stamps << FontSetupStamp();
        qputenv("XDG_CONFIG_HOME", saved);
        qputenv("XDG_DATA_HOME", savedData);
        if (saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        if (savedData.isNull())
            qunsetenv("XDG_DATA_HOME");
        QCOMPARE(stamps[1], stamps[0]);
        for (int i = 2; i < stamps.size(); ++i)
            QVERIFY2(stamps[i] != stamps[i - 1], qPrintable(QString::number(i)));
    }

    void installsItselfAsTheControlsProvider()
    {
        SetSkinProvider({});
        QVERIFY(Skin(2129, QSize(40, 20), 1.0).isNull());
        InstallSkinProvider();
        const QPixmap pm = Skin(2129, QSize(40, 20), 2.0);
        QCOMPARE(pm.size(), QSize(80, 40));
        QVERIFY(Skin(2201, QSize(40, 20), 1.0).isNull());
        SetSkinProvider({});
    }
};

QTEST_MAIN(TstArtwork)
#include "tst_artwork.moc"

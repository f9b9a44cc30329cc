/*
 * Checks the main window's layout table by walking PanelControls() and looking single controls up
 * with PanelRect, PanelKindOf and PanelAreaRect. The table must hold one non-empty rectangle
 * inside the panel for each expected number, and interactive controls must not overlap. Further
 * tests tie the numbers to kinds and boxes, check the spacing of meter bars and lamps, and measure
 * texts against the field widths. The tests share no state, so they can run in any order.
 */
#include "resources/panellayout.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QSet>
#include <QTest>

#include <array>

namespace {

// The controls of the main window, by number.
QSet<int> ExpectedIds()
{
    QSet<int> ids;
    for (int id = 1000; id <= 1041; ++id)
        ids.insert(id);
    // The bars start 25 apart but use 24 numbers each, so one number stays free after every bar:
    // the first covers 1042 to 1065 and the next starts at 1067.
    for (int first : {1042, 1067, 1092, 1117})
        for (int i = 0; i < 24; ++i) // 20 segments and 4 spares
            ids.insert(first + i);
    for (int id : {1168, 1169, 1170, 1171, 1175, 1176})
        ids.insert(id);
    return ids;
}

} // namespace

class TstPanelLayout : public QObject
{
    Q_OBJECT

private slots:
    void everyControlHasARectInsideThePanel()
    {
        // Catches a number listed twice, which the set comparison after the loop could not see;
        // that comparison finds missing and surplus numbers.
        QSet<int> seen;
        const QRect panel(0, 0, PANEL_WIDTH, PANEL_HEIGHT);
        for (const PanelControl& c : PanelControls()) {
            QVERIFY2(!seen.contains(c.id), qPrintable(QString::number(c.id)));
            seen.insert(c.id);
            QVERIFY2(!c.rect.isEmpty() && panel.contains(c.rect), qPrintable(QString::number(c.id)));
            QCOMPARE(PanelRect(c.id), c.rect);
        }
        QCOMPARE(seen, ExpectedIds());
        // 1066 falls in the gap between the first two bars, so a lookup that treats the bars as
        // one unbroken range fails here.
        QVERIFY(PanelRect(1066).isNull());
        QVERIFY(PanelRect(0).isNull());
    }

    void interactiveControlsDoNotOverlap()
    {
        const auto& t = PanelControls();
        // Starting j at i + 1 tests each pair once and never a control against itself. Pairs with
        // a non-interactive member may overlap.
        for (size_t i = 0; i < t.size(); ++i)
            for (size_t j = i + 1; j < t.size(); ++j)
                if (PanelIsInteractive(t[i].kind) && PanelIsInteractive(t[j].kind))
                    QVERIFY2(!t[i].rect.intersects(t[j].rect), qPrintable(QStringLiteral("%1 and %2").arg(t[i].id).arg(t[j].id)));
    }

    // Kinds match the roles, so the window creates the right widget for each number.
    void kinds_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("kind");
        // Several rows sit on the edges of number ranges: 1061 is 1042 + 19, the last lit segment
        // of the first bar, 1062 its first spare, and 1140 is 1117 + 23, the last spare of the
        // last bar.
        const QList<QPair<int, PanelKind>> rows{
            {1000, PanelKind::InfoField}, {1002, PanelKind::Progress}, {1005, PanelKind::Button},
            {1013, PanelKind::Button}, {1176, PanelKind::Button}, {1014, PanelKind::ProgramButton},
            {1023, PanelKind::ProgramButton}, {1024, PanelKind::BypassButton}, {1029, PanelKind::BypassButton},
            {1168, PanelKind::NumEdit}, {1169, PanelKind::NumSpin}, {1030, PanelKind::NumEdit},
            {1039, PanelKind::NumSpin}, {1034, PanelKind::Lamp}, {1041, PanelKind::RatioLabel},
            {1061, PanelKind::Segment}, {1062, PanelKind::SpareSegment}, {1140, PanelKind::SpareSegment},
            {1175, PanelKind::Picture}};
        for (const auto& [id, kind] : rows)
            QTest::addRow("%d", id) << id << int(kind);
    }
    void kinds()
    {
        QFETCH(int, id);
        QFETCH(int, kind);
        QCOMPARE(int(PanelKindOf(id)), kind);
    }

    // Each bar: 20 segments left to right on one line, evenly spaced, inside its black area; the
    // spares follow and the captions stay outside it.
    void meterBarsAreOrderedInsideTheMeterArea()
    {
        for (int c = 0; c < 2; ++c) {
            const QRect meter = PanelAreaRect(c == 0 ? PanelArea::Meter1 : PanelArea::Meter2);
            QVERIFY(meter.contains(PanelRect(1040 + c)));
            for (int first : {c == 0 ? 1042 : 1092, c == 0 ? 1067 : 1117}) {
                const QRect s0 = PanelRect(first);
                // The first two segments set the pitch, and every later one must sit at an exact
                // multiple of it, so rounding errors cannot build up along the bar. A pitch above
                // the width leaves at least one pixel between neighbours.
                const int pitch = PanelRect(first + 1).left() - s0.left();
                QVERIFY(pitch > s0.width());
                for (int i = 0; i < 24; ++i) {
                    const QRect s = PanelRect(first + i);
                    QVERIFY(meter.contains(s));
                    QCOMPARE(s.top(), s0.top());
                    QCOMPARE(s.size(), s0.size());
                    QCOMPARE(s.left(), s0.left() + i * pitch);
                }
            }
            for (int r = 0; r < 3; ++r)
                QVERIFY(!PanelMeterCaptionRect(c, r).intersects(meter));
        }
    }

    // The lamp's segment formula must fill its rectangle: 39 segments, whole pixels, no slack.
    void lampsFitTheirSegments()
    {
        for (int id : {1034, 1035}) {
            const QRect r = PanelRect(id);
            // The height is made of 39 segments of h pixels, 38 one-pixel gaps and 4 pixels of
            // edge. The division by 38 truncates, so the comparison below exposes any slack: a
            // height of 237 gives h = 5 and 195 + 42 = 237, while 240 also gives 5 and fails.
            const int h = (r.height() - 4 - 38) / 38;
            QVERIFY(h >= 3);
            QCOMPARE(r.height(), 39 * h + 38 + 4);
            QVERIFY(PanelAreaRect(PanelArea::Levels).contains(r));
        }
    }

    void controlsSitInTheirBoxes()
    {
        for (int id = 1014; id <= 1023; ++id)
            QVERIFY(PanelAreaRect(PanelArea::ProgramCall).contains(PanelRect(id)));
        // Bypass buttons climb from 1024 to 1029 in row order, but the field numbers do not: Afc2
        // uses 1170 and 1171, then Anr2 goes back to 1032.
        const std::array<std::pair<PanelArea, std::array<int, 3>>, 6> boxes{{
            {PanelArea::Afc1, {1168, 1169, 1024}}, {PanelArea::Anr1, {1030, 1031, 1025}},
            {PanelArea::Aeq1, {1036, 1037, 1026}}, {PanelArea::Afc2, {1170, 1171, 1027}},
            {PanelArea::Anr2, {1032, 1033, 1028}}, {PanelArea::Aeq2, {1038, 1039, 1029}},
        }};
        for (const auto& [area, ids] : boxes)
            for (int id : ids)
                QVERIFY2(PanelAreaRect(area).contains(PanelRect(id)), qPrintable(QString::number(id)));
        for (int id = 1005; id <= 1013; ++id)
            QVERIFY(PanelAreaRect(PanelArea::Toolbar).contains(PanelRect(id)));
        QVERIFY(PanelAreaRect(PanelArea::Header).contains(PanelRect(1001)));
    }

    // Fields are wide enough for what they show, with a line edit's frame and margins.
    void fieldsFitTheirTexts_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::newRow("panel field font") << PanelFieldFont();
        QTest::newRow("application font") << QGuiApplication::font();
    }
    void fieldsFitTheirTexts()
    {
        QFETCH(QFont, font);
        const QFontMetrics fm(font);
        // The character measured here is the first of the Chinese lock text. A font without it
        // must have a fallback face that draws it, or the width measured below would not be that
        // of the real glyphs.
        QVERIFY(fm.inFontUcs4(0x9501) || QFontMetrics(QFont(QStringLiteral("WenQuanYi Micro Hei"))).inFontUcs4(0x9501));
        constexpr int frame = 2 * (2 + 3); // frame and text margin on each side
        // The wider of the two words counts, so a field fits in either language.
        const int lockedWidth =
            std::max(fm.horizontalAdvance(QString::fromUtf8("锁定")), fm.horizontalAdvance(QStringLiteral("Lock")));
        for (const PanelControl& c : PanelControls())
            if (c.kind == PanelKind::NumEdit) {
                QVERIFY2(c.rect.width() >= lockedWidth + frame, qPrintable(QString::number(c.id)));
                QVERIFY(c.rect.width() >= fm.horizontalAdvance(QStringLiteral("15")) + frame);
                QVERIFY(c.rect.height() >= fm.height() + 4);
            }
        // Each text stands for a wide case of its field: twelve W for a name of wide letters, and
        // an address with three digits in every part.
        const std::array<std::pair<int, const char*>, 4> info{{
            {1000, "P30"}, {1001, "WWWWWWWWWWWW"}, {1003, "250"}, {1004, "255.255.255.255"}}};
        for (const auto& [id, text] : info)
            QVERIFY2(PanelRect(id).width() >= fm.horizontalAdvance(QString::fromLatin1(text)) + 8,
                     qPrintable(QString::number(id)));
    }
};

// Font metrics need a running GUI application, which this main creates before the tests start.
QTEST_MAIN(TstPanelLayout)
#include "tst_panellayout.moc"

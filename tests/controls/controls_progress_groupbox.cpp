// Gradient progress bar (clipping, bands, range and step), group box caption placement and
// frame colours, the English-only name field.
#include "controls/englishedit.h"
#include "controls/gradientprogressctrl.h"
#include "controls/sxgroupbox.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include <memory>

namespace {

// Whatever the widget leaves unpainted stays magenta, which the frame test uses to show that a
// line is missing. The image has one device pixel per pixel, so widget coordinates can be used
// directly.
QImage Render(QWidget* w)
{
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
    return image;
}

// Compares each channel on its own, with the tolerance included, and ignores alpha. It absorbs the
// rounding of the gradient, where exact equality would be too strict.
bool Near(const QColor& a, const QColor& b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class ProgressGroupBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void clipping_data();
    void clipping();
    void gradientRunsFromStartToEnd_data();
    void gradientRunsFromStartToEnd();
    void rangeStepAndPercent();
    void captionPlacement_data();
    void captionPlacement();
    void disabledFrameAndNoCaption();
    void englishEditTyping_data();
    void englishEditTyping();
    void englishEditPasteKeepsOnlyAllowed();
};

// The expected length is (pos - lower) * 200 / (upper - lower) on a bar 200 pixels long: 37 of 100
// gives 74, and -5 in -10..0 gives 5 * 200 / 10 = 100. A position outside the range gives an empty
// bar and is not clamped to a full one.
void ProgressGroupBoxTest::clipping_data()
{
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QColor>("start");
    QTest::addColumn<QColor>("end");
    QTest::addColumn<int>("filled");
    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 200, 0);
    QTest::newRow("at lower: empty") << 0 << 100 << 0 << red << blue << 0;
    QTest::newRow("half") << 0 << 100 << 50 << red << blue << 100;
    QTest::newRow("one") << 0 << 100 << 1 << red << blue << 2;
    QTest::newRow("at upper: full") << 0 << 100 << 100 << red << blue << 200;
    QTest::newRow("beyond upper: empty") << 0 << 100 << 101 << red << blue << 0;
    QTest::newRow("below lower: empty") << 10 << 100 << 5 << red << blue << 0;
    QTest::newRow("one colour, half") << 0 << 100 << 50 << green << green << 100;
    QTest::newRow("one colour, 37") << 0 << 100 << 37 << green << green << 74;
    QTest::newRow("range ending at zero") << -10 << 0 << -5 << red << blue << 100;
}

void ProgressGroupBoxTest::clipping()
{
    QFETCH(int, lower);
    QFETCH(int, upper);
    QFETCH(int, pos);
    QFETCH(QColor, start);
    QFETCH(QColor, end);
    QFETCH(int, filled);
    CGradientProgressCtrl bar;
    bar.resize(200, 12);
    bar.SetStartColor(start);
    bar.SetEndColor(end);
    bar.SetBkColor(QColor(10, 20, 30));
    // The range has to be set before the position, because SetRange puts the position back to the
    // lower bound.
    bar.SetRange(lower, upper);
    bar.SetPos(pos);
    QCOMPARE(bar.FilledLength(), filled);
    const QImage image = Render(&bar);
    const QColor face = bar.palette().color(QPalette::Button);
    // An empty bar shows the palette's button colour over its whole length, not the colour given
    // to SetBkColor.
    if (filled == 0) {
        QCOMPARE(image.pixelColor(0, 6), face);
        QCOMPARE(image.pixelColor(199, 6), face);
        return;
    }
    QVERIFY(Near(image.pixelColor(0, 6), start, 2));
    // The last filled pixel and the one after it pin the edge down exactly. A fill one pixel too
    // short fails here, one pixel too long fails at the next check.
    QVERIFY(image.pixelColor(filled - 1, 6) != QColor(10, 20, 30));
    if (filled < 200) {
        QCOMPARE(image.pixelColor(filled, 6), QColor(10, 20, 30));
        // The far corner in the last row shows that the background covers the full thickness of
        // the bar too.
        QCOMPARE(image.pixelColor(199, 11), QColor(10, 20, 30));
    }
}

void ProgressGroupBoxTest::gradientRunsFromStartToEnd_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::newRow("horizontal") << false;
    QTest::newRow("vertical") << true;
}

void ProgressGroupBoxTest::gradientRunsFromStartToEnd()
{
    QFETCH(bool, vertical);
    CGradientProgressCtrl bar;
    bar.setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    // With a length of 255, each pixel along the bar is one colour level: red is about 255 - i and
    // blue about i. That gives (128, 0, 127) in the middle and (1, 0, 254) at the end.
    bar.resize(vertical ? QSize(12, 255) : QSize(255, 12));
    // Range and colours are left at their defaults, so this also checks that 100 fills the bar and
    // that it runs from red to blue.
    bar.SetPos(100);
    const QImage image = Render(&bar);
    // Reads along the bar's length in either orientation, so the same checks serve both. Position
    // 0 is the left end or the top.
    const auto at = [&](int along) { return vertical ? image.pixelColor(6, along) : image.pixelColor(along, 6); };
    QCOMPARE(at(0), QColor(255, 0, 0));
    QVERIFY(Near(at(127), QColor(128, 0, 127), 2));
    QVERIFY(Near(at(254), QColor(1, 0, 254), 1));
    // Equal neighbours are allowed, as the gradient may be drawn in bands, but red must never rise
    // and blue never fall.
    for (int i = 1; i < 255; ++i)
        QVERIFY(at(i).red() <= at(i - 1).red() && at(i).blue() >= at(i - 1).blue());
}

void ProgressGroupBoxTest::rangeStepAndPercent()
{
    CGradientProgressCtrl bar;
    bar.SetRange(0, 100);
    bar.SetStep(1);
    bar.SetPos(40);
    bar.StepIt();
    QCOMPARE(bar.GetPos(), 41);
    QCOMPARE(bar.value(), 41);
    bar.SetRange(20, 60); // the position returns to the lower bound
    QCOMPARE(bar.GetPos(), 20);
    bar.SetPos(30);
    // The percentage is relative to the range: (30 - 20) / (60 - 20) is 25 %. PercentText gives it
    // at any time, while text() stays empty until ShowPercent is switched on.
    QCOMPARE(bar.PercentText(), QStringLiteral(" 25 %"));
    QVERIFY(bar.text().isEmpty());
    bar.ShowPercent(true);
    QCOMPARE(bar.text(), QStringLiteral(" 25 %"));
    QCOMPARE(bar.GetStartColor(), QColor(255, 0, 0));
    QCOMPARE(bar.GetEndColor(), QColor(0, 0, 255));
    QCOMPARE(bar.GetTextColor(), QColor(55, 55, 55));
}

void ProgressGroupBoxTest::captionPlacement_data()
{
    QTest::addColumn<int>("alignment");
    QTest::newRow("left") << int(Qt::AlignLeft);
    QTest::newRow("centre") << int(Qt::AlignHCenter);
    QTest::newRow("right") << int(Qt::AlignRight);
}

void ProgressGroupBoxTest::captionPlacement()
{
    QFETCH(int, alignment);
    CSxGroupBox box(QStringLiteral("Search"));
    box.resize(200, 100);
    box.SetCaptionAlignment(Qt::Alignment(alignment));
    box.SetLineColors(QColor(255, 0, 0), QColor(0, 255, 0));
    box.SetCaptionColor(QColor(0, 0, 255));
    const QRect caption = box.CaptionRect();
    // Measured with the box's own caption font, because the width of the text differs between
    // platforms and cannot be written as a number.
    const int w = QFontMetrics(box.GetCaptionFont()).horizontalAdvance(QStringLiteral("Search"));
    QCOMPARE(caption.width(), w);
    // The caption keeps 8 pixels from the left or right edge. Centred, it takes half of the
    // remaining width, rounded down by the integer division.
    const int left = alignment == Qt::AlignLeft ? 8 : alignment == Qt::AlignRight ? 200 - 8 - w : (200 - w) / 2;
    QCOMPARE(caption.left(), left);

    const QImage image = Render(&box);
    const int top = box.TopLineY();
    // The line runs through the middle of the caption's height: a font 16 pixels high gives row 7.
    QCOMPARE(top, QFontMetrics(box.GetCaptionFont()).height() / 2 - 1);
    QCOMPARE(image.pixelColor(0, 50), QColor(255, 0, 0));   // shadow outside
    QCOMPARE(image.pixelColor(1, 50), QColor(0, 255, 0));   // highlight inside
    // The line must reach right up to the caption on both sides, so the gap is exactly as wide as
    // the text.
    QCOMPARE(image.pixelColor(caption.left() - 1, top), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(caption.right() + 1, top), QColor(255, 0, 0));
    // Counts pixels that are clearly blue instead of exactly blue, since smoothed glyph edges
    // blend with what lies beneath. A handful is enough to show that the caption was drawn.
    int blue = 0;
    for (int x = caption.left(); x <= caption.right(); ++x) {
        QVERIFY(image.pixelColor(x, top) != QColor(255, 0, 0)); // gap for the caption
        for (int y = caption.top(); y <= caption.bottom(); ++y)
            blue += image.pixelColor(x, y).blue() > 150 && image.pixelColor(x, y).red() < 100 ? 1 : 0;
    }
    QVERIFY(blue > 5);
}

void ProgressGroupBoxTest::disabledFrameAndNoCaption()
{
    CSxGroupBox box(QStringLiteral("Search"));
    box.resize(200, 100);
    box.SetLineColors(QColor(255, 0, 0), QColor(0, 255, 0));
    box.SetDisabledLineColors(QColor(100, 100, 100), QColor(200, 200, 200));
    box.SetCaptionColor(QColor(0, 0, 255));
    box.setEnabled(false);
    const QImage image = Render(&box);
    QCOMPARE(image.pixelColor(0, 50), QColor(100, 100, 100));
    QCOMPARE(image.pixelColor(1, 50), QColor(200, 200, 200));
    const QRect caption = box.CaptionRect();
    // No pixel of the caption may keep the enabled colour. The qMax keeps the scan inside the
    // image should the caption's rectangle begin above it.
    for (int x = caption.left(); x <= caption.right(); ++x)
        for (int y = qMax(0, caption.top()); y <= caption.bottom(); ++y)
            QVERIFY(image.pixelColor(x, y) != QColor(0, 0, 255));
    box.setEnabled(true);
    box.SetLineColors(QColor(), QColor()); // back to the palette's pair
    QCOMPARE(box.ShadowColor(), box.palette().color(QPalette::Dark));
    box.SetFrameStyle(CSxGroupBox::FrameSingle);
    // The single frame leaves out the inner highlight line, so the pixel next to the edge stays as
    // Render filled it.
    QCOMPARE(Render(&box).pixelColor(1, 50), QColor(Qt::magenta));
}

void ProgressGroupBoxTest::englishEditTyping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("letters and digits") << "Prog12" << "Prog12";
    // Characters are refused one by one: the blank, the hyphen, the point and the exclamation mark
    // are lost, and the letters between them stay in order.
    QTest::newRow("space and punctuation dropped") << "a b-c.d!" << "abcd";
    QTest::newRow("non-Latin dropped") << QStringLiteral("x中y") << "xy";
}

void ProgressGroupBoxTest::englishEditTyping()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    CEnglishEdit edit;
    for (const QChar c : typed) {
        // Sent as the keyboard would, also for characters QTest cannot spell as keys.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&edit, &press);
    }
    QCOMPARE(edit.text(), kept);
    // Backspace is no letter or digit either, but it must get past the filter and delete the last
    // character.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), kept.left(kept.size() - 1));
}

void ProgressGroupBoxTest::englishEditPasteKeepsOnlyAllowed()
{
    CEnglishEdit edit;
    edit.show();
    QApplication::clipboard()->setText(QStringLiteral("AB-1 2中"));
    // Reads the text back first: where the platform has no working clipboard, the test is skipped
    // instead of failing for a reason outside the edit.
    if (QApplication::clipboard()->text() != QStringLiteral("AB-1 2中"))
        QSKIP("no clipboard on this platform");
    QTest::keySequence(&edit, QKeySequence::Paste);
    // Pasted text is filtered like typed text and not refused as a whole: from "AB-1 2中" the
    // letters and digits remain.
    QCOMPARE(edit.text(), QStringLiteral("AB12"));
    // A paste must count as the user's own change even when it is filtered. Putting the text in
    // with setText would clear this flag.
    QVERIFY(edit.isModified());
}

QTEST_MAIN(ProgressGroupBoxTest)
#include "controls_progress_groupbox.moc"

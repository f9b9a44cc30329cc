// The meter bar: which segments are drawn lit, what a change repaints, the picture at twice
// the pixel density. The meter text: drawn as a label over its parent's background would be,
// and a new value repaints its own rectangle only.
#include "controls/meterbar.h"
#include "controls/metertext.h"

#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

namespace {

constexpr int kCount = 20, kWidth = 5, kPitch = 6, kHeight = 12;
const QColor kUnder(Qt::magenta); // what lies beneath the bar

// Records the areas it was asked to repaint.
class CRecordingBar : public CMeterBar
{
public:
    QRegion painted;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        painted += event->region();
        ++paints;
        CMeterBar::paintEvent(event);
    }
};

void SetUp(CMeterBar& bar)
{
    bar.SetSegments(kCount, kWidth, kPitch);
    bar.resize((kCount - 1) * kPitch + kWidth, kHeight);
}

QImage Render(CMeterBar& bar, qreal dpr)
{
    QImage image((QSizeF(bar.size()) * dpr).toSize(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(kUnder);
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A window that paints a picture as its background, with a meter text or, to compare with, a
// transparent label at the same place; both count their paints.
class CBackdropWindow : public QWidget
{
public:
    QPixmap backdrop;
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        painted += event->region();
        QPainter(this).drawPixmap(QPointF(0, 0), backdrop);
    }
};

class CRecordingText : public CMeterText
{
public:
    using CMeterText::CMeterText;
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        painted += event->region();
        CMeterText::paintEvent(event);
    }
};

const QRect kTextRect(7, 5, 80, 16);

// Stripes and a gradient, so a backdrop taken from the wrong place or scale shows.
QPixmap Backdrop(qreal dpr, QColor tint = QColor(0, 40, 90))
{
    QPixmap pm(QSize(120, 30) * dpr);
    pm.setDevicePixelRatio(dpr);
    QPainter painter(&pm);
    QLinearGradient gradient(0, 0, 120, 30);
    gradient.setColorAt(0, tint);
    gradient.setColorAt(1, QColor(200, 90, 20));
    painter.fillRect(QRect(0, 0, 120, 30), gradient);
    for (int x = 0; x < 120; x += 9)
        painter.fillRect(QRect(x, 0, 2, 30), QColor(30, 30, 30));
    return pm;
}

QFont TextFont()
{
    QFont font;
    font.setPixelSize(13);
    return font;
}

// The rows of a test run at one and at two device pixels per pixel.
void PixelRatioRows()
{
    QTest::addColumn<qreal>("dpr");
    QTest::newRow("1") << 1.0;
    QTest::newRow("2") << 2.0;
}

QImage RenderWindow(QWidget& window, qreal dpr)
{
    QImage image((QSizeF(window.size()) * dpr).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    window.render(&image);
    return image;
}

} // namespace

class MeterBarTest : public QObject
{
    Q_OBJECT

private slots:
    // Every segment's whole rectangle in its colour, the gaps left to what is beneath, at one
    // and two device pixels per pixel.
    void litSegmentsDrawn_data()
    {
        QTest::addColumn<int>("lit");
        QTest::addColumn<int>("expected");
        QTest::addColumn<qreal>("dpr");
        for (const qreal dpr : {1.0, 2.0}) {
            const QByteArray r = QByteArray::number(dpr);
            QTest::newRow("none @" + r) << 0 << 0 << dpr;
            QTest::newRow("some @" + r) << 7 << 7 << dpr;
            QTest::newRow("all @" + r) << 20 << 20 << dpr;
            QTest::newRow("above the count @" + r) << 25 << 20 << dpr;
            QTest::newRow("negative @" + r) << -3 << 0 << dpr;
        }
    }
    void litSegmentsDrawn()
    {
        QFETCH(int, lit);
        QFETCH(int, expected);
        QFETCH(qreal, dpr);
        CMeterBar bar;
        SetUp(bar);
        bar.SetLit(lit);
        QCOMPARE(bar.GetLit(), expected);
        const QImage image = Render(bar, dpr);
        const int d = int(dpr);
        for (int i = 0; i < kCount; ++i) {
            const QColor want = i < expected ? kSegmentOn : kSegmentOff;
            QCOMPARE(bar.SegmentColor(i), want);
            const QRect r = bar.SegmentRect(i);
            QCOMPARE(r, QRect(i * kPitch, 0, kWidth, kHeight));
            // Corners in device pixels: the segment fills exactly its scaled rectangle.
            QCOMPARE(image.pixelColor(r.left() * d, 0), want);
            QCOMPARE(image.pixelColor((r.right() + 1) * d - 1, kHeight * d - 1), want);
            if (i + 1 < kCount)
                QCOMPARE(image.pixelColor((r.right() + 1) * d, kHeight * d / 2), kUnder);
        }
    }

    // A change repaints the segments that changed, nothing else; the same count repaints nothing.
    void repaintsOnlyTheChangedSpan()
    {
        CRecordingBar bar;
        SetUp(bar);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTRY_VERIFY(bar.paints > 0);
        const struct {
            int lit;
            QRect changed; // empty: nothing to repaint
        } steps[] = {
            {5, QRect(0, 0, 4 * kPitch + kWidth, kHeight)},            // segments 0..4 turn on
            {5, QRect()},                                              // unchanged
            {3, QRect(3 * kPitch, 0, kPitch + kWidth, kHeight)},       // 3..4 turn off
            {20, QRect(3 * kPitch, 0, 16 * kPitch + kWidth, kHeight)}, // 3..19 turn on
            {30, QRect()},                                             // clamped to 20: unchanged
        };
        for (const auto& step : steps) {
            QCoreApplication::processEvents();
            bar.painted = QRegion();
            bar.paints = 0;
            bar.SetLit(step.lit);
            if (step.changed.isNull()) {
                QTest::qWait(20);
                QCOMPARE(bar.paints, 0);
                continue;
            }
            QTRY_VERIFY(bar.paints > 0);
            QCOMPARE(bar.painted, QRegion(step.changed));
        }
    }

    // Given the window's background, the bar draws its gaps itself: the same pixels as a bar
    // over the window's painting, and a change leaves the window unpainted.
    void barOverItsBackdrop_data() { PixelRatioRows(); }
    void barOverItsBackdrop()
    {
        QFETCH(qreal, dpr);
        CBackdropWindow plain, withBackdrop;
        CMeterBar* bars[2] = {new CMeterBar(&plain), new CRecordingBar};
        bars[1]->setParent(&withBackdrop);
        for (CBackdropWindow* window : {&plain, &withBackdrop}) {
            window->resize(120, 30);
            window->backdrop = Backdrop(dpr);
        }
        for (CMeterBar* bar : bars) {
            SetUp(*bar);
            bar->move(1, 9);
            bar->SetLit(7);
        }
        bars[1]->SetBackdrop([&withBackdrop] { return withBackdrop.backdrop; });
        QCOMPARE(RenderWindow(withBackdrop, dpr), RenderWindow(plain, dpr));

        auto* recording = static_cast<CRecordingBar*>(bars[1]);
        withBackdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&withBackdrop));
        QTRY_VERIFY(recording->paints > 0);
        QCoreApplication::processEvents();
        withBackdrop.painted = recording->painted = QRegion();
        recording->SetLit(9);
        QTRY_VERIFY(!recording->painted.isEmpty());
        QVERIFY(withBackdrop.painted.isEmpty());
    }

    // The same pixels as the transparent label it stands for, at one and two device pixels per
    // pixel, for each text; a text shown again comes from the pictures kept.
    void meterTextDrawnAsALabel_data() { PixelRatioRows(); }
    void meterTextDrawnAsALabel()
    {
        QFETCH(qreal, dpr);
        CBackdropWindow withLabel, withText;
        for (CBackdropWindow* window : {&withLabel, &withText}) {
            window->resize(120, 30);
            window->backdrop = Backdrop(dpr);
        }
        auto* label = new QLabel(&withLabel);
        label->setGeometry(kTextRect);
        label->setFont(TextFont());
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        auto* text = new CMeterText(&withText);
        text->setGeometry(kTextRect);
        text->setFont(TextFont());
        text->SetTextColor(Qt::white);
        text->SetBackdrop([&withText] { return withText.backdrop; });
        for (const QString& shown :
             {QStringLiteral("0%"), QStringLiteral("41%"), QStringLiteral("100%"), QStringLiteral("41%")}) {
            label->setText(shown);
            text->SetText(shown);
            QCOMPARE(text->Text(), shown);
            const QImage want = RenderWindow(withLabel, dpr);
            QCOMPARE(RenderWindow(withText, dpr), want);
        }
        QCOMPARE(text->CachedTexts(), 3);
        // Another backdrop (the language changed): the texts are drawn over the new one.
        withLabel.backdrop = withText.backdrop = Backdrop(dpr, QColor(0, 150, 0));
        QCOMPARE(RenderWindow(withText, dpr), RenderWindow(withLabel, dpr));
        QCOMPARE(text->CachedTexts(), 1);
    }

    // A new value repaints within the text's own rectangle and nothing of the window; the same
    // value repaints nothing. Between two texts already shown once only as far as the longer one
    // reaches is repainted, and the screen then shows what a whole paint shows.
    void meterTextRepaintsOnlyItself()
    {
        CBackdropWindow window;
        window.resize(120, 30);
        window.backdrop = Backdrop(window.devicePixelRatioF());
        auto* text = new CRecordingText(&window);
        text->setGeometry(kTextRect);
        text->setFont(TextFont());
        text->SetBackdrop([&window] { return window.backdrop; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!text->painted.isEmpty());
        const struct {
            const char* shown;
            bool whole; // a text not shown before: its whole rectangle
        } steps[] = {{"5%", true},  {"5%", false},   {"63%", true},  {"100%", true},
                     {"5%", false}, {"100%", false}, {"63%", false}, {"5%", false}};
        for (const auto& step : steps) {
            const QString shown = QString::fromLatin1(step.shown);
            QCoreApplication::processEvents();
            const bool changed = shown != text->Text();
            window.painted = text->painted = QRegion();
            text->SetText(shown);
            if (!changed) {
                QTest::qWait(20);
                QVERIFY(text->painted.isEmpty());
                continue;
            }
            QTRY_VERIFY(!text->painted.isEmpty());
            QVERIFY(window.painted.isEmpty());
            if (step.whole)
                QCOMPARE(text->painted, QRegion(text->rect()));
            else
                QVERIFY2(text->painted.boundingRect().width() < text->width() &&
                             QRect(text->rect()).contains(text->painted.boundingRect()),
                         step.shown);
            const QImage screen =
                window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(screen, RenderWindow(window, window.devicePixelRatioF()));
        }
    }
};

QTEST_MAIN(MeterBarTest)
#include "controls_meterbar.moc"

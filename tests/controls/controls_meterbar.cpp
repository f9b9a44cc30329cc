// The meter bar: which segments are drawn lit, what a change repaints, the picture at twice
// the pixel density.
#include "controls/meterbar.h"

#include <QImage>
#include <QPaintEvent>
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
};

QTEST_MAIN(MeterBarTest)
#include "controls_meterbar.moc"

// Level lamp colour table and levels, its background picture; coloured labels.
#include "controls/customerdrawstatic.h"
#include "controls/signallamp.h"
#include "controls/skinprovider.h"
#include "controls/statictrans.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <memory>

namespace {

QImage Render(QWidget* w, QColor fill = Qt::magenta)
{
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(fill);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
    return image;
}

QColor CentreColour(const QImage& image, const QRect& r)
{
    return image.pixelColor(r.center());
}

} // namespace

class LampLabelsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { SetSkinProvider({}); }
    void litColourTable_data();
    void litColourTable();
    void levels_data();
    void levels();
    void segmentGeometry();
    void backgroundPicture();
    void opaqueOnlyOverAnOpaquePicture_data();
    void opaqueOnlyOverAnOpaquePicture();
    void staticTransColours();
    void customerDrawStaticShowsBackgroundOnlyWhenOpaque();
};

void LampLabelsTest::litColourTable_data()
{
    QTest::addColumn<int>("segment");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("bottom") << 0 << QColor(0, 111, 0);
    QTest::newRow("1") << 1 << QColor(0, 117, 0);
    QTest::newRow("24") << 24 << QColor(0, 255, 0);
    QTest::newRow("25") << 25 << QColor(0, 255, 0);
    QTest::newRow("26") << 26 << QColor(0, 255, 0);
    QTest::newRow("27") << 27 << QColor(195, 195, 0);
    QTest::newRow("30") << 30 << QColor(225, 225, 0);
    QTest::newRow("33") << 33 << QColor(255, 255, 0);
    QTest::newRow("34") << 34 << QColor(255, 255, 0);
    QTest::newRow("35") << 35 << QColor(225, 0, 0);
    QTest::newRow("36") << 36 << QColor(235, 0, 0);
    QTest::newRow("37") << 37 << QColor(245, 0, 0);
    QTest::newRow("top") << 38 << QColor(255, 0, 0);
}

void LampLabelsTest::litColourTable()
{
    QFETCH(int, segment);
    QFETCH(QColor, colour);
    CSignalLamp lamp;
    lamp.SetDefaultColors();
    lamp.resize(20, 200);
    QCOMPARE(lamp.LitColor(segment), colour);
    QCOMPARE(lamp.DarkColor(segment), QColor(0, 0, 0));
    lamp.SetLevel(39);
    QCOMPARE(CentreColour(Render(&lamp), lamp.SegmentRect(segment)), colour);
}

void LampLabelsTest::levels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("lit");
    QTest::newRow("0 all dark") << 0 << 0;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("21") << 21 << 21;
    QTest::newRow("39 all lit") << 39 << 39;
    QTest::newRow("40 all dark") << 40 << 0;
    QTest::newRow("beyond all dark") << 1000 << 0;
    QTest::newRow("negative all dark") << -3 << 0;
}

void LampLabelsTest::levels()
{
    QFETCH(int, level);
    QFETCH(int, lit);
    CSignalLamp lamp;
    lamp.resize(20, 200);
    lamp.SetLevel(level);
    QCOMPARE(lamp.GetLevel(), level);
    const QImage image = Render(&lamp);
    for (int i = 0; i < CSignalLamp::SEGMENTS; ++i) {
        const QColor expected = i < lit ? lamp.LitColor(i) : QColor(0, 0, 0);
        QCOMPARE(lamp.SegmentColor(i), expected);
        QCOMPARE(CentreColour(image, lamp.SegmentRect(i)), expected);
    }
}

void LampLabelsTest::segmentGeometry()
{
    CSignalLamp lamp;
    lamp.resize(20, 200);
    // h = (200 - 4 - 38) / 38 = 4; bottom segment ends 2 pixels above the bottom.
    QCOMPARE(lamp.SegmentRect(0), QRect(4, 194, 12, 4));
    QCOMPARE(lamp.SegmentRect(1), QRect(4, 189, 12, 4));
    QCOMPARE(lamp.SegmentRect(38), QRect(4, 4, 12, 4));
    lamp.SetLevel(39);
    const QImage image = Render(&lamp);
    QCOMPARE(image.pixelColor(4, 193), QColor(0, 0, 0)); // the one-pixel gap
    QCOMPARE(image.pixelColor(2, 196), QColor(0, 0, 0)); // margin: black without a picture
    QCOMPARE(image.pixelColor(4, 197), QColor(0, 111, 0));
}

void LampLabelsTest::backgroundPicture()
{
    int asked = 0;
    SetSkinProvider([&asked](int id, QSize size, qreal dpr) -> QPixmap {
        if (id != CSignalLamp::BACKGROUND_BITMAP)
            return {};
        ++asked;
        QPixmap pm((size.isEmpty() ? QSize(24, 220) : size) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(QColor(40, 40, 90));
        return pm;
    });
    CSignalLamp lamp;
    QCOMPARE(lamp.size(), QSize(24, 220)); // takes the picture's size
    QCOMPARE(lamp.sizeHint(), QSize(24, 220));
    lamp.SetLevel(5);
    const QImage image = Render(&lamp);
    QVERIFY(asked > 0);
    QCOMPARE(image.pixelColor(1, 1), QColor(40, 40, 90));
    QCOMPARE(CentreColour(image, lamp.SegmentRect(4)), lamp.LitColor(4));
    QCOMPARE(CentreColour(image, lamp.SegmentRect(5)), QColor(0, 0, 0));
}

// A lamp whose picture covers it has its parent paint nothing under it; one with a see-through
// part lets the parent show there.
void LampLabelsTest::opaqueOnlyOverAnOpaquePicture_data()
{
    QTest::addColumn<int>("picture"); // 0: none, 1: opaque, 2: a transparent corner
    QTest::addColumn<bool>("opaque");
    QTest::newRow("no picture (black)") << 0 << true;
    QTest::newRow("opaque picture") << 1 << true;
    QTest::newRow("transparent corner") << 2 << false;
}

void LampLabelsTest::opaqueOnlyOverAnOpaquePicture()
{
    QFETCH(int, picture);
    QFETCH(bool, opaque);
    if (picture > 0)
        SetSkinProvider([picture](int id, QSize size, qreal dpr) -> QPixmap {
            if (id != CSignalLamp::BACKGROUND_BITMAP)
                return {};
            QPixmap pm((size.isEmpty() ? QSize(24, 220) : size) * dpr);
            pm.setDevicePixelRatio(dpr);
            pm.fill(Qt::transparent); // a picture with an alpha channel, as the artwork's are
            QPainter painter(&pm);
            painter.fillRect(QRect(QPoint(0, 0), pm.deviceIndependentSize().toSize()), QColor(40, 40, 90));
            if (picture == 2) {
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(QRect(0, 0, 2, 2), Qt::transparent);
            }
            return pm;
        });
    QWidget parent;
    auto* lamp = new CSignalLamp(&parent);
    parent.resize(lamp->size());
    lamp->SetLevel(3);
    const QImage image = Render(&parent);
    QCOMPARE(lamp->testAttribute(Qt::WA_OpaquePaintEvent), opaque);
    if (picture == 2)
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::magenta));
    QCOMPARE(CentreColour(image, lamp->SegmentRect(2)), lamp->LitColor(2));
}

void LampLabelsTest::staticTransColours()
{
    QWidget parent;
    parent.resize(100, 50);
    auto* label = new CStaticTrans(&parent);
    label->setObjectName(QStringLiteral("1042"));
    label->setGeometry(0, 0, 40, 20);
    QCOMPARE(label->GetTextColor(), QColor(255, 255, 255));
    QVERIFY(label->IsTransparent());
    QCOMPARE(Render(label).pixelColor(20, 10), QColor(Qt::magenta)); // shows what lies beneath

    label->SetBkColor(QColor(60, 60, 60)); // opaque: covers what lies beneath
    QCOMPARE(Render(label).pixelColor(20, 10), QColor(60, 60, 60));
    label->SetBkColor(QColor(255, 255, 255));
    QCOMPARE(Render(label).pixelColor(0, 0), QColor(255, 255, 255));

    label->SetBkColor(QColor(0, 0, 0));
    label->SetTextColor(QColor(255, 0, 0));
    label->setText(QStringLiteral("███"));
    const QImage image = Render(label);
    bool red = false;
    for (int x = 0; x < image.width() && !red; ++x)
        red = image.pixelColor(x, 10).red() > 200 && image.pixelColor(x, 10).green() < 60;
    QVERIFY(red);
    QCOMPARE(label->ControlId(), 1042);
}

void LampLabelsTest::customerDrawStaticShowsBackgroundOnlyWhenOpaque()
{
    CCustomerDrawStatic label;
    label.resize(40, 20);
    QVERIFY(label.IsTransparent());
    QCOMPARE(label.GetBkColor(), QColor(255, 255, 255));
    QCOMPARE(label.GetTextColor(), QColor(0, 0, 0));
    QCOMPARE(Render(&label).pixelColor(20, 10), QColor(Qt::magenta));
    label.SetBkColor(QColor(0, 0, 200));
    QCOMPARE(Render(&label).pixelColor(20, 10), QColor(Qt::magenta));
    label.SetTransparent(false);
    QCOMPARE(Render(&label).pixelColor(20, 10), QColor(0, 0, 200));
    QCOMPARE(label.cursor().shape(), Qt::ArrowCursor);
    label.SetHandCursor(true);
    QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
}

QTEST_MAIN(LampLabelsTest)
#include "controls_lamp_labels.moc"

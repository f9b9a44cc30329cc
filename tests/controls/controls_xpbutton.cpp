// Skinned button: the picture asked for in each state, hover/press/release tracking, on state,
// disabled, keyboard activation and focus, the caption in the lower half and the fallback face.
#include "controls/skinprovider.h"
#include "controls/xpbutton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// A distinct solid colour per picture id, so a pixel tells which picture was drawn.
QColor ColourOf(int id)
{
    return QColor((id * 37) % 256, (id * 91) % 256, (id * 53) % 256);
}

struct Request
{
    int id;
    QSize size;
    qreal dpr;
};

std::vector<Request>& Requests()
{
    static std::vector<Request> requests;
    return requests;
}

void InstallRecordingProvider()
{
    Requests().clear();
    SetSkinProvider([](int id, QSize size, qreal dpr) -> QPixmap {
        Requests().push_back({id, size, dpr});
        if (id < 2129 || id > 2134)
            return {};
        const QSize logical = size.isEmpty() ? QSize(120, 40) : size;
        QPixmap pm(logical * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(ColourOf(id));
        return pm;
    });
}

QImage Render(QWidget* w)
{
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
    return image;
}

void Enter(QWidget* w)
{
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w, &event);
}

void Leave(QWidget* w)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

} // namespace

class XPButtonTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void picturePerState();
    void releaseInsideClicksOutsideDoesNot();
    void disabledIgnoresMouseAndShowsNoHover();
    void spaceActivatesEnterIsPassedOn();
    void clickLeavesNoFocusOnTheButton_data();
    void clickLeavesNoFocusOnTheButton();
    void focusIsDrawnWhateverGaveIt_data();
    void focusIsDrawnWhateverGaveIt();
    void captionInLowerHalfWithStateColour();
    void unknownPictureDrawsFallbackFace();
    void sizesToPictureAndFontNeverBelow15();
    void sizesFromTheSizeFunctionWithoutDrawing();
    void hidpiPicture();

private:
    std::unique_ptr<QWidget> m_window;
    CXPButton* m_button = nullptr;
};

void XPButtonTest::init()
{
    InstallRecordingProvider();
    m_window = std::make_unique<QWidget>();
    m_window->resize(300, 200);
    m_button = new CXPButton(m_window.get());
    m_button->setObjectName(QStringLiteral("1005"));
    m_button->SetBitmapRange(2129);
    m_button->move(10, 10);
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
}

void XPButtonTest::cleanup()
{
    m_window.reset();
    SetSkinProvider({});
}

void XPButtonTest::picturePerState()
{
    const auto shows = [this](int id) {
        Requests().clear();
        const QImage image = Render(m_button);
        return m_button->CurrentBitmapId() == id && !Requests().empty() && Requests().back().id == id
            && image.pixelColor(2, 2) == ColourOf(id);
    };
    QVERIFY(shows(2129));                                   // off normal
    Enter(m_button);
    QVERIFY(m_button->IsHover());
    QVERIFY(shows(2130));                                   // off hover
    QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(m_button->IsPressed());
    QVERIFY(shows(2131));                                   // off pressed
    QTest::mouseMove(m_button, QPoint(500, 5));             // dragged off while held
    QVERIFY(shows(2129));
    QTest::mouseMove(m_button, QPoint(6, 6));
    QVERIFY(shows(2131));
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(6, 6));
    QVERIFY(!m_button->IsPressed());
    QVERIFY(shows(2130));

    m_button->SetOnState(true);
    QVERIFY(m_button->GetOnState());
    QVERIFY(shows(2133));                                   // on hover
    QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(shows(2134));                                   // on pressed
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    Leave(m_button);
    QVERIFY(!m_button->IsHover());
    QVERIFY(shows(2132));                                   // on normal
}

void XPButtonTest::releaseInsideClicksOutsideDoesNot()
{
    QSignalSpy spy(m_button, &QAbstractButton::clicked);
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 1);
    QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(m_button, QPoint(500, 500));
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(500, 500));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!m_button->IsPressed());
    QVERIFY(!m_button->IsHover());
    QCOMPARE(m_button->CurrentState(), CXPButton::OffNormal);
}

void XPButtonTest::disabledIgnoresMouseAndShowsNoHover()
{
    Enter(m_button);
    QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    m_button->setEnabled(false);
    QVERIFY(!m_button->IsHover());
    QVERIFY(!m_button->IsPressed());
    QSignalSpy spy(m_button, &QAbstractButton::clicked);
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(m_button->CurrentBitmapId(), 2129);
}

void XPButtonTest::spaceActivatesEnterIsPassedOn()
{
    QSignalSpy spy(m_button, &QAbstractButton::clicked);
    m_button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(m_button->hasFocus(), 2000);
    QTest::keyPress(m_button, Qt::Key_Space);
    QCOMPARE(m_button->CurrentState(), CXPButton::OffPressed);
    QTest::keyRelease(m_button, Qt::Key_Space);
    QCOMPARE(spy.count(), 1);
    // Enter is the window's: the button neither clicks nor starts a delayed click.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(m_button, &press);
        QVERIFY(!press.isAccepted());
        QVERIFY(!m_button->isDown());
    }
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1);
}

// A button with the focus has the keyboard's (a click never leaves it there): the focus is drawn
// whatever gave it, the window's first focus and a closed dialog's included, before any Tab.
void XPButtonTest::focusIsDrawnWhateverGaveIt_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("Tab") << int(Qt::TabFocusReason) << true;
    QTest::newRow("Shift+Tab") << int(Qt::BacktabFocusReason) << true;
    QTest::newRow("the window's first focus") << int(Qt::ActiveWindowFocusReason) << true;
    QTest::newRow("given by the program") << int(Qt::OtherFocusReason) << true;
    QTest::newRow("a menu closed") << int(Qt::PopupFocusReason) << true;
    QTest::newRow("the mouse") << int(Qt::MouseFocusReason) << false;
}

void XPButtonTest::focusIsDrawnWhateverGaveIt()
{
    QFETCH(int, reason);
    QFETCH(bool, drawn);
    // The window's first focus went to the button: another control takes it first.
    auto* other = new QLineEdit(m_window.get());
    other->move(10, 100);
    other->show();
    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(other->hasFocus(), 2000);
    const QImage unfocused = m_button->grab().toImage();
    m_button->setFocus(static_cast<Qt::FocusReason>(reason));
    QTRY_VERIFY_WITH_TIMEOUT(m_button->hasFocus(), 2000);
    QCOMPARE(m_button->grab().toImage() != unfocused, drawn);
}

void XPButtonTest::clickLeavesNoFocusOnTheButton_data()
{
    QTest::addColumn<bool>("fromField"); // the focus starts in a field, or on the button (Tab)
    QTest::newRow("focus in a field") << true;
    QTest::newRow("button reached with Tab") << false;
}

void XPButtonTest::clickLeavesNoFocusOnTheButton()
{
    QFETCH(bool, fromField);
    auto* field = new QLineEdit(m_window.get());
    field->move(10, 120);
    field->show();
    QWidget* const start = fromField ? static_cast<QWidget*>(field) : m_button;
    start->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(start->hasFocus(), 2000);
    QSignalSpy spy(m_button, &QAbstractButton::clicked);
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 1);
    // The click took the focus from where it was (a field commits) and gave it to the window.
    QCOMPARE(QApplication::focusWidget(), m_window.get());
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    QCOMPARE(spy.count(), 1);
    // Tab still reaches it.
    field->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 2000);
    QTest::keyClick(field, Qt::Key_Tab);
    QVERIFY(m_button->hasFocus());
}

void XPButtonTest::captionInLowerHalfWithStateColour()
{
    SetSkinProvider([](int, QSize size, qreal dpr) {
        QPixmap pm((size.isEmpty() ? QSize(120, 40) : size) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::black);
        return pm;
    });
    m_button->SetBitmapRange(2129);
    m_button->resize(120, 60);
    m_button->setText(QStringLiteral("WWWW"));
    const auto count = [](const QImage& image, int y0, int y1, auto match) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < image.width(); ++x)
                n += match(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    const auto whiteish = [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    const auto orangeish = [](const QColor& c) { return c.red() > 200 && c.green() > 60 && c.green() < 140 && c.blue() < 60; };

    QImage image = Render(m_button);
    QCOMPARE(count(image, 0, 30, whiteish), 0);
    QVERIFY(count(image, 30, 60, whiteish) > 10);
    QCOMPARE(m_button->CaptionRect(), QRect(0, 30, 120, 30));

    Enter(m_button); // hover colour RGB(255,102,0)
    image = Render(m_button);
    QCOMPARE(count(image, 30, 60, whiteish), 0);
    QVERIFY(count(image, 30, 60, orangeish) > 10);

    m_button->SetTextOffset(10, -5);
    QCOMPARE(m_button->CaptionRect(), QRect(10, 25, 100, 30));
    m_button->setText(QString());
    Leave(m_button);
    image = Render(m_button);
    QCOMPARE(count(image, 0, 60, whiteish), 0); // no caption: only the picture
}

void XPButtonTest::unknownPictureDrawsFallbackFace()
{
    m_button->SetBitmaps(9001, 9002, 9003, 9004, 9005, 9006);
    m_button->resize(100, 50);
    m_button->setText(QStringLiteral("HHHH"));
    QImage image = Render(m_button);
    QVERIFY(image.pixelColor(50, 5) != QColor(Qt::magenta)); // a face, not nothing
    m_button->SetOnState(true);
    const QImage onImage = Render(m_button);
    QVERIFY(onImage.pixelColor(50, 5) != image.pixelColor(50, 5)); // the on state still shows
    SetSkinProvider({});
    image = Render(m_button); // no provider at all
    QVERIFY(image.pixelColor(50, 5) != QColor(Qt::magenta));
    m_button->SetBitmaps(0, 0, 0, 0, 0, 0);
    image = Render(m_button);
    QVERIFY(image.pixelColor(50, 5) != QColor(Qt::magenta));
}

void XPButtonTest::sizesToPictureAndFontNeverBelow15()
{
    QCOMPARE(m_button->size(), QSize(120, 40)); // the provider's natural size
    QCOMPARE(m_button->sizeHint(), QSize(120, 40));
    QCOMPARE(m_button->pos(), QPoint(10, 10));
    m_button->SetFontHeight(9);
    QCOMPARE(m_button->GetFontHeight(), 15);
    m_button->SetFontHeight(20);
    QCOMPARE(m_button->GetFontHeight(), 20);
    QCOMPARE(m_button->cursor().shape(), Qt::PointingHandCursor);
    m_button->SetHandCursor(false);
    QCOMPARE(m_button->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(m_button->ControlId(), 1005);
}

// A hidden button (a spare, the language button) takes its size from the provider's size
// function and has no picture drawn; it is drawn once it shows. An unknown picture leaves the size.
void XPButtonTest::sizesFromTheSizeFunctionWithoutDrawing()
{
    std::vector<int> sized;
    SetSkinProvider(
        [](int id, QSize size, qreal dpr) -> QPixmap {
            Requests().push_back({id, size, dpr});
            QPixmap pm((size.isEmpty() ? QSize(64, 24) : size) * dpr);
            pm.setDevicePixelRatio(dpr);
            pm.fill(ColourOf(id));
            return pm;
        },
        [&sized](int id) {
            sized.push_back(id);
            return id == 2135 ? QSize(64, 24) : QSize();
        });
    Requests().clear();
    m_button->hide();
    m_button->SetBitmapRange(2135);
    QCOMPARE(m_button->size(), QSize(64, 24));
    QVERIFY(!sized.empty());
    m_button->SetBitmapRange(9001);
    QCOMPARE(m_button->size(), QSize(64, 24));
    m_button->SetBitmapRange(2135);
    QVERIFY(Requests().empty());

    m_window->show();
    m_button->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!Requests().empty(), 2000);
    QCOMPARE(Requests().back().id, 2135);
    SetSkinProvider({}); // before the size function's list goes
}

void XPButtonTest::hidpiPicture()
{
    Requests().clear();
    m_button->repaint();
    QTRY_VERIFY_WITH_TIMEOUT(!Requests().empty(), 2000);
    const qreal dpr = m_button->devicePixelRatioF();
    QCOMPARE(Requests().back().dpr, dpr);
    QCOMPARE(Requests().back().size, m_button->size());
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QVERIFY(dpr > 1.5);
    // Rendered at the ratio: the backing pixels are twice as many, still one colour.
    const QPixmap shot = m_button->grab();
    QCOMPARE(shot.devicePixelRatio(), dpr);
    QCOMPARE(shot.toImage().pixelColor(shot.width() - 2, 1), ColourOf(2129));
}

QTEST_MAIN(XPButtonTest)
#include "controls_xpbutton.moc"

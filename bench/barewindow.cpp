// The yardstick for the program's start-up: a bare Qt Widgets window of the main window's size and
// title, shown, with the same first-frame mark. bench/startup_ratio.sh compares the two.
// With --tick MS it is the yardstick for the idle cost instead (bench/idle_floor.sh): one small
// opaque box changes its colour every MS milliseconds, the least a window showing live meters
// does (a timer, one paint of a few pixels, one flush to the display). With --boxes 8 as well,
// eight boxes change each time, where the main window's meters are (its two level lamps, two
// ratio texts and four bars), about as large as what a meter report changes of each: the least a
// window does that repaints eight places at once, in one paint pass.

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QTimer>
#include <memory>
#include <vector>

#include "resources/controlids.h"
#include "resources/panellayout.h"
#include "resources/texts.h"
#include "window/startupmarks.h"

namespace {
class CTickBox : public QWidget {
public:
    explicit CTickBox(QWidget* pParent) : QWidget(pParent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    void Tick() {
        ++m_nTick;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor::fromHsv((m_nTick * 7) % 360, 200, 200));
    }

private:
    int m_nTick = 0;
};

// Covers the window; paints only the boxes it is told changed.
class CTickBoxes : public QWidget {
public:
    explicit CTickBoxes(QWidget* pParent) : QWidget(pParent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, PANEL_WIDTH, PANEL_HEIGHT);
        // Where resources/panellayout.cpp puts the meters (the yardstick links none of the
        // program's code): a lamp's three segments, a text's few characters, a bar's two segments.
        for (int y : {0, 150})
            for (const QRect& r :
                 {QRect(310, 127 + y, 30, 16), QRect(358, 152 + y, 11, 12), QRect(358, 176 + y, 11, 12)})
                m_Boxes.push_back(r);
        m_Boxes.push_back(QRect(722, 246, 10, 17));
        m_Boxes.push_back(QRect(768, 232, 10, 17));
    }
    void Tick(int nBoxes) {
        ++m_nTick;
        for (int i = 0; i < nBoxes && i < static_cast<int>(m_Boxes.size()); ++i)
            update(m_Boxes[static_cast<size_t>(i)]);
    }

protected:
    void paintEvent(QPaintEvent* pEvent) override {
        QPainter painter(this);
        for (const QRect& r : pEvent->region())
            painter.fillRect(r, QColor::fromHsv((m_nTick * 7) % 360, 200, 200));
    }

private:
    int m_nTick = 0;
    std::vector<QRect> m_Boxes;
};
}   // namespace

int main(int argc, char* argv[]) {
    StartupMark("main");
    QApplication qapp(argc, argv);
    StartupMark("application");
    QDialog window;
    window.setWindowTitle(QString::fromUtf8(TEXT_WINDOW_CAPTION));
    window.setFixedSize(PANEL_WIDTH, PANEL_HEIGHT + STATUS_LINE_HEIGHT);
    MarkFirstFrame(&window);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype nTick = args.indexOf(QStringLiteral("--tick"));
    const qsizetype nBoxesAt = args.indexOf(QStringLiteral("--boxes"));
    const int nBoxes = nBoxesAt > 0 && nBoxesAt + 1 < args.size() ? args[nBoxesAt + 1].toInt() : 1;
    // Only then: the start-up yardstick stays an empty window.
    std::unique_ptr<CTickBox> box;
    std::unique_ptr<CTickBoxes> boxes;
    QTimer ticker;
    if (nTick > 0 && nTick + 1 < args.size()) {
        if (nBoxes > 1) {
            boxes = std::make_unique<CTickBoxes>(&window);
            QObject::connect(&ticker, &QTimer::timeout, boxes.get(), [&boxes, nBoxes] { boxes->Tick(nBoxes); });
        } else {
            box = std::make_unique<CTickBox>(&window);
            box->setGeometry(20, 20, 60, 20);
            QObject::connect(&ticker, &QTimer::timeout, box.get(), &CTickBox::Tick);
        }
        ticker.start(args[nTick + 1].toInt());
    }
    window.show();
    StartupMark("shown");
    return qapp.exec();
}

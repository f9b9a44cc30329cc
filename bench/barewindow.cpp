// The yardstick for the program's start-up: a bare Qt Widgets window of the main window's size and
// title, shown, with the same first-frame mark. bench/startup_ratio.sh compares the two.
// With --tick MS it is the yardstick for the idle cost instead (bench/idle_floor.sh): one small
// opaque box changes its colour every MS milliseconds, the least a window showing live meters
// does (a timer, one paint of a few pixels, one flush to the display).

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QTimer>
#include <memory>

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
    // Only then: the start-up yardstick stays an empty window.
    std::unique_ptr<CTickBox> box;
    QTimer ticker;
    if (nTick > 0 && nTick + 1 < args.size()) {
        box = std::make_unique<CTickBox>(&window);
        box->setGeometry(20, 20, 60, 20);
        QObject::connect(&ticker, &QTimer::timeout, box.get(), &CTickBox::Tick);
        ticker.start(args[nTick + 1].toInt());
    }
    window.show();
    StartupMark("shown");
    return qapp.exec();
}

// The yardstick for the program's start-up: a bare Qt Widgets window of the main window's size and
// title, shown, with the same first-frame mark. bench/startup_ratio.sh compares the two.
// With --tick MS it is the yardstick for the idle cost instead (bench/idle_floor.sh): one small
// opaque box changes its colour every MS milliseconds, the least a window showing live meters
// does (a timer, one paint of a few pixels, one flush to the display). With --boxes 8 as well,
// eight boxes change each time, where the main window's meters are (its two level lamps, two
// ratio texts and four bars), about as large as what a meter report changes of each: the least a
// window does that repaints eight places at once, in one paint pass. With --poll tcp:ADDR:PORT
// (the simulator's WiFi port) or --poll usb:PATH (its USB socket) as well, it polls the simulator as
// the program must: a meter read written on every second tick, the boxes repainted when the reply
// has been read (the fewest wake-ups a window showing the processor's meters can have).

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "resources/controlids.h"
#include "resources/panellayout.h"
#include "resources/texts.h"
#include "window/startupmarks.h"

#include <cstdio>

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

// The meter read of the protocol for a link type, device 1 (the program builds the same bytes).
std::vector<char> MeterRead(char nLink) {
    std::vector<char> frame = {'\x5A', '\x5A', '\x5A', '\xCC', '\xA2', nLink, 0, 0, 0, 1,
                               0,      0,      '\xD0', 0,      0,      0,     0, 0, 0, '\xCC'};
    for (size_t i = 3; i < 18; ++i)
        frame[18] = static_cast<char>(frame[18] ^ frame[i]);
    return frame;
}

// A connection to the simulator, read when it has something. -1 when it cannot be made.
int Connect(const QString& where, std::vector<char>& frame) {
    const QStringList parts = where.split(QLatin1Char(':'));
    if (parts.size() == 3 && parts[0] == QLatin1String("tcp")) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(parts[2].toUInt()));
        if (inet_pton(AF_INET, parts[1].toLatin1().constData(), &addr.sin_addr) != 1)
            return -1;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return -1;
        frame = MeterRead(3);
        return fd;
    }
    if (parts.size() == 2 && parts[0] == QLatin1String("usb")) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = parts[1].toLocal8Bit();
        if (path.size() >= static_cast<qsizetype>(sizeof addr.sun_path))
            return -1;
        std::copy(path.begin(), path.end(), addr.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return -1;
        frame = MeterRead(1);
        frame.resize(64, 0);   // one report
        return fd;
    }
    return -1;
}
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
    const qsizetype nPollAt = args.indexOf(QStringLiteral("--poll"));
    // Only then: the start-up yardstick stays an empty window.
    std::unique_ptr<CTickBox> box;
    std::unique_ptr<CTickBoxes> boxes;
    QTimer ticker;
    std::unique_ptr<QSocketNotifier> replies;
    std::vector<char> frame;
    int nTicks = 0;
    if (nTick > 0 && nTick + 1 < args.size() && nPollAt > 0 && nPollAt + 1 < args.size()) {
        const int fd = Connect(args[nPollAt + 1], frame);
        if (fd < 0) {
            std::fprintf(stderr, "qm3_barewindow: cannot reach %s\n", qPrintable(args[nPollAt + 1]));
            return 1;
        }
        boxes = std::make_unique<CTickBoxes>(&window);
        QObject::connect(&ticker, &QTimer::timeout, &window, [fd, &frame, &nTicks] {
            if (++nTicks % 2 == 0 && ::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
                QCoreApplication::exit(1);
        });
        replies = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(replies.get(), &QSocketNotifier::activated, &window, [fd, &boxes, nBoxes] {
            char buf[512];
            if (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0)
                QCoreApplication::exit(1);
            boxes->Tick(nBoxes);
        });
        ticker.start(args[nTick + 1].toInt());
    } else if (nTick > 0 && nTick + 1 < args.size()) {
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

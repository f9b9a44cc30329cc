// A seeded random walk through the whole program against the simulator: clicks, typing and keys
// in the main window and whatever dialog is open, links opened and lost over USB, the network,
// WiFi and RS485, the simulator's faults switched on and off, file questions answered with awkward
// paths. It looks for crashes, sanitizer reports and a frozen event loop, not for wrong results.
//
//   tst_e2e_walk [--seed S] [--steps N] [--log FILE] [--no-fifo] [--freeze-ms MS]
//
// Every step is written (to stderr, or FILE) before it is done, so a death leaves the seed and the
// steps behind; "--seed S --steps N" replays one seed up to step N. The walk's choices follow the
// seed; the program's timers and the simulator's replies run in real time, so a replay takes the
// same steps but not always the same turns.

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

// The sanitizers' own calls exist only in a build that links their runtime: the header alone is
// on every machine with the compiler, so it says nothing about this build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM3_WALK_HAS_SANITIZER_API 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QM3_WALK_HAS_SANITIZER_API 1
#endif
#endif
#ifdef QM3_WALK_HAS_SANITIZER_API
#include <sanitizer/common_interface_defs.h>
#endif

#include "dialogs/connect/connectdlg.h"
#include "dialogs/connect/sysdeviceiddlg.h"
#include "dialogs/lock/syslockmaindlg.h"
#include "dialogs/program/sysprogramdlg.h"
#include "dialogs/system/syssystemdlg.h"
#include "sim/simudpresponder.h"
#include "window/commlogdlg.h"
#include "windowtestsupport.h"

// ---- what a death leaves behind ---------------------------------------------------------------
// Plain arrays and write(2): read from a sanitizer's death callback, a signal handler or the
// watchdog thread, where nothing may allocate or lock.

namespace {

constexpr int kRingLines = 40;
constexpr int kLineSize = 240;
char gRing[kRingLines][kLineSize];
std::atomic<int> gRingNext{0};
std::atomic<unsigned long long> gSeed{0};
std::atomic<int> gStep{0};
std::atomic<int> gLogFd{2};
std::atomic<bool> gReported{false};
std::atomic<bool> gOffMachine{false};
char gOffMachineWhat[128];
const char* gArgv0 = "tst_e2e_walk";
const char* gReplayOptions = "";   // the options besides seed and steps that shape the walk

void Put(int fd, const char* s) {
    size_t n = std::strlen(s);
    while (n > 0) {
        const ssize_t w = ::write(fd, s, n);
        if (w <= 0)
            return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

// Seed, step and the way to replay, then the last steps; once, whoever comes first.
void ReportDeath(const char* why) {
    if (gReported.exchange(true))
        return;
    char head[512];
    std::snprintf(head, sizeof head,
                  "\nwalk: %s at seed %llu step %d\nwalk: replay: %s --seed %llu --steps %d%s\nwalk: the last steps:\n",
                  why, gSeed.load(), gStep.load(), gArgv0, gSeed.load(), gStep.load(), gReplayOptions);
    Put(2, head);
    const int next = gRingNext.load();
    for (int i = 0; i < kRingLines; ++i) {
        const char* line = gRing[(next + i) % kRingLines];
        if (line[0]) {
            Put(2, "  ");
            Put(2, line);
        }
    }
}

#ifdef QM3_WALK_HAS_SANITIZER_API
void OnSanitizerDeath() { ReportDeath("sanitizer report"); }
#endif

void OnFatalSignal(int nSignal) {
    ReportDeath(nSignal == SIGABRT ? "abort" : "fatal signal");
    signal(nSignal, SIG_DFL);
    raise(nSignal);
}

// Asked for by the watchdog: where the window thread is stuck.
void OnStackRequest(int) {
#ifdef QM3_WALK_HAS_SANITIZER_API
    Put(2, "walk: the window thread is here:\n");
    __sanitizer_print_stack_trace();
#endif
}

void Log(const char* text) {
    const int slot = gRingNext.load();
    std::snprintf(gRing[slot], kLineSize, "%s\n", text);
    gRingNext.store((slot + 1) % kRingLines);
    Put(gLogFd.load(), gRing[slot]);
}

// ---- nothing leaves the machine -----------------------------------------------------------------
// The program under test only ever reaches the simulator on loopback. These wrappers stand in
// front of the C library's own: a destination off the machine is refused and ends the walk, so
// neither a search nor a connect can go out even when a dialog offers a real address.

bool IsLocal(const sockaddr* pAddr) {
    if (!pAddr)
        return true;   // a connected socket: its connect was checked
    switch (pAddr->sa_family) {
    case AF_INET: {
        const auto* in = reinterpret_cast<const sockaddr_in*>(pAddr);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    case AF_INET6: {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(pAddr);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    default: return pAddr->sa_family == AF_UNIX || pAddr->sa_family == AF_NETLINK;
    }
}

bool Refuse(const sockaddr* pAddr, const char* what) {
    if (IsLocal(pAddr))
        return false;
    char address[INET6_ADDRSTRLEN] = "?";
    if (pAddr->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(pAddr)->sin_addr, address, sizeof address);
    else if (pAddr->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(pAddr)->sin6_addr, address, sizeof address);
    if (!gOffMachine.exchange(true))
        std::snprintf(gOffMachineWhat, sizeof gOffMachineWhat, "%s to %s (family %d)", what, address, pAddr->sa_family);
    errno = ENETUNREACH;
    return true;
}

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}   // namespace

extern "C" int connect(int fd, const sockaddr* pAddr, socklen_t len) {
    static const auto real = Next<int (*)(int, const sockaddr*, socklen_t)>("connect");
    return Refuse(pAddr, "connect") ? -1 : real(fd, pAddr, len);
}

extern "C" ssize_t sendto(int fd, const void* p, size_t n, int flags, const sockaddr* pAddr, socklen_t len) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
    return Refuse(pAddr, "sendto") ? -1 : real(fd, p, n, flags, pAddr, len);
}

extern "C" ssize_t sendmsg(int fd, const msghdr* pMsg, int flags) {
    static const auto real = Next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
    return pMsg && Refuse(static_cast<const sockaddr*>(pMsg->msg_name), "sendmsg") ? -1 : real(fd, pMsg, flags);
}

namespace {

// The wrappers above are the ones the program calls. 0.0.0.0 is this machine to the kernel, so
// the check sends nothing out even without them.
bool GuardStands() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const int rc = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    const bool refused = rc == -1 && errno == ENETUNREACH && gOffMachine;
    ::close(fd);
    gOffMachine = false;
    return refused;
}

// ---- the walk -----------------------------------------------------------------------------------

struct WalkOptions {
    unsigned long long nSeed = 1;
    int nSteps = 2000;
    QString strLog;
    bool bFifo = true;      // a FIFO among the file answers (the program must refuse it at once)
    int nFreezeMs = 1000;   // the window thread's heartbeat may stop this long
};

// splitmix64: the same numbers on every machine and standard library.
class CRandom {
public:
    explicit CRandom(unsigned long long seed) : m_n(seed) {}
    unsigned long long Next() {
        unsigned long long z = (m_n += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<unsigned long long>(n)); }
    int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
    bool OneIn(int n) { return Below(n) == 0; }
    template <class T>
    const T& Of(const QList<T>& list) {
        return list[Below(static_cast<int>(list.size()))];
    }

private:
    unsigned long long m_n;
};

QString Describe(const QWidget* w) {
    if (!w)
        return "(none)";
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    else if (auto* e = qobject_cast<const QLineEdit*>(w))
        text = e->text();
    text = text.left(24).replace('\n', ' ');
    return QString("%1#%2 '%3' in %4")
        .arg(w->metaObject()->className(), w->objectName(), text, w->window()->metaObject()->className());
}

// Files the walk answers file questions with, made once in a temporary folder.
class CFileChoices {
public:
    explicit CFileChoices(bool bFifo) {
        const QString d = m_Dir.path();
        Write(d + "/empty.dat3qm", QByteArray());
        Write(d + "/garbage.dat3qm", QByteArray(777, '\x5A'));
        Write(d + "/garbage.bin", QByteArray(4096, '\x01'));
        Write(d + "/text.txt", "not a program\n");
        QDir(d).mkdir("folder");
        QDir(d).mkdir("folder.dat3qm");
        QFile::link(d + "/garbage.dat3qm", d + "/link.dat3qm");
        QFile::link(d + "/nowhere", d + "/dangling.dat3qm");
        m_Open = {d + "/empty.dat3qm",   d + "/garbage.dat3qm",   d + "/garbage.bin", d + "/text.txt",
                  d + "/folder",         d + "/folder.dat3qm",    d + "/link.dat3qm", d + "/dangling.dat3qm",
                  d + "/missing.dat3qm", d + "/no/such/dir/x.bin"};
        m_Save = {d + "/text.txt", d + "/folder", d + "/link.dat3qm", d + "/dangling.dat3qm",
                  d + "/no/such/dir/x.dat3qm"};
        if (bFifo && mkfifo(qPrintable(d + "/fifo.dat3qm"), 0600) == 0) {
            m_Open << d + "/fifo.dat3qm";
            m_Save << d + "/fifo.dat3qm";
        }
    }
    QString Dir() const { return m_Dir.path(); }

    // "" is a cancelled question; a file the program wrote earlier comes back as an answer.
    QString Open(CRandom& r) {
        if (r.OneIn(6))
            return QString();
        if (!m_Written.isEmpty() && r.OneIn(2))
            return r.Of(m_Written);
        return r.Of(m_Open);
    }
    QString Save(CRandom& r) {
        if (r.OneIn(6))
            return QString();
        if (r.OneIn(3))
            return r.Of(m_Save);
        const QString path = QString("%1/saved-%2.dat3qm").arg(m_Dir.path()).arg(++m_nSaved);
        m_Written << path;
        return path;
    }

private:
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    QTemporaryDir m_Dir;
    QStringList m_Open, m_Save, m_Written;
    int m_nSaved = 0;
};

// Answers every question at once, at random, and writes each answer down.
class CWalkPrompts : public CUserPrompts {
public:
    CWalkPrompts(CRandom& r, CFileChoices& files) : m_R(r), m_Files(files) {}
    void ShowMessage(QObject*, const QString& strText, const QString&) override { Note("message", strText); }
    QString GetOpenFileName(QObject*, const QString&, const QString&) override {
        return Note("open file", m_Files.Open(m_R));
    }
    QString GetSaveFileName(QObject*, const QString&, const QString&, const QString&) override {
        return Note("save file", m_Files.Save(m_R));
    }
    bool AskOkCancel(QObject*, const QString& strText, const QString&) override {
        const bool ok = m_R.OneIn(2);
        Note(ok ? "ok to" : "cancel to", strText);
        return ok;
    }
    bool OpenDocument(QObject*, const QString& strPath) override {
        const bool ok = m_R.OneIn(2);
        Note(ok ? "document opened" : "document not opened", strPath);
        return ok;
    }

private:
    QString Note(const char* what, const QString& s) {
        const QByteArray line = QString("    %1: %2").arg(what, s.left(120).replace('\n', ' ')).toUtf8();
        Log(line.constData());
        return s;
    }
    CRandom& m_R;
    CFileChoices& m_Files;
};

// Beats on the window thread; another thread watches the beat.
class CWatchdog {
public:
    CWatchdog(int nFreezeMs) : m_nFreezeMs(nFreezeMs), m_MainThread(pthread_self()) {
        Beat();
        m_Beat.setInterval(50);
        QObject::connect(&m_Beat, &QTimer::timeout, [this] { Beat(); });
        m_Beat.start();
        m_Thread = std::thread([this] { Watch(); });
    }
    ~CWatchdog() {
        m_bStop = true;
        m_Thread.join();
    }
    void Pause(bool b) {
        Beat();
        m_bPaused = b;
    }

private:
    static long long Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Beat() { m_nLastBeat = Now(); }
    void Watch() {
        while (!m_bStop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (m_bPaused || Now() - m_nLastBeat <= m_nFreezeMs)
                continue;
            char why[96];
            std::snprintf(why, sizeof why, "frozen event loop (no heartbeat for %lld ms)", Now() - m_nLastBeat);
            ReportDeath(why);
            pthread_kill(m_MainThread, SIGUSR2);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            std::_Exit(3);
        }
    }

    int m_nFreezeMs;
    pthread_t m_MainThread;
    QTimer m_Beat;
    std::atomic<long long> m_nLastBeat{0};
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

// Texts typed or pasted into edits.
QList<QString> TypedTexts() {
    QList<QString> texts{"",
                         "0",
                         "1",
                         "7",
                         "15",
                         "30",
                         "250",
                         "7.5",
                         "-1",
                         "abc",
                         " 3 ",
                         "999999",
                         "00012",
                         "127.0.0.1",
                         "1.2.3",
                         "10.10.100.254",
                         QString::fromUtf8("\xD9\xA1\xD9\xA2"),   // Arabic-Indic 12
                         QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"),
                         "P01",
                         "%s%n"};
    QString longText;
    for (int i = 0; i < 300; ++i)
        longText += QString::fromUtf8("0123456789.-\xE4\xB8\xAD");
    texts << longText;
    return texts;
}

class CWalker : public QObject {
public:
    CWalker(const WalkOptions& o, CRandom& r, ProgramUnderTest& t, CSimulator& sim, CFileChoices& files)
        : m_O(o), m_R(r), m_T(t), m_Sim(sim), m_Files(files), m_Texts(TypedTexts()) {
        m_Timer.setSingleShot(true);
        connect(&m_Timer, &QTimer::timeout, this, [this] { Step(); });
        // What became of the links, beside the steps: a reader of the log sees where a session was.
        CConnectionController& c = m_T.dlg->Controller();
        connect(&c, &CConnectionController::connectStarted, this,
                [](int nLink) { Log(qPrintable(QString("    link %1: connecting").arg(nLink))); });
        connect(&c, &CConnectionController::connectionStateChanged, this, [this](bool bConnected) {
            m_nConnects += bConnected ? 1 : 0;
            Log(bConnected ? "    connected" : "    not connected");
        });
        connect(&c, &CConnectionController::linkLost, this, [](int nLink, ELinkLoss, const QString& strDetail, bool) {
            Log(qPrintable(QString("    link %1 lost: %2").arg(nLink).arg(strDetail.left(80))));
        });
        m_PortChoices = {m_Sim.Pty()->SlavePath(), "/dev/null", files.Dir() + "/text.txt", files.Dir() + "/folder",
                         "/dev/no-such-port"};
        if (o.bFifo)
            m_PortChoices << files.Dir() + "/fifo.dat3qm";
    }

    void Start() { m_Timer.start(0); }
    int Result() const { return m_nResult; }
    int Connects() const { return m_nConnects; }

private:
    // ---- one step -------------------------------------------------------------------------------
    void Step() {
        CheckInvariants();
        if (m_nResult != 0)
            return;
        if (gStep.load() >= m_O.nSteps) {
            Finish();
            return;
        }
        const int step = gStep.fetch_add(1) + 1;
        // The next step is due whatever this one does: a click that opens a modal dialog returns
        // only when the dialog closes, and the walk goes on inside its loop meanwhile.
        m_Timer.start(m_R.Between(1, 12));
        ReleaseHeldSpin();
        KeepPortsLocal();
        QWidget* target = Target();
        if (auto* menu = qobject_cast<QMenu*>(target)) {
            MenuStep(step, menu);
            return;
        }
        if (target && target->isWindow() && QApplication::activePopupWidget() == target) {
            Say(step, "Escape on popup " + Describe(target));
            QTest::keyClick(target, Qt::Key_Escape);
            return;
        }
        // A kind of action among those the window offers, by weight.
        const bool main = target == m_T.dlg.get();
        const bool modal = QApplication::activeModalWidget() != nullptr;
        // Mostly the user waits while the connect sequence runs (some seconds), so that walks
        // get into connected sessions; sometimes not.
        if (main && m_T.dlg->IsShowingConnecting() && !m_R.OneIn(4))
            return WaitStep(step, target);
        const struct {
            int weight;
            void (CWalker::*act)(int, QWidget*);
        } kinds[] = {
            {Candidates<QAbstractButton>(target).isEmpty() ? 0 : 34, &CWalker::ClickStep},
            {Candidates<QLineEdit>(target).isEmpty() ? 0 : 14, &CWalker::TypeStep},
            {12, &CWalker::KeyStep},
            {Candidates<QComboBox>(target).isEmpty() ? 0 : 6, &CWalker::ComboStep},
            {Candidates<QAbstractItemView>(target).isEmpty() ? 0 : 5, &CWalker::ViewStep},
            {Candidates<CNumSpin>(target).isEmpty() ? 0 : 4, &CWalker::SpinStep},
            {main && !modal ? 3 : 0, &CWalker::ContextMenuStep},
            {8, &CWalker::WaitStep},
            {6, &CWalker::FaultStep},
            {3, &CWalker::LinkStep},
            {main ? 0 : 2, &CWalker::CloseStep},
        };
        int total = 0;
        for (const auto& k : kinds)
            total += k.weight;
        int roll = m_R.Below(total);
        for (const auto& k : kinds) {
            if (roll < k.weight) {
                (this->*k.act)(step, target);
                return;
            }
            roll -= k.weight;
        }
    }

    void Say(int step, const QString& what) {
        const QByteArray line = QString("walk %1 step %2: %3").arg(m_O.nSeed).arg(step).arg(what).toUtf8();
        Log(line.constData());
    }

    // The window the user would be acting in: an open popup, else the topmost modal dialog, else
    // the main window or the communication log beside it.
    QWidget* Target() {
        if (QWidget* p = QApplication::activePopupWidget())
            return p;
        if (QWidget* m = QApplication::activeModalWidget())
            return m;
        CCommLogDlg* log = m_T.dlg->CommLogWindow();
        if (log && log->isVisible() && m_R.OneIn(4))
            return log;
        return m_T.dlg.get();
    }

    template <class W>
    QList<W*> Candidates(QWidget* target) {
        QList<W*> out;
        if (!target)
            return out;
        for (W* w : target->findChildren<W*>())
            if (w->isVisible() && w->isEnabled() && w->window() == target)
                out << w;
        return out;
    }

    void ClickStep(int step, QWidget* target) {
        QList<QAbstractButton*> buttons = Candidates<QAbstractButton>(target);
        if (target == m_T.dlg.get() && m_T.dlg->IsShowingConnecting() && !m_R.OneIn(10))
            buttons.removeIf([](QAbstractButton* b) {
                return b->objectName() == QString::number(IDC_BTN_CONNECT) ||
                       b->objectName() == QString::number(IDC_BTN_IP_LIST);
            });
        if (buttons.isEmpty())
            return Say(step, "nothing to click in " + Describe(target));
        QAbstractButton* b = m_R.Of(buttons);
        // The main window's function buttons lead into the dialogs and links: a fair share of the
        // clicks, not one in forty.
        if (target == m_T.dlg.get() && m_R.OneIn(3)) {
            static const QList<int> functions{IDC_BTN_CONNECT,   IDC_BTN_IP_LIST, IDC_BTN_HELP, IDC_BTN_PROGRAM,
                                              IDC_BTN_DEVICE_ID, IDC_BTN_SYSTEM,  IDC_BTN_LOCK};
            if (auto* f = target->findChild<QAbstractButton*>(QString::number(m_R.Of(functions)));
                f && buttons.contains(f))
                b = f;
        }
        Say(step, "click " + Describe(b));
        // A check box or radio button reacts to its indicator, at the left.
        const bool indicator = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
        const QPoint at = indicator ? QPoint(6, b->height() / 2) : b->rect().center();
        Press(b, at);
    }

    // Press and release as two events: the release may run a modal dialog, and the button may
    // be gone when it returns.
    static void Press(QWidget* w, QPoint at) {
        QPointer<QWidget> guard(w);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        if (guard)
            QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    }

    void TypeStep(int step, QWidget* target) {
        const QList<QLineEdit*> edits = Candidates<QLineEdit>(target);
        if (edits.isEmpty())
            return Say(step, "nothing to type into in " + Describe(target));
        QPointer<QLineEdit> e = m_R.Of(edits);
        const QString text = m_R.Of(m_Texts);
        const int end = m_R.Below(3);   // Enter, Tab or nothing
        const bool paste = text.size() > 40 || m_R.OneIn(5);
        Say(step, QString("%1 '%2'%3 into %4")
                      .arg(paste ? "paste" : "type", text.left(20),
                           end == 0   ? " + Enter"
                           : end == 1 ? " + Tab"
                                      : "",
                           Describe(e)));
        e->setFocus(Qt::MouseFocusReason);
        if (e)
            QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        if (paste) {
            QApplication::clipboard()->setText(text);
            if (e)
                QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        } else {
            for (QChar c : text) {
                if (!e)
                    return;
                if (c.unicode() < 0x80)
                    QTest::keyClick(e, c.toLatin1());
                else
                    QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        }
        if (e && end < 2)
            QTest::keyClick(e, end == 0 ? Qt::Key_Return : Qt::Key_Tab);
    }

    void KeyStep(int step, QWidget* target) {
        static const QList<int> keys{Qt::Key_Tab,   Qt::Key_Backtab, Qt::Key_Return, Qt::Key_Enter,  Qt::Key_Escape,
                                     Qt::Key_Space, Qt::Key_F1,      Qt::Key_Up,     Qt::Key_Down,   Qt::Key_Left,
                                     Qt::Key_Right, Qt::Key_PageUp,  Qt::Key_Home,   Qt::Key_Delete, Qt::Key_L};
        const int key = m_R.Of(keys);
        const Qt::KeyboardModifiers mods = key == Qt::Key_L ? Qt::ControlModifier : Qt::NoModifier;
        QWidget* focus = QApplication::focusWidget();
        QWidget* to = focus && focus->isVisible() && focus->window() == target ? focus : target;
        Say(step, QString("key %1%2 to %3").arg(mods ? "Ctrl+" : "", QKeySequence(key).toString(), Describe(to)));
        QTest::keyClick(to, static_cast<Qt::Key>(key), mods);
    }

    void ComboStep(int step, QWidget* target) {
        const QList<QComboBox*> combos = Candidates<QComboBox>(target);
        if (combos.isEmpty())
            return Say(step, "no list to choose from in " + Describe(target));
        QComboBox* c = m_R.Of(combos);
        if (c->count() == 0)
            return Say(step, "empty list " + Describe(c));
        const int i = m_R.Below(c->count());
        Say(step, QString("choose %1 '%2' in %3").arg(i).arg(c->itemText(i).left(30), Describe(c)));
        QPointer<QComboBox> guard(c);
        c->setCurrentIndex(i);
        if (guard)
            emit c->activated(i);
        if (guard)
            emit c->textActivated(c->itemText(i));
    }

    void ViewStep(int step, QWidget* target) {
        const QList<QAbstractItemView*> views = Candidates<QAbstractItemView>(target);
        if (views.isEmpty())
            return Say(step, "no list view in " + Describe(target));
        QAbstractItemView* v = m_R.Of(views);
        const int rows = v->model() ? v->model()->rowCount() : 0;
        const int cols = v->model() ? v->model()->columnCount() : 0;
        if (rows == 0 || cols == 0)
            return Say(step, "empty view " + Describe(v));
        const QModelIndex index = v->model()->index(m_R.Below(rows), m_R.Below(cols));
        const QRect r = v->visualRect(index);
        const bool twice = m_R.OneIn(3);
        Say(step, QString("%1 row %2 col %3 of %4")
                      .arg(twice ? "double-click" : "click")
                      .arg(index.row())
                      .arg(index.column())
                      .arg(Describe(v)));
        if (!r.isValid())
            return;
        QPointer<QWidget> port(v->viewport());
        Press(port, r.center());
        if (twice && port)
            QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, r.center());
    }

    // An arrow pressed, and let go at once or at the start of a later step.
    void SpinStep(int step, QWidget* target) {
        const QList<CNumSpin*> spins = Candidates<CNumSpin>(target);
        if (spins.isEmpty())
            return Say(step, "no arrows in " + Describe(target));
        CNumSpin* s = m_R.Of(spins);
        const bool up = m_R.OneIn(2);
        const bool hold = m_R.OneIn(3);
        const QPoint at(s->width() / 2, up ? s->height() / 4 : s->height() * 3 / 4);
        Say(step, QString("%1 %2 arrow of %3").arg(hold ? "hold" : "click", up ? "up" : "down", Describe(s)));
        if (hold) {
            m_pHeldSpin = s;
            m_HeldAt = at;
            QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, at);
        } else {
            Press(s, at);
        }
    }

    void ReleaseHeldSpin() {
        if (!m_pHeldSpin)
            return;
        QPointer<CNumSpin> s = m_pHeldSpin;
        m_pHeldSpin = nullptr;
        Log(QString("    release %1").arg(Describe(s)).toUtf8().constData());
        QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, m_HeldAt);
    }

    void ContextMenuStep(int step, QWidget*) {
        Say(step, "context menu of the main window");
        QWidget* w = m_T.dlg.get();
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(30, 30), w->mapToGlobal(QPoint(30, 30)));
        QApplication::sendEvent(w, &e);
    }

    void MenuStep(int step, QMenu* menu) {
        QList<QAction*> actions;
        for (QAction* a : menu->actions())
            if (a->isEnabled() && a->isVisible() && !a->isSeparator())
                actions << a;
        if (actions.isEmpty() || m_R.OneIn(4)) {
            Say(step, "Escape on the menu");
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        QAction* a = m_R.Of(actions);
        Say(step, "menu entry '" + a->text() + "'");
        menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    }

    void WaitStep(int step, QWidget*) {
        const int ms = m_R.OneIn(4) ? m_R.Between(500, 2500) : m_R.Between(50, 400);
        Say(step, QString("wait %1 ms").arg(ms));
        m_Timer.start(ms);
    }

    void FaultStep(int step, QWidget*) {
        static const QList<SimTransport> transports{SimTransport::Tcp, SimTransport::Wifi, SimTransport::Pty,
                                                    SimTransport::Usb};
        static const char* names[] = {"tcp", "wifi", "udp", "pty", "usb"};
        const SimTransport t = m_R.Of(transports);
        CSimFaults f;
        QString what;
        switch (m_R.Below(10)) {
        case 0:
            f.nDropEvery = m_R.Between(1, 5);
            what = QString("drop=%1").arg(f.nDropEvery);
            break;
        case 1:
            f.nDelayMs = m_R.Between(50, 1500);
            what = QString("delay=%1").arg(f.nDelayMs);
            break;
        case 2:
            f.nBadCheckEvery = m_R.Between(1, 4);
            what = QString("badcheck=%1").arg(f.nBadCheckEvery);
            break;
        case 3:
            f.nStrayEvery = m_R.Between(1, 4);
            what = QString("stray=%1").arg(f.nStrayEvery);
            break;
        case 4:
            f.nSplitPauseMs = m_R.Between(0, 300);
            what = QString("split=%1").arg(f.nSplitPauseMs);
            break;
        case 5:
            f.nCloseAfter = m_R.Between(1, 30);
            what = QString("close=%1").arg(f.nCloseAfter);
            break;
        case 6:
            f.nBadEndEvery = m_R.Between(1, 4);
            what = QString("badend=%1").arg(f.nBadEndEvery);
            break;
        default: what = "none"; break;
        }
        Say(step, QString("simulator fault %1:%2").arg(names[static_cast<int>(t)], what));
        switch (t) {
        case SimTransport::Tcp: m_Sim.Tcp()->SetFaults(f); break;
        case SimTransport::Wifi: m_Sim.Wifi()->SetFaults(f); break;
        case SimTransport::Pty: m_Sim.Pty()->SetFaults(f); break;
        case SimTransport::Usb: FakeHid::SetFaults(f); break;
        case SimTransport::Udp: break;
        }
    }

    // The processor goes away or comes back: USB unplugged or plugged in, the network or WiFi
    // server closed (its connections cut) and listening again on its port.
    void LinkStep(int step, QWidget*) {
        switch (m_R.Below(3)) {
        case 0: {
            const bool plug = !m_bUsbPlugged || m_R.OneIn(3);
            Say(step, plug ? "USB plugged in" : "USB unplugged");
            m_bUsbPlugged = plug;
            FakeHid::SetPlugged(plug);
            break;
        }
        case 1: Restart(step, m_Sim.Tcp(), "network"); break;
        default: Restart(step, m_Sim.Wifi(), "WiFi"); break;
        }
    }
    void Restart(int step, CSimTcpServer* server, const char* name) {
        const quint16 port = server->Port();
        Say(step, QString("%1 server closed and listening again").arg(name));
        server->Close();
        if (!server->Listen(QHostAddress(QHostAddress::LocalHost), port))
            Log("    (its port was taken: it stays closed)");
    }

    // The window's close button on a dialog.
    void CloseStep(int step, QWidget* target) {
        if (target == m_T.dlg.get())
            return Say(step, "the main window stays open");
        Say(step, "close " + Describe(target));
        target->close();
    }

    // ---- checks between steps -------------------------------------------------------------------
    void CheckInvariants() {
        QString problem;
        if (gOffMachine)
            problem = QString("traffic off the machine refused: ") + gOffMachineWhat;
        else if (!m_T.dlg->isVisible())
            problem = "the main window is gone";
        else if (m_bDone && QApplication::activeModalWidget())
            problem = "a dialog is open after the walk closed them all";
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!problem.isEmpty())
                break;
            auto* d = qobject_cast<QDialog*>(w);
            if (d && d->isVisible() && d->parentWidget() && !d->parentWidget()->window()->isVisible())
                problem = "a dialog is open after its parent closed: " + Describe(d);
        }
        if (problem.isEmpty())
            return;
        Fail(problem);
    }

    void Fail(const QString& problem) {
        ReportDeath(qPrintable("failed: " + problem));
        m_nResult = 1;
        m_Timer.stop();
        std::fflush(nullptr);
        std::_Exit(1);
    }

    // Every popup and dialog closed as a user would leave them; then the loop ends.
    void Finish() {
        if (!m_FinishClock.isValid()) {
            Log("walk: closing what is open");
            m_FinishClock.start();
        }
        ReleaseHeldSpin();
        if (QWidget* p = QApplication::activePopupWidget()) {
            p->close();
        } else if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            d->reject();
        } else if (QWidget* m = QApplication::activeModalWidget()) {
            m->close();
        } else {
            m_bDone = true;
            CheckInvariants();
            QApplication::quit();
            return;
        }
        // A dialog may hold on while its work finishes; not for ever.
        if (m_FinishClock.elapsed() > 30000)
            return Fail("a dialog does not close: " + Describe(QApplication::activeModalWidget()));
        m_Timer.start(20);
    }

    // The connect dialog lists this machine's serial ports; the walk offers only the simulator's
    // bus and some paths that are not ports, never a real line.
    void KeepPortsLocal() {
        CConnectDlg* d = gConnectDlg;
        if (!d || !d->isVisible())
            return;
        auto* ports = d->findChild<QComboBox*>(QString::number(IDC_SERIAL_PORTS));
        if (!ports)
            return;
        for (int i = 0; i < ports->count(); ++i) {
            if (!m_PortChoices.contains(ports->itemText(i))) {
                ports->clear();
                ports->addItems(m_PortChoices);
                return;
            }
        }
    }

public:
    // Where the chosen link points, kept on this machine: a real address becomes the
    // simulator's, the ports the simulator's.
    void KeepLinkLocal() {
        for (QString* address : {&gNetAddress, &gWifiAddress}) {
            QHostAddress a;
            if (a.setAddress(address->trimmed()) && !a.isLoopback()) {
                Log(qPrintable(QString("    link address %1 -> 127.0.0.1").arg(*address)));
                *address = "127.0.0.1";
            }
        }
        gNetTcpPort = m_Sim.Tcp()->Port();
        gWifiTcpPort = m_Sim.Wifi()->Port();
    }

private:
    const WalkOptions& m_O;
    CRandom& m_R;
    ProgramUnderTest& m_T;
    CSimulator& m_Sim;
    CFileChoices& m_Files;
    QList<QString> m_Texts;
    QStringList m_PortChoices;
    QTimer m_Timer;
    QPointer<CNumSpin> m_pHeldSpin;
    QPoint m_HeldAt;
    bool m_bUsbPlugged = true;
    bool m_bDone = false;
    QElapsedTimer m_FinishClock;
    int m_nResult = 0;
    int m_nConnects = 0;
};

bool ParseOptions(const QStringList& args, WalkOptions& o) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == "--seed" && hasValue)
            o.nSeed = args[++i].toULongLong(&ok);
        else if (a == "--steps" && hasValue)
            o.nSteps = args[++i].toInt(&ok);
        else if (a == "--log" && hasValue)
            o.strLog = args[++i];
        else if (a == "--freeze-ms" && hasValue)
            o.nFreezeMs = args[++i].toInt(&ok);
        else if (a == "--no-fifo")
            o.bFifo = false;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "usage: %s [--seed S] [--steps N] [--log FILE] [--no-fifo] [--freeze-ms MS]\n", gArgv0);
            return false;
        }
    }
    return true;
}

QtMessageHandler gQtHandler = nullptr;

// The offscreen platform's complaints about window-manager calls say nothing about the program.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith("This plugin does not support"))
        return;
    gQtHandler(type, context, text);
}

}   // namespace

int main(int argc, char* argv[]) {
    gArgv0 = argv[0];
    gQtHandler = qInstallMessageHandler(FilterQtMessages);
    QApplication qapp(argc, argv);
    WalkOptions o;
    if (!ParseOptions(QCoreApplication::arguments(), o))
        return 2;
    gSeed = o.nSeed;
    gReplayOptions = o.bFifo ? "" : " --no-fifo";
    if (!GuardStands()) {
        std::fprintf(stderr, "walk: the guard against traffic off the machine is not in place\n");
        return 2;
    }
    if (!o.strLog.isEmpty()) {
        const int fd = ::open(qPrintable(o.strLog), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "walk: cannot write %s\n", qPrintable(o.strLog));
            return 2;
        }
        gLogFd = fd;
    }
#ifdef QM3_WALK_HAS_SANITIZER_API
    __sanitizer_set_death_callback(OnSanitizerDeath);
#endif
    signal(SIGABRT, OnFatalSignal);
    signal(SIGUSR2, OnStackRequest);
    std::fprintf(stderr, "walk: seed %llu, %d steps%s\n", o.nSeed, o.nSteps,
                 o.strLog.isEmpty() ? "" : qPrintable(", steps written to " + o.strLog));

    CRandom random(o.nSeed);
    CFileChoices files(o.bFifo);
    CWalkPrompts prompts(random, files);
    int result = 0;
    {
        // The program first: the simulator's sockets go before it.
        ProgramUnderTest t(random.OneIn(3) ? LANG_CHINESE : LANG_ENGLISH);
        CUserPrompts* recording = Ui::SetPrompts(&prompts);
        CSimulator sim;
        CSimOptions so;
        so.nTcpPort = 0;
        so.nWifiPort = 0;
        so.nUdpPort = 0;
        so.bPty = true;
        so.deviceIds = {1, 7};
        so.nSeed = static_cast<uint32_t>(o.nSeed);
        QString error;
        if (!sim.Start(so, &error)) {
            std::fprintf(stderr, "walk: the simulator did not start: %s\n", qPrintable(error));
            return 2;
        }
        FakeHid::Attach(sim.Processor());
        // The connect dialog's search goes to the simulator's responder, on loopback.
        qputenv("QM3_SEARCH_ADDRESS", QByteArray("127.0.0.1:") + QByteArray::number(sim.Udp()->Port()));

        CWalker walker(o, random, t, sim, files);
        t.dlg->SetConnectChooser([&walker](QWidget* pMainWnd, LinkChoice& choice) {
            const bool chosen = RunConnectDialog(pMainWnd, choice);
            walker.KeepLinkLocal();
            return chosen;
        });
        t.dlg->SetDialogRunner(IDC_BTN_DEVICE_ID, RunDeviceIdDialog);
        t.dlg->SetDialogRunner(IDC_BTN_SYSTEM, RunSystemDialog);
        t.dlg->SetDialogRunner(IDC_BTN_LOCK, RunLockDialog);
        t.dlg->SetDialogRunner(IDC_BTN_PROGRAM, RunProgramDialog);
        t.dlg->show();

        QElapsedTimer clock;
        clock.start();
        {
            CWatchdog watchdog(o.nFreezeMs);
            walker.Start();
            QApplication::exec();
            watchdog.Pause(true);
        }
        result = walker.Result();
        std::fprintf(stderr, "walk: seed %llu, %d steps in %.1f s (%.1f steps/s), %d connections\n", o.nSeed,
                     gStep.load(), static_cast<double>(clock.elapsed()) / 1000.0,
                     static_cast<double>(gStep.load()) * 1000.0 /
                         static_cast<double>(std::max<qint64>(1, clock.elapsed())),
                     walker.Connects());
        t.dlg->Controller().CloseOpenLink();
        Ui::SetPrompts(recording);
        FakeHid::Reset();
    }
    return result;
}

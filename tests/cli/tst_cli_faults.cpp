// qm3ctl as a black box against a simulated processor that misbehaves: show, backup, and restore
// followed by backup, over the four links, with each fault alone and combined. Whatever the link
// does, a run that exits 0 must hold exactly what the processor holds (show's values, the backup
// file's bytes, the processor's programs after a restore); any other run must exit 1..4, and every
// run must end within its bound. The rows of one link run at once, each with its own simulator and
// its own qm3ctl: they mostly wait on timers.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "app/sendroutine.h"
#include "cli/ctloptions.h"
#include "sim/simptybus.h"
#include "sim/simstate.h"
#include "sim/simtcpserver.h"
#include "sim/simulator.h"
#include "tests/common/simprograms.h"
#include "tests/common/testclock.h"
#include "tests/common/testframe.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class Cmd { Show, Backup, Restore };   // Restore: restore a file, then back up
enum class Want { Ok, Fail, Any };          // Any: exit 0 with the truth, or 1..4

struct Row {
    const char* pszLink;     // usb, rs485, net, wifi
    const char* pszFaults;   // qm3sim --fault values, space separated
    Cmd eCmd;
    Want eWant;
};

// Each fault on each link at least once, alone and combined, spread over the three commands.
// A connect or transfer frame times out after six unanswered ticks and is written again on the
// seventh. A delay of 400 ms (USB, 60 ms ticks) or 1.3 s (200 ms ticks) lands between the two: the
// request has timed out when its reply comes. At 1.5 s every request is written twice before its
// reply, and since the simulator sends one delayed reply after the other, the replies fall further
// and further behind: those runs can only fail, and must do so cleanly.
// close=N falls inside the command: the connect sequence is 40 frames.
const Row kRows[] = {
    {"usb", "", Cmd::Restore, Want::Ok},
    {"usb", "delay=400", Cmd::Show, Want::Any},
    {"usb", "drop=7", Cmd::Restore, Want::Any},
    {"usb", "badcheck=5", Cmd::Backup, Want::Any},
    {"usb", "stray=3", Cmd::Show, Want::Any},
    {"usb", "delay=400 drop=7", Cmd::Backup, Want::Any},
    {"usb", "delay=400 badcheck=5", Cmd::Restore, Want::Any},
    {"usb", "split=20", Cmd::Show, Want::Fail},   // two reports: never one frame
    {"usb", "close=60", Cmd::Backup, Want::Fail},
    {"usb", "drop=all", Cmd::Show, Want::Fail},

    {"net", "", Cmd::Restore, Want::Ok},
    {"net", "delay=1500", Cmd::Show, Want::Any},
    {"net", "drop=7", Cmd::Restore, Want::Any},
    {"net", "badcheck=5", Cmd::Show, Want::Any},
    {"net", "delay=1500 drop=7", Cmd::Backup, Want::Any},
    {"net", "delay=1300 drop=7", Cmd::Backup, Want::Any},
    {"net", "delay=1300 badcheck=5", Cmd::Show, Want::Any},
    {"net", "split=300", Cmd::Backup, Want::Any},
    {"net", "close=100", Cmd::Restore, Want::Fail},
    {"net", "drop=all", Cmd::Backup, Want::Fail},

    {"wifi", "", Cmd::Show, Want::Ok},
    {"wifi", "delay=1500", Cmd::Backup, Want::Any},
    {"wifi", "drop=7", Cmd::Restore, Want::Any},
    {"wifi", "badcheck=5", Cmd::Backup, Want::Any},
    {"wifi", "delay=1500 drop=7", Cmd::Show, Want::Any},
    {"wifi", "delay=1300 drop=7", Cmd::Show, Want::Any},
    {"wifi", "delay=1300 badcheck=5", Cmd::Show, Want::Any},
    {"wifi", "split=300", Cmd::Restore, Want::Any},
    {"wifi", "close=20", Cmd::Show, Want::Fail},
    {"wifi", "drop=all", Cmd::Restore, Want::Fail},

    {"rs485", "", Cmd::Backup, Want::Ok},
    {"rs485", "delay=1500", Cmd::Show, Want::Any},
    {"rs485", "drop=7", Cmd::Show, Want::Any},
    {"rs485", "badcheck=5", Cmd::Restore, Want::Any},
    {"rs485", "stray=3 badend=4", Cmd::Backup, Want::Any},
    {"rs485", "delay=1500 drop=7", Cmd::Backup, Want::Any},
    {"rs485", "delay=1300 drop=7", Cmd::Show, Want::Any},
    {"rs485", "delay=1300 badcheck=5", Cmd::Backup, Want::Any},
    {"rs485", "split=300", Cmd::Show, Want::Any},
    {"rs485", "close=60", Cmd::Backup, Want::Fail},
    {"rs485", "drop=all", Cmd::Show, Want::Fail},
};

constexpr int kConnectFrames = 8 + PROGRAM_COUNT + CHANNEL_COUNT;
constexpr uint8_t kBusId = 17;   // the RS485 device is addressed by an id other than the default

int TickMs(const QString& link) { return ClockMs(link == "usb" ? TIMER_PERIOD_HID_MS : TIMER_PERIOD_OTHER_MS); }

// The row's faults on the test clock.
QString Faults(const Row& row) { return FaultsOnTestClock(QString::fromLatin1(row.pszFaults)); }

// The value of fault KIND in the row (0: not there); drop=all is every reply.
int FaultValue(const Row& row, const QString& kind) {
    for (const QString& f : Faults(row).split(' ', Qt::SkipEmptyParts))
        if (f.startsWith(kind + "="))
            return f.mid(kind.size() + 1) == "all" ? 1 : f.mid(kind.size() + 1).toInt();
    return 0;
}

// The bound of one run: twice the time its frames take, plus 30 s for starting a sanitizer build
// and for the give-up after the last answer. A reply delayed by D is taken on the first tick after
// it, so a frame takes ceil(D / tick) + 1 ticks; a lost or corrupted reply costs the resend
// (seven ticks) and the delay again.
qint64 BoundMs(const Row& row, int nFrames) {
    const int tick = TickMs(row.pszLink);
    const int delay = FaultValue(row, "delay");
    const int perFrame = tick * (static_cast<int>(std::ceil(double(delay) / tick)) + 1);
    double lost = 0;
    for (const char* kind : {"drop", "badcheck", "badend"})
        if (const int every = FaultValue(row, kind))
            lost += 1.0 / every;
    const double ms = nFrames * (perFrame + std::min(lost, 1.0) * (7 * tick + delay));
    return 2 * static_cast<qint64>(ms) + 30000;
}

const char* CmdName(Cmd c) { return c == Cmd::Show ? "show" : c == Cmd::Backup ? "backup" : "restore"; }

SimProgram MakeProgram(int p, int salt) {
    SimProgram prog;
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        prog.ch[ch] = {static_cast<uint16_t>((p + ch + salt) % (AFC_MAX + 1)),
                       static_cast<uint16_t>((2 * p + ch + salt) % (AEQ_MAX + 1)),
                       static_cast<uint16_t>((3 * p + 5 * ch + salt) % (ANR_MAX + 1))};
    prog.name = SimProgramName(qPrintable(QString("Room %1-%2").arg(p, 2, 10, QChar('0')).arg(salt)));
    // Password bytes too: a backup carries them in clear and must carry them exactly.
    prog.inputLock = {static_cast<uint8_t>(p & 7), 0, 0, static_cast<uint8_t>(p % 2)};
    for (size_t i = 4; i < prog.inputLock.size(); ++i)
        prog.inputLock[i] = static_cast<uint8_t>('a' + (p * 3 + static_cast<int>(i) + salt) % 26);
    return prog;
}

bool Ask(CSimProcessor& sim, uint8_t byCode, uint16_t wIndex, const Bytes& payload) {
    const Bytes f = TestFrame({OP_WRITE, GROUP_SYSTEM, byCode, wIndex, 0, sim.DeviceId()}, payload);
    return !sim.HandleFrame(f.data(), static_cast<int>(f.size())).reply.empty();
}

// Show's fields away from the start state and from each other: program 7 in
// use, working levels other than program 7's (one block at 0: bypassed), locks with passwords.
bool Prime(CSimProcessor& sim) {
    for (int p = 1; p <= PROGRAM_COUNT; ++p)
        sim.SetProgram(p, MakeProgram(p, 0));
    if (!Ask(sim, CODE_SYS_PROGRAM, 7, {1, 0}) || !Ask(sim, CODE_SYS_IP_ADDRESS, 0, {192, 0, 168, 0, 7, 0, 77, 0}))
        return false;
    sim.SetChannel(0, {5, 0, 9});
    sim.SetChannel(1, {2, 3, 15});
    // Not the load and save items: restore would be refused.
    sim.SetSystemLock({0x2C, 0, 0, 1, 's', 'y', 's', 'p', 'w', '1'});
    return true;
}

// What show must print for the state the simulator renders.
QJsonObject ShowTruth(const QJsonObject& state) {
    const QJsonObject working = state["working"].toObject();
    const QJsonObject settings = state["settings"].toObject();
    const int program = working["program"].toInt();
    QJsonArray channels;
    for (const QJsonValue& v : working["ch"].toArray()) {
        QJsonObject c;
        for (const char* block : {"afc", "aeq", "anr"}) {
            c[block] = v[block].toInt();
            c[QString(block) + "Bypass"] = v[block].toInt() == 0;
        }
        channels.append(c);
    }
    auto items = [](const QJsonValue& lock) { return lock["hex"].toString().left(2).toInt(nullptr, 16); };
    const int input = items(working["inputLock"]);
    const int system = items(working["systemLock"]);
    QJsonObject inputLock{{"afc", (input & 1) != 0},
                          {"aeq", (input & 2) != 0},
                          {"anr", (input & 4) != 0},
                          {"password", working["inputLock"]["passwordSet"].toBool()}};
    QJsonObject systemLock{{"password", working["systemLock"]["passwordSet"].toBool()}};
    const char* const kSystemItems[] = {"load",    "save",     "delete",    "device-id",
                                        "address", "baudrate", "aeq-check", "item8"};
    for (int i = 0; i < 8; ++i)
        systemLock[kSystemItems[i]] = ((system >> i) & 1) != 0;
    return {{"ok", true},
            {"program", program},
            {"name", state["programs"][program - 1]["name"].toString()},
            {"deviceId", settings["deviceId"].toInt()},
            {"ip", settings["ip"].toString()},
            {"channels", channels},
            {"inputLock", inputLock},
            {"systemLock", systemLock}};
}

// Which programs of two all-programs files differ, as the simulator renders them (passwords
// masked), for the record.
QString ImageDiff(const Bytes& got, const Bytes& want) {
    if (got.size() != want.size())
        return QString("%1 bytes, %2 expected").arg(got.size()).arg(want.size());
    int nBytes = 0;
    for (size_t i = 0; i < got.size(); ++i)
        nBytes += got[i] != want[i];
    auto programs = [](const Bytes& image) {
        SimState s;
        s.programs = ProgramsOfImage(image);
        return QJsonDocument::fromJson(QByteArray::fromStdString(SimStateJson(s))).object()["programs"].toArray();
    };
    const auto gotPrograms = ProgramsOfImage(got), wantPrograms = ProgramsOfImage(want);
    const QJsonArray gotJson = programs(got), wantJson = programs(want);
    QString text = QString("%1 wrong bytes").arg(nBytes);
    for (int p = 0; p < PROGRAM_COUNT; ++p)
        if (gotPrograms[static_cast<size_t>(p)] != wantPrograms[static_cast<size_t>(p)])
            text += QString("\n  program %1%2\n    got  %3\n    want %4")
                        .arg(p + 1)
                        .arg(gotJson[p] == wantJson[p] ? " (password bytes)" : "")
                        .arg(QString::fromUtf8(QJsonDocument(gotJson[p].toObject()).toJson(QJsonDocument::Compact)),
                             QString::fromUtf8(QJsonDocument(wantJson[p].toObject()).toJson(QJsonDocument::Compact)));
    return text;
}

QString Tail(const QString& text, int nLines) {
    const QStringList lines = text.split('\n');
    return lines.mid(std::max<qsizetype>(0, lines.size() - nLines)).join('\n');
}

void Spill(const QString& path, const Bytes& b) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
}

// One row: its simulator, then its qm3ctl runs one after the other, each checked as it ends.
class FaultRun : public QObject {
public:
    explicit FaultRun(const Row& row) : m_row(row) { m_timer.setSingleShot(true); }

    void Start(std::function<void()> done) {
        m_done = std::move(done);
        const QString link = m_row.pszLink;
        CSimOptions o;
        o.nTcpPort = link == "net" ? 0 : -1;
        o.nWifiPort = link == "wifi" ? 0 : -1;
        o.nUdpPort = -1;
        o.bPty = link == "rs485";
        o.deviceIds = {link == "rs485" ? kBusId : uint8_t{1}};
        if (link == "usb")
            o.usbSocket = m_dir.filePath("usb.sock");
        for (const QString& f : Faults(m_row).split(' ', Qt::SkipEmptyParts))
            if (!o.faults.Add(f.toStdString()))
                return End("bad fault " + f);
        QString error;
        if (!m_sim.Start(o, &error))
            return End("simulator: " + error);
        if (!Prime(*m_sim.Processor()))
            return End("the simulator did not take its start state");

        switch (m_row.eCmd) {
        case Cmd::Show: m_steps.push_back({{"--json", "show"}, kConnectFrames, [this] { CheckShow(); }}); break;
        case Cmd::Backup: m_steps.push_back(BackupStep("backup")); break;
        case Cmd::Restore: {
            CSimProcessor other;
            for (int p = 1; p <= PROGRAM_COUNT; ++p)
                other.SetProgram(p, MakeProgram(p, 2));
            m_restored = AllProgramsImageOf(other);
            Spill(m_dir.filePath("restore.dat3qm"), m_restored);
            m_steps.push_back(
                {{"restore", m_dir.filePath("restore.dat3qm")}, kConnectFrames + WRITE_ALL_PROGRAMS_FRAMES, [this] {
                     if (m_nExit != CTL_OK)
                         return;
                     const Bytes now = AllProgramsImageOf(*m_sim.Processor());
                     if (now != m_restored)
                         Problem("exit 0, but the processor's programs are not the file restored: " +
                                 ImageDiff(now, m_restored));
                 }});
            m_steps.push_back(BackupStep("after-restore"));
            break;
        }
        }
        RunNext();
    }

    const Row& TableRow() const { return m_row; }
    QStringList Problems() const { return m_problems; }
    QString Summary() const { return m_summary.join("; "); }

private:
    struct Step {
        QStringList command;
        int nFrames;
        std::function<void()> check;   // after the run, with m_nExit, m_out and m_err set
    };

    QStringList LinkArgs() const {
        const QString link = m_row.pszLink;
        if (link == "net")
            return {"--link", "net:127.0.0.1", "--port", QString::number(m_sim.Tcp()->Port())};
        if (link == "wifi")
            return {"--link", "wifi:127.0.0.1", "--port", QString::number(m_sim.Wifi()->Port())};
        if (link == "rs485")
            return {"--link", QString("rs485:%1,%2").arg(m_sim.Pty()->SlavePath()).arg(kBusId)};
        return {};
    }

    void RunNext() {
        if (m_nStep == m_steps.size())
            return End();
        const Step& step = m_steps[m_nStep++];
        m_command = step.command.last() == "show" ? "show" : step.command.first();
        m_nBound = BoundMs(m_row, step.nFrames);
        m_bKilled = false;
        m_bEnded = false;
        m_proc = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QM3_FAKEHID_SOCKET",
                   QString(m_row.pszLink) == "usb" ? m_dir.filePath("usb.sock") : QString("/nonexistent/qm3-no-usb"));
        env.insert("QM3_SEARCH_ADDRESS", "127.0.0.1:9");   // never a real broadcast
        UseTestClock(&env);
        m_proc->setProcessEnvironment(env);
        connect(m_proc.get(), &QProcess::finished, this, &FaultRun::Ended);
        connect(m_proc.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                Ended();
        });
        m_timer.disconnect();
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_bKilled = true;
            m_proc->kill();
        });
        m_clock.start();
        m_timer.start(static_cast<int>(m_nBound));
        m_proc->start(QM3CTL_PATH, QStringList{"--verbose"} + LinkArgs() + step.command);
    }

    void Ended() {
        if (m_bEnded)
            return;
        m_bEnded = true;
        m_timer.stop();
        const qint64 ms = m_clock.elapsed();
        const bool bRan = m_proc->error() != QProcess::FailedToStart;
        m_nExit = bRan && m_proc->exitStatus() == QProcess::NormalExit ? m_proc->exitCode() : -1;
        m_out = QString::fromUtf8(m_proc->readAllStandardOutput());
        m_err = QString::fromUtf8(m_proc->readAllStandardError());
        m_summary << QString("%1 exit %2 in %3 s (bound %4 s)")
                         .arg(m_command)
                         .arg(m_nExit)
                         .arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1)
                         .arg(m_nBound / 1000);
        if (m_bKilled)
            Problem(QString("did not end within its bound of %1 s: killed").arg(m_nBound / 1000));
        else if (m_nExit < 0)
            Problem(bRan ? "crashed" : "did not start");
        else if (m_nExit != CTL_OK && (m_nExit < CTL_REFUSED || m_nExit > CTL_FILE_ERROR))
            Problem(QString("exit %1 is not one of 1..4").arg(m_nExit));
        else if (m_row.eWant == Want::Ok && m_nExit != CTL_OK)
            Problem("failed with no fault injected");
        else if (m_row.eWant == Want::Fail && m_nExit == CTL_OK)
            Problem("exit 0 although the device cannot have answered everything");
        if (!m_bKilled && m_nExit >= 0)
            m_steps[m_nStep - 1].check();
        // Not from inside the process's own signal: the next run replaces it.
        QTimer::singleShot(0, this, [this] { RunNext(); });
    }

    // Backs up into NAME.dat3qm: a file only after exit 0, and then exactly the processor's programs.
    Step BackupStep(const QString& name) {
        return {{"backup", m_dir.filePath(name)}, kConnectFrames + READ_ALL_PROGRAMS_FRAMES, [this, name] {
                    const QString path = m_dir.filePath(name + ".dat3qm");
                    if (m_nExit != CTL_OK) {
                        if (QFile::exists(path))
                            Problem(QString("exit %1, but a file was written").arg(m_nExit));
                        return;
                    }
                    const Bytes saved = FileBytes(path);
                    const Bytes truth = AllProgramsImageOf(*m_sim.Processor());
                    if (saved != truth)
                        Problem("exit 0, but the file is not the processor's programs: " + ImageDiff(saved, truth));
                }};
    }

    void CheckShow() {
        const QJsonObject got = QJsonDocument::fromJson(m_out.toUtf8()).object();
        if (m_nExit != CTL_OK) {
            if (got["exit"].toInt() != m_nExit)
                Problem("the JSON names another exit status: " + m_out.trimmed());
            return;
        }
        const QJsonObject want =
            ShowTruth(QJsonDocument::fromJson(QByteArray::fromStdString(SimStateJson(*m_sim.Processor()))).object());
        if (got != want)
            Problem("exit 0, but show printed\n  " + m_out.trimmed() + "\n  the processor holds\n  " +
                    QString::fromUtf8(QJsonDocument(want).toJson(QJsonDocument::Compact)));
    }

    void Problem(const QString& what) {
        m_problems << QString("%1 %2 [%3] %4: %5\n  qm3ctl --verbose, last lines:\n%6")
                          .arg(m_row.pszLink, CmdName(m_row.eCmd), m_row.pszFaults, m_command, what, Tail(m_err, 25));
    }

    void End(const QString& why = {}) {
        if (!why.isEmpty())
            m_problems << QString("%1 [%2]: %3").arg(m_row.pszLink, m_row.pszFaults, why);
        m_sim.Stop();
        if (m_done)
            QTimer::singleShot(0, this, std::exchange(m_done, nullptr));
    }

    const Row m_row;
    QTemporaryDir m_dir;
    CSimulator m_sim;
    std::vector<Step> m_steps;
    size_t m_nStep = 0;
    std::unique_ptr<QProcess> m_proc;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QString m_command;
    qint64 m_nBound = 0;
    bool m_bKilled = false;
    bool m_bEnded = false;
    int m_nExit = -1;
    QString m_out;
    QString m_err;
    Bytes m_restored;
    std::function<void()> m_done;
    QStringList m_problems;
    QStringList m_summary;
};

// Runs every row of one link at once and fails with every problem found.
void RunLink(const char* pszLink) {
    std::vector<std::unique_ptr<FaultRun>> runs;
    for (const Row& row : kRows)
        if (QString(row.pszLink) == pszLink)
            runs.push_back(std::make_unique<FaultRun>(row));
    QVERIFY(!runs.empty());
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    size_t nLeft = runs.size();
    for (auto& run : runs)
        run->Start([&] {
            if (--nLeft == 0)
                loop.quit();
        });
    if (nLeft > 0)
        loop.exec();
    QStringList problems;
    for (const auto& run : runs) {
        qInfo("%-6s %-22s %-8s %s", run->TableRow().pszLink, run->TableRow().pszFaults, CmdName(run->TableRow().eCmd),
              qPrintable(run->Summary()));
        problems << run->Problems();
    }
    qInfo("%s: %zu rows in %.1f s", pszLink, runs.size(), static_cast<double>(clock.elapsed()) / 1000.0);
    // Whole, line by line: a failure's own message is cut at 1 KiB.
    for (const QString& problem : problems)
        for (const QString& line : problem.split('\n'))
            qWarning("%s", qPrintable(line));
    QVERIFY2(problems.isEmpty(),
             qPrintable(QString("%1 of the runs above went wrong (warnings)").arg(problems.size())));
}

}   // namespace

class TestCliFaults : public QObject {
    Q_OBJECT

private slots:
    void usb() { RunLink("usb"); }
    void rs485() { RunLink("rs485"); }
    void net() { RunLink("net"); }
    void wifi() { RunLink("wifi"); }
};

int main(int argc, char** argv) {
    // The rows of a link take up to eight minutes together, more than QtTest's five-minute
    // watchdog; each run has its own bound, and the CTest entry its time-out.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "1800000");
    QCoreApplication app(argc, argv);
    UseTestClock();
    TestCliFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cli_faults.moc"

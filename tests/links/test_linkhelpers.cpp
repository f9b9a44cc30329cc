// The pure helpers of the links: report building, open diagnosis, address and path checks,
// the port list.

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>

#include <numeric>
#include <vector>

#include "links/comports.h"
#include "links/udpclient.h"
#include "links/usbhid.h"

namespace {

// Counts up from 1, so a copied byte differs from zero padding and a shift by one position shows.
// The values wrap after 255: Ramp(420) holds 0 at index 255, which does no harm because that
// length is refused. n must not be negative, as the cast to size_t would turn it into a huge size.
std::vector<uint8_t> Ramp(int n) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), uint8_t{1});
    return v;
}

// The lengths sit on both sides of the 64-byte limit: 64 fills the report and 65 is refused, not
// split. Length 0 is accepted and gives a report of zeros, while a negative length is refused.
TEST(LinksHidReport, FrameIsPaddedToOneReportOrRefused) {
    struct Case {
        int nLen;
        bool bOk;
    } cases[] = {{0, true}, {20, true}, {64, true}, {65, false}, {420, false}, {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nLen);
        // The buffer has at least one byte, so data() points at real memory for lengths 0 and -1.
        // BuildHidReport still gets the length of the case itself.
        const auto frame = Ramp(c.nLen > 0 ? c.nLen : 1);
        uint8_t report[HID_REPORT_SIZE];
        // 0xEE differs from the leading 0 that a built report must have, so finding it afterwards
        // in report[0] shows that nothing was written there.
        std::fill(std::begin(report), std::end(report), 0xEE);
        ASSERT_EQ(BuildHidReport(frame.data(), c.nLen, report), c.bOk);
        if (!c.bOk) {
            EXPECT_EQ(report[0], 0xEE) << "a refused frame leaves the report alone";
            continue;
        }
        // The payload starts at index 1, behind a leading 0. With a length of 20, report[1] to
        // report[20] hold 1 to 20 and report[21] to report[64] must be 0.
        EXPECT_EQ(report[0], 0);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(report[1 + i], i < c.nLen ? frame[static_cast<size_t>(i)] : 0) << i;
    }
}

// The same layout is expected in the receiving direction. 63 is the longest short read, with a
// single byte to clear, and 64 leaves nothing to fill.
TEST(LinksHidReport, ShortReadIsZeroFilledToWholeReport) {
    for (int n : {1, 20, 63, 64}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> read(64, 0xAB);   // bytes past the read count are stale garbage
        const auto data = Ramp(n);
        // Overwrites the first n bytes and leaves 0xAB behind them. With n = 20, report[21] must
        // come out as 0; copying all 64 bytes without regard to n would put 0xAB there.
        std::copy(data.begin(), data.end(), read.begin());
        uint8_t report[HID_REPORT_SIZE];
        HidReportFromRead(read.data(), n, report);
        EXPECT_EQ(report[0], 0);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(report[1 + i], i < n ? data[static_cast<size_t>(i)] : 0) << i;
    }
}

// A fake sysfs/dev tree: hidraw0 is another device, hidraw1 ours when present.
class LinksHidDiagnose : public ::testing::Test {
protected:
    // Writes the uevent text that the diagnosis searches; hidId has the kernel's form
    // bus:vendor:product in hex. With bNode false the device is known to sysfs but has no file
    // under dev. A failed ASSERT here leaves this helper alone, so the calling test carries on.
    void AddHidraw(const QString& name, const char* hidId, bool bNode) {
        QDir(m_Dir.path()).mkpath(QStringLiteral("sys/%1/device").arg(name));
        QDir(m_Dir.path()).mkpath(QStringLiteral("dev"));
        // The text is flushed when this local QFile is destroyed at the end of the helper, so a
        // Diagnose call made afterwards reads a complete file.
        QFile uevent(m_Dir.filePath(QStringLiteral("sys/%1/device/uevent").arg(name)));
        ASSERT_TRUE(uevent.open(QIODevice::WriteOnly));
        uevent.write("DRIVER=hid-generic\nHID_ID=");
        uevent.write(hidId);
        uevent.write("\nHID_NAME=x\n");
        if (bNode) {
            QFile node(m_Dir.filePath(QStringLiteral("dev/%1").arg(name)));
            ASSERT_TRUE(node.open(QIODevice::WriteOnly));
        }
    }
    // Passes both roots of the temporary tree in place of the system's directories, so the
    // hardware plugged into the machine has no influence on the result.
    EHidOpenError Diagnose() {
        return DiagnoseHidOpen(HID_VENDOR_ID, HID_PRODUCT_ID, m_Dir.filePath("sys").toStdString(),
                               m_Dir.filePath("dev").toStdString());
    }
    // Removed together with the fixture, so a test starts with neither a sys nor a dev directory
    // in it.
    QTemporaryDir m_Dir;
};

// The steps build on one another and their order matters: the tree gains another device, then
// ours, then its node, and the answer moves from NotFound through NoPermission to OpenFailed.
TEST_F(LinksHidDiagnose, TellsMissingDeviceFromMissingPermission) {
    EXPECT_EQ(Diagnose(), EHidOpenError::NotFound) << "no sysfs at all";
    AddHidraw("hidraw0", "0003:0000046D:0000C52B", true);
    EXPECT_EQ(Diagnose(), EHidOpenError::NotFound) << "only another device";
    AddHidraw("hidraw1", "0003:00000483:00005750", false);
    EXPECT_EQ(Diagnose(), EHidOpenError::NoPermission) << "ours, node not accessible";
    // Opening for writing creates the absent file. Once ours is listed and its node is accessible,
    // neither a missing device nor missing rights can explain a failed open, which leaves
    // OpenFailed.
    QFile node(m_Dir.filePath("dev/hidraw1"));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    EXPECT_EQ(Diagnose(), EHidOpenError::OpenFailed) << "ours and accessible";
    // Root passes access checks whatever the mode bits say, so with mode 0 the node would still
    // count as accessible and the expectation below would fail.
    if (::geteuid() != 0) {
        ::chmod(node.fileName().toLocal8Bit().constData(), 0);
        EXPECT_EQ(Diagnose(), EHidOpenError::NoPermission) << "node without rights";
    }
    EXPECT_STRNE(HidOpenErrorText(EHidOpenError::NoPermission), "");
}

// The whole text has to fit: blanks around it are accepted, but a rest such as "12x" or a second
// colon refuses it. Port 0 and ports above 65535 are refused, as are host names, IPv6 and 0.0.0.0.
// An address without a port ends up with UDP_SEARCH_PORT.
TEST(LinksSearchAddress, ParsesIpv4WithOptionalPort) {
    struct Case {
        const char* text;
        bool bOk;
        const char* address;
        quint16 wPort;
    } cases[] = {
        {"127.0.0.1", true, "127.0.0.1", UDP_SEARCH_PORT},
        {"127.255.255.255:40000", true, "127.255.255.255", 40000},
        {" 127.0.0.1:5001 ", true, "127.0.0.1", 5001},
        {"", false, "", 0},
        {"localhost", false, "", 0},
        {"::1", false, "", 0},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:70000", false, "", 0},
        {"127.0.0.1:12x", false, "", 0},
        {"127.0.0.1:1:2", false, "", 0},
        {"127.0.0.1; rm -rf /", false, "", 0},
        {"0.0.0.0:5000", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // This start value appears in no row of the table, so a refused text that still wrote to
        // the address would be noticed.
        QHostAddress address(QStringLiteral("10.0.0.1"));
        quint16 wPort = UDP_SEARCH_PORT;
        ASSERT_EQ(ParseSearchAddress(QString::fromLatin1(c.text), &address, &wPort), c.bOk);
        if (c.bOk) {
            EXPECT_EQ(address.toString(), QString::fromLatin1(c.address));
            EXPECT_EQ(wPort, c.wPort);
        } else {
            EXPECT_EQ(address.toString(), QStringLiteral("10.0.0.1")) << "untouched";
        }
    }
}

// A value that is set but not usable refuses the search (with the value in the reason) instead
// of letting the default broadcast go out; unset or empty leaves the default.
TEST(LinksSearchAddress, EnvironmentOverridesOrRefuses) {
    // Blanks alone count as a value and are refused, unlike the empty string. 65536 is one more
    // than a quint16 can hold; cut to 16 bits it would become 0.
    struct Case {
        const char* value;   // null: unset
        bool bOk;
        const char* address;
        quint16 wPort;
    } cases[] = {
        {nullptr, true, "255.255.255.255", UDP_SEARCH_PORT},
        {"", true, "255.255.255.255", UDP_SEARCH_PORT},
        {"127.0.0.1:5002", true, "127.0.0.1", 5002},
        {"127.0.0.2", true, "127.0.0.2", UDP_SEARCH_PORT},
        {"nonsense", false, "", 0},
        {"   ", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"::1", false, "", 0},
        {"localhost:5000", false, "", 0},
        {"0.0.0.0", false, "", 0},
        {"127.0.0.1:5000:1", false, "", 0},
    };
    // A row sets or removes the variable itself before the call, so it does not see what the
    // previous row left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            qputenv("QM3_SEARCH_ADDRESS", c.value);
        else
            qunsetenv("QM3_SEARCH_ADDRESS");
        QHostAddress address(QHostAddress::Broadcast);
        quint16 wPort = UDP_SEARCH_PORT;
        QString error;
        // An EXPECT lets the loop run on after a failure, so the clean-up behind it is still
        // reached.
        EXPECT_EQ(SearchDestinationFromEnvironment(&address, &wPort, &error), c.bOk);
        if (c.bOk) {
            EXPECT_EQ(address.toString(), QString::fromLatin1(c.address));
            EXPECT_EQ(wPort, c.wPort);
            EXPECT_TRUE(error.isEmpty());
        } else {
            EXPECT_EQ(address, QHostAddress(QHostAddress::Broadcast)) << "untouched";
            // The null row is an accepted one, so c.value points at real text in this branch.
            EXPECT_TRUE(error.contains(QStringLiteral("QM3_SEARCH_ADDRESS=") + QString::fromLatin1(c.value)))
                << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("nothing was sent")));
        }
    }
    // The environment belongs to the whole process; a value left here would reach tests that run
    // later.
    qunsetenv("QM3_SEARCH_ADDRESS");
}

// The spelling counts as well as the target: /dev/null is accepted, but /dev/pts/../null is
// refused although it leads to the same device.
TEST(LinksPortPath, AcceptsCharacterDevicesUnderDevOnly) {
    int master = -1, slave = -1;
    char name[256] = {};
    // Supplies a character device that does not depend on the machine's hardware and writes its
    // path into name. Both ends stay open until the cases are done, so the path keeps existing.
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    QTemporaryDir dir;
    const QString strLink = dir.filePath("ttyLink");
    ASSERT_TRUE(QFile::link(QString::fromLatin1(name), strLink));
    struct Case {
        QString path;
        bool bOk;
    } cases[] = {
        {QString::fromLatin1(name), true},   // a pty: never listed, but can be typed
        {QStringLiteral("/dev/null"), true},
        {QString(), false},
        {QStringLiteral("ttyUSB0"), false},
        {QStringLiteral("/dev/qm3-no-such-port"), false},
        {QStringLiteral("/dev/../etc/passwd"), false},
        {QStringLiteral("/dev/pts/../null"), false},
        {QStringLiteral("/dev/tty USB0"), false},
        {QStringLiteral("/dev/ttyUSB0;reboot"), false},   // no such device: never run, only opened
        {QStringLiteral("/dev/"), false},                 // a directory
        {QStringLiteral("/dev/shm"), false},
        {strLink, false},                                 // outside /dev, even though it leads there
        {QStringLiteral("/dev/stdin\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The result is the reason for a refusal, so an empty string means the path was accepted.
        const QString strWhy = CheckPortPath(c.path);
        EXPECT_EQ(strWhy.isEmpty(), c.bOk) << strWhy.toStdString();
    }
    ::close(master);
    ::close(slave);
}

// Five ports go in and four come out, because the entry without a path is dropped. Numbers are
// compared as numbers: ttyUSB2 comes before ttyUSB10, whereas comparing characters would put '1'
// before '2' and reverse them.
TEST(LinksComPorts, ListIsCompleteAndInNaturalOrder) {
    // Starts with an old entry to show that the list is replaced and not appended to.
    std::vector<SSerInfo> result{{QStringLiteral("stale"), {}, {}, {}}};
    const std::vector<SSerInfo> found = {
        {QStringLiteral("/dev/ttyUSB10"), QStringLiteral("ttyUSB10"), {}, QStringLiteral("FT232R USB UART ")},
        {QStringLiteral("/dev/ttyS1"), QStringLiteral("ttyS1"), {}, {}},
        {QString(), QStringLiteral("ghost"), {}, {}},
        {QStringLiteral("/dev/ttyUSB2"), {}, {}, QStringLiteral("CH340")},
        {QStringLiteral("/dev/ttyS0"), QStringLiteral("ttyS0"), {}, {}},
    };
    ASSERT_EQ(ListComPorts(result, found), 4);
    const QString expectPath[] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB2", "/dev/ttyUSB10"};
    // ttyUSB2 was found without a display name and gets it from the last part of its path.
    const QString expectDisplay[] = {"ttyS0", "ttyS1", "ttyUSB2", "ttyUSB10"};
    // An empty description falls back to the display name, as for ttyS0, and the blank at the end
    // of "FT232R USB UART " is cut off.
    const QString expectDesc[] = {"ttyS0", "ttyS1", "CH340", "FT232R USB UART"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(result[i].strPath, expectPath[i]);
        EXPECT_EQ(result[i].strDisplay, expectDisplay[i]);
        EXPECT_EQ(result[i].strDesc, expectDesc[i]);
    }
    EXPECT_EQ(ListComPorts(result, {}), 0) << "no port is an empty list, not an error";
    EXPECT_TRUE(result.empty());
    // The machine's own list: whatever it holds, every entry can be opened by its path.
    ListComPorts(result);
    // A machine without ports gives an empty list, and the loop then passes without checking
    // anything.
    for (const SSerInfo& s : result)
        EXPECT_TRUE(s.strPath.startsWith("/dev/")) << s.strPath.toStdString();
}

}  // namespace

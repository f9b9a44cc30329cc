// Why a link would not open, in both languages: every case has its own words in each, with the
// port's path where it names one.

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cerrno>
#include <functional>
#include <set>

#include "app/linkreasons.h"
#include "resources/apptexts.h"
#include "resources/texts.h"

namespace {

TEST(LinkReasons, EveryCaseIsSaidInBothLanguages) {
    AddProgramTexts();
    const std::vector<std::pair<const char*, std::function<QString()>>> cases = {
        {"usb not found", [] { return UsbOpenReason(EHidOpenError::NotFound); }},
        {"usb permission", [] { return UsbOpenReason(EHidOpenError::NoPermission); }},
        {"usb open failed", [] { return UsbOpenReason(EHidOpenError::OpenFailed); }},
        {"tcp no address", [] { return TcpConnectReason(ETcpConnectError::NoAddress); }},
        {"tcp refused", [] { return TcpConnectReason(ETcpConnectError::Refused); }},
        {"tcp timed out", [] { return TcpConnectReason(ETcpConnectError::TimedOut); }},
        {"tcp unreachable", [] { return TcpConnectReason(ETcpConnectError::Unreachable); }},
        {"tcp other", [] { return TcpConnectReason(ETcpConnectError::Other); }},
        {"serial permission", [] { return SerialOpenReason(ESerialOpenError::NoPermission, "/dev/ttyUSB7", "x"); }},
        {"serial not found", [] { return SerialOpenReason(ESerialOpenError::NotFound, "/dev/ttyUSB7", "x"); }},
        {"serial busy", [] { return SerialOpenReason(ESerialOpenError::Busy, "/dev/ttyUSB7", "x"); }},
        {"serial other", [] { return SerialOpenReason(ESerialOpenError::Other, "/dev/ttyUSB7", "odd ioctl"); }},
    };
    std::set<QString> english;
    for (const auto& [name, reason] : cases) {
        FillTextTables(LANG_ENGLISH);
        const QString en = reason();
        FillTextTables(LANG_CHINESE);
        const QString zh = reason();
        EXPECT_FALSE(en.isEmpty()) << name;
        EXPECT_FALSE(zh.isEmpty()) << name;
        EXPECT_NE(en, zh) << name;
        EXPECT_FALSE(en.contains("%1")) << name;
        english.insert(en);
        if (QString(name).startsWith("serial") && QString(name) != "serial other") {
            EXPECT_TRUE(en.contains("/dev/ttyUSB7")) << name;
            EXPECT_TRUE(zh.contains("/dev/ttyUSB7")) << name;
        }
    }
    EXPECT_TRUE(SerialOpenReason(ESerialOpenError::Other, "/dev/x", "odd ioctl").contains("odd ioctl"));
    // A failed USB open and an odd TCP failure share "the link failed"; every other case has
    // words of its own (the odd serial failure adds the system's).
    EXPECT_EQ(english.size(), cases.size() - 1);
    EXPECT_TRUE(UsbOpenReason(EHidOpenError::None).isEmpty());
    FillTextTables(LANG_ENGLISH);
}

// A link that fails in use: the system's words (an errno text as the serial port gives it, a
// socket's text) become plain words in the user's language, never the raw ones.
TEST(LinkReasons, SystemWordsOfAFailingLinkAreSaidPlainly) {
    AddProgramTexts();
    const std::vector<std::pair<QString, int>> cases = {
        {qt_error_string(ENOTTY), TEXT_REASON_PORT_GONE},
        {qt_error_string(EIO), TEXT_REASON_PORT_GONE},
        {qt_error_string(ENXIO), TEXT_REASON_PORT_GONE},
        {qt_error_string(EAGAIN), TEXT_REASON_PORT_GONE},
        {"serial error 9: " + qt_error_string(ENODEV), TEXT_REASON_PORT_GONE},
        {qt_error_string(EACCES), TEXT_REASON_ACCESS_DENIED},
        {qt_error_string(EBUSY), TEXT_REASON_PORT_BUSY},
        {qt_error_string(ECONNRESET), TEXT_REASON_PEER_CLOSED},
        {qt_error_string(EPIPE), TEXT_REASON_PEER_CLOSED},
        {qt_error_string(ETIMEDOUT), TEXT_REASON_NET_TIMED_OUT},
        {qt_error_string(EHOSTUNREACH), TEXT_REASON_NET_UNREACHABLE},
        {"The remote host closed the connection", TEXT_REASON_PEER_CLOSED},
        {"Network unreachable", TEXT_REASON_NET_UNREACHABLE},
        {"Socket operation timed out", TEXT_REASON_NET_TIMED_OUT},
        {"Network error", TEXT_REASON_NET_FAILED},
        {"something nobody foresaw", TEXT_REASON_LINK_FAILED},
        {QString(), TEXT_REASON_LINK_FAILED},
    };
    for (int language : {LANG_ENGLISH, LANG_CHINESE}) {
        FillTextTables(language);
        for (const auto& [raw, text] : cases) {
            const QString said = LinkFailureReason(raw);
            EXPECT_EQ(said, gText[text]) << raw.toStdString();
            if (!raw.isEmpty()) {
                EXPECT_FALSE(said.contains(raw, Qt::CaseInsensitive)) << raw.toStdString();
            }
        }
    }
    FillTextTables(LANG_ENGLISH);
}

}  // namespace

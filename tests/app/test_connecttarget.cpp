// The link named on the command line: what is accepted and what it sets.

#include <gtest/gtest.h>

#include "app/connecttarget.h"

namespace {

struct Case {
    const char* text;
    bool ok;
    int link;
    const char* address;
    const char* port;
    int id;
};

TEST(ConnectTarget, ParsesTheFourLinksAndRefusesTheRest) {
    const Case cases[] = {
        {"usb", true, LINK_USB_HID, "", "", 1},
        {"USB", true, LINK_USB_HID, "", "", 1},
        {"net:127.0.0.1", true, LINK_NETWORK, "127.0.0.1", "", 1},
        {"wifi:10.10.100.254", true, LINK_WIFI, "10.10.100.254", "", 1},
        {"rs485:/dev/ttyUSB0,17", true, LINK_RS485, "", "/dev/ttyUSB0", 17},
        {"rs485:/dev/pts/3,250", true, LINK_RS485, "", "/dev/pts/3", 250},
        {"usb:x", false, 0, "", "", 0},
        {"net:", false, 0, "", "", 0},
        {"net:example.org", false, 0, "", "", 0},   // no name lookups: an address
        {"wifi:300.1.1.1", false, 0, "", "", 0},
        {"net:::1", false, 0, "", "", 0},          // IPv4 only
        {"net:10.0.4", false, 0, "", "", 0},       // not 10.0.0.4
        {"net:2130706433", false, 0, "", "", 0},   // nor 127.0.0.1
        {"wifi:010.1.1.1", false, 0, "", "", 0},   // nor 8.1.1.1
        {"net:127.0.0.1 x", false, 0, "", "", 0},
        {"rs485:/dev/ttyUSB0", false, 0, "", "", 0},   // the id is needed
        {"rs485:/dev/ttyUSB0,0", false, 0, "", "", 0},
        {"rs485:/dev/ttyUSB0,251", false, 0, "", "", 0},
        {"rs485:ttyUSB0,1", false, 0, "", "", 0},   // a path, not a name
        {"bluetooth", false, 0, "", "", 0},
        {"", false, 0, "", "", 0},
    };
    for (const Case& c : cases) {
        ConnectTarget target;
        QString why;
        const bool ok = ParseConnectTarget(QString::fromUtf8(c.text), &target, &why);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(why.isEmpty(), c.ok) << c.text << ": a refusal says why";
        if (!ok || !c.ok)
            continue;
        EXPECT_EQ(target.nLinkType, c.link) << c.text;
        EXPECT_EQ(target.strAddress, QString(c.address)) << c.text;
        EXPECT_EQ(target.choice.strSerialPort, QString(c.port)) << c.text;
        EXPECT_EQ(target.choice.byDeviceId, c.id) << c.text;
    }
}

}  // namespace

// The fake hidapi in-process: the calls the USB link makes, with the device 0483:5750 backed by a
// simulated processor, including unplugging, two handles, faults and the loader jump.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <hidapi/hidapi.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sim/fakehid/fakehidcontrol.h"
#include "simtestutil.h"

using namespace simtest;
using namespace std::chrono_literals;

namespace {

// Fixture that puts a simulated processor with id 1 behind the fake hidapi and plays the USB link
// against it. A request goes through Write() as one report, the processor's reply waits in the
// fake, and hid_read or ReadWithin() fetches it. The fake's state is process-wide, so SetUp and
// TearDown both reset it, and the tests steer it through FakeHid to unplug the device, inject
// faults or time the loader's return. Handles listed in open are closed by TearDown, dead ones
// included.
class FakeHidTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessTables();
        gLinkType = LINK_USB_HID;
        // With the socket variable unset and no processor attached the fake has no device at all,
        // which the unplug test relies on.
        unsetenv(FakeHid::SOCKET_ENV);
        FakeHid::Reset();
        sim = std::make_shared<CSimProcessor>(1);
        FakeHid::Attach(sim);
    }
    void TearDown() override {
        for (hid_device* d : open)
            hid_close(d);
        FakeHid::Reset();
    }
    // Returns null while the device is away, so callers check it. A handle from here is
    // non-blocking: hid_read gives 0 when nothing waits.
    hid_device* Open() {
        hid_device* d = hid_open(FakeHid::VENDOR_ID, FakeHid::PRODUCT_ID, nullptr);
        if (d) {
            hid_set_nonblocking(d, 1);
            open.push_back(d);
        }
        return d;
    }
    // Byte 0 of a report is the report number, left at 0, and the frame starts at byte 1. The
    // buffer is 65 bytes, so the frame may have at most 64; the rest stays zero. Returns 65 on
    // success and -1 when the device is gone.
    static int Write(hid_device* d, const std::vector<uint8_t>& frame) {
        std::vector<uint8_t> report(USB_REPORT_SIZE, 0);
        std::copy(frame.begin(), frame.end(), report.begin() + 1);
        return hid_write(d, report.data(), report.size());
    }
    // Polls as the link's reader thread does, for at most a second.
    static int ReadWithin(hid_device* d, uint8_t* buf, std::chrono::milliseconds limit = 1000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const int n = hid_read(d, buf, 64);
            // A failure (-1) ends the wait as a report does; 0 comes back only when the time is
            // up. The read comes before the clock check, so even a zero limit reads once.
            if (n != 0 || std::chrono::steady_clock::now() >= end)
                return n;
            std::this_thread::sleep_for(1ms);
        }
    }
    std::shared_ptr<CSimProcessor> sim;
    std::vector<hid_device*> open;
    CAudioData audio;
};

}  // namespace

TEST_F(FakeHidTest, TheFakeIsWhatGotLinked) {
    Dl_info info{};
    // dladdr names the loaded object that holds hid_read. If the real library had been linked its
    // file name would contain libhidapi, and the other tests would be talking to actual hardware.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&hid_read), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    EXPECT_EQ(std::string(info.dli_fname).find("libhidapi"), std::string::npos) << info.dli_fname;
    EXPECT_TRUE(FakeHid::IsFake());
    EXPECT_NE(std::string(hid_version_str()).find("qm3fake"), std::string::npos);
}

TEST_F(FakeHidTest, EnumeratesOpensAndAnswersOneReportPerRequest) {
    EXPECT_EQ(hid_init(), 0);
    // Zero for vendor and product matches any device; a vendor that differs, as below, gives an
    // empty list, which is a null pointer.
    hid_device_info* pList = hid_enumerate(0, 0);
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->vendor_id, 0x0483);
    EXPECT_EQ(pList->product_id, 0x5750);
    EXPECT_EQ(pList->next, nullptr);
    EXPECT_EQ(hid_enumerate(0x1234, 0), nullptr);
    hid_device* d = hid_open_path(pList->path);
    // The path belongs to the list, so the list can be freed only after the open has used it.
    hid_free_enumeration(pList);
    ASSERT_NE(d, nullptr);
    // This handle did not come from Open(), so it is listed by hand for TearDown to close.
    open.push_back(d);
    hid_set_nonblocking(d, 1);

    uint8_t buf[64];
    // Non-blocking: nothing waiting returns 0 at once.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(hid_read(d, buf, sizeof(buf)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 50ms);

    ASSERT_EQ(Write(d, Bytes(audio.MakeSysRealtime())), USB_REPORT_SIZE);
    ASSERT_EQ(hid_read(d, buf, sizeof(buf)), 64);   // replies leave at once
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(buf[FRAME_OFS_GROUP], GROUP_SYSTEM);
    // hid_read returns the full 64 bytes whatever the frame's size; the length field, here 16 for
    // the payload, tells where the frame ends.
    EXPECT_EQ(ReadLe16(buf + FRAME_OFS_LENGTH), 16);
    EXPECT_EQ(hid_read(d, buf, sizeof(buf)), 0);

    wchar_t text[64];
    EXPECT_EQ(hid_get_product_string(d, text, 64), 0);
    EXPECT_EQ(hid_get_manufacturer_string(d, text, 64), 0);
    EXPECT_EQ(hid_get_serial_number_string(d, text, 64), 0);
    EXPECT_NE(hid_error(d), nullptr);
    EXPECT_EQ(hid_send_feature_report(d, buf, 8), -1);

    // The record keeps what hid_write was given, leading report number included: 65 bytes, 0
    // first, then the frame's 0x5A. The refused feature report is not in it.
    const auto written = FakeHid::WrittenReports();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].size(), 65u);
    EXPECT_EQ(written[0][0], 0);
    EXPECT_EQ(written[0][1], 0x5A);
    EXPECT_EQ(hid_exit(), 0);
}

// Both handles reach the same processor, yet a reply is queued on the handle that wrote the
// request. The code byte of a channel reply is the channel number, so reading 1 and then 0 from b
// also proves that order is kept.
TEST_F(FakeHidTest, TwoHandlesEachGetTheirOwnReplies) {
    hid_device* a = Open();
    hid_device* b = Open();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(FakeHid::OpenHandles(), 2);
    Write(a, Bytes(audio.MakeSysStatus()));
    Write(b, Bytes(audio.MakeChannelRead(1)));
    Write(b, Bytes(audio.MakeChannelRead(0)));
    uint8_t buf[64];
    ASSERT_EQ(hid_read(a, buf, 64), 64);
    EXPECT_EQ(buf[FRAME_OFS_CODE], CODE_SYS_STATUS);
    EXPECT_EQ(hid_read(a, buf, 64), 0);
    ASSERT_EQ(hid_read(b, buf, 64), 64);
    EXPECT_EQ(buf[FRAME_OFS_CODE], 1);
    ASSERT_EQ(hid_read(b, buf, 64), 64);
    EXPECT_EQ(buf[FRAME_OFS_CODE], 0);
}

TEST_F(FakeHidTest, UnpluggedDeviceFailsAndOldHandlesStayDead) {
    hid_device* d = Open();
    ASSERT_NE(d, nullptr);
    // Leaves a reply unread on purpose: after the unplug the read must give -1, not the reply that
    // was waiting.
    Write(d, Bytes(audio.MakeSysStatus()));
    FakeHid::SetPlugged(false);
    uint8_t buf[64];
    EXPECT_EQ(hid_read(d, buf, 64), -1);
    EXPECT_EQ(Write(d, Bytes(audio.MakeSysStatus())), -1);
    EXPECT_EQ(hid_enumerate(0x0483, 0x5750), nullptr);
    EXPECT_EQ(hid_open(0x0483, 0x5750, nullptr), nullptr);

    FakeHid::SetPlugged(true);
    // Plugging in again does not revive a handle opened before; the link has to open a new one.
    EXPECT_EQ(hid_read(d, buf, 64), -1);
    hid_device* fresh = Open();
    ASSERT_NE(fresh, nullptr);
    Write(fresh, Bytes(audio.MakeSysStatus()));
    EXPECT_EQ(hid_read(fresh, buf, 64), 64);

    FakeHid::Attach(nullptr);   // no processor: no device
    EXPECT_EQ(hid_enumerate(0, 0), nullptr);
}

// A read with a time-out waits as hidapi's does (a poll of the device): it ends with a report as
// soon as one is due, with -1 as soon as the device goes or a signal interrupts the wait, else
// with 0 once the time is up, never earlier.
TEST_F(FakeHidTest, ReadWithTimeoutWaitsUntilSomethingEndsTheWait) {
    struct sigaction action {};
    // SIGUSR1 would end the process by default, so it needs a handler, even an empty one, for the
    // wait to be interrupted instead.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    // The signal has to reach the thread that sits in the read, so the helper aims it at this one
    // with pthread_kill.
    const pthread_t self = pthread_self();
    enum class Event { None, Reply, Unplug, Signal };
    const struct {
        const char* name;
        int nDelayMs;   // the device's own delay of a reply written before the read
        Event event;    // what happens 30 ms into the read, from another thread
        int nTimeoutMs;
        int nResult;
        // The lower bounds sit 5 ms under the nominal time, because the delay or the helper's
        // sleep starts before the clock is read: 30 ms becomes 25, 60 becomes 55. The upper bounds
        // stay far below the 3000 ms time-out, so a wait that misses its event fails.
        std::chrono::milliseconds atLeast, atMost;
    } cases[] = {
        {"nothing comes", 0, Event::None, 120, 0, 115ms, 900ms},
        {"no wait asked", 0, Event::None, 0, 0, 0ms, 50ms},
        {"a reply delayed by the device", 60, Event::None, 3000, 64, 55ms, 1500ms},
        {"a reply written meanwhile", 0, Event::Reply, 3000, 64, 25ms, 1500ms},
        {"unplugged meanwhile", 0, Event::Unplug, 3000, -1, 25ms, 1500ms},
        {"a signal meanwhile", 0, Event::Signal, 3000, -1, 25ms, 1500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the delay or the unplugging the previous case left behind; the processor then has
        // to be attached again.
        FakeHid::Reset();
        FakeHid::Attach(sim);
        hid_device* d = Open();
        ASSERT_NE(d, nullptr);
        if (c.nDelayMs > 0) {
            CSimFaults f;
            f.nDelayMs = c.nDelayMs;
            FakeHid::SetFaults(f);
            Write(d, Bytes(audio.MakeSysStatus()));
        }
        std::thread helper([&] {
            std::this_thread::sleep_for(30ms);
            switch (c.event) {
            case Event::None: break;
            case Event::Reply: Write(d, Bytes(audio.MakeSysStatus())); break;
            case Event::Unplug: FakeHid::SetPlugged(false); break;
            case Event::Signal: pthread_kill(self, SIGUSR1); break;
            }
        });
        uint8_t buf[64];
        const auto t0 = std::chrono::steady_clock::now();
        const int n = hid_read_timeout(d, buf, sizeof buf, c.nTimeoutMs);
        // Taken before the join, since the helper sleeps 30 ms in every case and would otherwise
        // count towards the read that asked for no wait.
        const auto took = std::chrono::steady_clock::now() - t0;
        helper.join();
        EXPECT_EQ(n, c.nResult);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LE(took, c.atMost);
        if (c.nResult == 64) {
            EXPECT_EQ(buf[FRAME_OFS_CODE], CODE_SYS_STATUS);
        }
    }
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST_F(FakeHidTest, ReaderThreadAndWriterThreadShareTheDevice) {
    // The link polls on its reader thread while the UI thread writes.
    hid_device* d = Open();
    ASSERT_NE(d, nullptr);
    constexpr int kRequests = 300;
    std::atomic<int> nReplies{0};
    std::atomic<bool> bStop{false};
    std::thread reader([&] {
        uint8_t buf[64];
        while (!bStop) {
            const int n = hid_read(d, buf, 64);
            // Anything but a whole report starting with 0x5A is left uncounted, so a torn report
            // shows up below as a missing reply.
            if (n == 64 && buf[0] == 0x5A)
                ++nReplies;
            else if (n < 0)
                return;
            std::this_thread::sleep_for(50us);
        }
    });
    const auto req = Bytes(audio.MakeSysRealtime());
    for (int i = 0; i < kRequests; ++i)
        ASSERT_EQ(Write(d, req), USB_REPORT_SIZE);
    const auto t0 = std::chrono::steady_clock::now();
    // Replies may still be queued when the last write returns. The wait ends at the 300th, or
    // after 5 s if some were lost.
    while (nReplies < kRequests && std::chrono::steady_clock::now() - t0 < 5s)
        std::this_thread::sleep_for(1ms);
    bStop = true;
    reader.join();
    EXPECT_EQ(nReplies, kRequests);
}

TEST_F(FakeHidTest, FaultsOnUsbReports) {
    hid_device* d = Open();
    ASSERT_NE(d, nullptr);
    uint8_t buf[64];

    CSimFaults f;
    f.nDelayMs = 40;
    FakeHid::SetFaults(f);
    Write(d, Bytes(audio.MakeSysStatus()));
    // The reply is due in 40 ms, so an immediate read finds nothing and the polling one gets it.
    EXPECT_EQ(hid_read(d, buf, 64), 0);
    EXPECT_EQ(ReadWithin(d, buf), 64);

    // SetFaults takes a whole set, so starting from a fresh one keeps the earlier faults out of
    // this step.
    f = {};
    f.nStrayEvery = 1;
    f.nBadEndEvery = 1;
    FakeHid::SetFaults(f);
    Write(d, Bytes(audio.MakeSysStatus()));
    ASSERT_EQ(hid_read(d, buf, 64), 64);
    EXPECT_EQ(buf[0], SIM_STRAY_BYTE);
    EXPECT_EQ(buf[1], 0x5A);
    // The stray byte in front shifts the 28-byte frame by one: its start is at 1 and its end byte,
    // number 27 of the frame, at 28.
    EXPECT_EQ(buf[1 + 27], SIM_BAD_END);

    f = {};
    // Zero still splits the reply, only without a pause, so both halves can be read at once.
    f.nSplitPauseMs = 0;
    FakeHid::SetFaults(f);
    Write(d, Bytes(audio.MakeSysStatus()));
    EXPECT_EQ(hid_read(d, buf, 64), 64);
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(hid_read(d, buf, 64), 64);   // the second half comes as a report of its own
    EXPECT_NE(buf[0], 0x5A);

    f = {};
    f.nDropEvery = 1;
    FakeHid::SetFaults(f);
    Write(d, Bytes(audio.MakeSysStatus()));
    EXPECT_EQ(ReadWithin(d, buf, 30ms), 0);

    f = {};
    // The second request takes the device away, and the replies not yet read go with it.
    f.nCloseAfter = 2;
    FakeHid::SetFaults(f);
    hid_device* e = Open();
    Write(e, Bytes(audio.MakeSysStatus()));
    EXPECT_TRUE(FakeHid::IsPresent());
    Write(e, Bytes(audio.MakeSysStatus()));
    EXPECT_FALSE(FakeHid::IsPresent());
    EXPECT_EQ(hid_read(e, buf, 64), -1);
}

TEST_F(FakeHidTest, LoaderJumpReenumeratesAndTakesTheImage) {
    FakeHid::SetLoaderDelay(60);
    hid_device* d = Open();
    ASSERT_NE(d, nullptr);
    Write(d, Bytes(audio.MakeUpdateStart()));   // the app jump: no answer, the device leaves
    uint8_t buf[64];
    EXPECT_EQ(hid_read(d, buf, 64), -1);
    EXPECT_FALSE(FakeHid::IsPresent());
    EXPECT_EQ(hid_open(0x0483, 0x5750, nullptr), nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    while (!FakeHid::IsPresent() && std::chrono::steady_clock::now() - t0 < 2s)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(FakeHid::IsPresent());
    // The clock starts after the jump and a few calls, so the bound is 40 ms and not the full 60.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 40ms);
    EXPECT_TRUE(sim->InLoader());

    hid_device* u = Open();
    ASSERT_NE(u, nullptr);
    // 4100 bytes make two blocks of 2048 and one of 4, so the short last block is covered too. The
    // pattern wraps at 256: bytes 0, 1 and 9 are 5, 36 and 28.
    std::vector<uint8_t> img(4100);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<uint8_t>(i * 31 + 5);
    auto ack = [&](const std::unique_ptr<CSendData>& p) {
        Write(u, Bytes(p));
        return hid_read(u, buf, 64) == 64 && buf[FRAME_OFS_OP] == OP_ACK_51;
    };
    // The same request that made the application jump without an answer is acknowledged once the
    // loader runs.
    ASSERT_TRUE(ack(audio.MakeUpdateStart()));
    int nDataReports = 0;
    for (size_t ofs = 0; ofs < img.size(); ofs += 2048) {
        const auto nBlock = static_cast<uint16_t>(std::min<size_t>(2048, img.size() - ofs));
        ASSERT_TRUE(ack(audio.MakeUpdateDataHead(nBlock)));
        // Image data travels as bare 64-byte chunks without a frame, and no acknowledgement is
        // read until the block's end. The last chunk has 4 bytes and Write() pads it with zeros;
        // the announced block size keeps the padding out of the image, which ends up at 4100
        // bytes.
        for (size_t j = 0; j < nBlock; j += 64, ++nDataReports) {
            std::vector<uint8_t> chunk(img.begin() + static_cast<std::ptrdiff_t>(ofs + j),
                                       img.begin() + static_cast<std::ptrdiff_t>(ofs + std::min<size_t>(j + 64, nBlock)));
            ASSERT_EQ(Write(u, chunk), USB_REPORT_SIZE);
        }
        ASSERT_TRUE(ack(audio.MakeUpdateDataEnd(nBlock)));
    }
    EXPECT_EQ(nDataReports, 32 + 32 + 1);
    Write(u, Bytes(audio.MakeUpdateEnd()));
    EXPECT_FALSE(sim->InLoader());
    EXPECT_EQ(sim->LoaderImageHash(), SimImageHash(img.data(), img.size()));
    EXPECT_EQ(sim->LoaderImage().size(), 4100u);
}

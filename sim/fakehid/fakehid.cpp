// A build of hidapi's C API that serves the simulated processor instead of real hardware. Test
// programs link it in place of the real library (never both). Compiled against the real header so
// that every signature matches.

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim/fakehid/fakehidcontrol.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int REPORT_DATA = SIM_USB_DATA;
constexpr unsigned short RELEASE = 0x0100;

struct Pending {
    Clock::time_point due;
    std::vector<uint8_t> data;   // 64 bytes
};

}  // namespace

struct hid_device_ {
    unsigned long nGeneration = 0;
    bool bNonBlocking = false;
    int fd = -1;                  // socket mode: the connection to qm3sim
    std::deque<Pending> replies;  // in-process mode
    // In-process mode: a blocked read waits in poll() on this, as hidapi waits on the device's
    // node, so that a signal interrupts it the same way; set when a reply is queued or the device
    // goes away.
    int wake = -1;
    CSimFaultState faults;
    std::wstring error;
    hid_device_info* pInfo = nullptr;
};

namespace {

struct State {
    std::mutex m;
    std::shared_ptr<CSimProcessor> pProcessor;
    bool bPlugged = true;
    Clock::time_point awayUntil{};
    unsigned long nGeneration = 1;
    int nLoaderDelayMs = FakeHid::DEFAULT_LOADER_DELAY_MS;
    CSimFaults faults;
    std::vector<std::vector<uint8_t>> written;
    std::vector<hid_device*> handles;
    std::wstring error;
    unsigned long nReads = 0;
};

State& S() {
    // Never destroyed: a reader thread may still wait in a read while the process exits.
    static State& s = *new State;
    return s;
}

void WakeLocked(hid_device* dev) {
    if (dev->wake >= 0)
        ::eventfd_write(dev->wake, 1);
}

const char* SocketPath() {
    const char* p = std::getenv(FakeHid::SOCKET_ENV);
    return p && *p ? p : nullptr;
}

bool PresentLocked(State& s) {
    return s.pProcessor && s.bPlugged && Clock::now() >= s.awayUntil;
}

int ConnectSocket() {
    const char* pPath = SocketPath();
    if (!pPath)
        return -1;
    sockaddr_un addr{};
    if (std::strlen(pPath) >= sizeof(addr.sun_path))
        return -1;
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, pPath, sizeof(addr.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Which back end serves the device: an attached processor wins over the socket.
bool InProcessLocked(State& s) { return static_cast<bool>(s.pProcessor); }

bool DevicePresent() {
    State& s = S();
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (InProcessLocked(s))
            return PresentLocked(s);
    }
    const int fd = ConnectSocket();
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

wchar_t* WDup(const wchar_t* p) {
    const size_t n = std::wcslen(p) + 1;
    auto* pOut = static_cast<wchar_t*>(std::malloc(n * sizeof(wchar_t)));
    if (pOut)
        std::wmemcpy(pOut, p, n);
    return pOut;
}

hid_device_info* NewInfo() {
    auto* pInfo = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    if (!pInfo)
        return nullptr;
    pInfo->path = strdup(FakeHid::DEVICE_PATH);
    pInfo->vendor_id = FakeHid::VENDOR_ID;
    pInfo->product_id = FakeHid::PRODUCT_ID;
    pInfo->serial_number = WDup(L"QM3SIM0001");
    pInfo->release_number = RELEASE;
    pInfo->manufacturer_string = WDup(L"QM3 Sim");
    pInfo->product_string = WDup(L"QM3 Audio Processor");
    pInfo->usage_page = 0xFF00;
    pInfo->usage = 1;
    pInfo->interface_number = 0;
    pInfo->next = nullptr;
    pInfo->bus_type = HID_API_BUS_USB;
    return pInfo;
}

void FreeInfo(hid_device_info* p) {
    while (p) {
        hid_device_info* pNext = p->next;
        std::free(p->path);
        std::free(p->serial_number);
        std::free(p->manufacturer_string);
        std::free(p->product_string);
        std::free(p);
        p = pNext;
    }
}

void SetGlobalError(const wchar_t* p) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    s.error = p;
}

bool DeadLocked(State& s, hid_device* dev) {
    if (dev->fd >= 0)
        return false;   // socket mode: the connection tells
    return dev->nGeneration != s.nGeneration || !PresentLocked(s);
}

// Every open handle dies; their blocked reads return at once.
void GoAwayLocked(State& s) {
    ++s.nGeneration;
    for (hid_device* dev : s.handles)
        WakeLocked(dev);
}

hid_device* OpenDevice() {
    State& s = S();
    auto* dev = new hid_device_();
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (InProcessLocked(s)) {
            if (!PresentLocked(s)) {
                s.error = L"device not found";
                delete dev;
                return nullptr;
            }
            dev->nGeneration = s.nGeneration;
            dev->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            s.handles.push_back(dev);
            s.error.clear();
            return dev;
        }
    }
    dev->fd = ConnectSocket();
    std::lock_guard<std::mutex> lock(s.m);
    if (dev->fd < 0) {
        s.error = L"device not found";
        delete dev;
        return nullptr;
    }
    s.handles.push_back(dev);
    s.error.clear();
    return dev;
}

// hidapi's wait (Linux hidraw): a read with a time-out polls the node once; a signal that
// interrupts the wait fails the read (-1), as any other poll() error does.
int PollOnce(hid_device* dev, int fd, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, milliseconds);
    if (r < 0)
        dev->error = errno == EINTR ? L"Interrupted system call" : L"poll error";
    return r;
}

int ReadSocket(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
    if (milliseconds != 0) {
        const int r = PollOnce(dev, dev->fd, milliseconds < 0 ? -1 : milliseconds);
        if (r <= 0)
            return r;
    }
    uint8_t buf[REPORT_DATA];
    const ssize_t n = ::recv(dev->fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n == 0) {
        dev->error = L"device disconnected";
        return -1;
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return 0;
        dev->error = L"read error";
        return -1;
    }
    const size_t nCopy = std::min(length, static_cast<size_t>(n));
    std::memcpy(data, buf, nCopy);
    return static_cast<int>(nCopy);
}

// Milliseconds from now until t, rounded up, at least 0.
int MsUntil(Clock::time_point t) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
}

int ReadInProcess(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
    State& s = S();
    const bool bForever = milliseconds < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    for (;;) {
        // Until the deadline, or the next reply's time if that comes first; -1: no end.
        int nWaitMs = bForever ? -1 : MsUntil(deadline);
        {
            std::lock_guard<std::mutex> lock(s.m);
            eventfd_t ignored = 0;
            ::eventfd_read(dev->wake, &ignored);   // cleared before looking: no wake-up is lost
            if (DeadLocked(s, dev)) {
                dev->error = L"device disconnected";
                return -1;
            }
            if (!dev->replies.empty()) {
                if (dev->replies.front().due <= Clock::now()) {
                    const std::vector<uint8_t> report = std::move(dev->replies.front().data);
                    dev->replies.pop_front();
                    const size_t nCopy = std::min(length, report.size());
                    std::memcpy(data, report.data(), nCopy);
                    return static_cast<int>(nCopy);
                }
                const int nDueMs = MsUntil(dev->replies.front().due);
                nWaitMs = nWaitMs < 0 ? nDueMs : std::min(nWaitMs, nDueMs);
            }
        }
        if (milliseconds == 0 || (!bForever && Clock::now() >= deadline))
            return 0;
        if (PollOnce(dev, dev->wake, nWaitMs) < 0)
            return -1;
    }
}

int StringOf(hid_device* dev, wchar_t* string, size_t maxlen, const wchar_t* pText) {
    if (!dev || !string || maxlen == 0)
        return -1;
    std::wcsncpy(string, pText, maxlen);
    string[maxlen - 1] = L'\0';
    return 0;
}

}  // namespace

// --- test control ---

namespace FakeHid {

void Attach(std::shared_ptr<CSimProcessor> p) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    s.pProcessor = std::move(p);
    s.awayUntil = {};
    GoAwayLocked(s);
}

std::shared_ptr<CSimProcessor> Attached() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    return s.pProcessor;
}

void Reset() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    s.pProcessor.reset();
    s.bPlugged = true;
    s.awayUntil = {};
    s.nLoaderDelayMs = DEFAULT_LOADER_DELAY_MS;
    s.faults = CSimFaults{};
    s.written.clear();
    s.error.clear();
    GoAwayLocked(s);
}

void SetPlugged(bool b) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    if (s.bPlugged && !b)
        GoAwayLocked(s);
    s.bPlugged = b;
}

bool IsPresent() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    return PresentLocked(s);
}

void SetLoaderDelay(int ms) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    s.nLoaderDelayMs = std::max(ms, 0);
}

void SetFaults(const CSimFaults& f) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    s.faults = f;
}

std::vector<std::vector<uint8_t>> WrittenReports() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    return s.written;
}

void ClearWrittenReports() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    s.written.clear();
}

int OpenHandles() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    return static_cast<int>(s.handles.size());
}

unsigned long ReadCalls() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    return s.nReads;
}

bool IsFake() { return true; }

}  // namespace FakeHid

// --- hidapi ---

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void) { return 0; }

int HID_API_EXPORT HID_API_CALL hid_exit(void) { return 0; }

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    if ((vendor_id != 0 && vendor_id != FakeHid::VENDOR_ID) || (product_id != 0 && product_id != FakeHid::PRODUCT_ID))
        return nullptr;
    if (!DevicePresent()) {
        SetGlobalError(L"no HID device found");
        return nullptr;
    }
    return NewInfo();
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) { FreeInfo(devs); }

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id, unsigned short product_id,
                                                 const wchar_t* serial_number) {
    if (vendor_id != FakeHid::VENDOR_ID || product_id != FakeHid::PRODUCT_ID ||
        (serial_number && std::wcscmp(serial_number, L"QM3SIM0001") != 0)) {
        SetGlobalError(L"device not found");
        return nullptr;
    }
    return OpenDevice();
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
    if (!path || std::strcmp(path, FakeHid::DEVICE_PATH) != 0) {
        SetGlobalError(L"device not found");
        return nullptr;
    }
    return OpenDevice();
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    if (!dev || !data || length == 0)
        return -1;
    // data[0] is the report number; the device sees the 64 bytes after it.
    std::vector<uint8_t> report(REPORT_DATA + 1, 0);
    std::memcpy(report.data(), data, std::min(length, report.size()));
    State& s = S();
    if (dev->fd >= 0) {
        {
            std::lock_guard<std::mutex> lock(s.m);
            s.written.push_back(report);
        }
        if (::send(dev->fd, report.data() + 1, REPORT_DATA, MSG_NOSIGNAL) != REPORT_DATA) {
            dev->error = L"write error";
            return -1;
        }
        return static_cast<int>(length);
    }
    std::lock_guard<std::mutex> lock(s.m);
    if (DeadLocked(s, dev)) {
        dev->error = L"device disconnected";
        return -1;
    }
    s.written.push_back(report);
    CSimResult r = s.pProcessor->HandleUsbReport(report.data() + 1, REPORT_DATA);
    CSimFaultOutcome out = dev->faults.Apply(s.faults, std::move(r.reply));
    auto due = Clock::now();
    for (SimChunk& c : out.chunks) {
        due += std::chrono::milliseconds(c.nDelayMs);
        Pending p{due, std::vector<uint8_t>(REPORT_DATA, 0)};
        std::memcpy(p.data.data(), c.bytes.data(), std::min<size_t>(c.bytes.size(), REPORT_DATA));
        dev->replies.push_back(std::move(p));
    }
    if (!out.chunks.empty())
        WakeLocked(dev);
    if (r.bAppJump) {
        // The application restarts into its loader: the device leaves the bus for a while.
        GoAwayLocked(s);
        s.awayUntil = Clock::now() + std::chrono::milliseconds(s.nLoaderDelayMs);
    }
    if (out.bClose) {
        // Replies already due still get lost: the device is gone before they could be read.
        GoAwayLocked(s);
        s.bPlugged = false;
    }
    return static_cast<int>(length);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
    if (!dev || !data)
        return -1;
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.m);
        ++s.nReads;
    }
    return dev->fd >= 0 ? ReadSocket(dev, data, length, milliseconds) : ReadInProcess(dev, data, length, milliseconds);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
    if (!dev)
        return -1;
    return hid_read_timeout(dev, data, length, dev->bNonBlocking ? 0 : -1);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock) {
    if (!dev)
        return -1;
    dev->bNonBlocking = nonblock != 0;
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device* dev, const unsigned char*, size_t) {
    if (dev)
        dev->error = L"feature reports are not supported";
    return -1;
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device* dev, unsigned char*, size_t) {
    if (dev)
        dev->error = L"feature reports are not supported";
    return -1;
}

int HID_API_EXPORT HID_API_CALL hid_get_input_report(hid_device* dev, unsigned char*, size_t) {
    if (dev)
        dev->error = L"input reports are not supported";
    return -1;
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    if (!dev)
        return;
    State& s = S();
    {
        std::lock_guard<std::mutex> lock(s.m);
        s.handles.erase(std::remove(s.handles.begin(), s.handles.end(), dev), s.handles.end());
    }
    if (dev->fd >= 0)
        ::close(dev->fd);
    if (dev->wake >= 0)
        ::close(dev->wake);
    FreeInfo(dev->pInfo);
    delete dev;
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return StringOf(dev, string, maxlen, L"QM3 Sim");
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return StringOf(dev, string, maxlen, L"QM3 Audio Processor");
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return StringOf(dev, string, maxlen, L"QM3SIM0001");
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_get_device_info(hid_device* dev) {
    if (!dev)
        return nullptr;
    if (!dev->pInfo)
        dev->pInfo = NewInfo();
    return dev->pInfo;
}

int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device* dev, int string_index, wchar_t* string, size_t maxlen) {
    switch (string_index) {
    case 1:
        return hid_get_manufacturer_string(dev, string, maxlen);
    case 2:
        return hid_get_product_string(dev, string, maxlen);
    case 3:
        return hid_get_serial_number_string(dev, string, maxlen);
    default:
        if (dev)
            dev->error = L"no such string";
        return -1;
    }
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) {
    if (dev)
        return dev->error.empty() ? L"Success" : dev->error.c_str();
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    // The string lives until the next call that sets an error, as hidapi promises.
    return s.error.empty() ? L"Success" : s.error.c_str();
}

HID_API_EXPORT const struct hid_api_version* HID_API_CALL hid_version(void) {
    static const hid_api_version kVersion = {HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
    return &kVersion;
}

HID_API_EXPORT const char* HID_API_CALL hid_version_str(void) { return HID_API_VERSION_STR "-qm3fake"; }

}  // extern "C"

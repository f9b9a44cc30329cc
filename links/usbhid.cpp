#include "links/usbhid.h"

#include <hidapi/hidapi.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "protocol/command.h"
#include "protocol/senddata.h"
#include "protocol/trace.h"

namespace {

// hid_init/hid_exit act on the whole process while two CUSBHid (main link and firmware upgrade)
// may be open at once: the library is shut down only when the last open handle is closed.
std::mutex gHidLibLock;
// Handles opened and not yet closed, over all CUSBHid objects. Read and changed only with
// gHidLibLock held.
int gHidOpenHandles = 0;

// The reader waits in the kernel for a report (hidapi polls the device node). A wait that
// nothing ends takes this long before the reader looks at its flags again; closing does not wait
// for it: it interrupts the wait with ReaderWakeSignal().
constexpr int kReadWaitMs = 1000;

// A signal with a handler that does nothing: sent to the reader thread, it ends its wait in poll()
// (hidapi then fails the read, which the reader ignores once it is told to stop). Installed once.
int ReaderWakeSignal() {
    static const int nSignal = [] {
        const int n = SIGRTMIN + 5;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;   // no SA_RESTART: the wait must end
        sigaction(n, &action, nullptr);
        return n;
    }();
    return nSignal;
}

// Only the wake-up signal reaches the reader thread (and the faults that must reach the crash
// handler): any other signal in its wait would fail the read like an unplugged device.
void MaskReaderSignals() {
    sigset_t mask;
    sigfillset(&mask);
    for (int n : {ReaderWakeSignal(), SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
        sigdelset(&mask, n);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

// Makes a hidapi string fit for the trace: anything outside printable ASCII becomes '?', and a
// null pointer becomes "(null)".
std::string Narrow(const wchar_t* w) {
    if (!w)
        return "(null)";
    std::string s;
    for (; *w; ++w)
        s += (*w >= 0x20 && *w < 0x7F) ? static_cast<char>(*w) : '?';
    return s;
}

}   // namespace

// A length of 0 with a non-null frame is accepted and gives an all-zero report.
bool BuildHidReport(const uint8_t* pFrame, int nLen, uint8_t pReport[HID_REPORT_SIZE]) {
    if (!pFrame || nLen < 0 || nLen > USB_MAX_FRAME)
        return false;
    // Clearing first sets the report id in byte 0 and the tail in one step: a 10-byte frame fills
    // bytes 1 to 10, and 11 to 64 stay zero.
    std::memset(pReport, 0, HID_REPORT_SIZE);
    std::memcpy(pReport + 1, pFrame, static_cast<size_t>(nLen));
    return true;
}

void HidReportFromRead(const uint8_t* pRead, int nRead, uint8_t pReport[HID_REPORT_SIZE]) {
    std::memset(pReport, 0, HID_REPORT_SIZE);
    // A null pointer or a count of 0 or less leaves the report all zero; a count over
    // USB_MAX_FRAME is cut so that the copy stays inside the report.
    if (pRead && nRead > 0)
        std::memcpy(pReport + 1, pRead, static_cast<size_t>(std::min(nRead, USB_MAX_FRAME)));
}

EHidOpenError DiagnoseHidOpen(uint16_t wVendor, uint16_t wProduct, const std::string& sysRoot,
                              const std::string& devRoot) {
    namespace fs = std::filesystem;
    char want[32];
    // Eight upper-case digits per id, so 0483:5750 becomes ":00000483:00005750". Only the end of
    // the HID_ID value is compared, which leaves the bus field in front of it out of the match.
    std::snprintf(want, sizeof want, ":%08X:%08X", wVendor, wProduct);
    std::error_code ec;
    bool bFound = false;
    // With ec, a directory that cannot be opened gives an empty loop instead of an exception, and
    // the answer is then NotFound.
    for (const auto& entry : fs::directory_iterator(sysRoot, ec)) {
        std::ifstream uevent(entry.path() / "device" / "uevent");
        std::string line;
        bool bMatch = false;
        while (std::getline(uevent, line)) {
            if (line.rfind("HID_ID=", 0) != 0)
                continue;
            std::string id = line.substr(7);
            for (char& c : id)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // The length is tested first because the unsigned subtraction would wrap for an id
            // shorter than the pattern.
            bMatch = id.size() >= std::strlen(want) &&
                     id.compare(id.size() - std::strlen(want), std::string::npos, want) == 0;
        }
        if (!bMatch)
            continue;
        bFound = true;
        const fs::path node = fs::path(devRoot) / entry.path().filename();
        // One accessible node settles the answer. A refused one does not: the search goes on, so
        // NoPermission means that no matching node could be both read and written.
        if (::access(node.c_str(), R_OK | W_OK) == 0)
            return EHidOpenError::OpenFailed;
    }
    return bFound ? EHidOpenError::NoPermission : EHidOpenError::NotFound;
}

const char* HidOpenErrorText(EHidOpenError e) {
    switch (e) {
    case EHidOpenError::None: return "";
    case EHidOpenError::NotFound: return "No USB device found (0483:5750).";
    case EHidOpenError::NoPermission:
        return "The USB device is present but not accessible: no permission for /dev/hidraw* "
               "(install the udev rule, then plug the device in again).";
    case EHidOpenError::OpenFailed: return "The USB device could not be opened.";
    }
    return "";
}

CUSBHid::CUSBHid(CCommand* pCommand) : m_pCommand(pCommand), m_pReceiver(std::make_unique<CHidReceiver>(this)) {}

CUSBHid::~CUSBHid() {
    // Must come first: the reader thread uses m_pReceiver to post its wake-ups, so it has to be
    // joined before the receiver is deleted.
    CloseDevice();
    // Deleting the receiver discards every report still queued to it.
    m_pReceiver.reset();
}

int CUSBHid::EnumDevices() {
    if (hid_init() != 0)
        return 0;
    hid_device_info* pList = hid_enumerate(0, 0);
    for (const hid_device_info* p = pList; p; p = p->next) {
        TraceF(TraceArea::Usb, "Device Found\n  type: %04hx %04hx\n  path: %s\n  serial_number: %s\n", p->vendor_id,
               p->product_id, p->path ? p->path : "(null)", Narrow(p->serial_number).c_str());
        TraceF(TraceArea::Usb, "  Manufacturer: %s\n", Narrow(p->manufacturer_string).c_str());
        TraceF(TraceArea::Usb, "  Product:      %s\n", Narrow(p->product_string).c_str());
        TraceF(TraceArea::Usb, "  Release:      %hx\n", p->release_number);
        TraceF(TraceArea::Usb, "  Interface:    %d\n", p->interface_number);
        TraceF(TraceArea::Usb, "\n");
    }
    const int bAny = pList ? 1 : 0;
    hid_free_enumeration(pList);
    return bAny;
}

int CUSBHid::OpenDevice(uint16_t wVendorId, uint16_t wProductId) {
    if (m_Reader.joinable() || m_pDevice.load())
        CloseDevice();   // never leak a handle or a reader by opening twice
    m_pDevice.store(nullptr);
    hid_device* pDevice = nullptr;
    {
        // Init, open and count stay under one lock, so that the last close of another link cannot
        // shut the library down between them.
        std::lock_guard<std::mutex> lock(gHidLibLock);
        if (hid_init() == 0)
            pDevice = hid_open(wVendorId, wProductId, nullptr);
        if (pDevice)
            ++gHidOpenHandles;
    }
    if (pDevice) {
        // An idle hid_read then returns 0 at once, which lets the reader notice m_bReadRun and
        // keeps the join in CloseDevice short.
        hid_set_nonblocking(pDevice, 1);
        m_pDevice.store(pDevice);
        m_eOpenError = EHidOpenError::None;
        // Gives this connection its own number: the first open makes it 1, closing makes it 2, the
        // next open 3. A report tagged 1 no longer matches after that close.
        ++m_uGeneration;
        m_bLostReported = false;
        TraceLine(TraceArea::Usb, "open device");
        m_bOpen.store(1);
    } else {
        m_eOpenError = DiagnoseHidOpen(wVendorId, wProductId);
        TraceLine(TraceArea::Usb, "unable to open device");
        m_bOpen.store(0);
    }
    return m_bOpen.load();
}

void CUSBHid::StartReadThread() {
    if (m_Reader.joinable() || !m_pDevice.load())
        return;
    ReaderWakeSignal();
    m_bReadRun.store(1);
    {
        std::lock_guard<std::mutex> lock(m_ReaderLock);
        m_bReaderLeft = false;
    }
    try {
        m_Reader = std::thread([this] { ReadDataThreadProc(); });
    } catch (const std::system_error&) {
        m_bReadRun.store(0);
    }
}

void CUSBHid::ReadDataThreadProc() {
    MaskReaderSignals();
    TraceLine(TraceArea::Usb, "ReadDataThreadProc");
    ReadLoop();
    std::lock_guard<std::mutex> lock(m_ReaderLock);
    m_bReaderLeft = true;
    m_ReaderLeft.notify_all();
}

void CUSBHid::ReadLoop() {
    if (!m_pDevice.load())
        return;
    const unsigned uGeneration = m_uGeneration.load();
    uint8_t buf[USB_MAX_FRAME];
    while (m_bReadRun.load()) {
        hid_device* pDevice = m_pDevice.load();
        if (!pDevice)
            break;
        // Sleeps until a report comes, the device goes away (the read fails at once) or the link
        // closes (the wake-up signal fails it too).
        const int n = hid_read_timeout(pDevice, buf, sizeof buf, kReadWaitMs);
        if (!m_bReadRun.load())
            break;
        // A failing read is a device that is gone (unplugged): told once, and the reading ends.
        if (n < 0) {
            TraceLine(TraceArea::Usb, "hid_read failed: device gone");
            PostLost(uGeneration);
            break;
        }
        if (n == 0)
            continue;
        // The parser always gets the whole report, zero-filled past what was read.
        std::vector<uint8_t> report(HID_REPORT_SIZE);
        HidReportFromRead(buf, n, report.data());
        Post(std::move(report), m_bUpdateMode.load() != 0, uGeneration);
    }
}

void CUSBHid::Post(std::vector<uint8_t> report, bool bUpdate, unsigned uGeneration) {
    bool bWake = false;
    {
        std::lock_guard<std::mutex> lock(m_InboxLock);
        // Tested under the same lock as the push and the swap in DrainInbox; otherwise a drain in
        // between could leave a report with no wake-up. Three reports posted before a drain cause
        // one call.
        bWake = m_Inbox.empty();
        m_Inbox.push_back({std::move(report), bUpdate, uGeneration});
    }
    // A wake-up already on its way takes this report too.
    if (bWake)
        QMetaObject::invokeMethod(m_pReceiver.get(), "Drain", Qt::QueuedConnection);
}

void CUSBHid::DrainInbox() {
    std::deque<InboxItem> items;
    {
        std::lock_guard<std::mutex> lock(m_InboxLock);
        // Delivery runs after the lock is released: a parser or handler that writes may reach Post
        // again, and this mutex is not recursive.
        items.swap(m_Inbox);
    }
    for (const InboxItem& item : items)
        Deliver(item.report, item.bUpdate, item.uGeneration);
}

void CUSBHid::PostLost(unsigned uGeneration) { Post({}, false, uGeneration); }

void CUSBHid::Deliver(const std::vector<uint8_t>& report, bool bUpdate, unsigned uGeneration) {
    // Checked for each item, so when a handler closes the link in mid-batch the rest of that batch
    // is dropped.
    if (!m_bOpen.load() || uGeneration != m_uGeneration.load())
        return;
    if (report.empty()) {
        if (m_LostHandler && !m_bLostReported) {
            // Set before the call, because the handler may reopen the device, which clears the
            // flag for the new connection.
            m_bLostReported = true;
            m_LostHandler();
        }
        return;
    }
    if (!m_pCommand)
        return;
    const int n = static_cast<int>(report.size());
    if (bUpdate)
        m_pCommand->OnUpdateHidReceive(report.data(), n);
    else
        m_pCommand->OnHidReceive(report.data(), n);
}

// The first byte of pData must be the report id, as hid_write expects; WriteFrame puts it there.
int CUSBHid::WriteData(const uint8_t* pData, int nLen) {
    hid_device* pDevice = m_pDevice.load();
    if (!pDevice || !pData || nLen <= 0)
        return -1;
    const int res = hid_write(pDevice, pData, static_cast<size_t>(nLen));
    TraceF(TraceArea::Usb, "hid_write data res: %d", res);
    // Told later, never from inside the write: the caller may be in the middle of its queue.
    if (res < 0)
        PostLost(m_uGeneration.load());
    return res;
}

int CUSBHid::WriteFrame(const uint8_t* pFrame, int nLen) {
    uint8_t report[HID_REPORT_SIZE];
    if (!BuildHidReport(pFrame, nLen, report))
        return 0;
    return WriteData(report, HID_REPORT_SIZE);
}

int CUSBHid::WriteSendData(const CSendData& data) {
    // The test spares the formatting work when tracing is off.
    if (TraceEnabled())
        TraceLine(TraceArea::Usb, FormatSendTrace(LINK_USB_HID, data.GetKind(), data.GetData(), data.GetLength()));
    return WriteFrame(data.GetData(), data.GetLength());
}

void CUSBHid::StopReader() {
    if (!m_Reader.joinable())
        return;
    // Signalled until it has left: a signal that comes just before the reader enters its wait
    // does not end that wait, the next one does.
    std::unique_lock<std::mutex> lock(m_ReaderLock);
    while (!m_bReaderLeft) {
        pthread_kill(m_Reader.native_handle(), ReaderWakeSignal());
        m_ReaderLeft.wait_for(lock, std::chrono::milliseconds(1));
    }
    lock.unlock();
    m_Reader.join();
}

void CUSBHid::CloseDevice() {
    m_bReadRun.store(0);
    m_bOpen.store(0);
    ++m_uGeneration;
    StopReader();   // no read may be running on the handle we are about to close
    hid_device* pDevice = m_pDevice.exchange(nullptr);
    if (!pDevice)
        return;
    std::lock_guard<std::mutex> lock(gHidLibLock);
    hid_close(pDevice);
    if (--gHidOpenHandles == 0)
        hid_exit();
}

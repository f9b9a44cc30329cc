#pragma once
// The USB HID link: one processor at 0483:5750, one frame per 65-byte report.
//
// A reader thread waits in the kernel for each report (a blocking read with a time-out, ended by a
// signal when the link closes) and queues it to a small receiver object on the thread that created
// the CUSBHid (the UI thread); the receiver hands it to the CCommand parser there. Reports still
// queued when the link is closed, reopened or deleted are dropped, so a late report never lands in
// the next connection's receive state.

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/protocoldefs.h"

class CCommand;
class CSendData;
struct hid_device_;

constexpr uint16_t HID_VENDOR_ID = 0x0483;
constexpr uint16_t HID_PRODUCT_ID = 0x5750;
constexpr int HID_REPORT_SIZE = USB_REPORT_SIZE;

// Why the last OpenDevice failed, for the window to tell the user.
enum class EHidOpenError {
    None,           // opened, or never tried
    NotFound,       // no device with the vendor and product id
    NoPermission,   // present, but its /dev/hidraw node is not readable and writable
    OpenFailed,     // present and accessible, but the open failed all the same
};

// Builds the report for one frame: report id 0, the frame, zero fill up to 65 bytes.
// Returns false (and leaves pReport untouched) for a frame over 64 bytes or a bad length.
bool BuildHidReport(const uint8_t* pFrame, int nLen, uint8_t pReport[HID_REPORT_SIZE]);

// The report the parser gets for one read of nRead bytes (1..64): report id 0, the bytes read,
// zeros for the rest. Always 65 bytes, whatever the read count.
void HidReportFromRead(const uint8_t* pRead, int nRead, uint8_t pReport[HID_REPORT_SIZE]);

// Looks for the device in sysfs (hidrawN/device/uevent, HID_ID=…:0000VVVV:0000PPPP) and checks
// access to its node under devRoot. Roots are parameters so tests can use a fake tree.
EHidOpenError DiagnoseHidOpen(uint16_t wVendor, uint16_t wProduct, const std::string& sysRoot = "/sys/class/hidraw",
                              const std::string& devRoot = "/dev");

// Text for the window's message, English.
const char* HidOpenErrorText(EHidOpenError e);

class CHidReceiver;

class CUSBHid {
public:
    explicit CUSBHid(CCommand* pCommand);
    ~CUSBHid();
    CUSBHid(const CUSBHid&) = delete;
    CUSBHid& operator=(const CUSBHid&) = delete;

    // Lists every HID device to the trace; 1 when at least one exists. Diagnostic only.
    int EnumDevices();
    // Opens the first matching device, non-blocking. 1 opened, 0 failed (see GetOpenError).
    int OpenDevice(uint16_t wVendorId, uint16_t wProductId);
    void StartReadThread();
    // One hid_write of the bytes; nothing while no device is open. Returns the write result
    // (-1 when nothing was written).
    int WriteData(const uint8_t* pData, int nLen);
    // Builds the report for a frame and writes it. A frame over 64 bytes is not written
    // (returns 0); the sender treats it as written and the resend rule takes over.
    int WriteFrame(const uint8_t* pFrame, int nLen);
    // A queued frame: traced with its kind, then WriteFrame.
    int WriteSendData(const CSendData& data);
    void CloseDevice();
    int IsOpen() const { return m_bOpen.load(); }
    void SetUpdateMode(int bUpdate) { m_bUpdateMode.store(bUpdate); }
    int GetUpdateMode() const { return m_bUpdateMode.load(); }
    EHidOpenError GetOpenError() const { return m_eOpenError; }
    // Runs on the owner's thread, once per open, when the device fails a read or a write
    // (unplugged, or gone for another reason): the link's owner closes it at once instead of
    // waiting for the resends to run out.
    void SetLostHandler(std::function<void()> handler) { m_LostHandler = std::move(handler); }

private:
    friend class CHidReceiver;
    struct InboxItem {
        std::vector<uint8_t> report;   // empty: the device failed
        bool bUpdate;
        unsigned uGeneration;
    };
    void ReadDataThreadProc();
    void ReadLoop();
    // Ends the reader's wait and joins it.
    void StopReader();
    // Hands a report from any thread to the owner's thread: through a queue under a standard
    // mutex (a hand-over the thread checker can follow), with one wake-up per batch.
    void Post(std::vector<uint8_t> report, bool bUpdate, unsigned uGeneration);
    // On the owner's thread: everything queued so far, in order.
    void DrainInbox();
    void Deliver(const std::vector<uint8_t>& report, bool bUpdate, unsigned uGeneration);
    // Tells the owner's thread that the device failed (an empty report stands for it).
    void PostLost(unsigned uGeneration);

    CCommand* m_pCommand;
    std::atomic<hid_device_*> m_pDevice{nullptr};
    std::atomic<int> m_bReadRun{0};
    std::atomic<int> m_bOpen{0};
    std::atomic<int> m_bUpdateMode{0};
    // Bumped on every open and close; a queued report of another generation is stale.
    std::atomic<unsigned> m_uGeneration{0};
    std::thread m_Reader;
    // Set by the reader as it ends, so that closing knows when to stop waking it.
    std::mutex m_ReaderLock;
    std::condition_variable m_ReaderLeft;
    bool m_bReaderLeft = true;
    std::mutex m_InboxLock;
    std::deque<InboxItem> m_Inbox;
    std::unique_ptr<CHidReceiver> m_pReceiver;
    EHidOpenError m_eOpenError = EHidOpenError::None;
    std::function<void()> m_LostHandler;
    bool m_bLostReported = false;
};

// Lives on the thread that created the CUSBHid and runs the parser there.
class CHidReceiver : public QObject {
    Q_OBJECT
public:
    explicit CHidReceiver(CUSBHid* pOwner) : m_pOwner(pOwner) {}
    // Invoked queued, by name, so that the wake-up is made and read inside Qt.
    Q_INVOKABLE void Drain() { m_pOwner->DrainInbox(); }

private:
    CUSBHid* m_pOwner;
};

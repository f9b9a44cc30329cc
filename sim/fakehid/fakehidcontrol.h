#pragma once
// Control of the fake hidapi from a test in the same process. The fake presents one USB device,
// 0483:5750, backed by the attached processor. Without an attached processor it reaches a running
// qm3sim through the Unix socket named by QM3_FAKEHID_SOCKET (see sim/README.md), or finds nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/simfaults.h"
#include "sim/simprocessor.h"

namespace FakeHid {

constexpr unsigned short VENDOR_ID = 0x0483;
constexpr unsigned short PRODUCT_ID = 0x5750;
constexpr const char* DEVICE_PATH = "fakehid-0";
constexpr const char* SOCKET_ENV = "QM3_FAKEHID_SOCKET";
constexpr int DEFAULT_LOADER_DELAY_MS = 500;

void Attach(std::shared_ptr<CSimProcessor> p);   // nullptr detaches: the device is absent
std::shared_ptr<CSimProcessor> Attached();
void Reset();                  // detach, plugged, no faults, default delay, log cleared, handles dead
void SetPlugged(bool b);       // an unplug kills every open handle; replug does not revive them
bool IsPresent();              // attached, plugged and not away for the loader jump
void SetLoaderDelay(int ms);
void SetFaults(const CSimFaults& f);
std::vector<std::vector<uint8_t>> WrittenReports();   // every report written, 65 bytes each
void ClearWrittenReports();
int OpenHandles();
unsigned long ReadCalls();     // hid_read and hid_read_timeout calls so far, on every handle
bool IsFake();                 // a real hidapi has no such symbol: linking it proves the fake is in

}  // namespace FakeHid

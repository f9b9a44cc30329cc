#pragma once
// Several processors on one RS485 line: every frame on the line reaches all of them and only the
// addressed one answers. One reassembly buffer for the line, as the wire is shared.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/simframereader.h"
#include "sim/simprocessor.h"

struct SimExchange {
    std::vector<uint8_t> request;
    std::vector<uint8_t> reply;   // empty: no device answered
};

class CSimBus {
public:
    // Devices on a bus do not take a device-id change addressed to an id that is not theirs by
    // themselves: the bus hands it to the device it heard from last.
    void Add(std::shared_ptr<CSimProcessor> p);
    std::vector<std::shared_ptr<CSimProcessor>> Devices() const { return m_devices; }
    // Every complete frame found in the bytes, with the reply of the device it addressed.
    std::vector<SimExchange> Feed(const uint8_t* p, size_t n);
    const CSimFrameReader& Reader() const { return m_reader; }

private:
    std::vector<uint8_t> Dispatch(const std::vector<uint8_t>& frame);

    std::vector<std::shared_ptr<CSimProcessor>> m_devices;
    CSimFrameReader m_reader;
    std::shared_ptr<CSimProcessor> m_pLastHeard;
};

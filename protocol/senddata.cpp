#include "protocol/senddata.h"

#include <cstring>

std::unique_ptr<CSendData> CSendData::FromBytes(const uint8_t* p, int nLength) {
    auto pSend = std::make_unique<CSendData>();
    if (nLength > 0) {
        auto buf = std::make_unique<uint8_t[]>(static_cast<size_t>(nLength));
        std::memcpy(buf.get(), p, static_cast<size_t>(nLength));
        pSend->SetData(std::move(buf));
        pSend->SetLength(nLength);
    }
    return pSend;
}

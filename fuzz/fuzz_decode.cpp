// The frame decoder and the stream scanner on arbitrary bytes: never a read outside the input
// (ASan), and what they say holds together. Byte 0: bits 0-1 how the rest is shaped into a frame
// (fuzzshape.h), bit 2 the secret bytes masked as a saved log has them, bits 3-7 the piece size
// the scanner is fed in.
// Traps when: the summary and the status disagree, a field is missing from the summary, the
// output changes with the password bytes, or the scanner loses or invents a byte.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzzshape.h"
#include "protocol/catalogue.h"
#include "protocol/decoder.h"

namespace {

std::string Everything(const SDecodedFrame& d) {
    std::string s = d.summary;
    for (const SDecodedField& f : d.fields)
        s += "|" + f.name + "=" + f.value;
    return s;
}

SDecodedFrame DecodeExact(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>* pMask) {
    // A heap block of exactly the input's size: one byte read beyond it is an ASan report.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return DecodeFrame(copy.get(), bytes.size(), pMask ? pMask->data() : nullptr);
}

void CheckConsistent(const SDecodedFrame& d) {
    const std::string prefix = std::string(DecodeStatusText(d.status)) + ": ";
    if (!d.Ok() && d.summary.rfind(prefix, 0) != 0)
        __builtin_trap();
    if (d.Ok() && d.summary.find(": ") != std::string::npos && d.fields.empty())
        __builtin_trap();
    for (const SDecodedField& f : d.fields) {
        if (f.bReserved)
            continue;
        if (d.summary.find(f.name + "=" + f.value) == std::string::npos)
            __builtin_trap();
        if (f.name == "password" && f.value != "******")
            __builtin_trap();
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (mode & 3) {
        bytes.insert(bytes.begin(), mode & 3);
        ShapePiece(bytes, OP_REPLY_DATA, OP_WRITE);
    }
    const SSecretSpan secret = FrameSecretSpan(bytes.data(), static_cast<int>(bytes.size()));
    std::vector<uint8_t> mask(bytes.size(), 0);
    const bool bMasked = (mode & 4) && secret.Any();
    for (size_t i = 0; bMasked && i < bytes.size(); ++i)
        mask[i] = secret.Covers(static_cast<int>(i)) ? 1 : 0;

    const SDecodedFrame d = DecodeExact(bytes, bMasked ? &mask : nullptr);
    CheckConsistent(d);

    // The same frame with other password bytes (and the check kept as right or wrong as it was)
    // must read the same: nothing of the password reaches the output.
    if (secret.Any()) {
        std::vector<uint8_t> other = bytes;
        for (int i = secret.nFirst; i < secret.nFirst + secret.nCount && i < static_cast<int>(other.size()); ++i)
            other[static_cast<size_t>(i)] ^= 0xA5;
        const int nSize = FrameSizeFromHeader(bytes.data(), bytes.size());
        if (nSize > 0 && static_cast<size_t>(nSize) <= bytes.size()) {
            const int nPayload = nSize - FRAME_OVERHEAD;
            other[static_cast<size_t>(nSize - 2)] =
                static_cast<uint8_t>(bytes[static_cast<size_t>(nSize - 2)] ^ FrameChecksum(bytes.data(), nPayload) ^
                                     FrameChecksum(other.data(), nPayload));
        }
        if (Everything(DecodeExact(other, bMasked ? &mask : nullptr)) != Everything(d))
            __builtin_trap();
    }

    // The scanner hands back every byte once, in order, whatever the pieces.
    const size_t nPiece = (mode >> 3) + 1u;
    CFrameScanner scanner;
    std::vector<uint8_t> back;
    CFrameScanner::SItem item;
    for (size_t i = 0; i < bytes.size(); i += nPiece) {
        const size_t n = std::min(nPiece, bytes.size() - i);
        scanner.Feed(bytes.data() + i, n, mask.data() + i);
        while (scanner.Next(&item)) {
            if (item.bytes.empty() || item.masked.size() != item.bytes.size())
                __builtin_trap();
            CheckConsistent(DecodeExact(item.bytes, &item.masked));
            back.insert(back.end(), item.bytes.begin(), item.bytes.end());
        }
    }
    if (scanner.Finish(&item))
        back.insert(back.end(), item.bytes.begin(), item.bytes.end());
    if (back != bytes)
        __builtin_trap();
    return 0;
}

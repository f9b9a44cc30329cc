#include "protocol/fixedtext.h"

#include <cstring>

namespace {
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

int StoreFixedText(uint8_t* pField, int nWidth, std::string_view text) {
    if (nWidth < 0 || text.size() > static_cast<size_t>(nWidth))
        return 0;
    std::memcpy(pField, text.data(), text.size());
    std::memset(pField + text.size(), ' ', static_cast<size_t>(nWidth) - text.size());
    return 1;
}

std::string LoadFixedText(const uint8_t* pField, int nWidth) {
    size_t n = 0;
    while (n < static_cast<size_t>(nWidth) && pField[n] != 0)
        ++n;
    size_t first = 0;
    while (first < n && IsSpace(static_cast<char>(pField[first])))
        ++first;
    while (n > first && IsSpace(static_cast<char>(pField[n - 1])))
        --n;
    return std::string(reinterpret_cast<const char*>(pField) + first, n - first);
}

#pragma once
// Fixed-width text fields (program names, passwords): left-aligned, space padded, no terminator.

#include <cstdint>
#include <string>
#include <string_view>

// Message shown when a text does not fit its field.
inline constexpr const char* kCharLenErrorText = "char Len error";

// Copies text into the field and pads the rest with spaces. A text longer than the field is
// refused: returns 0 and leaves the field unchanged.
int StoreFixedText(uint8_t* pField, int nWidth, std::string_view text);

// The field as text: cut at the first zero byte, white space trimmed at both ends.
std::string LoadFixedText(const uint8_t* pField, int nWidth);

#include "resources/skinids.h"

#include <array>

namespace skin {
namespace {

struct ButtonSet {
    int control, englishFirst, chineseFirst;
};
// Six pictures per button, English and Chinese sets.
constexpr std::array<ButtonSet, 10> kButtonSets{{
    {1005, 2129, 2001}, {1006, 2135, 2007}, {1007, 2141, 2014}, {1008, 2147, 2020},
    {1009, 2153, 2026}, {1010, 2159, 2032}, {1011, 2165, 2038}, {1012, 2171, 2044},
    {1013, 2177, 2050}, {1176, 2195, 2189},
}};
constexpr int kBypassEnglish = 2183, kBypassChinese = 2116;
constexpr int kProgramFirst = 2056, kProgramCount = 10; // six per program button, both languages
// Ours, after the system's pictures: the connection button while a connect sequence runs
// (normal, hover, pressed), English then Chinese.
constexpr int kConnectingEnglish = 2301, kConnectingChinese = 2304;

bool InSet(int id, int first) { return id >= first && id < first + 6; }

} // namespace

Entry Lookup(int id)
{
    switch (id) {
    case 128: return {Kind::Icon, 0, kEnglish, 0};
    case 2000: return {Kind::Background, 0, kChinese, 0};
    case 2128: return {Kind::Background, 0, kEnglish, 0};
    case 2013: return {Kind::LampBackground, 1034, kEnglish, 0};
    case 2125: return {Kind::LockedBypass, 1024, kEnglish, 0};
    case 2126: return {Kind::LockedProgram, 1014, kEnglish, 0};
    case 2127: return {Kind::Picture, 1175, kEnglish, 0};
    // The connect dialog's link pictures, by the dialog control that shows each.
    case 2122: return {Kind::LinkIcon, 1144, kEnglish, 0}; // USB
    case 2123: return {Kind::LinkIcon, 1153, kEnglish, 0}; // RS485
    case 2124: return {Kind::LinkIcon, 1162, kEnglish, 0}; // WiFi
    default: break;
    }
    for (const ButtonSet& s : kButtonSets) {
        if (InSet(id, s.englishFirst))
            return {Kind::FunctionButton, s.control, kEnglish, id - s.englishFirst};
        if (InSet(id, s.chineseFirst))
            return {Kind::FunctionButton, s.control, kChinese, id - s.chineseFirst};
    }
    if (InSet(id, kBypassEnglish))
        return {Kind::Bypass, 1024, kEnglish, id - kBypassEnglish};
    if (InSet(id, kBypassChinese))
        return {Kind::Bypass, 1024, kChinese, id - kBypassChinese};
    if (id >= kConnectingEnglish && id < kConnectingEnglish + 3)
        return {Kind::ConnectingButton, 1005, kEnglish, id - kConnectingEnglish};
    if (id >= kConnectingChinese && id < kConnectingChinese + 3)
        return {Kind::ConnectingButton, 1005, kChinese, id - kConnectingChinese};
    if (id >= kProgramFirst && id < kProgramFirst + 6 * kProgramCount)
        return {Kind::ProgramButton, 1014 + (id - kProgramFirst) / 6, kEnglish, (id - kProgramFirst) % 6};
    return {};
}

const std::vector<int>& AllIds()
{
    static const std::vector<int> ids = [] {
        std::vector<int> v;
        for (int id = 0; id <= 2310; ++id)
            if (Lookup(id).kind != Kind::None)
                v.push_back(id);
        return v;
    }();
    return ids;
}

} // namespace skin

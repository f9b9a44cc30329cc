#pragma once
// Which picture each resource number is (internal to qm3assets).
#include <vector>

namespace skin {

inline constexpr int kChinese = 0; // same values as LANG_CHINESE / LANG_ENGLISH
inline constexpr int kEnglish = 1;

enum class Kind {
    None, Background, FunctionButton, Bypass, ProgramButton, LockedBypass, LockedProgram,
    LampBackground, Picture, Icon, LinkIcon, ConnectingButton,
};

struct Entry {
    Kind kind = Kind::None;
    int control = 0;  // the control that shows it (a panel control's rectangle is the natural size)
    int language = kEnglish;
    int state = 0;    // 0..5: off normal, off hover, off pressed, on normal, on hover, on pressed
};

Entry Lookup(int resourceId);
const std::vector<int>& AllIds();

} // namespace skin

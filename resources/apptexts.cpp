#include "resources/apptexts.h"

#include "resources/texts.h"

namespace {
struct Entry {
    int index;
    const char* english;
    const char* chinese;
};
constexpr Entry kEntries[] = {
    {TEXT_USB_OPEN_FAILED, "The USB device cannot be opened.", "USB设备不能打开!"},
    {TEXT_TCP_CONNECT_FAILED, "Cannot connect to the device.", "不能连接到设备!"},
};
}  // namespace

void AddProgramTexts() {
    for (const Entry& e : kEntries) {
        gTextEnglish[e.index] = QString::fromUtf8(e.english);
        gTextChinese[e.index] = QString::fromUtf8(e.chinese);
    }
}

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
    {TEXT_CONNECTION_LOST, "Connection lost", "连接已断开"},
    {TEXT_NO_ANSWER, "The device does not answer", "设备没有应答"},
    {TEXT_CONNECTING, "Connecting…", "正在连接…"},
    {TEXT_REASON_UNPLUGGED, "the device was unplugged", "设备已拔出"},
    {TEXT_REASON_PEER_CLOSED, "the processor closed the connection", "处理器关闭了连接"},
    {TEXT_REASON_LINK_FAILED, "the link failed", "链路出错"},
    {TEXT_LINK_NETWORK, "Network", "网络"},
    {TEXT_REASON_NO_ANSWER, "the device stopped answering", "设备不再应答"},
};
}  // namespace

void AddProgramTexts() {
    for (const Entry& e : kEntries) {
        gTextEnglish[e.index] = QString::fromUtf8(e.english);
        gTextChinese[e.index] = QString::fromUtf8(e.chinese);
    }
}

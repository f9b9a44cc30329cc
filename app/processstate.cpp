#include "app/processstate.h"

#include <cstring>

#include "links/udpclient.h"
#include "protocol/tables.h"
#include "resources/texts.h"

uint16_t gShownMeter[CHANNEL_COUNT][4];
int gMeterPrimed = 0;
QString gNetAddress;
QString gWifiAddress;
quint16 gNetTcpPort = NET_TCP_PORT;
quint16 gWifiTcpPort = WIFI_TCP_PORT;
QStringList gSearchResults;
int gLoaderAwaitsImage = 0;

void ResetProcessState() {
    ResetProcessTables();   // also the resend budget
    std::memset(gShownMeter, 0, sizeof gShownMeter);
    gMeterPrimed = 0;
    gNetAddress.clear();
    gWifiAddress.clear();
    gNetTcpPort = NET_TCP_PORT;
    gWifiTcpPort = WIFI_TCP_PORT;
    gSearchResults.clear();
    gLoaderAwaitsImage = 0;
    gUDPDeviceSearchEnd = 0;
    gLanguage = LANG_ENGLISH;
    for (int i = 0; i < TEXT_COUNT; ++i) {
        gTextEnglish[i].clear();
        gTextChinese[i].clear();
        gText[i].clear();
    }
}

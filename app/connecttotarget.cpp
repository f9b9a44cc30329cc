// Opening a parsed target, apart from the parser (connecttarget.cpp): the parser links without
// the controller.
#include "app/connecttarget.h"

void ConnectToTarget(CConnectionController& controller, const ConnectTarget& target) {
    gLinkType = target.nLinkType;
    if (target.nLinkType == LINK_NETWORK) {
        gNetAddress = target.strAddress;
        gNetTcpPort = target.wPort ? target.wPort : NET_TCP_PORT;
    } else if (target.nLinkType == LINK_WIFI) {
        gWifiAddress = target.strAddress;
        gWifiTcpPort = target.wPort ? target.wPort : WIFI_TCP_PORT;
    }
    controller.OpenLink(target.nLinkType, target.choice);
}

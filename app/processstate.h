#pragma once
// Process-wide values above the engine's tables (those are in protocol/tables.h), and the one
// call that puts every process-wide value back to its start value.

#include <QString>
#include <QStringList>
#include <cstdint>

#include "links/clientsocket.h"
#include "protocol/protocoldefs.h"

// Meter cache of the panel: what is drawn now. Every close routine zeroes it and sets
// gMeterPrimed, so the next report after a close draws every non-zero word.
extern uint16_t gShownMeter[CHANNEL_COUNT][4];
extern int gMeterPrimed;

// Addresses chosen in the connect dialog: the search-list row for the network link, the typed
// address for the WiFi link.
extern QString gNetAddress;
extern QString gWifiAddress;
// Their ports: the connect dialog sets them to 5000 and 8899 whenever it chooses an address.
extern quint16 gNetTcpPort;
extern quint16 gWifiTcpPort;

// Addresses found by the last network search.
extern QStringList gSearchResults;

// An upgrade restarted the processor into its loader and has not sent the whole image: the
// processor answers nothing but a new upgrade. Cleared by a finished upgrade and by a USB link
// that connects (the processor runs its firmware again).
extern int gLoaderAwaitsImage;

// Every process-wide value back to what a freshly started program has: the engine's tables and
// flags, the resend budget, the values above, the search-end flag, the language and the text
// tables (empty until the application object fills them). For tests, between two programs in
// one process.
void ResetProcessState();

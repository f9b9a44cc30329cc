#pragma once
// Constants of the processor's wire protocol: frame layout, operations, groups, codes,
// link types, send kinds and the limits every receive path must respect.

#include <cstdint>

// Frame layout
constexpr int FRAME_HEADER_SIZE = 18;   // Start .. Length
constexpr int FRAME_OVERHEAD = 20;      // header + Check + End
constexpr int FRAME_MAX_PAYLOAD = 400;  // both the send template and the decoded-frame area
constexpr int FRAME_MAX_SIZE = FRAME_MAX_PAYLOAD + FRAME_OVERHEAD;
constexpr uint8_t FRAME_START_0 = 0x5A;
constexpr uint8_t FRAME_START_3 = 0xCC;
constexpr uint8_t FRAME_END = 0xCC;

// Offsets inside a frame
constexpr int FRAME_OFS_OP = 4;
constexpr int FRAME_OFS_LINK = 5;
constexpr int FRAME_OFS_DEVICE = 9;
constexpr int FRAME_OFS_INDEX = 10;
constexpr int FRAME_OFS_GROUP = 12;
constexpr int FRAME_OFS_CODE = 13;
constexpr int FRAME_OFS_SUB = 14;
constexpr int FRAME_OFS_LENGTH = 16;
constexpr int FRAME_OFS_PAYLOAD = 18;

// Receive-side limits
constexpr int RX_BUF_SIZE = 2000;
constexpr int SERIAL_READ_MAX = 400;
constexpr int NET_READ_MAX = 400;
constexpr int SERIAL_TIMEOUT_MS = 5000;

// USB HID carriage: report number 0 then 64 data bytes
constexpr int USB_REPORT_SIZE = 65;
constexpr int USB_MAX_FRAME = 64;

// Op
constexpr uint8_t OP_WRITE = 0xA1;
constexpr uint8_t OP_READ = 0xA2;
constexpr uint8_t OP_REPLY_DATA = 0x53;
constexpr uint8_t OP_ACK_51 = 0x51;
constexpr uint8_t OP_ACK_52 = 0x52;
constexpr uint8_t OP_ACK_54 = 0x54;

// Group
constexpr uint8_t GROUP_SYSTEM = 0xD0;
constexpr uint8_t GROUP_CH_WRITE = 0x01;
constexpr uint8_t GROUP_CH_READ = 0x03;
constexpr uint8_t GROUP_UPDATE_START = 0xC1;
constexpr uint8_t GROUP_UPDATE_DATAHEAD = 0xC2;
constexpr uint8_t GROUP_UPDATE_DATAEND = 0xC3;
constexpr uint8_t GROUP_UPDATE_END = 0xC4;

// Codes of the system group
constexpr uint8_t CODE_SYS_REALTIME = 0x00;
constexpr uint8_t CODE_SYS_STATUS = 0x01;
constexpr uint8_t CODE_SYS_AEQ_CHECK = 0x02;
constexpr uint8_t CODE_SYS_DEVICE_ID = 0x03;
constexpr uint8_t CODE_SYS_IP_ADDRESS = 0x04;
constexpr uint8_t CODE_SYS_PROGRAM = 0x05;
constexpr uint8_t CODE_SYS_BAUD_RATE = 0x06;
constexpr uint8_t CODE_SYS_SEARCH_DEVICE_ID = 0x07;
constexpr uint8_t CODE_SYS_PROGRAM_NAME = 0x08;
constexpr uint8_t CODE_SYS_STARTUP = 0x09;
constexpr uint8_t CODE_SYS_PROGRAM_DELETE = 0x0A;
constexpr uint8_t CODE_SYS_LOCK_BLOCK = 0xFF;

// Link types, as carried in every frame the PC sends
constexpr int LINK_NONE = 0;
constexpr int LINK_USB_HID = 1;
constexpr int LINK_RS485 = 2;
constexpr int LINK_WIFI = 3;
constexpr int LINK_NETWORK = 4;

// Send kinds: label, reply wait and resend policy of a queued frame
constexpr int KIND_NORMAL = 0xB0;
constexpr int KIND_CONNECT_DEVICE = 0xB1;
constexpr int KIND_UPDATE_NORMAL = 0xC0;
constexpr int KIND_UPDATE_START = 0xC1;
constexpr int KIND_UPDATE_DATAHEAD = 0xC2;
constexpr int KIND_UPDATE_DATAEND = 0xC3;
constexpr int KIND_UPDATE_END = 0xC4;
constexpr int KIND_UPDATE_APP_JUMP = 0xC5;
constexpr int KIND_LOAD_DEVICEPROGRAM1 = 0xD0;
constexpr int KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE = 0xD1;
constexpr int KIND_READ_30PROGRAM_PCFILE = 0xD2;

// Frames of the firmware upgrade, which keeps its own total resend budget.
constexpr bool IsUpdateKind(int nKind) { return nKind >= KIND_UPDATE_NORMAL && nKind <= KIND_UPDATE_APP_JUMP; }

// Model dimensions
constexpr int CHANNEL_COUNT = 2;
constexpr int PROGRAM_COUNT = 30;        // device programs 1..30
constexpr int PROGRAM_TABLE_SIZE = 31;   // entry 0 = working program
constexpr int PROGRAM_NAME_SIZE = 12;
constexpr int LOCK_BLOCK_SIZE = 10;
constexpr int LOCK_INPUT = 0;
constexpr int LOCK_SYSTEM = 1;
constexpr int DEVICE_ID_MAX = 250;       // ids probed by the device-id search
constexpr int BAUD_RATE_COUNT = 11;
constexpr int DEFAULT_BAUD_INDEX = 3;    // 9600

// Level ranges of the three processing blocks
constexpr uint16_t AFC_MAX = 5;
constexpr uint16_t AEQ_MAX = 5;
constexpr uint16_t ANR_MAX = 15;

// Sequence lengths queued by the helpers in sequences.h
constexpr int CONNECT_SEQUENCE_FRAMES = 40;
constexpr int READ_ALL_PROGRAMS_FRAMES = 90;
constexpr int WRITE_ALL_PROGRAMS_FRAMES = 120;
constexpr int PROGRAM_FROM_PC_FRAMES = 3;
constexpr int RECALL_FRAMES = 6;   // the recall write, its lock read, the read-back, the follow-up

extern const int gBaudRates[BAUD_RATE_COUNT];

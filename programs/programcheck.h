#pragma once
// Whether the bytes of a program file are a sound file of the kind wanted, and if not, what is
// wrong and where. The files carry no check of their own, so a damaged file, or one of the other
// kind, would otherwise be sent to the processor as it stands: random bytes lock every program
// behind unknown passwords. Every reader that sends (the window's loads, qm3ctl's restore and
// load) and every tool that shows or edits a file asks this one check first.
//
// Sound means: exactly the kind's size; every level within its block's range; in a one-program
// file every bypass word 0 or 1 and the channel blocks marked 0 and 1; every input-lock block
// with item flags for AFC, AEQ and ANR only and a password-set flag of 0 or 1. Names, the lock
// blocks' reserved bytes and the password bytes may hold anything: the processor keeps them so.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ProgramFiles {

enum class EFileKind { Single, All };

enum class EFault {
    None,
    TooShort,       // fewer bytes than the kind has
    TooLong,        // more bytes than the kind has
    OtherKind,      // exactly the size of the other kind
    ChannelMark,    // a one-program file's channel block nChannel marked as channel nValue
    Level,          // a level above its block's highest (nLimit)
    Bypass,         // a bypass word other than 0 or 1
    LockItems,      // input-lock item flags beyond AFC, AEQ and ANR (nLimit: the flags allowed)
    PasswordFlag,   // an input-lock password-set flag other than 0 or 1
};

// Block numbers in the files' order.
enum EFileBlock { FILE_AFC = 0, FILE_AEQ = 1, FILE_ANR = 2 };

struct SDamage {
    EFault eFault = EFault::None;
    EFileKind eKind = EFileKind::Single;   // the kind the bytes were checked as
    int nProgram = 0;                      // 1..30 in an all-programs file; 0 in a one-program file
    int nChannel = 0;                      // 0 or 1 (shown as ch1, ch2)
    int nBlock = FILE_AFC;
    uint32_t nValue = 0;   // what the file holds
    uint32_t nLimit = 0;   // the highest value allowed
    size_t nOffset = 0;    // the field's first byte in the file
    size_t nSize = 0;      // the file's size, for the size faults
    bool Ok() const { return eFault == EFault::None; }
};

size_t SizeOfKind(EFileKind eKind);

// The first fault in the order of the file's bytes; Ok() when there is none.
SDamage CheckImage(EFileKind eKind, const std::vector<uint8_t>& bytes);

// "afc", "aeq", "anr".
const char* FileBlockName(int nBlock);

// The field as qm3ctl's keys name it: "program 7 ch2.aeq", "ch1.afc.bypass", "program 3
// inputlock.flags"; empty for the size faults.
std::string DamageField(const SDamage& damage);

// The kind in words: "a one-program file (.dia3qm, 54 bytes)".
std::string KindText(EFileKind eKind);

// What is wrong, in English, for the command line: "program 7 ch2.aeq holds 9, more than 5
// (byte 40)", "too short: 53 bytes where a one-program file (.dia3qm, 54 bytes) needs them all".
std::string DamageText(const SDamage& damage);
// With the file's name: "PATH is damaged: program 7 ...", "PATH: too short: ...".
std::string FileDamageText(const std::string& path, const SDamage& damage);

}   // namespace ProgramFiles

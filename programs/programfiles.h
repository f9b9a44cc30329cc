#pragma once
// The two PC program files: one program (".dia3qm", 54 bytes) and all thirty stored programs
// (".dat3qm", 1020 bytes). Both are raw little-endian images with no header; the layouts:
//
//   .dia3qm  channel 0 then channel 1, 22 bytes each (AFC, AEQ, ANR as u16; AFC, AEQ, ANR
//            bypass and the channel number as u32), then the 10-byte input-lock block of the
//            working program (item flags, two reserved bytes, password-set flag, 6 password
//            characters).
//   .dat3qm  0: for program 1..30, channel 0 and 1: AFC, AEQ, ANR (u16); 360: the 12-byte
//            names of programs 1..30 as held; 720: their 10-byte input-lock blocks.
//
// A file is read whole and checked before anything changes (programcheck.h): one of the wrong
// size or kind, with a level, bypass word, channel number or input-lock block out of its range,
// is refused as Damaged and changes nothing, since what is read is sent to the processor as it
// stands. Anything but a regular file is refused before it is opened, and a failed write never
// leaves half a file (see userfile.h). The process-wide tables and the channel objects are read
// and written under the engine's lock when one is given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "programs/programcheck.h"
#include "programs/userfile.h"
#include "protocol/protocoldefs.h"

class CAudioData;
class CCommand;

namespace ProgramFiles {

// NotAFile, CannotOpen and WriteFailed say why in the SProblem given (path kind or errno),
// Damaged in the SDamage given (what is wrong and where).
using Result = UserFile::EStatus;
using UserFile::SProblem;

inline constexpr const char* kSingleExtension = ".dia3qm";
inline constexpr const char* kAllExtension = ".dat3qm";
inline constexpr size_t kSingleSize = 54;
inline constexpr size_t kAllSize = 1020;

// The working program: both channel objects of audio and the input-lock block of entry 0.
Result WriteSingle(const std::string& path, const CAudioData& audio, const CCommand* pLock = nullptr,
                   SProblem* pProblem = nullptr);
Result ReadSingle(const std::string& path, CAudioData& audio, const CCommand* pLock = nullptr,
                  SProblem* pProblem = nullptr, SDamage* pDamage = nullptr);

// Programs 1..30 of gProgramBank, gProgramNames and gLockRecords (input-lock blocks). pNames, when
// given, replaces gProgramNames (the names as they were when the programs were read).
using ProgramNameTable = uint8_t[PROGRAM_TABLE_SIZE][PROGRAM_NAME_SIZE];
Result WriteAll(const std::string& path, const CCommand* pLock = nullptr, const ProgramNameTable* pNames = nullptr,
                SProblem* pProblem = nullptr);
Result ReadAll(const std::string& path, const CCommand* pLock = nullptr, SProblem* pProblem = nullptr,
               SDamage* pDamage = nullptr);

// Reads a file whole and checks it as eKind without changing anything: for a command that takes
// the file before it connects and applies the same bytes once connected. TooLarge for a file far
// beyond both kinds (not read).
Result ReadImage(const std::string& path, EFileKind eKind, std::vector<uint8_t>* pBytes, SProblem* pProblem = nullptr,
                 SDamage* pDamage = nullptr);

// The same layouts from and into memory (for the file routines above, tools and fuzzing).
// Applying checks the bytes first (CheckImage): Damaged changes nothing.
std::vector<uint8_t> SingleImage(const CAudioData& audio, const CCommand* pLock = nullptr);
Result ApplySingleImage(const std::vector<uint8_t>& bytes, CAudioData& audio, const CCommand* pLock = nullptr,
                        SDamage* pDamage = nullptr);
std::vector<uint8_t> AllImage(const CCommand* pLock = nullptr, const ProgramNameTable* pNames = nullptr);
Result ApplyAllImage(const std::vector<uint8_t>& bytes, const CCommand* pLock = nullptr, SDamage* pDamage = nullptr);

// path unchanged when ext occurs anywhere in it (even followed by more), else path + ext.
std::string WithExtension(const std::string& path, const std::string& ext);

}  // namespace ProgramFiles

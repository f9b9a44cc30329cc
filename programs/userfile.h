#pragma once
// Reading and writing a file the user named (program files, firmware images, the communication
// log) without ever blocking the caller's thread on something that is not a plain file, and
// without damaging what was there.
//
// Reading: the path is looked at with stat() first (which never blocks on a FIFO) and anything
// but a regular file is refused before it is opened; /proc and /sys files are refused too (they
// claim to be regular files of size 0 and some block on read). The file is then opened without
// blocking and checked again on the descriptor, since the path may have been swapped meanwhile.
//
// Writing: a symbolic link is followed to its target, so the link stays. The bytes go to a
// temporary file in the target's folder that takes the old file's mode (and owner where allowed)
// and is renamed over the target after fsync: a failed write leaves the old file whole. In a
// folder where the user may not create files but the file itself is writable, the file is
// rewritten in place with one write(), and its old bytes are put back if that fails.
//
// Whatever the checks before found, the final path is looked at once more (without following a
// link) right before the rename and before the in-place rewrite opens it: only a regular file is
// ever replaced. A rename would otherwise put a file in place of a device or a FIFO that appeared
// there meanwhile, and as root that destroys the machine's own nodes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace UserFile {

// What stands at a path.
enum class EKind { Regular, Missing, Folder, Fifo, Device, Socket, SystemFile, Other };

enum class EStatus {
    Ok,
    NotAFile,      // something other than a regular file stands there (nothing was opened)
    CannotOpen,    // the system refused to open or create it (nErrno says why)
    TooShort,      // fewer bytes than the format needs (nothing was taken)
    TooLarge,      // more bytes than the caller accepts (checked before reading)
    WriteFailed,   // opened, but the bytes could not all be written (the old file is kept)
    Damaged,       // read whole, but not a sound file of its format (see programs/programcheck.h)
};

// Why a read or write did not succeed: what stood at the path (NotAFile) or the system's errno.
struct SProblem {
    EKind eKind = EKind::Regular;
    int nErrno = 0;
};

// What to do with a file longer than nMax bytes: read only its first nMax bytes (formats that
// ignore what follows) or refuse it as TooLarge.
enum class ELonger { ReadPrefix, Refuse };

// Reads a regular file of at least nMin bytes, at most nMax of them. pProblem may be null.
EStatus Read(const std::string& path, size_t nMin, size_t nMax, ELonger eLonger, std::vector<uint8_t>* pOut,
             SProblem* pProblem = nullptr);

// Writes bytes as the whole content of path (created when missing). pProblem may be null.
EStatus Write(const std::string& path, const std::vector<uint8_t>& bytes, SProblem* pProblem = nullptr);

// The looks Write takes before it creates anything, taken alone (nothing is created or opened):
// for a command that writes only at its end and must refuse a path it can never write first.
EStatus CheckWrite(const std::string& path, SProblem* pProblem = nullptr);

// The fallback of Write for an existing regular file (links already followed): the content
// replaced in place, the old bytes put back when that fails. Public for tests, which run as
// root where no folder refuses the temporary file.
EStatus RewriteInPlace(const std::string& target, const std::vector<uint8_t>& bytes, SProblem* pProblem = nullptr);

// Called with the final path right before it is replaced or rewritten in place, after every
// earlier check: tests swap what stands there. Empty (the default) calls nothing.
using ReplaceHook = std::function<void(const std::string& target)>;
void SetReplaceHookForTests(ReplaceHook hook);

// Tests: what lies in this folder (of their own) counts as a /proc or /sys file, so that the
// refusal of those is tried without naming the machine's own files. It only ever refuses more.
void AddSystemFolderForTests(const std::string& folder);

// What stands at path, links followed (Missing also when a folder on the way is missing).
EKind KindAt(const std::string& path);

// English words for the command line: "a FIFO (named pipe)", "permission denied", ...
const char* KindName(EKind eKind);
std::string ReasonText(const SProblem& problem);

}   // namespace UserFile

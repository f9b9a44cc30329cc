#include "programs/userfile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

namespace UserFile {

namespace {

ReplaceHook gReplaceHook;

// Closes a descriptor on every way out.
class CFd {
public:
    explicit CFd(int fd) : m_nFd(fd) {}
    ~CFd() {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_nFd; }
    // Closes now and says whether the system took the close (a late write error shows here).
    bool Close() {
        const int fd = m_nFd;
        m_nFd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_nFd;
};

EStatus Refuse(SProblem* pProblem, EStatus eStatus, EKind eKind, int nErrno) {
    if (pProblem)
        *pProblem = {eKind, nErrno};
    return eStatus;
}
EStatus NotAFile(SProblem* pProblem, EKind eKind) { return Refuse(pProblem, EStatus::NotAFile, eKind, 0); }
EStatus Failed(SProblem* pProblem, EStatus eStatus, int nErrno) {
    return Refuse(pProblem, eStatus, EKind::Regular, nErrno);
}

EKind KindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return EKind::Regular;
    if (S_ISDIR(st.st_mode))
        return EKind::Folder;
    if (S_ISFIFO(st.st_mode))
        return EKind::Fifo;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return EKind::Device;
    if (S_ISSOCK(st.st_mode))
        return EKind::Socket;
    return EKind::Other;
}

std::vector<std::string>& SystemFoldersForTests() {
    static std::vector<std::string> folders;
    return folders;
}

// Under one of the tests' system folders (path resolved; a missing last part taken as its folder).
bool InSystemFolderForTests(const std::string& path) {
    if (SystemFoldersForTests().empty())
        return false;
    char resolved[PATH_MAX];
    std::string real;
    if (::realpath(path.c_str(), resolved))
        real = resolved;
    else if (const size_t slash = path.rfind('/'); slash != std::string::npos &&
                                                   ::realpath(path.substr(0, slash ? slash : 1).c_str(), resolved))
        real = std::string(resolved) + path.substr(slash);
    else
        return false;
    for (const std::string& folder : SystemFoldersForTests())
        if (real == folder || real.compare(0, folder.size() + 1, folder + "/") == 0)
            return true;
    return false;
}

// /proc and /sys files call themselves regular files of size 0; reading some of them blocks.
bool IsSystemFs(const struct statfs& fs, const std::string& path) {
    return fs.f_type == static_cast<decltype(fs.f_type)>(PROC_SUPER_MAGIC) ||
           fs.f_type == static_cast<decltype(fs.f_type)>(SYSFS_MAGIC) || InSystemFolderForTests(path);
}

// The kind of an open descriptor, /proc and /sys included.
EKind KindOfFd(int fd, const std::string& path, struct stat* pSt) {
    struct statfs fs {};
    if (::fstat(fd, pSt) != 0)
        return EKind::Other;
    const EKind kind = KindOf(*pSt);
    if (kind == EKind::Regular && ::fstatfs(fd, &fs) == 0 && IsSystemFs(fs, path))
        return EKind::SystemFile;
    return kind;
}

// Opened with O_NONBLOCK so that nothing can stall in open(); blocking again for the I/O, which
// on a regular file never waits for another process.
bool ClearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Reads exactly n bytes from the start of fd (fewer at the end of the file); -1 on an error.
ssize_t ReadAt(int fd, uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

bool WriteAllBytes(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The folder part of a path with its slash ("" for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links at the end of path to what they finally name (which may not exist
// yet: writing through a dangling link creates its target). 0 or the errno.
int ResolveLinks(const std::string& path, std::string* pTarget) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *pTarget = p;
            return 0;
        }
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n < 0)
            return errno;
        if (static_cast<size_t>(n) >= sizeof buf)
            return ENAMETOOLONG;
        const std::string link(buf, static_cast<size_t>(n));
        p = link.front() == '/' ? link : FolderOf(p) + link;
    }
    return ELOOP;
}

// What stands at the final path itself, a link not followed: the last look before replacing it.
// Missing is fine (the rename creates it); anything but a regular file is never replaced.
EKind KindBeforeReplace(const std::string& target) {
    if (gReplaceHook)
        gReplaceHook(target);
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0)
        return errno == ENOENT ? EKind::Missing : EKind::Other;
    return S_ISLNK(st.st_mode) ? EKind::Other : KindOf(st);
}

// The folder is written through so that the rename survives a power cut; failures change nothing.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Where a write goes and what stands there now.
struct SWriteTarget {
    std::string target, folder, base;
    struct stat st {};
    bool bExists = false;
};

// Every look a write takes before it creates anything: links followed (a loop or an over-long
// name fails here), what stands at the target, the file system, the rights, and a folder to
// create the temporary file in.
EStatus LookBeforeWriting(const std::string& path, SWriteTarget* pT, SProblem* pProblem) {
    if (const int err = ResolveLinks(path, &pT->target))
        return Failed(pProblem, EStatus::CannotOpen, err);
    pT->folder = FolderOf(pT->target);
    pT->base = pT->target.substr(pT->folder.size());
    if (pT->base.empty())
        return NotAFile(pProblem, EKind::Folder);

    const char* folder = pT->folder.empty() ? "." : pT->folder.c_str();
    pT->bExists = ::stat(pT->target.c_str(), &pT->st) == 0;
    if (!pT->bExists && errno != ENOENT)
        return Failed(pProblem, EStatus::CannotOpen, errno);
    if (pT->bExists && KindOf(pT->st) != EKind::Regular)
        return NotAFile(pProblem, KindOf(pT->st));
    struct stat dir {};
    if (::stat(folder, &dir) != 0)
        return Failed(pProblem, EStatus::CannotOpen, errno);
    if (!S_ISDIR(dir.st_mode))
        return Failed(pProblem, EStatus::CannotOpen, ENOTDIR);
    struct statfs fs {};
    if (::statfs(pT->bExists ? pT->target.c_str() : folder, &fs) == 0 &&
        IsSystemFs(fs, pT->bExists ? pT->target : std::string(folder)))
        return NotAFile(pProblem, EKind::SystemFile);
    // A file the user may not write is not replaced behind its back by a rename.
    if (pT->bExists && ::faccessat(AT_FDCWD, pT->target.c_str(), W_OK, AT_EACCESS) != 0)
        return Failed(pProblem, EStatus::CannotOpen, errno);
    // A new file needs a folder that takes it; an existing one is rewritten in place otherwise.
    if (!pT->bExists && ::faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) != 0)
        return Failed(pProblem, EStatus::CannotOpen, errno);
    return EStatus::Ok;
}

}   // namespace

void SetReplaceHookForTests(ReplaceHook hook) { gReplaceHook = std::move(hook); }

void AddSystemFolderForTests(const std::string& folder) {
    char resolved[PATH_MAX];
    SystemFoldersForTests().push_back(::realpath(folder.c_str(), resolved) ? std::string(resolved) : folder);
}

EStatus RewriteInPlace(const std::string& target, const std::vector<uint8_t>& bytes, SProblem* pProblem) {
    // Opening is already too much for a device (a tape rewinds, a modem hangs up).
    if (const EKind kind = KindBeforeReplace(target); kind != EKind::Regular)
        return kind == EKind::Missing ? Failed(pProblem, EStatus::CannotOpen, ENOENT) : NotAFile(pProblem, kind);
    // O_NOFOLLOW: a link put there after that look is not followed to somewhere else.
    CFd fd(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.Get() < 0)
        return Failed(pProblem, EStatus::CannotOpen, errno);
    struct stat st {};
    const EKind kind = KindOfFd(fd.Get(), target, &st);
    if (kind != EKind::Regular)
        return NotAFile(pProblem, kind);
    if (!ClearNonBlocking(fd.Get()))
        return Failed(pProblem, EStatus::CannotOpen, errno);
    std::vector<uint8_t> old(static_cast<size_t>(st.st_size));
    const ssize_t nOld = ReadAt(fd.Get(), old.data(), old.size());
    if (nOld < 0)
        return Failed(pProblem, EStatus::CannotOpen, errno);
    old.resize(static_cast<size_t>(nOld));

    // One pwrite() normally; a short one is continued only to learn the system's reason.
    int err = 0;
    size_t done = 0;
    while (done < bytes.size() && err == 0) {
        const ssize_t n = ::pwrite(fd.Get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno != EINTR)
            err = errno;
        else if (n == 0)
            err = ENOSPC;
        else if (n > 0)
            done += static_cast<size_t>(n);
    }
    if (err == 0 && (::ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd.Get()) != 0))
        err = errno;
    if (err != 0) {
        // Best effort: the old content was there a moment ago, so it fits again.
        if (::pwrite(fd.Get(), old.data(), old.size(), 0) >= 0 &&
            ::ftruncate(fd.Get(), static_cast<off_t>(old.size())) != 0) {
            // Nothing more can be done: the write's own error is the one reported.
        }
        ::fsync(fd.Get());
        return Failed(pProblem, EStatus::WriteFailed, err);
    }
    if (!fd.Close())
        return Failed(pProblem, EStatus::WriteFailed, errno);
    return EStatus::Ok;
}

EStatus Read(const std::string& path, size_t nMin, size_t nMax, ELonger eLonger, std::vector<uint8_t>* pOut,
             SProblem* pProblem) {
    // Looked at before it is opened: open() itself blocks on a FIFO without a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return Failed(pProblem, EStatus::CannotOpen, errno);
    const EKind kind = KindOf(st);
    if (kind != EKind::Regular)
        return NotAFile(pProblem, kind);
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) == 0 && IsSystemFs(fs, path))
        return NotAFile(pProblem, EKind::SystemFile);

    CFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0)
        return Failed(pProblem, EStatus::CannotOpen, errno);
    // The path may name something else by now.
    const EKind opened = KindOfFd(fd.Get(), path, &st);
    if (opened != EKind::Regular)
        return NotAFile(pProblem, opened);
    if (!ClearNonBlocking(fd.Get()))
        return Failed(pProblem, EStatus::CannotOpen, errno);

    const auto nSize = static_cast<size_t>(st.st_size);
    if (nSize < nMin)
        return Failed(pProblem, EStatus::TooShort, 0);
    if (nSize > nMax && eLonger == ELonger::Refuse)
        return Failed(pProblem, EStatus::TooLarge, 0);
    std::vector<uint8_t> bytes(std::min(nSize, nMax));
    const ssize_t got = ReadAt(fd.Get(), bytes.data(), bytes.size());
    if (got < 0)
        return Failed(pProblem, EStatus::CannotOpen, errno);
    // Shorter than it said a moment ago: being rewritten; take nothing of it.
    if (static_cast<size_t>(got) != bytes.size())
        return Failed(pProblem, EStatus::TooShort, 0);
    *pOut = std::move(bytes);
    return EStatus::Ok;
}

EStatus CheckWrite(const std::string& path, SProblem* pProblem) {
    SWriteTarget t;
    return LookBeforeWriting(path, &t, pProblem);
}

EStatus Write(const std::string& path, const std::vector<uint8_t>& bytes, SProblem* pProblem) {
    SWriteTarget t;
    if (const EStatus e = LookBeforeWriting(path, &t, pProblem); e != EStatus::Ok)
        return e;
    const std::string& target = t.target;
    const std::string& folder = t.folder;
    const std::string& base = t.base;
    const struct stat& st = t.st;
    const bool bExists = t.bExists;

    std::random_device seed;
    std::mt19937 random(seed());
    int nFd = -1;
    std::string temp;
    for (int attempt = 0; attempt < 16 && nFd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        temp = folder + "." + base + suffix + ".part";
        // 0666 less the user's umask, as any new file of theirs; an existing file's mode follows.
        nFd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (nFd < 0 && errno != EEXIST)
            break;
    }
    if (nFd < 0) {
        const int err = errno;
        if (bExists && (err == EACCES || err == EPERM || err == EROFS))
            return RewriteInPlace(target, bytes, pProblem);
        return Failed(pProblem, EStatus::CannotOpen, err);
    }
    CFd fd(nFd);
    if (bExists) {
        // Owner first: a change of owner may clear set-id bits that the mode then restores.
        if (::fchown(fd.Get(), st.st_uid, st.st_gid) != 0 &&
            ::fchown(fd.Get(), static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Another owner is only possible for root; the file keeps the writer's.
        }
        static_cast<void>(::fchmod(fd.Get(), st.st_mode & 07777));
    }
    int err = 0;
    if (!WriteAllBytes(fd.Get(), bytes) || ::fsync(fd.Get()) != 0)
        err = errno;
    if (!fd.Close() && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return Failed(pProblem, EStatus::WriteFailed, err);
    }
    if (const EKind kind = KindBeforeReplace(target); kind != EKind::Regular && kind != EKind::Missing) {
        ::unlink(temp.c_str());
        return NotAFile(pProblem, kind);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        err = errno;
        ::unlink(temp.c_str());
        return Failed(pProblem, EStatus::CannotOpen, err);
    }
    SyncFolder(folder);
    return EStatus::Ok;
}

EKind KindAt(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return EKind::Missing;
    const EKind kind = KindOf(st);
    struct statfs fs {};
    if (kind == EKind::Regular && ::statfs(path.c_str(), &fs) == 0 && IsSystemFs(fs, path))
        return EKind::SystemFile;
    return kind;
}

const char* KindName(EKind eKind) {
    switch (eKind) {
    case EKind::Regular: return "a file";
    case EKind::Missing: return "missing";
    case EKind::Folder: return "a folder";
    case EKind::Fifo: return "a FIFO (named pipe)";
    case EKind::Device: return "a device";
    case EKind::Socket: return "a socket";
    case EKind::SystemFile: return "a system file (/proc or /sys)";
    case EKind::Other: break;
    }
    return "not a regular file";
}

std::string ReasonText(const SProblem& problem) {
    if (problem.eKind != EKind::Regular)
        return std::string("it is ") + KindName(problem.eKind) + ", not a file";
    switch (problem.nErrno) {
    case 0: return std::string();
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "read-only file system";
    case ENOSPC:
    case EDQUOT: return "no space left on the disk";
    case ENOENT:
    case ENOTDIR: return "does not exist";
    default: return std::strerror(problem.nErrno);
    }
}

}   // namespace UserFile

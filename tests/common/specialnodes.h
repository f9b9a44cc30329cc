#pragma once
// Special files for tests of code that must refuse anything but a regular file, made in the
// test's own folder. The tests run as root in CI: a test aimed at the machine's /dev/null would,
// with a check of the code under test broken, have a file renamed over the real node. A node made
// here is the same kind of thing to the code under test and harms nothing if that code goes wrong.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace TestNodes {

// Character devices with the numbers of null (1, 3) and zero (1, 5). Making one needs root (and
// a system that lets it): on failure the reason, and the caller skips its device case saying so.
// On a folder mounted nodev the node exists but cannot be opened, which is all the better: the
// code under test must refuse it before opening it.
inline std::string MakeDevice(const std::string& path, unsigned nMinor) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, nMinor)) == 0)
        return std::string();
    return ::geteuid() == 0 ? std::string("mknod: ") + std::strerror(errno) : std::string("not root");
}
inline std::string MakeNullDevice(const std::string& path) { return MakeDevice(path, 3); }
inline std::string MakeZeroDevice(const std::string& path) { return MakeDevice(path, 5); }

// A socket node, as a server that ended leaves one (nobody listens on it).
inline bool MakeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bMade = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bMade;
}

}   // namespace TestNodes

#pragma once
// Loopback addresses of this process's own. Two suites run side by side on one machine (two clones,
// a developer's run beside CI), so a fixed address with a fixed port is taken by the other one. Where
// the port cannot be chosen (a fleet file's net:ADDR means port 5000, Prometheus' configuration names
// host:port) the address is made unique instead: 127.128.0.0/9 holds a block of 31 for each process
// id (its low 18 bits), which two running processes never share while process ids stay below 262144
// (Linux's default limit is 32768). 127.0.0.0/9 is left to the tests that take free ports.
// tests/dissector/tshark_session.sh computes the same block.

#include <QString>
#include <QtGlobal>

#include <unistd.h>

inline constexpr int kOwnLoopbackCount = 31;

// The n-th address (0..30) of this process's block; never 127.255.255.255.
inline QString OwnLoopback(int n) {
    Q_ASSERT(n >= 0 && n < kOwnLoopbackCount);
    const quint32 block = static_cast<quint32>(::getpid()) & 0x3FFFFu;
    const quint32 a = 0x7F800000u + block * 32u + static_cast<quint32>(n);
    return QString("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 255).arg((a >> 8) & 255).arg(a & 255);
}

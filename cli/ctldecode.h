#pragma once
// qm3ctl decode: frames given as hex (arguments, or standard input) in words, one frame a line.
// Reads raw hex (spaces optional, any case) and the communication log's lines (saved text or
// --verbose output: time, direction and link, then the bytes).

#include <QString>
#include <QStringList>
#include <cstdio>

// Exit status of decode: 0 every frame sound, 5 some input was not a sound frame (a fault,
// bytes between frames, text that is not hex), 1 no bytes at all.
inline constexpr int CTL_DECODE_FAULTY = 5;

// Decodes hexArgs, or pIn line by line when there are none; writes to pOut. Returns the exit status.
int RunCtlDecode(const QStringList& hexArgs, bool bJson, FILE* pIn, FILE* pOut);

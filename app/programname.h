#pragma once
// How a program's name is shown, by the window and by qm3ctl alike: the 12 bytes the processor
// holds, cut at the first zero byte, blanks trimmed at both ends. A name of blanks or zero bytes
// (a factory program, or one written from a file with no name) is shown as no name at all.

#include <QString>

#include "protocol/fixedtext.h"
#include "protocol/protocoldefs.h"

inline QString ProgramNameText(const uint8_t* pName) {
    return QString::fromLocal8Bit(LoadFixedText(pName, PROGRAM_NAME_SIZE)).trimmed();
}

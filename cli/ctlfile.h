#pragma once
// qm3ctl's commands on program files, with no processor at hand: `file show`, `file set` and
// `diff`. A side of diff may also be a processor: its programs are read by a qm3ctl backup (or
// save) of our own, run as a separate process into a temporary folder, so that the engine's
// process-wide tables never hold two processors at once.
//
// The files are read and edited as byte images at the fields' offsets, never through the
// engine's tables: an edit changes only the bytes of the fields named, and what show prints is
// what the file holds, not what the reader would make of it.

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "cli/ctloptions.h"

// Runs `file ...` or `diff ...` (options.commandArgs) and returns the exit status.
int RunCtlFileCommand(const CtlOptions& options);

// A side of diff is a processor when it is "usb" or starts with "usb:", "net:", "wifi:" or
// "rs485:" (any case); anything else is a file ("./net:x" for a file of that name).
bool IsCtlTarget(const QString& strArgument);

enum class ECtlFileKind { Single, All };

// One program of a file image: where its fields lie. nProgram is 0 for a one-program file.
struct CtlProgramView {
    int nProgram = 0;
    size_t levelAt[2] = {};   // per channel: AFC, AEQ, ANR as u16, in CTL_AFC.. order
    bool bBypass = false;     // the file holds bypass flags (u32, in the same order)
    size_t bypassAt[2] = {};
    bool bName = false;   // the file holds the name (12 bytes)
    size_t nameAt = 0;
    size_t lockAt = 0;   // the 10-byte input-lock block
};

// The programs of an image of the given kind (30 for All, one for Single).
std::vector<CtlProgramView> CtlProgramViews(ECtlFileKind eKind);

// One field that differs between two images: "program 3 ch1.afc: 2 -> 4".
struct CtlDifference {
    int nProgram = 0;   // 0 for a one-program file
    QString strField;   // "name", "ch1.afc", "ch2.anr.bypass", "inputlock.aeq", ...
    QJsonValue a, b;    // the two values (a password is "set" or "not set", never its bytes)
    QString strA, strB;
    QString Text() const;
};

// What differs between two images of the same kind, field by field. Empty exactly when the
// images are byte-identical (bytes that no field explains are reported too).
std::vector<CtlDifference> CtlImageDifferences(ECtlFileKind eKind, const std::vector<uint8_t>& a,
                                               const std::vector<uint8_t>& b);

#pragma once
// The serial ports the connect dialog offers, and the check of a path the user typed.

#include <QString>
#include <vector>

struct SSerInfo {
    QString strPath;      // device path, opened as it is (/dev/ttyUSB0)
    QString strName;      // kernel name (ttyUSB0)
    QString strDisplay;   // what the user sees and hands to OpenComPort (ttyUSB0 opens /dev/ttyUSB0)
    QString strDesc;      // adapter description, or the display name when there is none
};

// Fills result (emptied first) in natural order (ttyS2 before ttyS10). No port is not an error.
// Returns the number of entries.
int ListComPorts(std::vector<SSerInfo>& result);

// The same from ports found by other means: entries without a path are left out, a missing
// display name or description is filled in, and the list is sorted.
int ListComPorts(std::vector<SSerInfo>& result, const std::vector<SSerInfo>& found);

// A path typed into the connect dialog: it is only ever opened as a file, but it must name an
// existing character device under /dev without tricks. Returns an empty string when it is
// fine, else the reason (English). Symbolic links are followed (/dev/serial/by-id/...).
QString CheckPortPath(const QString& strPath);

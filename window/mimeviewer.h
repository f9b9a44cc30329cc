#pragma once
// Whether the desktop has a program for a kind of document, found the way xdg-mime and gio find
// it: the mimeapps.list files (default, added and removed associations, the desktop's own first)
// and the applications' mimeinfo.cache, in the XDG config and data folders. Only files are read:
// nothing is started and nothing waits, so the window never freezes on the answer.

#include <QString>

// mimeType: e.g. "application/pdf". True when a registered program's desktop file exists.
bool HasRegisteredViewer(const QString& mimeType);

#pragma once
// qm3ctl fleet FILE [--jobs N] [--json] COMMAND ...: one command on every processor of a fleet
// file, each in its own qm3ctl process (the engine's state is per process), all at once unless
// --jobs limits them, the targets of one RS485 port (or the one USB device) one after another.

#include <QString>
#include <QStringList>
#include <functional>

#include "cli/ctloptions.h"
#include "cli/fleetfile.h"

struct FleetRequest {
    QString strFile;
    int nJobs = 0;   // 0: every target at once (those of one port still one after another)
    bool bJson = false;
    ECtlCommand eCommand = ECtlCommand::None;
    QStringList command;   // as typed after the options: "backup DIR", "set ch1.afc=3" ...
    QString strDir;        // backup, restore, save: the folder of the NAME.EXT files
    QString strFileSd;     // file-sd OUT: the targets file to write ("-": standard output); no worker runs
};

// The fleet's own arguments (CtlOptions::fleetArgs); false with a reason for a usage error.
bool ParseFleetRequest(const CtlOptions& options, FleetRequest* pRequest, QString* pError);

// The worker's arguments for one target (without the program name).
QStringList FleetWorkerArgs(const FleetRequest& request, const FleetTarget& target);

// How serious an exit status is, for the fleet's own: the highest wins.
int FleetSeverity(int nExit);

// SIGINT and SIGTERM call onInterrupt from the event loop, never inside the handler: a file
// being written when the signal comes is finished (and renamed into place) first.
bool InstallCtlInterrupt(std::function<void()> onInterrupt);

// Runs the whole fleet command in this process's event loop; returns the exit status.
int RunFleet(const CtlOptions& options, const QString& strWorkerProgram);

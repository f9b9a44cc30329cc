#pragma once
// A report of a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) or of std::terminate,
// written to the user's state folder ($XDG_STATE_HOME/qm3, else ~/.local/state/qm3) so that a
// window that vanishes leaves its reason, the program's version and a backtrace behind. The
// signal is raised again with its default action afterwards, so the exit status stays honest.
// No Qt here: the probe that tests it is built without the sanitizers, apart from the rest.

#include <string>

// The state folder, created (mode 0700) when missing; empty when there is no home to put it in.
std::string CrashReportFolder();

// Prepares the report's path and installs the handlers; call once, first thing in main. Not in
// sanitizer builds, whose own handlers report (and would be hidden by ours): returns false.
bool InstallCrashHandler(const char* program, const char* version);

// The newest report of an earlier run of program that has not been mentioned yet, or empty;
// from then on it counts as mentioned, so the user hears of it once.
std::string TakeUnmentionedCrashReport(const char* program);

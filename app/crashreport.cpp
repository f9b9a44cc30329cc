#include "app/crashreport.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <typeinfo>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM3_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QM3_SANITIZED 1
#endif
#endif

namespace {
#ifndef QM3_SANITIZED
// Everything the handler needs is ready before it runs: inside it only async-signal-safe calls
// (open, write, close, backtrace once loaded, signal, sigprocmask, raise).
char gReportPath[4096];
char gHeader[512];
char gProgram[64];
char gTerminateReason[1024];
// Its own stack, so a stack overflow can still be reported.
alignas(16) char gAltStack[64 * 1024];

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void WriteText(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(fd, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Digits without printf, which is not async-signal-safe.
void WriteNumber(int fd, unsigned long long value, unsigned base = 10, int width = 1) {
    char digits[32];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && n < 32);
    while (n < width && n < 32)
        digits[n++] = '0';
    char out[33];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
    WriteText(fd, out);
}

// UTC from seconds since 1970, by arithmetic only (gmtime_r may take locks).
void WriteUtc(int fd, long long seconds) {
    const long long days = seconds / 86400, rest = seconds % 86400;
    // Howard Hinnant's civil_from_days.
    const long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    const auto u = [](long long v) { return static_cast<unsigned long long>(v); };
    WriteNumber(fd, u(year), 10, 4);
    WriteText(fd, "-");
    WriteNumber(fd, u(month), 10, 2);
    WriteText(fd, "-");
    WriteNumber(fd, u(day), 10, 2);
    WriteText(fd, " ");
    WriteNumber(fd, u(rest / 3600), 10, 2);
    WriteText(fd, ":");
    WriteNumber(fd, u(rest / 60 % 60), 10, 2);
    WriteText(fd, ":");
    WriteNumber(fd, u(rest % 60), 10, 2);
    WriteText(fd, " UTC");
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGABRT: return "SIGABRT (aborted)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    default: return "signal";
    }
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
    const int fd = open(gReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        WriteText(fd, gHeader);
        WriteText(fd, "ended:   ");
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        WriteUtc(fd, now.tv_sec);
        WriteText(fd, "\nreason:  ");
        WriteText(fd, SignalName(sig));
        // A fault has an address; a signal another process sent has a sender instead.
        if (info && info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS)) {
            WriteText(fd, " at address 0x");
            WriteNumber(fd, reinterpret_cast<uintptr_t>(info->si_addr), 16);
        } else if (info && (info->si_code == SI_USER || info->si_code == SI_TKILL) && info->si_pid != getpid()) {
            WriteText(fd, ", sent by process ");
            WriteNumber(fd, static_cast<unsigned long long>(info->si_pid));
        }
        if (sig == SIGABRT && gTerminateReason[0] != '\0') {
            WriteText(fd, "\n         ");
            WriteText(fd, gTerminateReason);
        }
        WriteText(fd, "\n\nbacktrace:\n");
        void* frames[128];
        backtrace_symbols_fd(frames, backtrace(frames, 128), fd);
        close(fd);
        WriteText(STDERR_FILENO, gProgram);
        WriteText(STDERR_FILENO, ": ended by ");
        WriteText(STDERR_FILENO, SignalName(sig));
        WriteText(STDERR_FILENO, "; report written to ");
        WriteText(STDERR_FILENO, gReportPath);
        WriteText(STDERR_FILENO, "\n");
    }
    // The default action, so the process ends as it would have without us.
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// Not in a signal: the exception can be named here, then abort() writes the report.
void OnTerminate() {
    std::snprintf(gTerminateReason, sizeof gTerminateReason, "std::terminate called without an active exception");
    if (const std::exception_ptr current = std::current_exception()) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        int status = 0;
        char* name = type ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status) : nullptr;
        const char* typeName = name ? name : type ? type->name() : "unknown type";
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            std::snprintf(gTerminateReason, sizeof gTerminateReason, "std::terminate: uncaught %s: %s", typeName,
                          e.what());
        } catch (...) {
            std::snprintf(gTerminateReason, sizeof gTerminateReason, "std::terminate: uncaught %s", typeName);
        }
        std::free(name);
    }
    std::abort();
}
#endif

std::string ReportPrefix(const char* program) { return std::string("crash-") + program + "-"; }
}   // namespace

std::string CrashReportFolder() {
    namespace fs = std::filesystem;
    fs::path folder;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_STATE_HOME is invalid and to be ignored.
    if (state && state[0] == '/')
        folder = fs::path(state) / "qm3";
    else if (home && home[0] == '/')
        folder = fs::path(home) / ".local" / "state" / "qm3";
    else
        return {};
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return folder.string();
}

bool InstallCrashHandler(const char* program, const char* version) {
#ifdef QM3_SANITIZED
    (void)program;
    (void)version;
    return false;
#else
    const std::string folder = CrashReportFolder();
    if (folder.empty())
        return false;
    const std::time_t started = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&started, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string path = folder + "/" + ReportPrefix(program) + stamp + "-" + std::to_string(getpid()) + ".txt";
    if (path.size() >= sizeof gReportPath)
        return false;
    std::snprintf(gReportPath, sizeof gReportPath, "%s", path.c_str());
    std::snprintf(gProgram, sizeof gProgram, "%s", program);
    char started_text[40];
    std::strftime(started_text, sizeof started_text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    std::snprintf(gHeader, sizeof gHeader, "program: %s %s\npid:     %ld\nstarted: %s\n", program, version,
                  static_cast<long>(getpid()), started_text);

    // backtrace() loads libgcc on its first call, which allocates: done now, not in the handler.
    void* frame[1];
    backtrace(frame, 1);

    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof gAltStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);   // SA_RESETHAND is the sign bit
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals)
        sigaddset(&action.sa_mask, sig);   // one report, not one written over by the next
    for (int sig : kFatalSignals)
        sigaction(sig, &action, nullptr);
    std::set_terminate(OnTerminate);
    return true;
#endif
}

std::string TakeUnmentionedCrashReport(const char* program) {
    namespace fs = std::filesystem;
    const std::string folder = CrashReportFolder();
    if (folder.empty())
        return {};
    // Report names sort by the time of the run they belong to.
    const std::string prefix = ReportPrefix(program);
    std::string newest;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".txt") && entry.is_regular_file(error) && name > newest)
            newest = name;
    }
    if (newest.empty())
        return {};
    const fs::path marker = fs::path(folder) / (std::string(program) + "-last-crash-mentioned");
    std::string mentioned;
    std::ifstream(marker) >> mentioned;
    if (newest <= mentioned)
        return {};
    std::ofstream(marker, std::ios::trunc) << newest << '\n';
    return folder + "/" + newest;
}

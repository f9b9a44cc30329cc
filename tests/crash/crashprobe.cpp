// Crashes on purpose in the way its argument names, with the crash handler installed, or (with
// "mention") prints the report an earlier run left and that has not been mentioned yet.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/crashreport.h"

namespace {
volatile int gZero = 0;
volatile int gSeven = 7;   // 1 / x would be folded into a comparison that never traps
volatile unsigned long gBadAddress = 16;

int Recurse(int depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    return gZero == 0 ? Recurse(depth + 1) + pad[0] : 0;
}

void Throws() noexcept(false) { throw std::runtime_error("probe's uncaught exception"); }
void CallsThrowing() noexcept { Throws(); }
}   // namespace

int main(int argc, char* argv[]) {
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "mention") == 0) {
        std::puts(TakeUnmentionedCrashReport("qm3probe").c_str());
        return 0;
    }
    if (!InstallCrashHandler("qm3probe", "9.8.7"))
        return 3;
    if (std::strcmp(what, "segv") == 0)
        *reinterpret_cast<volatile int*>(gBadAddress) = 1;
    else if (std::strcmp(what, "overflow") == 0)
        return Recurse(0);
    else if (std::strcmp(what, "fpe") == 0)
        return gSeven / gZero;
    else if (std::strcmp(what, "abort") == 0)
        std::abort();
    else if (std::strcmp(what, "terminate") == 0)
        CallsThrowing();
    else if (std::strcmp(what, "bus") == 0)
        std::raise(SIGBUS);
    else if (std::strcmp(what, "ill") == 0)
        std::raise(SIGILL);
    return 0;
}

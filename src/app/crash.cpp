#include "app/crash.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <ucontext.h>
#include <unistd.h>

#include "platform/stack.h"

// Everything below runs inside signal handlers: no stdio, no allocation, no
// locks of the program; text is assembled in stack buffers and written with write(2).
namespace {

constexpr int kMaxFrames = 64;
constexpr size_t kAltStackSize = 64 * 1024;

alignas(16) char g_altStack[kAltStackSize];
volatile sig_atomic_t g_inReport;

void WriteText(const char *s) {
    size_t n = strlen(s);
    while (n > 0) {
        ssize_t w = write(STDERR_FILENO, s, n);
        if (w <= 0) return;
        s += w;
        n -= size_t(w);
    }
}

// Appends to a fixed buffer without overflowing it.
struct Line {
    char text[512];
    size_t len = 0;
    void Put(const char *s) {
        while (*s && len + 1 < sizeof text) text[len++] = *s++;
        text[len] = 0;
    }
    // v in the base, at least minDigits digits (zero-padded).
    void Number(uint64_t v, unsigned base, int minDigits, bool upper = false) {
        const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = digits[v % base];
            v /= base;
        } while (v);
        while (n < minDigits && n < int(sizeof tmp)) tmp[n++] = '0';
        char out[sizeof tmp + 1];
        for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
        out[n] = 0;
        Put(out);
    }
    void Pointer(uint64_t v) {
        if (!v) {
            Put("(nil)");
            return;
        }
        Put("0x");
        Number(v, 16, 1);
    }
};

// The exception codes the report has always named, so reports read the same everywhere.
uint32_t ExceptionCode(int sig, const siginfo_t *info) {
    switch (sig) {
    case SIGSEGV: return 0xC0000005u;  // access violation
    case SIGBUS: return 0xC0000006u;   // in-page error
    case SIGILL: return 0xC000001Du;   // illegal instruction
    case SIGTRAP: return 0x80000003u;  // breakpoint
    case SIGFPE:
        if (info && info->si_code == FPE_INTDIV) return 0xC0000094u;
        if (info && info->si_code == FPE_INTOVF) return 0xC0000095u;
        if (info && info->si_code == FPE_FLTDIV) return 0xC000008Eu;
        if (info && info->si_code == FPE_FLTOVF) return 0xC0000091u;
        if (info && info->si_code == FPE_FLTUND) return 0xC0000093u;
        if (info && info->si_code == FPE_FLTRES) return 0xC000008Fu;
        return 0xC0000090u;  // float invalid
    default: return 0xE0000000u | uint32_t(sig);
    }
}

uint64_t InstructionOf(const void *context) {
    if (!context) return 0;
#if defined(__x86_64__)
    return uint64_t(static_cast<const ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uint64_t(static_cast<const ucontext_t *>(context)->uc_mcontext.pc);
#else
    return 0;
#endif
}

// Ends the process by the signal's default action once the report is out.
void Finish(int sig) {
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

}  // namespace

void Crash_PrintBacktrace(const void *context) {
    void *frames[kMaxFrames + 32];
    int n = Stack_Capture(frames, kMaxFrames + 32);
    // Start at the failing instruction when a context is given, else at our caller.
    int first = 1;
    uint64_t pc = InstructionOf(context);
    if (pc) {
        for (int i = 0; i < n; ++i)
            if (uint64_t(reinterpret_cast<uintptr_t>(frames[i])) == pc) {
                first = i;
                break;
            }
    }
    for (int i = first, num = 0; i < n && num < kMaxFrames; ++i, ++num) {
        if (!frames[i]) break;
        // A return address may already lie in the next function; look up the call itself.
        const char *addr = static_cast<const char *>(frames[i]);
        if (!(pc && i == first)) addr -= 1;
        char name[256];
        if (!Stack_SymbolName(addr, name, sizeof name)) {
            name[0] = '?';
            name[1] = 0;
        }
        Line line;
        line.Put("  #");
        line.Number(uint64_t(num), 10, 2);
        line.Put(" ");
        line.Put(name);
        line.Put("\n");
        WriteText(line.text);
    }
}

void Crash_OnAbort(int sig) {
    if (!g_inReport) {
        g_inReport = 1;
        WriteText("\nCRASH: abort()\n");
        Crash_PrintBacktrace(nullptr);
    }
    Finish(sig);
}

void Crash_OnException(int sig, siginfo_t *info, void *context) {
    if (!g_inReport) {
        g_inReport = 1;
        uint64_t where = InstructionOf(context);
        if (!where && info) where = uint64_t(reinterpret_cast<uintptr_t>(info->si_addr));
        Line line;
        line.Put("\nCRASH: exception 0x");
        line.Number(ExceptionCode(sig, info), 16, 8, true);
        line.Put(" at ");
        line.Pointer(where);
        line.Put("\n");
        WriteText(line.text);
        Crash_PrintBacktrace(context);
    }
    Finish(sig);
}

void Crash_Install(void) {
    // The report cannot flush standard output (stdio is not safe inside a
    // signal handler), so whole lines go out as they are printed: a crash
    // then loses at most an unfinished line, also when output is redirected.
    // A buffer of our own makes glibc take line mode at once, even when the
    // stream has been written to already.
    static char stdoutBuffer[BUFSIZ];
    setvbuf(stdout, stdoutBuffer, _IOLBF, sizeof stdoutBuffer);
    Stack_Prepare();
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    sigaltstack(&ss, nullptr);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = Crash_OnException;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) sigaction(sig, &sa, nullptr);

    struct sigaction ab;
    memset(&ab, 0, sizeof ab);
    sigemptyset(&ab.sa_mask);
    ab.sa_handler = Crash_OnAbort;
    ab.sa_flags = SA_ONSTACK;
    sigaction(SIGABRT, &ab, nullptr);
}

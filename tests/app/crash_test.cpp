#include "app/crash.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "core/mem.h"
#include "support/child.h"

// Kept outside any anonymous namespace so their names reach the dynamic
// symbol table and show up in the frames.
volatile uintptr_t g_crashAddress = 0;
volatile int g_crashDivisor = 0;

__attribute__((noinline, no_sanitize("address", "undefined"))) void CrashByNullWrite() {
    *reinterpret_cast<volatile int *>(g_crashAddress) = 1;
}

__attribute__((noinline)) void AbortFromHere() {
    abort();
}

__attribute__((noinline, no_sanitize("undefined"))) int CrashByDivision() { return 7 / g_crashDivisor; }

int RecurseThenCrash(int depth);
// Called through a volatile pointer so the optimiser cannot fold the recursion into a loop.
int (*volatile g_recurse)(int) = RecurseThenCrash;

__attribute__((noinline)) int RecurseThenCrash(int depth) {
    volatile int level = depth;
    if (depth == 0) {
        CrashByNullWrite();
        return 0;
    }
    return g_recurse(depth - 1) + level;  // not a tail call: every level keeps a frame
}

namespace {

// Runs fn in a child process with the crash handler installed.
ChildResult CrashInChild(void (*fn)()) {
    return RunInChild([fn] {
        Crash_Install();
        fn();
    });
}

std::string FirstFrameLine(const std::string &err) {
    size_t at = err.find("  #00 ");
    if (at == std::string::npos) return {};
    return err.substr(at, err.find('\n', at) - at);
}

TEST(Crash, NullWriteReportsExceptionAndFrames) {
    ChildResult r = CrashInChild([] {
        CrashByNullWrite();
    });
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_NE(r.err.find("\nCRASH: exception 0xC0000005 at 0x"), std::string::npos) << r.err;
    EXPECT_GE(CountLinesStartingWith(r.err, "  #"), 2) << r.err;
    EXPECT_NE(FirstFrameLine(r.err).find("CrashByNullWrite"), std::string::npos) << r.err;
}

TEST(Crash, PrintedLinesSurviveACrashWhenOutputIsRedirected) {
    for (void (*crash)() : {CrashByNullWrite, AbortFromHere}) {
        ChildResult r = RunInChild([crash] {
            // Standard output as a program whose output goes to a file or pipe
            // has it: fully buffered, and maybe written to already.
            setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
            printf("started ");
            Crash_Install();
            printf("and loaded the map\n");
            crash();
        });
        EXPECT_NE(r.signal, 0);
        EXPECT_EQ(r.out, "started and loaded the map\n");
        EXPECT_NE(r.err.find("CRASH: "), std::string::npos) << r.err;
    }
}

TEST(Crash, AbortReportsItsCaller) {
    ChildResult r = CrashInChild([] {
        AbortFromHere();
    });
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.err.find("\nCRASH: abort()\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" AbortFromHere\n"), std::string::npos) << r.err;  // the plain name
}

// A function the program keeps to itself still gets its name in the frames.
__attribute__((noinline)) void PrivateCaller() {
    CrashByNullWrite();
    g_crashDivisor = 1;  // keeps the call from becoming a jump
}

TEST(Crash, PrivateFunctionsAreNamed) {
    ChildResult r = CrashInChild([] {
        PrivateCaller();
    });
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_NE(r.err.find(" (anonymous namespace)::PrivateCaller\n"), std::string::npos) << r.err;
}

TEST(Crash, DivisionByZeroNamesItsCode) {
    ChildResult r = CrashInChild([] {
        CrashByDivision();
    });
    EXPECT_EQ(r.signal, SIGFPE);
    EXPECT_NE(r.err.find("\nCRASH: exception 0xC0000094 at 0x"), std::string::npos) << r.err;
    EXPECT_NE(FirstFrameLine(r.err).find("CrashByDivision"), std::string::npos) << r.err;
}

TEST(Crash, DeepStacksStopAfterSixtyFourFrames) {
    ChildResult r = CrashInChild([] {
        RecurseThenCrash(100);
    });
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_EQ(CountLinesStartingWith(r.err, "  #"), 64) << r.err;
    EXPECT_NE(r.err.find("\n  #63 "), std::string::npos);
    EXPECT_EQ(r.err.find("\n  #64 "), std::string::npos);
}

// A fake block inside a buffer we own, so the bad free reads only valid memory.
alignas(16) unsigned char g_fake[64];

// The allocator's line comes first, then the breakpoint's report with the
// allocator call as its first frame.
void ExpectAllocatorStop(const ChildResult &r, const char *allocatorLine) {
    EXPECT_EQ(r.signal, SIGTRAP);
    size_t line = r.err.find(allocatorLine);
    size_t crash = r.err.find("\nCRASH: exception 0x80000003 at 0x");
    EXPECT_NE(line, std::string::npos) << r.err;
    ASSERT_NE(crash, std::string::npos) << r.err;
    EXPECT_LT(line, crash);
    EXPECT_NE(FirstFrameLine(r.err).find("Mem_Free"), std::string::npos) << r.err;
}

TEST(Crash, ForeignFreeEndsThroughTheReport) {
    memset(g_fake, 0x33, sizeof g_fake);
    ChildResult r = CrashInChild([] {
        Mem_Free(g_fake + 32);
    });
    ExpectAllocatorStop(r, "[vgr_mem] free of non-vgr-allocated or corrupted pointer 0x");
}

TEST(Crash, DoubleFreeEndsThroughTheReport) {
    ChildResult r = CrashInChild([] {
        void *p = Mem_Alloc(40);
        Mem_Free(p);
        Mem_Free(p);
    });
    ExpectAllocatorStop(r, "[vgr_mem] double-free detected at 0x");
    EXPECT_GE(CountLinesStartingWith(r.err, "  #"), 2) << r.err;
}

}  // namespace

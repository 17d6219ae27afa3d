// Crash reports: on a fatal signal or abort, one line naming the cause and
// the failing thread's backtrace go to standard error.
#pragma once
#include <csignal>

void Crash_Install(void);
void Crash_OnAbort(int sig);
void Crash_OnException(int sig, siginfo_t *info, void *context);
// context: a ucontext_t of the failing thread, or NULL for the caller's own stack.
void Crash_PrintBacktrace(const void *context);

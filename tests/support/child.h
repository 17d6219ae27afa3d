// Runs a function in a forked child process and collects how it ended and
// what it printed, for tests of code that ends the program.
#pragma once
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>

struct ChildResult {
    bool exited = false;  // ended by exit / return
    int exitCode = -1;
    int signal = 0;       // the signal that ended it, 0 when it exited
    std::string out;      // standard output
    std::string err;      // standard error
};

// The child runs fn and then exits with code 0. A child still running after
// timeoutSeconds is killed (signal SIGKILL in the result).
ChildResult RunInChild(const std::function<void()> &fn, int timeoutSeconds = 30);

// A child started now and waited for later, its output going to files (so
// that no thread of the test has to read it meanwhile).
struct StartedChild {
    pid_t pid = -1;
    time_t deadline = 0;
    std::string outPath, errPath;
};
StartedChild StartChild(const std::function<void()> &fn, const std::string &outPath, const std::string &errPath,
                        int timeoutSeconds);
// Waits for the child until its deadline (then kills it) and reads what it
// printed.
ChildResult FinishChild(StartedChild &child);

// A forked child has only the thread that forked, but every lock of the
// parent as it stood: a lock another thread held inside the sanitizers'
// allocator at that moment is held in the child for ever, and the child's
// first allocation that needs it never returns. A test that keeps a thread
// of its own running while it forks (an in-process relay) registers how to
// hold that thread between its passes; every fork made here takes every
// hold first. Forks made here must come from one thread at a time, the one
// that also does the test's other work.
void Child_GuardForks(void *key, void (*hold)(void *), void (*release)(void *));
void Child_UnguardForks(void *key);

// Runs a shell command and returns what it printed on standard output;
// status (when not NULL) gets its exit status as pclose gives it, -1 when
// it could not start.
std::string CommandOutput(const std::string &command, int *status);

// Counts the lines of text that begin with prefix.
int CountLinesStartingWith(const std::string &text, const std::string &prefix);

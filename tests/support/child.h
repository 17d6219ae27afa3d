// Runs a function in a forked child process and collects how it ended and
// what it printed, for tests of code that ends the program.
#pragma once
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

// Runs a shell command and returns what it printed on standard output;
// status (when not NULL) gets its exit status as pclose gives it, -1 when
// it could not start.
std::string CommandOutput(const std::string &command, int *status);

// Counts the lines of text that begin with prefix.
int CountLinesStartingWith(const std::string &text, const std::string &prefix);

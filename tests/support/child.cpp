/*
 * Forks children that run a given function, and gathers their output and the way they ended.
 * RunInChild does it in one call and drains two pipes while the child runs; StartChild and
 * FinishChild split the work and keep the output in files between the calls. Both ways fork
 * through GuardedFork, which takes the holds registered in the shared guard list. CommandOutput
 * runs shell commands through popen instead.
 */
#include "support/child.h"

#include "support/tempdir.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

struct ForkGuard {
    void *key;
    void (*hold)(void *);
    void (*release)(void *);
};

std::mutex g_guardLock;
std::vector<ForkGuard> g_guards;

// Takes every registered hold, forks, and lets go again in both processes.
pid_t GuardedFork()
{
    // Held across the fork, so the list cannot change between hold and release. The forking thread
    // owns the lock and is the one that lives on in the child, so both copies can unlock it.
    std::lock_guard<std::mutex> lock(g_guardLock);
    for (const ForkGuard &g : g_guards) g.hold(g.key);
    const pid_t pid = fork();
    for (auto g = g_guards.rbegin(); g != g_guards.rend(); ++g) g->release(g->key);
    return pid;
}

// A child that calls exit(3) gives exited true and exitCode 3; one killed by SIGKILL leaves exited
// false and sets signal.
void ReadOutcome(int status, ChildResult *result)
{
    if (WIFEXITED(status)) {
        result->exited = true;
        result->exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result->signal = WTERMSIG(status);
    }
}

}  // namespace

void Child_GuardForks(void *key, void (*hold)(void *), void (*release)(void *))
{
    std::lock_guard<std::mutex> lock(g_guardLock);
    g_guards.push_back({key, hold, release});
}

void Child_UnguardForks(void *key)
{
    std::lock_guard<std::mutex> lock(g_guardLock);
    // The key that the callbacks receive also identifies the entry, so every guard registered
    // under it goes.
    std::erase_if(g_guards, [key](const ForkGuard &g) { return g.key == key; });
}

StartedChild StartChild(const std::function<void()> &fn, const std::string &outPath, const std::string &errPath,
                        int timeoutSeconds)
{
    StartedChild child;
    child.outPath = outPath;
    child.errPath = errPath;
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // After a failed open pid stays -1, and FinishChild then returns the default result at once.
    if (out < 0 || err < 0) {
        if (out >= 0) close(out);
        if (err >= 0) close(err);
        return child;
    }
    // Text still buffered here would be copied into the child and written again by its own flush,
    // into the captured output.
    fflush(stdout);
    fflush(stderr);
    child.pid = GuardedFork();
    if (child.pid == 0) {
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        fn();
        fflush(stdout);
        fflush(stderr);
        // _exit skips the exit handlers and static destructors copied from the test process; it
        // does not flush stdio either, hence the two calls before it.
        _exit(0);
    }
    close(out);
    close(err);
    child.deadline = time(nullptr) + timeoutSeconds;
    return child;
}

ChildResult FinishChild(StartedChild &child)
{
    ChildResult result;
    if (child.pid <= 0) return result;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) break;
        if (done < 0 && errno != EINTR) break;
        // Whole seconds and a strict comparison: started at 100 with a timeout of 1, the child is
        // killed once the clock reads 102.
        if (time(nullptr) > child.deadline) {
            kill(child.pid, SIGKILL);
            while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        usleep(50 * 1000);
    }
    // The process is reaped and its id may be reused, so a second FinishChild must not wait on it.
    child.pid = -1;
    ReadOutcome(status, &result);
    result.out = ReadWholeFile(child.outPath);
    result.err = ReadWholeFile(child.errPath);
    return result;
}

ChildResult RunInChild(const std::function<void()> &fn, int timeoutSeconds) {
    ChildResult result;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0) return result;
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = GuardedFork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        fn();
        fflush(stdout);
        fflush(stderr);
        _exit(0);
    }
    // While the parent kept its own write ends open, the reads below would never see the end of
    // the output.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open = 2;
    time_t deadline = time(nullptr) + timeoutSeconds;
    bool killed = false;
    while (open > 0) {
        // The 200 ms limit lets the deadline be checked even when the child prints nothing.
        int rc = poll(fds, 2, 200);
        if (rc < 0 && errno != EINTR) break;
        if (!killed && time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            killed = true;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ReadOutcome(status, &result);
    return result;
}

std::string CommandOutput(const std::string &command, int *status) {
    std::string out;
    if (status) *status = -1;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

int CountLinesStartingWith(const std::string &text, const std::string &prefix) {
    int count = 0;
    size_t pos = 0;
    // A text that ends in a newline has one more, empty line: "a\n" counts 1 for prefix "a", but 2
    // for an empty prefix.
    while (pos <= text.size()) {
        if (text.compare(pos, prefix.size(), prefix) == 0) ++count;
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return count;
}

// qv-relay itself, as a child process on a port of its own (the port it
// prints; 0 when it did not start). SIGTERM ends it with the helper.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/dirs.h"

struct RelayProgram {
    pid_t pid = -1;
    uint16_t port = 0;
    FILE *out = nullptr;
    // Its options after "--port 0".
    explicit RelayProgram(const std::vector<std::string> &options)
    {
        const std::string exe = std::string(QV_BINARY_DIR) + "/tools/qv-relay";
        // A sanitized build would keep every freed block aside for a while:
        // here memory freed is memory to use again, as in a plain build.
        const char *asan = getenv("ASAN_OPTIONS");
        const std::string asanOptions = std::string(asan && *asan ? asan : "") + (asan && *asan ? ":" : "") +
                                        "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
        std::vector<const char *> argv = {"qv-relay", "--port", "0"};
        for (const std::string &o : options) argv.push_back(o.c_str());
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
            execv(exe.c_str(), const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        close(fds[1]);
        out = fdopen(fds[0], "r");
        char line[128] = {};
        unsigned p = 0;
        if (out && fgets(line, sizeof line, out) && sscanf(line, "qv-relay listening on ws://127.0.0.1:%u/", &p) == 1)
            port = uint16_t(p);
    }
    ~RelayProgram()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (out) fclose(out);
    }
    RelayProgram(const RelayProgram &) = delete;
    RelayProgram &operator=(const RelayProgram &) = delete;
    std::string Address() const { return "ws://127.0.0.1:" + std::to_string(port) + "/"; }
    // Its resident memory in KiB (VmRSS).
    long ResidentKb() const
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
        return -1;
    }
};

// qv-relay: the test relay as a program, on 127.0.0.1 only.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "relay/relay.h"

static volatile sig_atomic_t s_stop = 0;
static void OnSignal(int) { s_stop = 1; }

int main(int argc, char **argv)
{
    RelayOptions options;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char *end = nullptr;
            long port = strtol(argv[++i], &end, 10);
            if (!end || *end || port < 0 || port > 65535) {
                fprintf(stderr, "qv-relay: the port must be a number from 0 to 65535.\n");
                return 2;
            }
            options.port = uint16_t(port);
        } else if (strcmp(argv[i], "--mods-folder") == 0 && i + 1 < argc) {
            options.modsFolder = argv[++i];
        } else if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            char *end = nullptr;
            unsigned long seed = strtoul(argv[++i], &end, 10);
            if (!end || *end || seed > 0xFFFFFFFFul) {
                fprintf(stderr, "qv-relay: the seed must be a number from 0 to 4294967295.\n");
                return 2;
            }
            options.matchSeed = uint32_t(seed);
        } else if (strcmp(argv[i], "--fast-turns") == 0) {
            options.fastTurns = true;
        } else if (strcmp(argv[i], "--resync") == 0) {
            options.resyncOnDesync = true;
        } else if (strcmp(argv[i], "--no-watching") == 0) {
            options.allowWatching = false;
        } else {
            fprintf(stderr, "usage: qv-relay [--port N] [--no-watching] [--mods-folder DIR] [--seed N] [--fast-turns] [--resync]\n"
                            "  Serves the match protocol on ws://127.0.0.1:N/ (N 0: any free port, printed)\n"
                            "  and, with --mods-folder, the mod registry from DIR over plain HTTP.\n"
                            "  --seed N: the seed of every match (0: one from the match id);\n"
                            "  --fast-turns: turns as fast as the slowest player takes them;\n"
                            "  --resync: a client whose battle disagrees is rebuilt, not the match stopped.\n");
            return 2;
        }
    }
    std::string error;
    RelayServer *relay = Relay_Start(options, &error);
    if (!relay) {
        fprintf(stderr, "qv-relay: %s\n", error.c_str());
        return 1;
    }
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    printf("qv-relay listening on ws://127.0.0.1:%u/\n", unsigned(Relay_Port(relay)));
    fflush(stdout);
    while (!s_stop) pause();
    Relay_Stop(relay);
    return 0;
}

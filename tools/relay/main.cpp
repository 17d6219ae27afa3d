// qv-relay: the test relay as a program, on 127.0.0.1 only.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "relay/relay.h"

// Turns the command line into RelayOptions, starts the relay on its own thread and sleeps until
// SIGINT or SIGTERM. The handler does no more than set this flag, as little else is allowed inside
// a signal handler; the main thread sees it once pause() returns and then stops the relay. Exit
// codes: 0 after a stop or --help, 1 when the relay can't start, 2 for a bad command line.
static volatile sig_atomic_t s_stop = 0;
static void OnSignal(int) { s_stop = 1; }

static void Usage(FILE *out)
{
    fputs("usage: qv-relay [--port N] [--no-watching] [--mods-folder DIR] [--seed N] [--fast-turns] [--resync]\n"
          "                [--silence-limit S] [--rejoin-window S] [--help]\n"
          "  Serves the match protocol on ws://127.0.0.1:N/ (N 0: any free port, printed)\n"
          "  and, with --mods-folder, the mod registry from DIR over plain HTTP.\n"
          "  --seed N: the seed of every match and of the join codes (0: one from the match id,\n"
          "    and random codes);\n"
          "  --silence-limit S: a connection that sends nothing for S seconds (pinged after a\n"
          "    third of them) is let go, its seat to the computer (default 30);\n"
          "  --rejoin-window S: a match whose players all went stays S seconds for one the\n"
          "    relay let go (default 300);\n"
          "  --fast-turns: turns as fast as the slowest player takes them;\n"
          "  --resync: a client whose battle disagrees is rebuilt, not the match stopped;\n"
          "  --help: prints this text and exits.\n",
          out);
}

int main(int argc, char **argv)
{
    RelayOptions options;
    options.logFrames = false;  // nobody reads it here
    // An option that takes a value but comes last fails its i + 1 < argc test and falls through to
    // the usage text and exit code 2.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char *end = nullptr;
            long port = strtol(argv[++i], &end, 10);
            // A non-empty *end means trailing characters, so "80x" is refused.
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
            // Checked before the cast to 32 bits: 4294967296 would otherwise become 0, which means
            // no seed.
            if (!end || *end || seed > 0xFFFFFFFFul) {
                fprintf(stderr, "qv-relay: the seed must be a number from 0 to 4294967295.\n");
                return 2;
            }
            options.matchSeed = uint32_t(seed);
        } else if ((strcmp(argv[i], "--silence-limit") == 0 || strcmp(argv[i], "--rejoin-window") == 0) && i + 1 < argc) {
            const bool silence = strcmp(argv[i], "--silence-limit") == 0;
            char *end = nullptr;
            double seconds = strtod(argv[++i], &end);
            // Written as !(seconds > 0) so that NaN, which strtod accepts, is refused too. The
            // upper bound gives 86,400,000 ms, which fits an int.
            if (!end || *end || !(seconds > 0) || seconds > 86400) {
                // i already stands on the value, so the option's name is one back.
                fprintf(stderr, "qv-relay: %s must be a number of seconds above 0, at most 86400.\n", argv[i - 1]);
                return 2;
            }
            (silence ? options.silenceLimitMs : options.rejoinWindowMs) = int(seconds * 1000 + 0.5);
        } else if (strcmp(argv[i], "--fast-turns") == 0) {
            options.fastTurns = true;
        } else if (strcmp(argv[i], "--resync") == 0) {
            options.resyncOnDesync = true;
        } else if (strcmp(argv[i], "--no-watching") == 0) {
            options.allowWatching = false;
        } else if (strcmp(argv[i], "--help") == 0) {
            Usage(stdout);
            return 0;
        } else {
            Usage(stderr);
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
    // Asks the relay for the bound port, since with --port 0 the system picked it.
    printf("qv-relay listening on ws://127.0.0.1:%u/\n", unsigned(Relay_Port(relay)));
    // Piped output is fully buffered: unflushed, the line would not reach a waiting reader while
    // the program sleeps.
    fflush(stdout);
    while (!s_stop) pause();
    // Joins the relay's thread and frees the relay, so the pointer is dead afterwards.
    Relay_Stop(relay);
    return 0;
}

// qv-determinism: plays named battle scenarios and prints their world-hash
// chains, one "<tick> <hash>" line per sample.
//   qv-determinism --list        the scenario names, one a line
//   qv-determinism <scenario>    the chain of that scenario
#include <cstdio>
#include <cstring>
#include <string>

#include "determinism/scenarios.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv-determinism --list | <scenario>\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--list") == 0) {
        for (const DetScenario &s : Det_Scenarios()) std::printf("%s\n", s.name);
        return 0;
    }
    DetChain chain;
    std::string err;
    if (Det_Run(argv[1], &chain, &err) != 0) {
        std::fprintf(stderr, "qv-determinism: %s\n", err.c_str());
        return 1;
    }
    std::fputs(Det_Format(chain).c_str(), stdout);
    return 0;
}

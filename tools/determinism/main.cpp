// qv-determinism: plays named battle scenarios and prints their world-hash
// chains, one "<tick> <hash>" line per sample.
//   qv-determinism --list        the scenario names, one a line
//   qv-determinism <scenario>    the chain of that scenario
//   qv-determinism --save <battle> <file>
//                                plays a resumable battle, saving it at its
//                                saving tick into the file: the whole chain
//   qv-determinism --resume <battle> <file>
//                                resumes the battle from the file: the chain
//                                of the ticks after the save
#include <cstdio>
#include <cstring>
#include <string>

#include "determinism/resume.h"
#include "determinism/scenarios.h"

int main(int argc, char **argv)
{
    if (argc == 4 && (std::strcmp(argv[1], "--save") == 0 || std::strcmp(argv[1], "--resume") == 0)) {
        DetChain chain;
        std::string err;
        const int rc = argv[1][2] == 's' ? Det_PlayAndSave(argv[2], argv[3], nullptr, &chain, nullptr, &err)
                                         : Det_ResumeSave(argv[2], argv[3], nullptr, &chain, &err);
        if (rc != 0) {
            std::fprintf(stderr, "qv-determinism: %s\n", err.c_str());
            return 1;
        }
        std::fputs(Det_Format(chain).c_str(), stdout);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv-determinism --list | <scenario> | --save <battle> <file> | --resume <battle> <file>\n");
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

// qv-datakit: writes the data the engine reads, for tests and the demo.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "datakit/demo.h"
#include "datakit/mods.h"
#include "datakit/fuzz_seeds.h"
#include "datakit/qsbasm.h"

// The caller picks the stream: asked-for help goes to stdout, while a call that fits no command
// gets the same text on stderr.
static void Usage(FILE *out) {
    fprintf(out,
            "usage: qv-datakit demo <folder>\n"
            "       qv-datakit qsbasm <source> <file.qsb>\n"
            "       qv-datakit qsbdis <file.qsb>\n"
            "       qv-datakit seeds <folder>\n"
            "       qv-datakit registry <folder>\n"
            "       qv-datakit --help\n"
            "  demo     makes the small demo game folder in <folder>\n"
            "  qsbasm   assembles a unit script\n"
            "  qsbdis   lists a unit script as source\n"
            "  seeds    writes the fuzz targets' starting inputs into <folder>/<target>/\n"
            "  registry writes mod registry fixtures for qv-relay --mods-folder\n");
}

// Binary mode keeps every byte as stored, which the compiled scripts read by qsbdis depend on. An
// empty file succeeds with an empty string; false means the file could not be opened.
static bool ReadAll(const char *path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Each branch tests the exact argument count before it looks at the name, so a known command with
// too few or too many arguments falls through to the usage text. The exit status is 0 for success,
// 1 when the work itself failed and 2 for a call that matches nothing.
int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        Usage(stdout);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "demo") == 0) {
        std::string err;
        // The || stops at the first failure, so the mods are made only after the game folder
        // succeeded, and err is printed once for whichever step failed.
        if (KitDemo_Make(argv[2], &err) != 0 || KitDemo_MakeMods(argv[2], &err) != 0) {
            fprintf(stderr, "qv-datakit: %s\n", err.c_str());
            return 1;
        }
        printf("qv-datakit: demo game folder written to %s\n", argv[2]);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "registry") == 0) {
        std::string err;
        if (KitMod_WriteRegistry(argv[2], &err) != 0) {
            fprintf(stderr, "qv-datakit: %s\n", err.c_str());
            return 1;
        }
        printf("qv-datakit: mod registry fixtures written to %s\n", argv[2]);
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "qsbasm") == 0) {
        std::string source, err;
        KitQsbProgram program;
        if (!ReadAll(argv[2], &source)) {
            fprintf(stderr, "qv-datakit: cannot read %s\n", argv[2]);
            return 1;
        }
        if (KitQsb_Assemble(source, &program, &err) != 0) {
            fprintf(stderr, "qv-datakit: %s: %s\n", argv[2], err.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes = KitQsb_Write(program);
        // Opened only after the source has assembled, so a script with errors leaves an existing
        // output file as it was.
        std::ofstream out(argv[3], std::ios::binary);
        // A stream that failed to open also fails its write, so this one test covers both cases.
        if (!out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()))) {
            fprintf(stderr, "qv-datakit: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "qsbdis") == 0) {
        std::string bytes;
        KitQsbProgram program;
        // The parse runs only when the read succeeded, and both failures share one message.
        if (!ReadAll(argv[2], &bytes) || !KitQsb_Read(std::vector<uint8_t>(bytes.begin(), bytes.end()), &program)) {
            fprintf(stderr, "qv-datakit: %s is no readable script file\n", argv[2]);
            return 1;
        }
        fputs(KitQsb_Disassemble(program).c_str(), stdout);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "seeds") == 0) {
        std::string err;
        if (KitFuzz_WriteSeeds(argv[2], &err) != 0) {
            fprintf(stderr, "qv-datakit: %s\n", err.c_str());
            return 1;
        }
        return 0;
    }
    Usage(stderr);
    return 2;
}

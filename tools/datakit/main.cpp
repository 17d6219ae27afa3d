// qv-datakit: writes the data the engine reads, for tests and the demo.
#include <cstdio>
#include <cstring>
#include <string>

#include "datakit/demo.h"

static void Usage() {
    fprintf(stderr,
            "usage: qv-datakit demo <folder>\n"
            "  demo   makes the small demo game folder in <folder>\n");
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "demo") == 0) {
        std::string err;
        if (KitDemo_Make(argv[2], &err) != 0) {
            fprintf(stderr, "qv-datakit: %s\n", err.c_str());
            return 1;
        }
        printf("qv-datakit: demo game folder written to %s\n", argv[2]);
        return 0;
    }
    Usage();
    return 2;
}

/*
 * Reads the process's own memory figures from the text of /proc/self/status, line by line, and
 * converts them from kB to bytes.
 */
#include "platform/procmem.h"

#include <cstdio>
#include <cstring>

int ProcMem_Get(ProcMemInfo *out) {
    if (!out) return -1;
    memset(out, 0, sizeof(*out));
    FILE *f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    int found = 0;
    while (fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        if (sscanf(line, "VmRSS: %llu kB", &kb) == 1) {
            out->residentBytes = kb * 1024;
            ++found;
        } else if (sscanf(line, "VmHWM: %llu kB", &kb) == 1) {
            out->peakResidentBytes = kb * 1024;
            ++found;
        } else if (sscanf(line, "VmSize: %llu kB", &kb) == 1) {
            out->virtualBytes = kb * 1024;
            ++found;
        }
    }
    fclose(f);
    // One matching line is enough for success; a figure whose line is absent stays 0.
    return found ? 0 : -1;
}

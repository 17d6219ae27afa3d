// The process memory figures a performance report prints.
#pragma once
#include <cstdint>

struct ProcMemInfo {
    uint64_t residentBytes;      // working set
    uint64_t peakResidentBytes;  // peak working set
    uint64_t virtualBytes;
};

// 0 and the figures, or -1 with zeros when the platform offers none.
int ProcMem_Get(ProcMemInfo *out);  // for tests

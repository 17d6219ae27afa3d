#include "platform/stack.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <cstring>

void Stack_Prepare(void) {
    // The first backtrace loads libgcc's unwinder, which allocates; do it now,
    // not inside a signal handler.
    void *frames[4];
    backtrace(frames, 4);
}

int Stack_Capture(void **frames, int max) {
    if (!frames || max <= 0) return 0;
    enum { kMaxTaken = 256 };
    void *all[kMaxTaken + 1];
    if (max > kMaxTaken) max = kMaxTaken;
    int n = backtrace(all, max + 1) - 1;  // without this function's own frame
    for (int i = 0; i < n; ++i) frames[i] = all[i + 1];
    return n < 0 ? 0 : n;
}

int Stack_SymbolName(const void *address, char *out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    Dl_info info;
    if (!address || !dladdr(address, &info) || !info.dli_sname) return 0;
    size_t n = strlen(info.dli_sname);
    if (n >= size) n = size - 1;
    memcpy(out, info.dli_sname, n);
    out[n] = 0;
    return 1;
}

// Stack frames for crash reports. Both calls are safe inside a signal handler
// once Stack_Prepare has run (it loads the unwinder ahead of time).
#pragma once
#include <cstddef>

void Stack_Prepare(void);
// Return addresses of the current thread, innermost first, starting with the
// caller's own frame; the count taken (at most 256).
int Stack_Capture(void **frames, int max);
// The symbol name of an address into out ("" when unknown); 1 when found.
int Stack_SymbolName(const void *address, char *out, size_t size);

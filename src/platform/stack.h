// Stack frames for crash reports. Capture and lookup are safe inside a signal
// handler once Stack_Prepare has run (it loads the unwinder and the program's
// own symbol table ahead of time).
#pragma once
#include <cstddef>

void Stack_Prepare(void);
// Return addresses of the current thread, innermost first, starting with the
// caller's own frame; the count taken (at most 256).
int Stack_Capture(void **frames, int max);
// The readable name of the function holding an address into out ("" when
// unknown); 1 when found. Functions the program keeps to itself (static, in
// anonymous namespaces) are found through the table Stack_Prepare loaded.
int Stack_SymbolName(const void *address, char *out, size_t size);
// The plain qualified name of a mangled C++ function name, without its
// parameters ("ns::Thing::Go" for "_ZN2ns5Thing2GoEi"); template arguments
// show as "<...>". 0 for a name it does not read (out then holds nothing
// useful). Uses no allocation.
int Stack_Demangle(const char *mangled, char *out, size_t size);

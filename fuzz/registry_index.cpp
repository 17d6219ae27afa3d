// The mod registry's index document as the registry client reads it, and the
// entry lookups over what it accepted.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/modregistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ModRegistryIndex index;
    int n = ModRegistry_ParseIndex(reinterpret_cast<const char *>(data), size, &index);
    if (n > MODREGISTRY_MAX_ENTRIES) abort();
    for (int i = 0; i < index.count; ++i) {
        const ModRegistryEntry &e = index.entries[i];
        if (!memchr(e.id, 0, sizeof e.id) || !memchr(e.page, 0, sizeof e.page) || e.id[0] == '\0') abort();
        if (ModRegistry_FindById(&index, e.id) != &e) abort();
        ModRegistry_FindForGame(&index, e.name, e.version, e.fingerprint);
    }
    return 0;
}

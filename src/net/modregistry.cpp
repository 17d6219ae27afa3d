// Stand-in until the mod registry is built: every verb reports that it is
// not available.
#include "net/modregistry.h"
#include <cstdio>

int ModRegistry_Cli(const char *verb, const char *modId, const char *serverAddress, const char *modRoot)
{
    std::fprintf(stderr, "Mod registry: not available in this build, so '%s' cannot run.\n", verb ? verb : "");
    return 1;
}

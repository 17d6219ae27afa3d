// Stand-in until data fingerprints are built: no report can be made.
#include "net/fingerprint.h"

int DataFingerprint_Report(FILE *out)
{
    std::fprintf(stderr, "Data report: not available in this build.\n");
    return -1;
}

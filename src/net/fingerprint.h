// The game data fingerprint.
#pragma once
#include <cstdio>

// Prints the data report, a line per file; 0 on success.
int DataFingerprint_Report(FILE *out);

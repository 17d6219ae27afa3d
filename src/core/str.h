// The name comparison of the battle code.
#pragma once

// Byte-wise, folding only ASCII A-Z to lower case: the difference of the
// first differing folded bytes as unsigned bytes, 0 when both end together.
// A null text compares as "".
int Str_CaseCompare(const char *a, const char *b);

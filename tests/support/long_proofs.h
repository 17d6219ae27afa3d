#pragma once
// Long proofs (whole battles, property runs over many random changes, matches
// of several peers) run in full only from the release build's own CI step,
// which sets QV_LONG_PROOFS=1; the sanitizer suite runs their short form.
#include <cstdlib>
#include <cstring>

inline bool Qv_LongProofs() {
    const char* v = std::getenv("QV_LONG_PROOFS");
    return v && std::strcmp(v, "1") == 0;
}

// The length (ticks, rounds, cases) of a proof: the full one in the release
// step, the short one in the sanitizer suite.
inline int Qv_ProofLength(int shortLength, int longLength) {
    return Qv_LongProofs() ? longLength : shortLength;
}

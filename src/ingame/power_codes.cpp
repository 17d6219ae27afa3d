// Stand-in until the power codes are built: every code answers "not in
// yet" under the first word typed, and none is ever accepted.
#include "ingame/power_codes.h"

#include <cstring>

int PowerCode_Run(const char *text, char *outName, size_t nameSize)
{
    if (outName && nameSize) {
        size_t n = 0;
        while (text && text[n] && text[n] != ' ' && n + 1 < nameSize) ++n;
        if (n) std::memcpy(outName, text, n);
        outName[n] = 0;
    }
    return 4;
}

const char *PowerCode_GetLast(void) { return ""; }
void PowerCode_ForgetLast(void) {}

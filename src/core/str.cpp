/*
 * Orders two strings by their bytes folded through Text_FoldChar, treating NULL as an empty
 * string.
 */
#include "core/str.h"

#include "core/text.h"

int Str_CaseCompare(const char *a, const char *b)
{
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        int ca = Text_FoldChar((unsigned char)*a);
        int cb = Text_FoldChar((unsigned char)*b);
        if (ca != cb || ca == 0) return ca - cb;
    }
}

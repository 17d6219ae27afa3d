/*
 * Bounded C-string helpers: formatting and copying into caller buffers, comparisons that fold only
 * ASCII letters, and a UTF-8 validity check. The writers take a buffer with its size and leave a
 * terminated string when there is room for one byte. Ordering comparisons end in
 * Text_CompareNoCaseN, while the equality and prefix tests walk the bytes themselves. Nothing is
 * kept between calls.
 */
#include "core/text.h"

#include <cstdio>
#include <cstring>

int Text_FormatV(char *out, size_t size, const char *format, va_list args) {
    if (!out || size == 0) return -1;
    if (!format) {
        out[0] = 0;
        return 0;
    }
    int n = vsnprintf(out, size, format, args);
    // A failed conversion may leave partial output, so the buffer is emptied and the negative
    // value passed on.
    if (n < 0) out[0] = 0;
    return n;
}

int Text_Format(char *out, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = Text_FormatV(out, size, format, args);
    va_end(args);
    return n;
}

void Text_Clear(char *out, size_t size) {
    if (out && size) out[0] = 0;
}

size_t Text_Copy(char *out, size_t size, const char *src) {
    if (!out || size == 0) return 0;
    size_t n = src ? strlen(src) : 0;
    if (n >= size) n = size - 1;
    // memmove allows src to overlap out. With n at 0 it is skipped, which also covers a NULL src.
    if (n) memmove(out, src, n);
    out[n] = 0;
    return n;
}

int Text_CompareNoCaseN(const char *a, const char *b, size_t n) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    for (size_t i = 0; i < n; ++i) {
        int ca = Text_FoldChar((unsigned char)a[i]);
        int cb = Text_FoldChar((unsigned char)b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        // Both texts ended here. Stopping keeps the size_t(-1) limit of Text_CompareNoCase from
        // reading past the terminators.
        if (ca == 0) break;
    }
    return 0;
}

int Text_CompareNoCase(const char *a, const char *b) { return Text_CompareNoCaseN(a, b, size_t(-1)); }

bool Text_EqualNoCase(const char *a, const char *b)
{
    if (!a || !b) return false;
    // Asked many times a tick with names that mostly differ early or agree
    // byte for byte: folding is only needed where the bytes differ.
    for (;; ++a, ++b) {
        const unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca != cb) {
            // When just one text has ended, its 0 differs from the other folded byte, so neither
            // is read past its end.
            if (Text_FoldChar(ca) != Text_FoldChar(cb)) return false;
        } else if (ca == 0) {
            return true;
        }
    }
}

bool Text_EndsWithNoCase(const char *text, const char *suffix) {
    if (!text || !suffix) return false;
    size_t t = strlen(text), s = strlen(suffix);
    return s <= t && Text_CompareNoCase(text + (t - s), suffix) == 0;
}

int Text_StartsWithNoCase(const char *text, const char *prefix)
{
    if (!prefix)
        return 1;
    if (!text)
        return prefix[0] == 0;
    for (; *prefix; prefix++, text++)
        if (Text_FoldChar((unsigned char)*text) != Text_FoldChar((unsigned char)*prefix))
            return 0;
    return 1;
}

bool Text_IsSafeDataName(const char *name) {
    if (!name) return false;
    if (strcmp(name, "..") == 0) return false;
    return strpbrk(name, "/\\:*?") == nullptr;
}

bool Text_IsUtf8(const uint8_t *bytes, size_t size)
{
    size_t i = 0;
    while (i < size) {
        uint8_t b = bytes[i];
        if (b < 0x80) {
            i++;
            continue;
        }
        size_t n;
        uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            if (b == 0xE0) lo = 0xA0;  // overlong
            if (b == 0xED) hi = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            if (b == 0xF0) lo = 0x90;  // overlong
            if (b == 0xF4) hi = 0x8F;  // past U+10FFFF
        } else {
            return false;
        }
        // n bytes must follow the lead byte: E2 82 AC has n = 2 and 3 bytes left and passes, E2 82
        // does not. i < size here, so the subtraction cannot wrap.
        if (size - i <= n) return false;
        if (bytes[i + 1] < lo || bytes[i + 1] > hi) return false;
        for (size_t k = 2; k <= n; k++)
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

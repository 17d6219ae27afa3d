// Small text helpers shared by every module.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Formats into the caller's buffer, cut to fit and always NUL-terminated.
// Does nothing when out is NULL or size is 0. Returns the untruncated length
// (as vsnprintf does) or -1 when nothing was written.
int Text_Format(char *out, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
int Text_FormatV(char *out, size_t size, const char *format, va_list args);

// Empties an error buffer when there is one (NULL or size 0 allowed).
void Text_Clear(char *out, size_t size);

// Copies src into out, cut to size - 1 characters; NULL src gives "". Returns
// the number of characters copied. Nothing when out is NULL or size is 0.
size_t Text_Copy(char *out, size_t size, const char *src);

// Folds only the ASCII letters A-Z to lower case (no locale).
inline int Text_FoldChar(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Comparisons that ignore the case of A-Z only. NULL sorts before any text.
int Text_CompareNoCase(const char *a, const char *b);
int Text_CompareNoCaseN(const char *a, const char *b, size_t n);
bool Text_EqualNoCase(const char *a, const char *b);
// 1 when text ends with suffix, ignoring the case of A-Z.
bool Text_EndsWithNoCase(const char *text, const char *suffix);
// 1 when text begins with prefix, ignoring the case of A-Z; "" gives 1.
int Text_StartsWithNoCase(const char *text, const char *prefix);

// 1 when a name taken from game data may become part of a data path without
// leaving its folder: it holds none of / \ : * ? and is not "..". NULL is
// not safe; "" is (it names nothing).
bool Text_IsSafeDataName(const char *name);

// 1 when the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF, no sequence cut short. An empty text is.
bool Text_IsUtf8(const uint8_t *bytes, size_t size);

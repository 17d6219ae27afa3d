// Scripted unit orders: the order text grammar, its compiled programs and
// the named units they refer to.
#include <cstdio>
#include <cstring>

#include "battle/mission_script.h"
#include "core/kvt.h"
#include "core/mem.h"
#include "core/text.h"

namespace {

bool IsStepSep(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char *SkipBlanks(const char *p)
{
    while (IsBlank(*p)) ++p;
    return p;
}

// Takes the token at *cursor after blanks (kept up to size - 1 characters).
void TakeToken(const char **cursor, char *out, size_t size)
{
    const char *p = SkipBlanks(*cursor);
    size_t n = 0;
    for (; *p && !IsStepSep(*p); ++p)
        if (n + 1 < size) out[n++] = *p;
    out[n] = 0;
    *cursor = p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool TokenToInt(const char *tok, int32_t *out)
{
    const char *p = tok;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!*p) return false;
    int64_t v = 0;
    for (; *p; ++p) {
        if (!IsDigit(*p)) return false;
        v = v * 10 + (*p - '0');
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    *out = v > INT32_MAX ? INT32_MAX : int32_t(v);
    return true;
}

// b of "w" is read only when a number clearly follows.
bool NumberFollows(const char *p)
{
    p = SkipBlanks(p);
    if (IsDigit(*p)) return true;
    return (*p == '+' || *p == '-') && IsDigit(p[1]);
}

int16_t ClampI16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

int32_t Mission_ReadOrderInt(const char **cursor)
{
    char tok[32];
    TakeToken(cursor, tok, sizeof tok);
    int32_t v = 0;
    return TokenToInt(tok, &v) ? v : 0;
}

int Mission_ParseOrders(const char *text, MissionParsedOrder **outSteps, int32_t *outCount)
{
    if (!outSteps || !outCount) return -1;
    *outSteps = nullptr;
    *outCount = 0;
    if (!text || !text[0]) return 0;
    // Every step takes at least one character.
    size_t most = std::strlen(text);
    MissionParsedOrder *steps = (MissionParsedOrder *)Mem_Calloc(most, sizeof(MissionParsedOrder));
    if (!steps) return -1;
    int32_t count = 0;
    const char *p = text;
    for (;;) {
        while (IsStepSep(*p)) ++p;
        if (!*p) break;
        MissionParsedOrder &s = steps[count++];
        s.letter = *p;
        int letter = Text_FoldChar((unsigned char)*p++);
        switch (letter) {
        case 'w':
            if (Text_FoldChar((unsigned char)*p) == 'a') {
                s.letter = 'w';
                ++p;
                s.kind = MO_WAIT_DAMAGED;
                const char *q = SkipBlanks(p);
                if (*q && *q != ',' && *q != ';') TakeToken(&p, s.name, sizeof s.name);
                break;
            }
            s.kind = MO_WAIT;
            s.a = Mission_ReadOrderInt(&p);
            if (NumberFollows(p)) s.b = Mission_ReadOrderInt(&p);
            break;
        case 'm':
        case 'p':
        case 'u':
            s.kind = letter == 'm' ? MO_MOVE : letter == 'p' ? MO_PATROL : MO_UNLOAD;
            s.a = Mission_ReadOrderInt(&p);
            s.b = Mission_ReadOrderInt(&p);
            break;
        case 'a': {
            s.kind = MO_ATTACK;
            TakeToken(&p, s.name, sizeof s.name);
            int32_t v;
            if (TokenToInt(s.name, &v)) {
                s.a = v;
                s.name[0] = 0;
                s.b = Mission_ReadOrderInt(&p);
            }
            break;
        }
        case 'b':
            s.kind = MO_BUILD;
            TakeToken(&p, s.name, sizeof s.name);
            s.a = Mission_ReadOrderInt(&p);
            s.b = Mission_ReadOrderInt(&p);
            s.c = Mission_ReadOrderInt(&p);
            break;
        case 'i':
            s.kind = MO_BOARD;
            TakeToken(&p, s.name, sizeof s.name);
            break;
        case 'o':
            s.kind = MO_AGGRESSION;
            s.a = Mission_ReadOrderInt(&p);
            break;
        case 'c': s.kind = MO_CLOAK; break;
        case 'd': s.kind = MO_DESTROY; break;
        case 's': s.kind = MO_RELEASE; break;
        case 'v': {
            s.kind = MO_VALUE;
            char tok[32];
            TakeToken(&p, tok, sizeof tok);
            s.value = float(Kvt_ParseDouble(tok));
            break;
        }
        default:
            s.kind = MO_NONE;
            TakeToken(&p, s.name, sizeof s.name);
            break;
        }
    }
    if (count == 0) {
        Mem_Free(steps);
        return 0;
    }
    *outSteps = steps;
    *outCount = count;
    return 0;
}

// Profiles: per definition a weight (how much the computer likes to build
// it) and a limit (how many it may keep), read from small text files.
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/ai.h"
#include "core/text.h"
#include "data/vfs.h"
#include "units/unit_defs.h"
#include "world/world.h"

// Fills g_AIProfile from text and answers weight queries from it. AI_LoadProfile takes the name
// from the mission or uses "default"; AI_LoadProfileNamed then resets the entries, applies the
// lines and derives weights, in that order. Deriving has to come last because it averages the
// listed weights and hands the result to unlisted fighters. The listed flag decides which of the
// two weights AI_GetDefWeight returns.
AIProfile g_AIProfile;

int AI_ProfileNameSafe(const char *name)
{
    if (!name) return 0;
    if (strstr(name, "..")) return 0;
    for (const char *c = name; *c; c++) {
        // Taken as unsigned, so bytes from 0x80 up are not negative and do not fail the control
        // character test.
        unsigned char b = (unsigned char)*c;
        // The name goes into a path, so separators, colons and control characters are refused.
        if (b == '/' || b == '\\' || b == ':' || b < 0x20 || b == 0x7f) return 0;
    }
    return 1;
}

static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads a word of at most width characters, as "%<width>s" would.
static bool ScanWord(const char *&p, char *out, int width)
{
    while (IsBlank(*p)) p++;
    if (!*p) return false;
    // The caller's buffer needs width + 1 bytes. A longer word is cut, and its remainder is read
    // as the next word.
    int n = 0;
    while (*p && !IsBlank(*p) && n < width) out[n++] = *p++;
    out[n] = 0;
    return true;
}

// Profile numbers are written with a point whatever the user's locale.
static bool ScanNumber(const char *p, float *out)
{
    // Created once and kept for later calls. If that fails, plain strtof is used, which follows
    // the current locale.
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    while (IsBlank(*p)) p++;
    char *end = nullptr;
    float v = c ? strtof_l(p, &end, c) : strtof(p, &end);
    // An end still at the start means no number was read, and the caller drops the line.
    if (end == p) return false;
    *out = v;
    return true;
}

static void ApplyLine(const char *line, int *weights, int *limits)
{
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    // Blank lines and lines starting with a slash are skipped.
    if (!*p || *p == '/') return;
    char keyword[16], unit[40];
    float number = 0;
    // Keyword, unit and number must all be present; text after the number is ignored.
    if (!ScanWord(p, keyword, 15) || !ScanWord(p, unit, 39) || !ScanNumber(p, &number)) return;
    // A number that is no number gives neither a weight nor a limit.
    if (std::isnan(number)) return;
    int def = Units_FindDefByName(unit);
    // An unknown unit name or an index beyond the profile tables leaves the profile unchanged.
    if (def < 0 || def >= AI_PROFILE_DEFS) return;
    if (Text_EqualNoCase(keyword, "weight")) {
        // Held to 0 to 100, so 250 becomes 100 and -3 becomes 0.
        g_AIProfile.weight[def] = number < 0.0f ? 0.0f : number > 100.0f ? 100.0f : number;
        g_AIProfile.listed[def] = 1;
        ++*weights;
    } else if (Text_EqualNoCase(keyword, "limit")) {
        // Held to the i32 range before the conversion, which is undefined past it.
        double t = std::trunc(double(number));
        // The fraction is already cut off: 3.9 gives 3, and -0.5 gives 0, which allows none,
        // whereas -1 means no limit.
        g_AIProfile.limit[def] = t <= INT32_MIN ? INT32_MIN : t >= INT32_MAX ? INT32_MAX : int32_t(t);
        ++*limits;
    }
}

void AI_ApplyProfileText(const char *text, size_t length, int *weights, int *limits)
{
    size_t i = 0;
    while (i < length) {
        size_t start = i;
        while (i < length && text[i] != '\r' && text[i] != '\n') i++;
        // A carriage return followed by a line feed yields an empty line in between, which is
        // passed over here. The last line needs no line end.
        if (i > start) {
            std::string line(text + start, i - start);
            ApplyLine(line.c_str(), weights, limits);
        }
        i++;
    }
}

static int FighterDef(int index)
{
    const UnitDef *def = Units_GetDef(index);
    if (!def) return 0;
    // Builders are left out even when armed, unlike in AI_IsFighterDef, so their weights neither
    // enter the average nor come from it.
    if (def->capabilities & UNITCAP_BUILD) return 0;
    if (!(def->maxvelocity > 0.0f)) return 0;
    return def->weaponCount > 0 || strstr(def->category, "ATTACK") != nullptr;
}

// For each builder, averages the weights of the listed fighters it can make and gives the result
// to the unlisted fighters in the same list.
void AI_DeriveWeightsWith(AIBuildablesFn buildables)
{
    for (int i = 0; i < AI_PROFILE_DEFS; i++) {
        g_AIProfile.derivedWeight[i] = g_AIProfile.weight[i];
        g_AIProfile.derived[i] = 0;
    }
    int defs = Units_GetDefCount();
    if (defs > AI_PROFILE_DEFS) defs = AI_PROFILE_DEFS;
    for (int b = 0; b < defs; b++) {
        int32_t list[32];
        int n = buildables ? buildables(b, list, 32) : 0;
        if (n <= 0) continue;
        if (n > 32) n = 32;
        int64_t sum = 0;
        int count = 0;
        for (int i = 0; i < n; i++) {
            int d = list[i];
            if (d < 0 || d >= AI_PROFILE_DEFS || !g_AIProfile.listed[d] || !FighterDef(d)) continue;
            // Weights lose their fraction here and the mean is a whole division: 70.9 and 41 give
            // 111 / 2 = 55.
            sum += int64_t(g_AIProfile.weight[d]);
            count++;
        }
        // With no listed fighter there is nothing to average, and this builder changes no weight.
        if (count == 0) continue;
        for (int i = 0; i < n; i++) {
            int d = list[i];
            // The first builder to derive a weight for a definition settles it, so the result
            // depends on definition order.
            if (d < 0 || d >= AI_PROFILE_DEFS || !FighterDef(d) || g_AIProfile.listed[d] || g_AIProfile.derived[d])
                continue;
            g_AIProfile.derivedWeight[d] = float(sum / count);
            g_AIProfile.derived[d] = 1;
        }
    }
}

void AI_DeriveWeights()
{
    AI_DeriveWeightsWith(AI_BuildablesAll);
}

float AI_GetDefWeight(int def)
{
    // The same 50 that AI_LoadProfileNamed gives a definition before the text is applied.
    if (def < 0 || def >= AI_PROFILE_DEFS) return 50.0f;
    return g_AIProfile.listed[def] ? g_AIProfile.weight[def] : g_AIProfile.derivedWeight[def];
}

static bool ReadProfileFile(const char *name, uint8_t **bytes, uint32_t *length)
{
    static const char *const kFolders[] = {"data/ai/%s.txt", "ai/%s.txt"};
    for (const char *folder : kFolders) {
        char path[96];
        Text_Format(path, sizeof path, folder, name);
        *bytes = nullptr;
        // On success the caller owns the bytes and must release them with VFS_FreeData.
        if (VFS_ReadFile(path, bytes, length) == 0 && *bytes) return true;
        VFS_FreeData(*bytes);
    }
    return false;
}

void AI_LoadProfileNamed(const char *wanted)
{
    char name[AI_PROFILE_NAME];
    Text_Copy(name, sizeof name, wanted ? wanted : "default");
    // The same name in any letter case is not read again, so later calls return here.
    if (g_AIProfile.loaded && Text_EqualNoCase(g_AIProfile.name, name)) return;
    const char *fileName = name;
    if (!AI_ProfileNameSafe(name)) {
        fprintf(stderr, "AI profile: the mission's profile name would leave the profile folders; \"default\" loads.\n");
        fileName = "default";
    }
    // The name is kept even when another file is read, so the next tick does not try again.
    g_AIProfile.loaded = 1;
    memcpy(g_AIProfile.name, name, sizeof name);
    for (int i = 0; i < AI_PROFILE_DEFS; i++) {
        g_AIProfile.weight[i] = 50.0f;
        g_AIProfile.limit[i] = -1;
        g_AIProfile.listed[i] = 0;
    }
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    // A missing profile falls back to the default file. If that is missing too, weights stay at 50
    // and no limits apply.
    if (!ReadProfileFile(fileName, &bytes, &length) && !ReadProfileFile("default", &bytes, &length)) {
        // Still needed without a file: unlisted definitions are answered from derivedWeight, which
        // this call refills.
        AI_DeriveWeights();
        return;
    }
    int weights = 0, limits = 0;
    AI_ApplyProfileText(reinterpret_cast<const char *>(bytes), length, &weights, &limits);
    VFS_FreeData(bytes);
    AI_DeriveWeights();
    fprintf(stderr, "AI profile: %d weights, %d limits\n", weights, limits);
}

void AI_LoadProfile()
{
    char wanted[AI_PROFILE_NAME] = "default";
    const GameWorld *w = World_Get();
    if (w && Mission_IsLoaded(&w->mission) && w->mission.aiProfile[0]) {
        // The length is bounded by the field, so a name that fills it without a terminator is not
        // read past its end; it is then cut to fit.
        size_t n = strnlen(w->mission.aiProfile, sizeof w->mission.aiProfile);
        if (n >= sizeof wanted) n = sizeof wanted - 1;
        memcpy(wanted, w->mission.aiProfile, n);
        wanted[n] = 0;
    }
    AI_LoadProfileNamed(wanted);
}

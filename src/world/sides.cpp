/*
 * Loads the side records from a key-value file into one global table and answers lookups by
 * number, prefix or name. The lookups go through Sides_Load, directly or by way of Sides_Get, and
 * it returns at once while the table still matches the file system's generation number.
 * Sides_AllowedForMode does not read the table; it decides from its arguments and the presence of
 * the expansion. Records are handed out as pointers into the table, so a reload changes what a
 * kept pointer shows.
 */
#include "world/sides.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "data/kvt_open.h"
#include "data/vfs.h"
#include "world/lineup.h"

SideTable g_SideTable;

// Tried in order: the first file that opens and parses supplies the whole table, and the two are
// not merged.
static const char *const kSidePaths[] = {"gamedata/sidedata.kvt", "data/gamedata/sidedata.kvt"};

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One "%d" as scanf reads it (blanks, optional sign, digits); the value
// saturates instead of overflowing on long digit strings.
static bool ScanInt(const char *&p, int32_t &out)
{
    while (IsBlank(*p)) ++p;
    // The sign is skipped only to check that a digit follows; the parse starts at p so that it
    // still sees the sign.
    const char *digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!IsDigit(*digits)) return false;
    out = Kvt_ParseInt(p);
    // p is the caller's pointer, so leaving it just past the digits lets calls be chained: on "10
    // -4 7" three calls give 10, -4 and 7.
    for (p = digits; IsDigit(*p); ++p) {
    }
    return true;
}

// Accepts text with a digit after optional blanks, sign and point, such as "-.5", and turns away
// words such as "nan" before they reach the floating-point parser.
static bool LooksLikeNumber(const char *p)
{
    while (IsBlank(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    if (*p == '.') ++p;
    return IsDigit(*p);
}

void Sides_ReadSection(KvtReader *r, SideRecord *s)
{
    if (!s) return;
    // The music loop below counts up from the zero set here.
    std::memset(s, 0, sizeof *s);
    Kvt_CopyString(r, "name", s->name, sizeof s->name);
    Kvt_CopyString(r, "nameprefix", s->namePrefix, 4);
    Kvt_CopyString(r, "commander", s->commander, sizeof s->commander);
    Kvt_CopyString(r, "logopxa", s->logoSpriteFile, sizeof s->logoSpriteFile);
    Kvt_CopyString(r, "logoart", s->logoArt, sizeof s->logoArt);
    Kvt_CopyString(r, "buildsparklypxa", s->buildSparkleSpriteFile, sizeof s->buildSparkleSpriteFile);
    Kvt_CopyString(r, "buildsparklyanim", s->buildSparkleAnim, sizeof s->buildSparkleAnim);
    Kvt_CopyString(r, "resurrectsparklypxa", s->resurrectSparkleSpriteFile, sizeof s->resurrectSparkleSpriteFile);
    Kvt_CopyString(r, "resurrectsparklyanim", s->resurrectSparkleAnim, sizeof s->resurrectSparkleAnim);
    Kvt_CopyString(r, "buildpalette", s->buildPalette, sizeof s->buildPalette);
    Kvt_CopyString(r, "palette", s->palette, sizeof s->palette);
    Kvt_CopyString(r, "nimbus", s->nimbus, sizeof s->nimbus);
    // The animation name is taken only when its sprite file is named too; the file name itself is
    // not stored.
    if (Kvt_GetString(r, "stonepxa", "")[0]) Kvt_CopyString(r, "stoneanim", s->stoneAnim, sizeof s->stoneAnim);
    if (Kvt_GetString(r, "frozenpxa", "")[0]) Kvt_CopyString(r, "frozenanim", s->frozenAnim, sizeof s->frozenAnim);
    Kvt_CopyString(r, "underattack_sound", s->underAttackSound, sizeof s->underAttackSound);

    const char *delay = Kvt_GetString(r, "underattack_delay", nullptr);
    if (!delay) {
        s->underAttackDelay = 30.0f;
    } else {
        // Text that is no number gives 0, unlike a missing key: "abc" and "-5" both end as 0, and
        // "100000" as 86400.
        double d = LooksLikeNumber(delay) ? Kvt_ParseDouble(delay) : 0.0;
        if (!(d >= 0.0)) d = 0.0;  // negative and NaN
        if (d > 86400.0) d = 86400.0;
        s->underAttackDelay = (float)d;
    }

    const char *p = Kvt_GetString(r, "musictracks", "");
    // Entries that do not start with a digit are passed over: "3, x9 12b 0" gives tracks 3 and 12.
    // Entries beyond the size of musicTracks are dropped.
    while (*p && s->musicTrackCount < 16) {
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        if (!*p) break;
        if (IsDigit(*p)) {
            int32_t n = Kvt_ParseInt(p);  // its leading digits, saturating
            if (n > 0) s->musicTracks[s->musicTrackCount++] = n;
        }
        while (*p && *p != ' ' && *p != '\t' && *p != ',') ++p;
    }

    s->fogColour[0] = s->fogColour[1] = s->fogColour[2] = 255;
    const char *fog = Kvt_GetString(r, "FogColor", nullptr);
    int32_t rgb[3];
    if (fog) {
        const char *q = fog;
        // All three numbers must parse before any channel changes. "300 -5 20" gives 255, 0 and
        // 20, while "10,20,30" stops at the first comma and stays white.
        if (ScanInt(q, rgb[0]) && ScanInt(q, rgb[1]) && ScanInt(q, rgb[2]))
            for (int i = 0; i < 3; ++i) s->fogColour[i] = (uint8_t)std::clamp(rgb[i], 0, 255);
    }
}

void Sides_Reset()
{
    std::memset(&g_SideTable, 0, sizeof g_SideTable);
}

void Sides_Load()
{
    if (!VFS_IsReady()) {
        g_SideTable.count = 0;
        g_SideTable.loaded = 0;
        return;
    }
    uint32_t generation = VFS_Generation();
    if (g_SideTable.loaded && g_SideTable.generation == generation) return;
    Sides_Reset();
    // Marked before the files are tried, so a failed load is remembered as an empty table and is
    // not repeated by each query.
    g_SideTable.loaded = 1;
    g_SideTable.generation = generation;
    for (const char *path : kSidePaths) {
        if (VFS_Exists(path) != 0) continue;
        KvtReader *r = Kvt_Open(path);
        if (!r) continue;
        if (Kvt_Parse(r) != 0) {
            Kvt_Close(r);
            continue;
        }
        // Sections must be numbered without a gap, as the first missing one ends the loop: with
        // SIDE0, SIDE1 and SIDE3 the count is 2.
        for (int i = 0; i < SIDES_MAX; ++i) {
            char section[16];
            Text_Format(section, sizeof section, "SIDE%d", i);
            if (Kvt_Enter(r, section) != 0) break;
            Sides_ReadSection(r, &g_SideTable.sides[i]);
            Kvt_Leave(r);
            g_SideTable.count = i + 1;
        }
        Kvt_Close(r);
        return;
    }
}

int Sides_GetCount()
{
    Sides_Load();
    return g_SideTable.count;
}

const SideRecord *Sides_Get(int side)
{
    Sides_Load();
    if (side < 0 || side >= g_SideTable.count) return nullptr;
    return &g_SideTable.sides[side];
}

int Sides_IsPlayable(int side)
{
    const SideRecord *s = Sides_Get(side);
    return s && s->commander[0] ? 1 : 0;
}

void Sides_GetDisplayName(int side, char *buffer, size_t size)
{
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    const SideRecord *s = Sides_Get(side);
    if (!s) return;
    Text_Copy(buffer, size, s->name);
    // The first letter keeps its case; an empty name (or a one-byte buffer)
    // has nothing after it, and nothing past the terminator is the caller's.
    if (!buffer[0]) return;
    for (size_t i = 1; i < size && buffer[i]; ++i) buffer[i] = (char)Text_FoldChar(buffer[i]);
}

int Sides_FindByPrefix(const char *text)
{
    Sides_Load();
    if (!text || !text[0]) return -1;
    for (int i = 0; i < g_SideTable.count; ++i)
        if (g_SideTable.sides[i].namePrefix[0] && Text_EqualNoCase(g_SideTable.sides[i].namePrefix, text)) return i;
    return -1;
}

// Searches folded copies, so case does not matter. The first side in table order wins, even if a
// later side's name occurs earlier in the text.
int Sides_FindNamedIn(const char *text)
{
    Sides_Load();
    if (!text || !text[0]) return -1;
    char hay[256];
    Text_Copy(hay, sizeof hay, text);
    for (char *p = hay; *p; ++p) *p = (char)Text_FoldChar(*p);
    for (int i = 0; i < g_SideTable.count; ++i) {
        char needle[32];
        Text_Copy(needle, sizeof needle, g_SideTable.sides[i].name);
        if (!needle[0]) continue;  // an unnamed side would match every text
        for (char *p = needle; *p; ++p) *p = (char)Text_FoldChar(*p);
        if (std::strstr(hay, needle)) return i;
    }
    return -1;
}

// Gives back the side if the mode permits it, else 0. Mode 1 takes any side from 0 up and sides 0
// to 3 pass in every mode; higher ones need the expansion and, in mode 3, a nonzero flag.
int Sides_AllowedForMode(int side, int mode, int flag)
{
    if (side < 0) return 0;
    if (mode == 1 || side < 4) return side;
    if (Expansion_IsPresent()) return (mode == 3 && flag == 0) ? 0 : side;
    return 0;
}

// Walks forward from current, wrapping at the end, to the next side with a commander. With 5 sides
// and current 4 it tries 0, 1, 2, 3 and last 4 itself. If none is playable, current stays the
// answer.
int Sides_NextPlayable(int current, int mode, int flag)
{
    int count = Sides_GetCount();
    int answer = current;
    int at = current < 0 ? -1 : current;
    for (int step = 0; step < count; ++step) {
        at = at + 1 >= count ? 0 : at + 1;
        if (Sides_IsPlayable(at)) {
            answer = at;
            break;
        }
    }
    if (answer < 0) return 0;
    // The same rule as Sides_AllowedForMode, applied after the search: a refused side becomes 0
    // and the search does not go on.
    if (mode != 1 && answer > 3 && !(Expansion_IsPresent() && (mode != 3 || flag))) return 0;
    return answer;
}

int Sides_MusicTracks(int side, const int32_t **tracks)
{
    const SideRecord *record = Sides_Get(side);
    if (!record) return -1;
    if (tracks) *tracks = record->musicTracks;
    return record->musicTrackCount;
}

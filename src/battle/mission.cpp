/*
 * Reads a mission header into a MissionState and derives setup rules from that record.
 * Mission_Load opens the reader, LoadInto fills roles, size, conditions and placements in turn,
 * and a failure on the way sends the half-filled record through Mission_Free. The record owns its
 * arrays and each placement's parsed orders. The vision and colour functions only read a loaded
 * record and write to the battle setup.
 */
#include "battle/mission.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "battle/mission_script.h"
#include "core/mem.h"
#include "core/mathx.h"
#include "core/str.h"
#include "core/text.h"
#include "data/kvt_open.h"
#include "world/lineup.h"
#include "world/world.h"

namespace {

// strtol's reading without its undefined overflow: saturates to int32.
bool ReadLong(const char *s, int base, int32_t *out, const char **end)
{
    errno = 0;
    char *stop = nullptr;
    long long v = std::strtoll(s, &stop, base);
    // No digits at all: out keeps its old value, and callers rely on the false result.
    if (stop == s) return false;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *out = (int32_t)v;
    if (end) *end = stop;
    return true;
}

// Finds its words anywhere in the lower-cased text, of which 127 characters are kept. "Strategic
// Opponent logo 3" gives computer 1, relation MISSION_OPPONENT, two words and so takesPart 1, and
// logo 3.
void ReadRole(const char *text, MissionPlayerRole *role, int player)
{
    *role = MissionPlayerRole{};
    // 0 is a valid logo, so -1 stands for none.
    role->logo = -1;
    if (player == 1) role->takesPart = 1;
    if (!text || !text[0]) return;
    char low[128];
    size_t n = 0;
    for (; text[n] && n < sizeof low - 1; ++n) low[n] = (char)Text_FoldChar((unsigned char)text[n]);
    low[n] = 0;
    int words = 0;
    if (std::strstr(low, "strategic")) role->computer = 1, ++words;
    if (std::strstr(low, "passive")) role->computer = 0, ++words;
    if (std::strstr(low, "opponent")) role->relation = MISSION_OPPONENT, ++words;
    if (std::strstr(low, "ally")) role->relation = MISSION_ALLY, ++words;
    if (std::strstr(low, "neutral")) role->relation = MISSION_NEUTRAL, ++words;
    // Exactly two of the five words must appear for players 2 and up to take part; player 1
    // already does.
    if (words == 2) role->takesPart = 1;
    if (const char *logo = std::strstr(low, "logo")) {
        // "logo %i": blanks, then decimal, 0-octal or 0x-hex with a sign.
        int32_t v;
        if (ReadLong(logo + 4, 0, &v, nullptr)) role->logo = v;
    }
}

// " %d x %d": both numbers above 0 set the size.
void ReadSize(const char *text, MissionState *m)
{
    // For "64 x 48" the first read stops at the blank, the x must be lower case, and strtoll skips
    // the blank before 48. Text of another shape leaves the record's size as it was.
    if (!text) return;
    int32_t w, h;
    const char *p;
    if (!ReadLong(text, 10, &w, &p)) return;
    while (std::isspace((unsigned char)*p)) ++p;
    if (*p != 'x') return;
    if (!ReadLong(p + 1, 10, &h, nullptr)) return;
    if (w > 0 && h > 0) m->width = w, m->height = h;
}

bool IsTokenSep(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

// An optional sign followed only by decimal digits; saturates.
bool ParseWholeInt(const char *tok, int32_t *out)
{
    // Stricter than ReadLong, which would take 12 from "12a". Here that token is no number, so it
    // can still be a unit type name.
    const char *p = tok;
    if (*p == '+' || *p == '-') ++p;
    if (!*p) return false;
    for (const char *q = p; *q; ++q)
        if (*q < '0' || *q > '9') return false;
    int32_t v;
    if (!ReadLong(tok, 10, &v, nullptr)) return false;
    *out = v;
    return true;
}

bool AppendCondition(MissionState *m, const MissionCondition &c)
{
    if (Mem_Grow(m->conditions, m->conditionCapacity, int64_t(m->conditionCount) + 1, 8) != 0) return false;
    m->conditions[m->conditionCount++] = c;
    // LoadInto looks at defeatCount to decide whether the mission needs the default defeat
    // condition.
    if (c.defeat) ++m->defeatCount;
    else ++m->victoryCount;
    return true;
}

// A header without "Map Data" or "units" has no placements, which is no error. A result of -1 may
// leave the reader inside the sections; the whole load then fails and Mission_Load closes it.
int ReadPlacements(KvtReader *r, MissionState *m)
{
    if (Kvt_Enter(r, "Map Data") != 0) return 0;
    if (Kvt_Enter(r, "units") != 0) {
        Kvt_Leave(r);
        return 0;
    }
    int sections = 0;
    for (const char *s = Kvt_FirstSection(r); s; s = Kvt_NextSection(r)) ++sections;
    for (int i = 0; i < sections; ++i) {
        if (Kvt_EnterIndex(r, i) != 0) continue;
        MissionPlacement p{};
        Text_Copy(p.section, sizeof p.section, r->current->name);
        Kvt_CopyString(r, "Unitname", p.unitType, sizeof p.unitType);
        Kvt_CopyString(r, "Ident", p.ident, sizeof p.ident);
        // A missing player or cell becomes -1, which lies outside the values
        // Mission_SpawnPlacement accepts.
        p.player = Kvt_GetInt(r, "Player", -1);
        p.x = Kvt_GetInt(r, "XPos", -1);
        p.y = Kvt_GetInt(r, "YPos", 0);
        p.z = Kvt_GetInt(r, "ZPos", -1);
        p.angle = Kvt_GetInt(r, "Angle", 0);
        p.healthPercent = Kvt_GetInt(r, "HealthPercentage", 100);
        p.manaPercent = Kvt_GetInt(r, "ManaPercentage", 100);
        Kvt_CopyString(r, "InitialMission", p.initialOrders, sizeof p.initialOrders);
        Kvt_Leave(r);
        if (Mission_ParseOrders(p.initialOrders, &p.parsedOrders, &p.parsedCount) != 0) return -1;
        // Until the placement is appended the record does not know its parsed orders, so
        // Mission_Free would miss them; they are released here.
        if (Mem_Grow(m->placements, m->placementCapacity, int64_t(m->placementCount) + 1, 64) != 0) {
            Mem_FreeIfSet(p.parsedOrders);
            return -1;
        }
        // The copy hands parsedOrders over to the record.
        m->placements[m->placementCount++] = p;
    }
    Kvt_Leave(r);
    Kvt_Leave(r);
    return 0;
}

// Looks for a file beside the mission with the extension replaced by .kvt; its section names form
// the list. A missing or unparsable file leaves hasAllowedList at 0 and does not fail the load.
void ReadAllowedList(MissionState *m)
{
    char path[256];
    Text_Copy(path, sizeof path, m->path);
    char *dot = std::strrchr(path, '.');
    // Five bytes are needed from the dot on: ".kvt" and the closing zero.
    if (!dot || size_t(dot - path) + 5 > sizeof path) return;
    std::memcpy(dot, ".kvt", 5);
    KvtReader *r = Kvt_Open(path);
    if (!r) return;
    if (Kvt_Parse(r) == 0) {
        // Set before any name is read, so an empty list stays distinct from no list.
        m->hasAllowedList = 1;
        for (const char *s = Kvt_FirstSection(r); s; s = Kvt_NextSection(r)) {
            // Without room the names read so far are kept.
            if (Mem_Grow(m->allowed, m->allowedCapacity, int64_t(m->allowedCount) + 1, 64) != 0) break;
            Text_Copy(m->allowed[m->allowedCount++], 32, s);
        }
    }
    Kvt_Close(r);
}

// Returns -1 with the record partly filled; cleaning up is left to Mission_Load.
int LoadInto(KvtReader *r, MissionState *m)
{
    if (Kvt_Parse(r) != 0 || Kvt_Enter(r, "GlobalHeader") != 0) return -1;
    Kvt_CopyString(r, "MissionName", m->missionName, sizeof m->missionName);
    Kvt_CopyString(r, "Dominion", m->dominion, sizeof m->dominion);
    // Roles and texts are indexed by player number, from 1.
    for (int k = 1; k <= MISSION_PLAYERS; ++k) {
        char key[16];
        Text_Format(key, sizeof key, "Player%d", k);
        Kvt_CopyString(r, key, m->playerText[k], sizeof m->playerText[k]);
        ReadRole(m->playerText[k], &m->roles[k], k);
    }
    ReadSize(Kvt_GetString(r, "Size", nullptr), m);
    m->mapping = Kvt_GetInt(r, "mapping", 0);
    int limit = Kvt_GetInt(r, "maxunits", 250);
    // Held to 20..500: 10 becomes 20, 900 becomes 500, and a missing key gives 250.
    m->maxUnits = limit < 20 ? 20 : limit > 500 ? 500 : limit;
    // Conditions are stored in the table's order, whatever their order in the header.
    for (const MissionConditionKey &row : MissionConditionKinds) {
        const char *value = Kvt_GetString(r, row.key, nullptr);
        if (!value) continue;
        MissionCondition c{};
        c.kind = row.kind;
        c.defeat = row.defeat;
        Text_Copy(c.name, sizeof c.name, row.key);
        // Marks "no number given", which the checks below and KillTarget tell apart from 0.
        c.num1 = -1;
        Mission_ParseConditionValue(&c, value);
        // A timer left at -1 would be met at second 0.
        if ((c.kind == MC_DEATH_TIMER || c.kind == MC_VICTORY_TIMER) && c.num1 < 1) continue;
        // A line at -1 would be passed by units in cells 0 and 1, since Near allows two cells
        // either way.
        if ((c.kind == MC_ANY_UNIT_PASSES_X || c.kind == MC_ANY_UNIT_PASSES_Z) && c.num1 < 0) continue;
        if (!AppendCondition(m, c)) return -1;
    }
    if (Kvt_Enter(r, "Map Data") == 0) {
        Kvt_CopyString(r, "aiprofile", m->aiProfile, sizeof m->aiProfile);
        Kvt_Leave(r);
    }
    if (ReadPlacements(r, m) != 0) return -1;
    // Must follow the condition loop, which counts the header's own defeat conditions.
    if (m->defeatCount == 0) {
        MissionCondition c{};
        c.kind = MC_ALL_UNITS_KILLED;
        c.defeat = 1;
        Text_Copy(c.name, sizeof c.name, "AllUnitsKilled");
        AppendCondition(m, c);  // without room the mission simply has no defeat condition
    }
    ReadAllowedList(m);
    return 0;
}

}  // namespace

int Mission_Load(const char *path, MissionState *mission)
{
    if (!path || !mission) return -1;
    // Drops old pointers without freeing them, so a record already filled must go through
    // Mission_Free first.
    std::memset(mission, 0, sizeof *mission);
    KvtReader *r = Kvt_Open(path);
    if (!r) return -1;
    Text_Copy(mission->path, sizeof mission->path, path);
    int rc = LoadInto(r, mission);
    Kvt_Close(r);
    if (rc != 0 || !mission->path[0]) {
        Mission_Free(mission);
        return -1;
    }
    return 0;
}

void Mission_Free(MissionState *mission)
{
    if (!mission) return;
    // The orders go first, because their pointers live in the placements array.
    for (int i = 0; i < mission->placementCount; ++i) Mem_FreeIfSet(mission->placements[i].parsedOrders);
    Mem_FreeIfSet(mission->placements);
    Mem_FreeIfSet(mission->conditions);
    Mem_FreeIfSet(mission->allowed);
    std::memset(mission, 0, sizeof *mission);
}

// "Ogre, 10 20 5" sets unitType Ogre, num1 10, num2 20 and num3 5. A number in first place goes to
// num1, so "600" alone gives a timer its seconds; a second token then replaces it.
void Mission_ParseConditionValue(MissionCondition *c, const char *value)
{
    if (!c || !value) return;
    const char *p = value;
    for (int index = 0; index < 4; ++index) {
        while (IsTokenSep(*p)) ++p;
        if (!*p) break;
        char tok[64];
        size_t n = 0;
        // An overlong token is cut to 63 characters but skipped whole, so its tail does not become
        // the next token.
        for (; *p && !IsTokenSep(*p); ++p)
            if (n < sizeof tok - 1) tok[n++] = *p;
        tok[n] = 0;
        int32_t v = 0;
        bool isInt = ParseWholeInt(tok, &v);
        if (index == 0 && !isInt) {
            // An empty type is what Matches takes as any type.
            if (Str_CaseCompare(tok, "ANYTYPE") == 0) c->unitType[0] = 0;
            else Text_Copy(c->unitType, sizeof c->unitType, tok);
            continue;
        }
        int32_t *slot = index <= 1 ? &c->num1 : index == 2 ? &c->num2 : &c->num3;
        *slot = isInt ? v : 0;
    }
}

void Mission_ApplyVisionRules(const MissionState *mission, BattleLineup *lineup)
{
    if (!mission || !lineup) return;
    lineup->lineOfSight = 1;
    // Every mapping value but 1, including the 0 of a missing key, sets noMapping.
    lineup->noMapping = mission->mapping == 1 ? 0 : 1;  // the start-explored flag
}

void Mission_ApplyPlayerColours(const MissionState *mission, BattleLineup *lineup)
{
    if (!mission || !lineup) return;
    // Roles count from 1 and slots from 0, so player k owns slot k - 1.
    for (int k = 1; k <= LINEUP_SEATS; ++k) {
        const MissionPlayerRole &role = mission->roles[k];
        if (k > 1 && !role.takesPart) continue;
        // The setup's colours are 0..9; a header's logo beyond them is ignored.
        if (role.logo >= 0 && role.logo <= 9) lineup->slots[k - 1].colour = role.logo;
    }
}

float Mission_AngleToHeading(int32_t degrees)
{
    // Turns the direction round and wraps it: 90 gives 270, and -90 gives 450, then 90. The outer
    // remainder turns 360 into 0, so the heading stays below 2 pi.
    int32_t d = (360 - degrees % 360) % 360;
    return (float)d * (float)M_PI / 180.0f;
}

// Ties the release of the world's own record to the mission-free world step.
WORLD_STEP_REGISTRAR(kMissionStep, WORLD_STEP_MISSION_FREE, [](GameWorld *w, AppContext *) {
    Mission_Free(&w->mission);
});

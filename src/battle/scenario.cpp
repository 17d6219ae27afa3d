// Reading a map's scenario file into the scenario tables. The file comes
// from map packs, so the first pass checks every count and size before
// anything is allocated; the second fills the tables.
#include "battle/scenario.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/kvt.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/kvt_open.h"
#include "data/vfs.h"
#include "units/unit_defs.h"
#include "world/maplist.h"
#include "world/world.h"

// Turns a map's cmt part into the one scenario record that the battle's rules run on.
// Scenario_Load clears the old record, asks the map header whether there is a scenario, and sends
// the bytes through Scenario_ParseFile twice: pass 0 leaves the counts in g_Scenario,
// AllocateTables sizes the tables by them, and pass 1 fills the tables. The texts of each
// condition and action are turned by kind into numbers, unit types and area indices. A file that
// fails either pass leaves the record cleared.
ScenarioState g_Scenario;

namespace {

// Names of unit types this installation lacks, counted while a file fills
// the tables, for the one line that Scenario_Load writes.
struct UnknownNames {
    int count;
    char first[SCENARIO_NAME_SIZE];
};
UnknownNames g_unknown;

// A fixed text field: at most size - 1 bytes up to the first zero.
void CopyField(char *out, size_t size, const uint8_t *field, size_t fieldBytes)
{
    size_t n = 0;
    // One byte of out stays free for the terminator: a 64-byte field with no zero in it, copied
    // into a 64-byte buffer, keeps its first 63 bytes.
    size_t limit = size - 1 < fieldBytes ? size - 1 : fieldBytes;
    while (n < limit && field[n]) n++;
    memcpy(out, field, n);
    out[n] = 0;
}

// A name this installation lacks means any type, as an empty one does; it
// is still counted for the log line.
int16_t UnitTypeFrom(const char *name)
{
    if (!name || !name[0]) return SCENARIO_ANY_TYPE;
    int def = Units_FindDefByName(name);
    // The tables hold types in 16 bits, so an index above 32767 cannot be stored and is treated
    // like a missing name.
    if (def >= 0 && def <= INT16_MAX) return int16_t(def);
    // The count is tested before it goes up, so just the first missing name is kept; later ones,
    // repeats included, add to the count.
    if (g_unknown.count++ == 0) Text_Copy(g_unknown.first, sizeof g_unknown.first, name);
    return SCENARIO_ANY_TYPE;
}

int32_t NumberIn(const char *text) { return Kvt_ParseInt(text); }

uint8_t FirstChar(const char *text) { return text ? uint8_t(text[0]) : 0; }

int32_t GetI32(const uint8_t *p) { return int32_t(Bytes_GetU32(p)); }

// A read position in the file's bytes. It must not pass length, or the subtraction length - at
// would wrap; ReadCount checks for its own 4 bytes, and callers use Fits before they step over
// records.
struct Cursor {
    const uint8_t *bytes;
    size_t length;
    size_t at;

    // Room for count records of size bytes, counted in 64 bits.
    bool Fits(uint64_t count, uint64_t size) const { return count * size <= uint64_t(length - at); }
    // Refuses a count above 4096. The cursor may have moved even when this returns false, so
    // callers give up the whole file.
    bool ReadCount(uint32_t *out)
    {
        if (length - at < 4) return false;
        *out = Bytes_GetU32(bytes + at);
        at += 4;
        return *out <= uint32_t(SCENARIO_MAX_COUNT);
    }
};

// Walks the rule groups from the cursor. Pass 0 checks and counts; pass 1
// fills rules, conditions and actions.
bool WalkGroups(Cursor &c, int pass, uint32_t groups)
{
    // The totals run on across groups: the conditions of all rules share one array and the actions
    // another, and a rule keeps a first index and a count for each. If rule 0 has 2 conditions and
    // rule 1 has 3, rule 1 gets firstCondition 2 and conditionCount 3.
    int64_t rules = 0, conditions = 0, actions = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        uint32_t ruleCount;
        if (!c.ReadCount(&ruleCount)) return false;
        if (rules + ruleCount > SCENARIO_MAX_RULES) return false;
        for (uint32_t r = 0; r < ruleCount; ++r) {
            // Pass 1 checks again, against the counts the tables were allocated with, so that no
            // write lands beyond them.
            if (pass && rules >= g_Scenario.ruleCount) return false;
            ScenarioRule *rule = pass ? &g_Scenario.rules[rules] : nullptr;
            if (rule) rule->group = int32_t(g);
            // Part 0 is the conditions, part 1 the actions, each a count followed by its records.
            // A rule with 2 conditions and 1 action takes 4 + 2 * 324 + 4 + 324 = 980 bytes.
            for (int part = 0; part < 2; ++part) {
                uint32_t n;
                if (!c.ReadCount(&n) || !c.Fits(n, SCENARIO_ENTRY_BYTES)) return false;
                int64_t &total = part == 0 ? conditions : actions;
                if (pass && total + n > (part == 0 ? g_Scenario.conditionCount : g_Scenario.actionCount)) return false;
                if (rule && part == 0) {
                    rule->firstCondition = int32_t(total);
                    rule->conditionCount = int32_t(n);
                } else if (rule) {
                    rule->firstAction = int32_t(total);
                    rule->actionCount = int32_t(n);
                }
                for (uint32_t e = 0; pass && e < n; ++e) {
                    const uint8_t *p = c.bytes + c.at + size_t(e) * SCENARIO_ENTRY_BYTES;
                    int32_t kind = int32_t(uint32_t(Bytes_GetU16(p)) + (uint32_t(Bytes_GetU16(p + 2)) << 16));
                    char texts[5][SCENARIO_NAME_SIZE];
                    const char *textp[5];
                    for (int t = 0; t < 5; ++t) {
                        // The five texts start at bytes 4, 68, 132, 196 and 260, and the last ends
                        // at 324, the record size. They live in local buffers, so the parsers must
                        // copy what they keep.
                        CopyField(texts[t], sizeof texts[t], p + 4 + size_t(t) * 64, 64);
                        textp[t] = texts[t];
                    }
                    if (part == 0)
                        Scenario_ParseCondition(&g_Scenario.conditions[total + e], kind, textp);
                    else
                        Scenario_ParseAction(&g_Scenario.actions[total + e], kind, textp);
                }
                c.at += size_t(n) * SCENARIO_ENTRY_BYTES;
                total += n;
            }
            rules++;
        }
    }
    // Scenario_ParseFile also walks in this mode during its pass 1, to find the areas behind the
    // groups; the bytes are the same, so the counts do not change.
    if (pass == 0) {
        g_Scenario.ruleCount = int32_t(rules);
        g_Scenario.conditionCount = int32_t(conditions);
        g_Scenario.actionCount = int32_t(actions);
    }
    return true;
}

// Reaches 10000 cells past the map on each side, so units standing off the map still count as
// inside. A map 2048 units wide has 128 cells and gives maxX 10128.
void FillAnywhere(ScenarioArea *area)
{
    const GameWorld *world = World_Get();
    Text_Copy(area->name, sizeof area->name, "Anywhere");
    area->minX = area->minZ = -10000;
    area->maxX = (world ? world->mapWidth / 16 : 0) + 10000;
    area->maxZ = (world ? world->mapHeight / 16 : 0) + 10000;
}

void FreeTables()
{
    Mem_FreeIfSet(g_Scenario.modifiers);
    Mem_FreeIfSet(g_Scenario.startUnits);
    Mem_FreeIfSet(g_Scenario.areas);
    Mem_FreeIfSet(g_Scenario.rules);
    Mem_FreeIfSet(g_Scenario.conditions);
    Mem_FreeIfSet(g_Scenario.actions);
    for (ScenarioSeat &seat : g_Scenario.seats) Mem_FreeIfSet(seat.ruleFlags);
}

// The extra element makes an empty table a real allocation too, so that null can mean failure here
// and in pass 1. On failure the tables already obtained stay in g_Scenario for Scenario_Reset to
// free.
bool AllocateTables()
{
    ScenarioState &s = g_Scenario;
    s.modifiers = (ScenarioUnitModifier *)Mem_Calloc(size_t(s.modifierCount) + 1, sizeof *s.modifiers);
    s.startUnits = (ScenarioStartUnit *)Mem_Calloc(size_t(s.startUnitCount) + 1, sizeof *s.startUnits);
    s.areas = (ScenarioArea *)Mem_Calloc(size_t(s.areaCount) + 1, sizeof *s.areas);
    s.rules = (ScenarioRule *)Mem_Calloc(size_t(s.ruleCount) + 1, sizeof *s.rules);
    s.conditions = (ScenarioCondition *)Mem_Calloc(size_t(s.conditionCount) + 1, sizeof *s.conditions);
    s.actions = (ScenarioAction *)Mem_Calloc(size_t(s.actionCount) + 1, sizeof *s.actions);
    bool ok = s.modifiers && s.startUnits && s.areas && s.rules && s.conditions && s.actions;
    for (ScenarioSeat &seat : s.seats) {
        seat.ruleFlags = (uint8_t *)Mem_Calloc(size_t(s.ruleCount) + 1, 1);
        ok = ok && seat.ruleFlags;
    }
    return ok;
}

}  // namespace

// Follows the stored order: mark, modifiers, start units, rule groups, areas. Pass 0 must succeed
// before AllocateTables and pass 1 may follow. In pass 1 each count read is compared with the
// stored one before its table is written.
int Scenario_ParseFile(const uint8_t *bytes, size_t length, int pass)
{
    if (!bytes || length < 4 || length > SCENARIO_MAX_FILE_BYTES) return -1;
    if (Bytes_GetU32(bytes) != SCENARIO_FILE_MARK) return -1;
    Cursor c{bytes, length, 4};
    ScenarioState &s = g_Scenario;
    // Pass 1 fills the tables pass 0 sized, from the same bytes.
    if (pass && !(s.modifiers && s.startUnits && s.areas && s.rules && s.conditions && s.actions)) return -1;

    uint32_t modifiers, startUnits, groups, areas;
    if (!c.ReadCount(&modifiers) || !c.Fits(modifiers, SCENARIO_MODIFIER_BYTES)) return -1;
    if (pass && modifiers != uint32_t(s.modifierCount)) return -1;
    for (uint32_t i = 0; pass && i < modifiers; ++i) {
        const uint8_t *p = bytes + c.at + size_t(i) * SCENARIO_MODIFIER_BYTES;
        char name[SCENARIO_NAME_SIZE];
        CopyField(name, sizeof name, p, 64);
        ScenarioUnitModifier &m = s.modifiers[i];
        m.unitType = UnitTypeFrom(name);
        m.armorPercent = GetI32(p + 260);
        m.attackPercent = GetI32(p + 264);
        m.veteranLevel = GetI32(p + 268);
    }
    c.at += size_t(modifiers) * SCENARIO_MODIFIER_BYTES;

    if (!c.ReadCount(&startUnits) || !c.Fits(startUnits, SCENARIO_START_UNIT_BYTES)) return -1;
    if (pass && startUnits != uint32_t(s.startUnitCount)) return -1;
    for (uint32_t i = 0; pass && i < startUnits; ++i) {
        const uint8_t *p = bytes + c.at + size_t(i) * SCENARIO_START_UNIT_BYTES;
        char name[SCENARIO_NAME_SIZE];
        CopyField(name, sizeof name, p, 64);
        ScenarioStartUnit &u = s.startUnits[i];
        u.unitType = UnitTypeFrom(name);
        // Cells are signed 16-bit values, so 0xFFFF reads as -1; Scenario_SpawnUnit refuses such a
        // cell later.
        u.cellX = int16_t(Bytes_GetU16(p + 512));
        u.cellZ = int16_t(Bytes_GetU16(p + 520));
        u.startIndex = p[524];
        u.healthPercent = GetI32(p + 528);
        u.armorPercent = GetI32(p + 532);
        u.attackPercent = GetI32(p + 536);
        u.veteranLevel = GetI32(p + 544);
    }
    c.at += size_t(startUnits) * SCENARIO_START_UNIT_BYTES;

    if (!c.ReadCount(&groups)) return -1;
    Cursor groupStart = c;
    // Areas come after the groups in the file but are filled first, so that
    // the conditions and actions find them by name.
    if (!WalkGroups(c, 0, groups)) return -1;
    if (!c.ReadCount(&areas) || !c.Fits(areas, SCENARIO_AREA_BYTES)) return -1;
    if (c.at + size_t(areas) * SCENARIO_AREA_BYTES != length) return -1;
    // The stored count includes area 0, which the file does not hold: 3 areas in the file make 4
    // in the table.
    if (pass && areas + 1 != uint32_t(s.areaCount)) return -1;
    if (pass) {
        FillAnywhere(&s.areas[0]);
        for (uint32_t i = 0; i < areas; ++i) {
            const uint8_t *p = bytes + c.at + size_t(i) * SCENARIO_AREA_BYTES;
            ScenarioArea &a = s.areas[i + 1];
            CopyField(a.name, sizeof a.name, p, 64);
            a.minX = GetI32(p + 256);
            a.minZ = GetI32(p + 260);
            a.maxX = GetI32(p + 264);
            a.maxZ = GetI32(p + 268);
        }
        return WalkGroups(groupStart, 1, groups) ? 0 : -1;
    }
    s.modifierCount = int32_t(modifiers);
    s.startUnitCount = int32_t(startUnits);
    s.areaCount = int32_t(areas) + 1;
    return 0;
}

// The kind decides which text is the number, the type or the area. Scenario_TestCondition reads
// the same fields by the same kinds, so the two switches must change together. Kind 15 with the
// texts "5", "" and "Anywhere" becomes value 5, any type and area 0. Unknown kinds keep their
// number and test as false.
void Scenario_ParseCondition(ScenarioCondition *out, int32_t kind, const char *const t[5])
{
    *out = {};
    out->kind = kind;
    // Zero would name area 0, so having no area needs -1.
    out->area = -1;
    out->unitType = SCENARIO_ANY_TYPE;
    switch (kind) {
    case 1: case 2: case 21: case 22: case 23: case 24: case 25: case 26:
        out->value = NumberIn(t[0]);
        break;
    case 3: case 4:
        out->value = NumberIn(t[0]);
        out->value2 = NumberIn(t[1]);
        break;
    case 5: case 6: case 9: case 10:
        out->value = NumberIn(t[0]);
        out->unitType = UnitTypeFrom(t[1]);
        break;
    case 7: case 8: case 11: case 12:
        out->unitType = UnitTypeFrom(t[0]);
        break;
    case 13: case 14:
        out->unitType = UnitTypeFrom(t[0]);
        out->area = Scenario_FindArea(t[1]);
        break;
    case 15: case 16:
        out->value = NumberIn(t[0]);
        out->unitType = UnitTypeFrom(t[1]);
        out->area = Scenario_FindArea(t[2]);
        break;
    case 17: case 18:
        out->variable = FirstChar(t[0]);
        out->value = NumberIn(t[1]);
        break;
    default:
        break;
    }
}

// Fills the fields that Scenario_RunAction reads for the kind. The order of the texts differs:
// kind 2 takes the variable first and then the number, kinds 3 and 4 the number first. Unknown
// kinds are kept and do nothing when run.
void Scenario_ParseAction(ScenarioAction *out, int32_t kind, const char *const t[5])
{
    *out = {};
    out->kind = kind;
    out->area = out->area2 = -1;
    out->unitType = SCENARIO_ANY_TYPE;
    switch (kind) {
    case 0: case 1:
        out->value = NumberIn(t[0]);
        out->value2 = NumberIn(t[1]);
        break;
    case 2:
        out->variable = FirstChar(t[0]);
        out->value = NumberIn(t[1]);
        break;
    case 3: case 4:
        out->value = NumberIn(t[0]);
        out->variable = FirstChar(t[1]);
        break;
    case 7: case 8: case 9:
        out->unitType = UnitTypeFrom(t[0]);
        out->area = Scenario_FindArea(t[1]);
        break;
    case 10: case 11:
        out->unitType = UnitTypeFrom(t[0]);
        out->value = NumberIn(t[1]);
        out->area = Scenario_FindArea(t[2]);
        break;
    case 13:
        out->recipient = Scenario_ParseRecipient(t[0]);
        Text_Copy(out->text, sizeof out->text, t[1]);
        break;
    case 15:
        out->unitType = UnitTypeFrom(t[0]);
        out->area = Scenario_FindArea(t[1]);
        out->area2 = Scenario_FindArea(t[2]);
        break;
    case 16: case 17: case 18: case 19:
        out->value = NumberIn(t[0]);
        break;
    case 25:
        out->recipient = Scenario_ParseRecipient(t[0]);
        Text_Copy(out->text, sizeof out->text, t[1]);
        out->variable = FirstChar(t[2]);
        Text_Copy(out->suffix, sizeof out->suffix, t[3]);
        break;
    default:
        break;
    }
}

// With two areas of one name the lower index wins. An unknown name gives -1, which
// Scenario_UnitInArea answers with 0 for each unit.
int Scenario_FindArea(const char *name)
{
    if (!name) return -1;
    for (int i = 0; i < g_Scenario.areaCount && g_Scenario.areas; ++i)
        if (Text_EqualNoCase(g_Scenario.areas[i].name, name)) return i;
    return -1;
}

// The number starts at the eighth character: "Player 3" reads 3 and gives start index 2. A shorter
// text addresses every seat.
int Scenario_ParseRecipient(const char *text)
{
    if (!text || Text_EqualNoCase(text, "All Players") || strlen(text) < 8) return -1;
    int64_t n = int64_t(Kvt_ParseInt(text + 7)) - 1;
    // Beyond the int range it names no seat either way.
    return n < INT32_MIN ? INT32_MAX : int(n);
}

int Scenario_MapHasScenario(const char *mapName)
{
    if (!mapName || !mapName[0]) return 0;
    char path[256];
    if (Maps_GetPartPath(mapName, "mqh", path, sizeof path) != 0) return 0;
    KvtReader *reader = Kvt_Open(path);
    if (!reader) return 0;
    int has = 0;
    if (Kvt_Parse(reader) == 0 && Kvt_Enter(reader, "GlobalHeader") == 0) {
        has = Kvt_GetInt(reader, "hasscenario", 0) != 0;
        Kvt_Leave(reader);
    }
    Kvt_Close(reader);
    return has;
}

void Scenario_Clear()
{
    FreeTables();
    g_Scenario = {};
}

void Scenario_Reset() { Scenario_Clear(); }

int Scenario_Load(const char *mapName)
{
    // Comes first, so a map without a scenario does not keep the rules of the battle before.
    Scenario_Reset();
    if (!mapName || !mapName[0] || !Scenario_MapHasScenario(mapName)) return 0;
    char path[256];
    if (Maps_GetPartPath(mapName, "cmt", path, sizeof path) != 0) return 0;
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (VFS_ReadFile(path, &bytes, &length) != 0 || !bytes || length == 0) {
        if (bytes) VFS_FreeData(bytes);
        return 0;
    }
    g_unknown = {};
    // The chain stops at the first failure, so nothing is allocated for a file that pass 0
    // refuses.
    bool ok = Scenario_ParseFile(bytes, length, 0) == 0 && AllocateTables() && Scenario_ParseFile(bytes, length, 1) == 0;
    // The tables hold copies and no pointers into the bytes, so these can go before the result is
    // looked at.
    VFS_FreeData(bytes);
    if (!ok) {
        Scenario_Reset();
        fprintf(stderr, "Scenario: %s does not read\n", path);
        return -1;
    }
    if (g_unknown.count)
        fprintf(stderr,
                "Scenario: %s names %d unit types this installation lacks (first \"%s\"); "
                "they stand for any type\n",
                path, g_unknown.count, g_unknown.first);
    const GameWorld *world = World_Get();
    for (int i = 0; i < SCENARIO_SEATS; ++i) {
        ScenarioSeat &seat = g_Scenario.seats[i];
        // Fixed here from the lineup, which must therefore be set up before the scenario is
        // loaded.
        seat.takesPart = world && world->lineup.slots[i].kind != LINEUP_EMPTY;
        memset(seat.ruleFlags, 1, size_t(g_Scenario.ruleCount));
    }
    // Set last: until then Scenario_Start, Scenario_Tick and the unit reports ignore the record.
    g_Scenario.active = 1;
    fprintf(stderr, "Scenario: %s, %d rules, %d start units, %d areas\n", path, g_Scenario.ruleCount,
            g_Scenario.startUnitCount, g_Scenario.areaCount - 1);
    return 1;
}

WORLD_STEP_REGISTRAR(kScenarioStep, WORLD_STEP_SCENARIO_RESET, [](GameWorld *, AppContext *) { Scenario_Reset(); });

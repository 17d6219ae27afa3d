/*
 * Loads the movement classes from a key-value file into a fixed table, finds them by name, and
 * answers whether a water depth suits a class. Loading fills in defaults and puts the slope limits
 * in order, so later readers can use the fields as they are. The water tests take a depth from
 * MoveClass_WaterDepth and compare it with the class's bounds.
 */
#include "world/moveclass.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "data/kvt_open.h"

// Halving toward minus infinity, as the defaults of the bad bounds ask.
static int32_t HalfDown(int32_t v) { return v >> 1; }

static void ReadClass(KvtReader *r, MoveClass &c)
{
    std::memset(&c, 0, sizeof c);
    Text_Copy(c.Name, sizeof c.Name, Kvt_GetString(r, "Name", ""));
    // Defaults that name another field take that field as just read.
    c.FootprintX = Kvt_GetInt(r, "FootprintX", 0);
    c.FootprintZ = Kvt_GetInt(r, "FootprintZ", 0);
    c.MaxWaterDepth = Kvt_GetInt(r, "MaxWaterDepth", 10000);
    c.MinWaterDepth = Kvt_GetInt(r, "MinWaterDepth", -10000);
    c.BadMaxWaterDepth = Kvt_GetInt(r, "BadMaxWaterDepth", c.MaxWaterDepth);
    c.BadMinWaterDepth = Kvt_GetInt(r, "BadMinWaterDepth", c.MinWaterDepth);
    c.MaxSlope = Kvt_GetInt(r, "MaxSlope", 255);
    // Half of the limit just read: 255 gives 127.
    c.BadSlope = Kvt_GetInt(r, "BadSlope", HalfDown(c.MaxSlope));
    c.MaxWaterSlope = Kvt_GetInt(r, "MaxWaterSlope", 255);
    c.BadWaterSlope = Kvt_GetInt(r, "BadWaterSlope", HalfDown(c.MaxWaterSlope));
    // These two steps need this order. With MaxSlope 40, BadSlope 20 and MaxWaterSlope 10,
    // MaxSlope drops to 10 first and then pulls BadSlope down to 10.
    if (c.MaxWaterSlope < c.MaxSlope) c.MaxSlope = c.MaxWaterSlope;
    if (c.MaxSlope < c.BadSlope) c.BadSlope = c.MaxSlope;
}

int MoveClass_LoadTable(MoveClassTable *table, const char *path)
{
    if (!table || !path) return -1;
    std::memset(table, 0, sizeof *table);
    KvtReader *r = Kvt_Open(path);
    if (!r) return -1;
    if (Kvt_Parse(r) != 0) {
        Kvt_Close(r);
        return -1;
    }
    for (const char *section = Kvt_FirstSection(r); section && table->count < MOVECLASS_MAX;
         section = Kvt_NextSection(r)) {
        // Only the first five letters count, in any case, so "CLASS12" is read too.
        if (Text_CompareNoCaseN(section, "class", 5) != 0) continue;
        // By name, as the file's readers always did: a repeated section name
        // reads the first such section again.
        if (Kvt_Enter(r, section) != 0) continue;
        // The next free slot; the loop condition keeps it below MOVECLASS_MAX.
        MoveClass &c = table->classes[table->count];
        ReadClass(r, c);
        if (c.Name[0]) ++table->count;  // an unnamed class is overwritten by the next
        Kvt_Leave(r);
    }
    Kvt_Close(r);
    return table->count > 0 ? 0 : -1;
}

const MoveClass *MoveClass_Find(const MoveClassTable *table, const char *name)
{
    if (!table || !name || !name[0]) return nullptr;
    // Keeps the search inside the array whatever count holds.
    int count = std::clamp(table->count, 0, MOVECLASS_MAX);
    for (int i = 0; i < count; ++i)
        if (Text_EqualNoCase(table->classes[i].Name, name)) return &table->classes[i];
    return nullptr;
}

int MoveClass_WaterDepth(int seaLevel, int groundHeight)
{
    // In 64 bits, as the difference of two ints may not fit in one.
    int64_t d = (int64_t)seaLevel - groundHeight;
    return d > 0 ? (int)(d > INT32_MAX ? INT32_MAX : d) : 0;
}

// Both ends are included: with lo 5 and hi 20, depths 5 and 20 pass and 4 fails. With lo 0 or less
// only hi counts.
static bool WithinBounds(int depth, int32_t lo, int32_t hi) { return depth <= hi && (lo <= 0 || depth >= lo); }

int MoveClass_PassesWater(const MoveClass *mc, int seaLevel, int depth)
{
    if (!mc || seaLevel <= 0) return 1;
    return WithinBounds(depth, mc->MinWaterDepth, mc->MaxWaterDepth) ? 1 : 0;
}

int MoveClass_IsGoodWater(const MoveClass *mc, int seaLevel, int depth)
{
    if (!mc || seaLevel <= 0) return 1;
    return WithinBounds(depth, mc->MinWaterDepth, mc->MaxWaterDepth) &&
                   WithinBounds(depth, mc->BadMinWaterDepth, mc->BadMaxWaterDepth)
               ? 1
               : 0;
}

#include "world/moveclass.h"

#include <cstring>

#include "core/kvt.h"
#include "core/text.h"

// Halving toward minus infinity, as the defaults of the bad bounds ask.
static int32_t HalfDown(int32_t v) { return v >> 1; }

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
        if (Text_CompareNoCaseN(section, "class", 5) != 0) continue;
        // Entering by name moves the section iterator of the level we are in;
        // remember it and restore it after leaving.
        KvtNode *iter = r->sectionIter;
        if (Kvt_Enter(r, section) != 0) continue;
        MoveClass &c = table->classes[table->count];
        std::memset(&c, 0, sizeof c);
        Text_Copy(c.Name, sizeof c.Name, Kvt_GetString(r, "Name", ""));
        c.FootprintX = Kvt_GetInt(r, "FootprintX", 0);
        c.FootprintZ = Kvt_GetInt(r, "FootprintZ", 0);
        c.MaxWaterDepth = Kvt_GetInt(r, "MaxWaterDepth", 10000);
        c.MinWaterDepth = Kvt_GetInt(r, "MinWaterDepth", -10000);
        c.BadMaxWaterDepth = Kvt_GetInt(r, "BadMaxWaterDepth", c.MaxWaterDepth);
        c.BadMinWaterDepth = Kvt_GetInt(r, "BadMinWaterDepth", c.MinWaterDepth);
        c.MaxSlope = Kvt_GetInt(r, "MaxSlope", 255);
        c.BadSlope = Kvt_GetInt(r, "BadSlope", HalfDown(c.MaxSlope));
        c.MaxWaterSlope = Kvt_GetInt(r, "MaxWaterSlope", 255);
        c.BadWaterSlope = Kvt_GetInt(r, "BadWaterSlope", HalfDown(c.MaxWaterSlope));
        if (c.MaxWaterSlope < c.MaxSlope) c.MaxSlope = c.MaxWaterSlope;
        if (c.MaxSlope < c.BadSlope) c.BadSlope = c.MaxSlope;
        if (c.Name[0]) ++table->count;
        Kvt_Leave(r);
        r->sectionIter = iter;
    }
    Kvt_Close(r);
    return table->count > 0 ? 0 : -1;
}

const MoveClass *MoveClass_Find(const MoveClassTable *table, const char *name)
{
    if (!table || !name || !name[0]) return nullptr;
    int count = table->count < 0 ? 0 : table->count > MOVECLASS_MAX ? MOVECLASS_MAX : table->count;
    for (int i = 0; i < count; ++i)
        if (Text_EqualNoCase(table->classes[i].Name, name)) return &table->classes[i];
    return nullptr;
}

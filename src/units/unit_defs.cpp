// The def table: loading, the fixed order, teardown and the plain questions
// about a def.
#include "units/unit_defs.h"
#include "units/render_facts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "data/vfs.h"
#include "units/effects.h"
#include "units/feature_sprite.h"
#include "units/fx_attached.h"
#include "units/mesh.h"
#include "units/buildables.h"
#include "units/qsb.h"
#include "units/qsb_vm.h"
#include "units/script_events.h"
#include "world/moveclass.h"
#include "world/sides.h"
#include "world/world.h"

// The array moves while Units_LoadDefs grows it, and SortDefs then reorders the records, so
// neither a UnitDef pointer nor an index holds until loading has returned.
UnitDef *g_UnitDefs;
int32_t g_UnitDefCount;

namespace {

// One capacity serves both g_UnitDefs and g_Sources, which are indexed alike while loading.
int32_t g_DefCapacity;
// Not reset when the table is freed, so a value kept from an earlier table differs from the
// current one.
int32_t g_DefGeneration = 1;

// One listed file a def: its path (the sort's second key) and load order.
struct DefSource {
    // Owned copy of the listed path, even when the record was read from the alternate folder.
    char *path;
    // Index of the record in g_UnitDefs before sorting. SortDefs overwrites it with -1 - k once
    // the slot is filled, so a negative value means done.
    int32_t order;
};
// Lives only during a load: the paths are needed for sorting and are freed right after it.
DefSource *g_Sources;
UnitsMissionAllowsFn g_MissionAllows;

int FoldChar(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Returns the difference at the first unequal folded character, or 0 when both strings end
// together. A shorter string sorts first: "abc" against "ab" gives 'c' - 0.
int CompareFolded(const char *a, const char *b)
{
    for (;; a++, b++) {
        int ca = FoldChar((unsigned char)*a), cb = FoldChar((unsigned char)*b);
        if (ca != cb || !ca) return ca - cb;
    }
}

// The count must cover filled entries only. Clearing the pointer lets Units_FreeDefs call this
// again after a finished load without harm.
void FreeSources(int32_t count)
{
    if (!g_Sources) return;
    for (int i = 0; i < count; i++) Mem_Free(g_Sources[i].path);
    Mem_Free(g_Sources);
    g_Sources = nullptr;
}

// Capacity runs 64, 128, 256 and so on. Each pointer is stored as soon as its own resize succeeds,
// because the old block may be gone by then. If the second resize fails, g_DefCapacity keeps the
// old value, which both arrays still satisfy.
int Grow()
{
    int32_t cap = g_DefCapacity ? g_DefCapacity * 2 : 64;
    UnitDef *defs = static_cast<UnitDef *>(Mem_Realloc(g_UnitDefs, size_t(cap) * sizeof(UnitDef)));
    if (!defs) return -1;
    g_UnitDefs = defs;
    DefSource *src = static_cast<DefSource *>(Mem_Realloc(g_Sources, size_t(cap) * sizeof(DefSource)));
    if (!src) return -1;
    g_Sources = src;
    g_DefCapacity = cap;
    return 0;
}

// Sorts the defs by name, then path, then load order. The keys are sorted
// first (introsort needs no memory), then the records follow the
// permutation cycle by cycle through one spare record.
void SortDefs()
{
    if (g_UnitDefCount < 2) return;
    // The comparison reads names through g_UnitDefs[order], so the records themselves must stay
    // put until the keys are sorted. std::sort is not stable, so load order as the last key is
    // what settles full ties.
    std::sort(g_Sources, g_Sources + g_UnitDefCount, [](const DefSource &a, const DefSource &b) {
        int c = CompareFolded(g_UnitDefs[a.order].unitname, g_UnitDefs[b.order].unitname);
        if (c) return c < 0;
        c = strcmp(a.path ? a.path : "", b.path ? b.path : "");
        if (c) return c < 0;
        return a.order < b.order;
    });
    // Static storage keeps this large record off the stack.
    static UnitDef spare;
    for (int i = 0; i < g_UnitDefCount; i++) {
        if (g_Sources[i].order < 0) continue;
        if (g_Sources[i].order == i) {
            g_Sources[i].order = -1 - i;
            continue;
        }
        // After the key sort, order at slot j names the old index of the record that belongs
        // there. With orders {2, 0, 1}, record 0 is set aside, slot 0 takes record 2, slot 2 takes
        // record 1, and slot 1, whose order is the starting index, takes the spare.
        spare = g_UnitDefs[i];
        int j = i;
        for (;;) {
            int k = g_Sources[j].order;
            g_Sources[j].order = -1 - k;
            if (k == i) {
                g_UnitDefs[j] = spare;
                break;
            }
            g_UnitDefs[j] = g_UnitDefs[k];
            j = k;
        }
    }
}

// Gives null without a world or a class name, and callers then fall back on the def's own
// footprint keys.
const MoveClass *DefMoveClass(const UnitDef *d)
{
    GameWorld *world = World_Get();
    if (!world || !d->movementclass[0]) return nullptr;
    return MoveClass_Find(&world->moveClasses, d->movementclass);
}

void SetOut(int *p, int v)
{
    if (p) *p = v;
}

}  // namespace

int Units_ScriptFiresOwnShots(const QsbProgram *p)
{
    if (!p || !p->code) return 0;
    const uint32_t *c = p->code;
    // The window moves one word at a time, not one instruction at a time. Word i + 3 is left
    // untested, and adding 4 to i rather than subtracting from the length keeps code shorter than
    // five words out of the loop.
    for (uint32_t i = 0; i + 4 < p->codeLength; i++)
        if (c[i] == 0x10021001u && c[i + 1] == 23 && c[i + 2] >= 0x10021000u && c[i + 2] <= 0x10021007u &&
            c[i + 4] == 0x10082000u)
            return 1;
    return 0;
}

int Units_ScriptStartsOwnWalk(const QsbProgram *p)
{
    if (!p || !p->code) return 0;
    int walk = Qsb_FindScript(p, "walk");
    if (walk < 0) return 0;
    for (int s = 0; s < p->scriptCount; s++) {
        // A script ends at the nearest larger start, or at the end of the code; the starts need
        // not be in order. With starts {0, 40, 12} and length 60, the ends are 12, 60 and 40.
        uint32_t start = p->scriptStarts[s], end = p->codeLength;
        for (int t = 0; t < p->scriptCount; t++)
            if (p->scriptStarts[t] > start && p->scriptStarts[t] < end) end = p->scriptStarts[t];
        for (uint32_t pc = start; pc < end;) {
            uint32_t word = p->code[pc];
            int n = Qsb_OperandCount(word);
            // Without a usable operand count the next instruction cannot be located, so the scan
            // of this script stops and the next script is tried. The 64-bit sum cannot wrap.
            if (n < 0 || uint64_t(pc) + uint32_t(n) >= p->codeLength) break;
            // The mask drops the low 12 bits, so 0x10061005 compares as 0x10061000. The first
            // operand is then matched against the index of "walk".
            uint32_t op = word & 0x100FF000u;
            if ((op == 0x10061000u || op == 0x10062000u) && n >= 1 && p->code[pc + 1] == uint32_t(walk)) return 1;
            pc += 1 + uint32_t(n);
        }
    }
    return 0;
}

int Units_LoadDefs(int sunwake)
{
    Units_FreeDefs();
    char **names = nullptr;
    int listed = 0;
    if (VFS_ListFiles("units/*.uvd", &names, &listed) != 0 || listed <= 0) {
        fprintf(stderr, "Units_LoadDefs: no .uvd files found in VFS\n");
        if (names) {
            for (int i = 0; i < listed; i++) Mem_Free(names[i]);
            Mem_Free(names);
        }
        return 0;
    }
    int skipped = 0, fromSunwake = 0, ownShots = 0, result = 0;
    for (int i = 0; i < listed; i++) {
        // Room is made before parsing, so storing the finished record further down cannot fail.
        if (g_UnitDefCount == g_DefCapacity && Grow() != 0) {
            fprintf(stderr, "Units_LoadDefs: OOM growing def array\n");
            result = -1;
            break;
        }
        const char *path = names[i];
        char alt[512];
        const char *base = path;
        for (const char *p = path; *p; p++)
            if (*p == '/' || *p == '\\') base = p + 1;
        const char *read = path;
        int alternate = 0;
        // A result of 0 from VFS_Exists means the file is there. A name too long for the buffer
        // keeps the listed file, and a file found only under "unitscb/" is not picked up, since
        // the loop follows the "units/" listing.
        if (sunwake && snprintf(alt, sizeof alt, "unitscb/%s", base) < (int)sizeof alt && VFS_Exists(alt) == 0) {
            read = alt;
            alternate = 1;
        }
        UnitDef d{};
        if (Units_ParseDef(read, &d) != 0 || !d.unitname[0]) {
            skipped++;
            Mem_FreeIfSet(d.yardmap);
            continue;
        }
        fromSunwake += alternate;
        char lower[32];
        size_t n = strnlen(d.unitname, 31);
        for (size_t k = 0; k < n; k++) lower[k] = char(FoldChar((unsigned char)d.unitname[k]));
        lower[n] = 0;
        char scriptPath[64];
        // The longest result is 8 + 31 + 4 characters plus the terminator, 44 bytes, so it fits.
        snprintf(scriptPath, sizeof scriptPath, "scripts/%s.qsb", lower);
        // Most units have no script: a missing file is no fault worth a line.
        if (VFS_Exists(scriptPath) != 0 || Qsb_Load(&d.script, scriptPath) != 0) d.script = nullptr;
        d.scriptFiresOwnShots = uint8_t(Units_ScriptFiresOwnShots(d.script));
        d.scriptStartsOwnWalk = uint8_t(Units_ScriptStartsOwnWalk(d.script));
        char *keep = Mem_Strdup(path);
        if (!keep) {
            Qsb_Free(d.script);
            Mem_FreeIfSet(d.yardmap);
            fprintf(stderr, "Units_LoadDefs: OOM growing def array\n");
            result = -1;
            break;
        }
        // The plain copy hands the script and yardmap to the table; the local record must not free
        // them afterwards.
        g_UnitDefs[g_UnitDefCount] = d;
        g_Sources[g_UnitDefCount] = {keep, g_UnitDefCount};
        g_UnitDefCount++;
        g_DefGeneration++;
        ownShots += d.scriptFiresOwnShots;
    }
    for (int i = 0; i < listed; i++) Mem_Free(names[i]);
    Mem_Free(names);
    if (result < 0) {
        // A half-loaded table would give unsorted indexes: none at all.
        Units_FreeDefs();
        return -1;
    }
    SortDefs();
    FreeSources(g_UnitDefCount);
    fprintf(stderr, "Units_LoadDefs: %d defs loaded (%d skipped, %d from the Sunwake set, %d release their own shots)\n",
            g_UnitDefCount, skipped, fromSunwake, ownShots);
    return g_UnitDefCount;
}

// Also runs at the start of each load and after a failed one, so it must cope with an empty table
// and with leftover sources. Caches keyed by def or mesh address are dropped before the meshes go,
// and the count is zeroed only after the loops that need it.
void Units_FreeDefs()
{
    Units_ForgetBuildables();
    Units_FreePreviewScripts();
    Effects_ForgetDefs();
    FeatureSprite_Clear();
    // The meshes go: a new one may take a freed one's address.
    Units_ForgetEffectVolumes();
    // Cached triangle orders name meshes by address too.
    Units_ReleaseDrawBuffers();
    for (int i = 0; i < g_UnitDefCount; i++) {
        for (BakedMesh *&m : g_UnitDefs[i].bakedMeshes) {
            Mesh_Free(m);
            m = nullptr;
        }
        Qsb_Free(g_UnitDefs[i].script);
        Mem_FreeIfSet(g_UnitDefs[i].yardmap);
    }
    FreeSources(g_UnitDefCount);
    Corpses_FreeMeshes();
    Mem_FreeIfSet(g_UnitDefs);
    g_UnitDefs = nullptr;
    g_UnitDefCount = g_DefCapacity = 0;
    g_DefGeneration++;
}


int32_t Units_GetDefCount() { return g_UnitDefCount; }
int32_t Units_GetDefGeneration() { return g_DefGeneration; }

int Units_FindDefByName(const char *name)
{
    // Linear search. Defs sharing a name are adjacent after sorting, so the one with the lowest
    // path is returned.
    if (!name || !g_UnitDefs) return -1;
    for (int i = 0; i < g_UnitDefCount; i++)
        if (CompareFolded(g_UnitDefs[i].unitname, name) == 0) return i;
    return -1;
}

int Units_DefIsSteerable(int def)
{
    const UnitDef *d = Units_GetDef(def);
    // Both rates must survive truncation to integers: a turnrate of 0.9 counts as 0, and a
    // brakerate of 0.00001 gives 0.65 in 16.16, also 0.
    return d && d->bmcode == 1 && int32_t(d->turnrate) != 0 && int32_t(d->brakerate * 65536.0f) != 0;
}

int Units_DefIsRotatable(int def)
{
    const UnitDef *d = Units_GetDef(def);
    return d && !(d->maxvelocity > 0) && !d->notRotatable;
}

int Units_DefRotation(int def, int rotation) { return Units_DefIsRotatable(def) ? rotation & 3 : 0; }

float Units_DefRotationHeading(int def, int rotation)
{
    if (!Units_GetDef(def)) return 0.0f;
    // Indexed by quarter turn. A def that cannot rotate uses entry 0, the same value as
    // Units_DefDefaultHeading.
    static const float headings[4] = {3.1415927f, -1.5707964f, 0.0f, 1.5707964f};
    return headings[Units_DefRotation(def, rotation)];
}

float Units_DefDefaultHeading(int def) { return Units_GetDef(def) ? 3.1415927f : 0.0f; }

void Units_GetDefFootprintCells(int def, int *outW, int *outH)
{
    const UnitDef *d = Units_GetDef(def);
    int w = 1, h = 1;
    if (d) {
        const MoveClass *mc = DefMoveClass(d);
        // Each side falls back separately to the def's key, raised to at least 1. A key of 12
        // without a class ends up as 8 after the cap below.
        w = mc && mc->FootprintX > 0 ? mc->FootprintX : std::max(1, d->footprintx);
        h = mc && mc->FootprintZ > 0 ? mc->FootprintZ : std::max(1, d->footprintz);
    }
    SetOut(outW, std::min(w, UNIT_MOVE_FOOTPRINT_MAX));
    SetOut(outH, std::min(h, UNIT_MOVE_FOOTPRINT_MAX));
}

int Units_GetDefFootprint(int def, int rotation, int *outW, int *outH)
{
    const UnitDef *d = Units_GetDef(def);
    int w = 0, h = 0;
    if (d && d->bmcode != 0) {
        Units_GetDefFootprintCells(def, &w, &h);
    } else if (d) {
        w = d->footprintx > 0 ? d->footprintx : 2;
        h = d->footprintz > 0 ? d->footprintz : 2;
        // A rotatable 3 x 5 building at rotation 1 becomes 5 x 3 and the function returns 3; one
        // that is not rotatable stays 3 x 5.
        if (Units_DefRotation(def, rotation) & 1) std::swap(w, h);
    }
    SetOut(outW, w);
    SetOut(outH, h);
    return h;
}

int Units_GetDefFootprintRaw(int def, int rotation, int *outW, int *outH)
{
    const UnitDef *d = Units_GetDef(def);
    int w = d ? d->footprintx : 0, h = d ? d->footprintz : 0;
    // Swaps on the rotation alone, without asking whether the def is rotatable, and passes unset
    // zeros through.
    if (rotation & 1) std::swap(w, h);
    SetOut(outW, w);
    SetOut(outH, h);
    return w;
}

int Units_DefHasStandOrders(const UnitDef *d) { return d ? d->unitstandorders != 0 : 0; }
int Units_DefHasWeapons(const UnitDef *d) { return d && d->weaponCount > 0; }

void Units_SetMissionUnitTest(UnitsMissionAllowsFn fn) { g_MissionAllows = fn; }

void Units_ApplyMissionBans(const void *mission)
{
    int barred = 0;
    for (int i = 0; i < g_UnitDefCount; i++) {
        UnitDef &d = g_UnitDefs[i];
        // Every flag is rewritten on each call, so nothing carries over from an earlier mission.
        // The commander pass must follow this loop, or it would be undone.
        d.barredByMission = g_MissionAllows && !g_MissionAllows(mission, d.unitname);
    }
    for (int s = 0; s < Sides_GetCount(); s++) {
        const SideRecord *side = Sides_Get(s);
        if (!side || !side->commander[0]) continue;
        int def = Units_FindDefByName(side->commander);
        if (def >= 0) g_UnitDefs[def].barredByMission = 0;
    }
    for (int i = 0; i < g_UnitDefCount; i++) barred += g_UnitDefs[i].barredByMission;
    if (barred) fprintf(stderr, "Units: the mission bars %d of %d types\n", barred, g_UnitDefCount);
}

// The result counts builders with at least one allowed entry, so it depends on the barred flags
// and Units_ApplyMissionBans should have run first.
int Units_PrecomputeBuildables()
{
    Units_ForgetBuildables();
    int builders = 0;
    for (int i = 0; i < g_UnitDefCount && i < BUILDABLE_DEFS; i++) {
        int32_t list[BUILDABLE_MAX];
        builders += Units_GetBuildables(i, list, BUILDABLE_MAX, 1) > 0;
    }
    Units_MarkBuildablesAllRead();
    return builders;
}

int Units_GetBuildablesAll(int def, int32_t *out, int max) { return Units_GetBuildables(def, out, max, 0); }
int Units_GetBuildablesAllowed(int def, int32_t *out, int max) { return Units_GetBuildables(def, out, max, 1); }

// A next battle reads the definitions again, with its own mods and palette.
WORLD_STEP_REGISTRAR(kFreeDefsStep, WORLD_STEP_UNITS_FREE_DEFS, [](GameWorld *, AppContext *) { Units_FreeDefs(); });

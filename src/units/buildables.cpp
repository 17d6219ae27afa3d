// Builders' lists and build placement.
#include "units/buildables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/mathx.h"
#include "core/mem.h"
#include "core/kvt.h"
#include "data/kvt_open.h"
#include "data/vfs.h"
#include "units/footprints.h"
#include "units/mesh.h"
#include "units/qsb.h"
#include "units/qsb_vm.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_table.h"
#include "world/moveclass.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

struct BuildableCache {
    // While valid is 0 the arrays below mean nothing. allRead makes a builder that was not read
    // count as one with an empty list.
    uint8_t valid, allRead;
    int8_t count[BUILDABLE_DEFS];  // -1 not read yet
    int16_t defs[BUILDABLE_DEFS][BUILDABLE_MAX];
    uint32_t logged[BUILDABLE_DEFS];
};
BuildableCache g_Cache;

struct Entry {
    int32_t def, priority;
};

// Folds only ASCII letters, so the result does not depend on the locale.
int Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool SameFolded(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (Fold((unsigned char)*a) != Fold((unsigned char)*b)) return false;
    // Equal only if both strings ended together: "abc" against "abcd" stops at the end of the
    // first and fails here.
    return *a == *b;
}

// A unit name only ever names one folder: no pattern characters, no
// separators and no way up.
bool NameIsPlainFolder(const char *n)
{
    if (strstr(n, "..")) return false;
    for (; *n; n++)
        if (strchr("*?[]/\\:", *n)) return false;
    return true;
}

// A file that cannot be opened or parsed, or has no MENU section or Priority, counts as 99. Its
// entry stays in the list, behind the lower numbers.
int ReadPriority(const char *path)
{
    KvtReader *r = Kvt_Open(path);
    if (!r) return 99;
    int p = 99;
    if (Kvt_Parse(r) == 0 && Kvt_Enter(r, "MENU") == 0) p = Kvt_GetInt(r, "Priority", 99);
    Kvt_Close(r);
    return p;
}

void FreeList(char **names, int count)
{
    if (!names) return;
    for (int i = 0; i < count; i++) Mem_Free(names[i]);
    Mem_Free(names);
}

// Reads the builder's folder: entries in listing order (at most 64), the last
// pattern tried in `pattern`.
int ReadFolder(const char *unitname, Entry *out, char *pattern, size_t patternSize)
{
    char name[BUILDABLE_NAME_MAX + 1];
    size_t n = 0;
    for (; unitname[n] && n < BUILDABLE_NAME_MAX; n++) name[n] = char(Fold((unsigned char)unitname[n]));
    name[n] = 0;
    if (!NameIsPlainFolder(name)) {
        snprintf(pattern, patternSize, "(no folder for the name \"%s\")", name);
        return 0;
    }
    char **names = nullptr;
    int listed = 0;
    snprintf(pattern, patternSize, "data/canbuild/%s/*.kvt", name);
    // The second folder is tried only if the first fails or lists nothing. The two listings are
    // not merged.
    if (VFS_ListFiles(pattern, &names, &listed) != 0 || listed <= 0) {
        // The first listing is released and cleared here because the second call reuses the same
        // variables.
        FreeList(names, listed);
        names = nullptr;
        listed = 0;
        snprintf(pattern, patternSize, "canbuild/%s/*.kvt", name);
        if (VFS_ListFiles(pattern, &names, &listed) != 0) listed = 0;
    }
    int count = 0;
    const int defCount = Units_GetDefCount();
    for (int i = 0; i < listed; i++) {
        const char *path = names[i];
        if (!path) continue;
        const char *slash = strrchr(path, '/');
        const char *base = slash ? slash + 1 : path;
        char stem[BUILDABLE_NAME_MAX + 1];
        size_t k = 0;
        // The stem ends at the first dot, not the last: "a.b.kvt" gives "a".
        for (; base[k] && base[k] != '.' && k < BUILDABLE_NAME_MAX; k++) stem[k] = base[k];
        stem[k] = 0;
        int def = -1;
        for (int d = 0; d < defCount && def < 0; d++)
            if (SameFolded(Units_GetDef(d)->unitname, stem)) def = d;
        // A file that names no loaded def is left out without a message.
        if (def < 0) continue;
        const int priority = ReadPriority(path);
        // The cap is applied before the sort by priority, so in an overfull folder the listing
        // order decides which entries stay.
        if (count < BUILDABLE_MAX) out[count++] = {def, priority};
    }
    FreeList(names, listed);
    return count;
}

bool Barred(int def)
{
    const UnitDef *d = Units_GetDef(def);
    return d && d->barredByMission;
}

// Bans are applied here on the way out and are not stored in the cache, so a changed
// barredByMission flag takes effect without forgetting the lists. Skipped defs use up no capacity.
int WriteOut(const int32_t *defs, int count, int32_t *out, int capacity, int bans)
{
    int n = 0;
    for (int i = 0; i < count && n < capacity; i++) {
        if (bans && Barred(defs[i])) continue;
        out[n++] = defs[i];
    }
    return n;
}

}  // namespace

void Units_ForgetBuildables()
{
    // Clearing the flag is enough: the next Units_GetBuildables resets the counts and log marks
    // before it uses them.
    g_Cache.valid = 0;
    g_Cache.allRead = 0;
}

void Units_MarkBuildablesAllRead()
{
    // Without a valid cache there is nothing to mark, and the next query would clear the flag
    // anyway.
    if (g_Cache.valid) g_Cache.allRead = 1;
}

int Units_GetBuildables(int b, int32_t *out, int capacity, int bans)
{
    const UnitDef *bd = Units_GetDef(b);
    if (!out || capacity <= 0 || Units_GetDefCount() <= 0 || !bd || !bd->unitname[0]) return 0;
    if (!g_Cache.valid) {
        // Filling with -1 works because each count is a single byte.
        memset(g_Cache.count, -1, sizeof g_Cache.count);
        memset(g_Cache.logged, 0, sizeof g_Cache.logged);
        g_Cache.valid = 1;
        g_Cache.allRead = 0;
    }
    int32_t list[BUILDABLE_MAX];
    // Builders from BUILDABLE_DEFS up have no place in the cache, so their folder is read on each
    // call. After allRead a count of -1 becomes 0 below and no file is touched.
    if (b < BUILDABLE_DEFS && (g_Cache.count[b] >= 0 || g_Cache.allRead)) {
        const int count = std::max<int>(g_Cache.count[b], 0);
        for (int i = 0; i < count; i++) list[i] = g_Cache.defs[b][i];
        return WriteOut(list, count, out, capacity, bans);
    }
    Entry entries[BUILDABLE_MAX];
    char pattern[128];
    const int count = ReadFolder(bd->unitname, entries, pattern, sizeof pattern);
    if (b < BUILDABLE_DEFS && !g_Cache.logged[b]) {
        g_Cache.logged[b] = 1;
        fprintf(stderr, "Units_GetBuildables: %s -> %d entries\n", pattern, count);
    }
    // Lockstep checks build orders against these lists: one order everywhere.
    std::stable_sort(entries, entries + count, [](const Entry &x, const Entry &y) {
        // Equal priorities are settled by def index, so the folder's listing order does not show:
        // defs 7 and 3 at 99 and def 9 at 1 come out as 9, 3, 7.
        return x.priority != y.priority ? x.priority < y.priority : x.def < y.def;
    });
    for (int i = 0; i < count; i++) list[i] = entries[i].def;
    if (b < BUILDABLE_DEFS) {
        g_Cache.count[b] = int8_t(count);
        for (int i = 0; i < count; i++) g_Cache.defs[b][i] = int16_t(list[i]);
    }
    return WriteOut(list, count, out, capacity, bans);
}

int Units_CanBuild(int builder, int def)
{
    int32_t list[BUILDABLE_MAX];
    // Asks with bans on, so a def barred by the mission cannot be built even if its file is in the
    // folder.
    const int n = Units_GetBuildables(builder, list, BUILDABLE_MAX, 1);
    for (int i = 0; i < n; i++)
        if (list[i] == def) return 1;
    return 0;
}

// ---- Placement ----

namespace {

void SiteFootprint(GameWorld *world, const UnitDef *d, int *fx, int *fz)
{
    const MoveClass *mc = Units_DefMoveClass(world, d);
    // The move class's sides come before the def's own. Each is then held to 1 to 8 cells, so 10
    // counts as 8.
    int w = mc && mc->FootprintX > 0 ? mc->FootprintX : d->footprintx;
    int h = mc && mc->FootprintZ > 0 ? mc->FootprintZ : d->footprintz;
    *fx = std::min(std::max(w, 1), 8);
    *fz = std::min(std::max(h, 1), 8);
}

// A candidate point a unit of the def may stand on: walkable and, on a map
// with water, of a depth inside the def's limits.
bool GroundAllows(GameWorld *world, const UnitDef *d, int x, int z)
{
    // Flyers skip both the slope and the water test.
    if (d->canfly) return true;
    if (!Terrain_IsWalkable(world, x, z, Units_DefSlopeLimit(world, d))) return false;
    return Units_WaterDepthAllows(world, d, x, z) != 0;
}

}  // namespace

// Unlike Units_CanPlaceAt, this takes the point as given, without snapping, and does not ask about
// fog. Units are compared as boxes in world units and not as cells.
int Build_SiteClear(int def, int x, int z, int ignoreMobile, int ignoredSlot)
{
    GameWorld *world = World_Get();
    const UnitDef *d = Units_GetDef(def);
    if (!world || !d) return 0;
    int fx = 1, fz = 1;
    SiteFootprint(world, d, &fx, &fz);
    const int64_t hx = 8 * fx, hz = 8 * fz;
    const int64_t x0 = int64_t(x) - hx, z0 = int64_t(z) - hz, x1 = int64_t(x) + hx, z1 = int64_t(z) + hz;
    if (x0 < 16 || z0 < 16 || x1 > int64_t(world->mapWidth) - 16 || z1 > int64_t(world->mapHeight) - 16) return 0;
    int slope = Units_DefSlopeLimit(world, d);
    if (slope <= 0) slope = 12;
    if (!Units_CanPlaceOnTerrain(world, d, nullptr, 0, fx, fz, slope, int(x0 + 8), int(z0 + 8))) return 0;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int slot = 0; slot < count; slot++) {
        const Unit &u = units[slot];
        if (slot == ignoredSlot || u.state != UNIT_ALIVE) continue;
        const UnitDef *ud = Units_GetDef(u.defIndex);
        if (ud && ud->canfly && u.airborne) continue;
        // With ignoreMobile set, a unit whose def can move does not block, even while it stands
        // still.
        if (ignoreMobile && ud && ud->maxvelocity > 0) continue;
        int64_t ux, uz;
        if (ud && ud->bmcode == 0 && ud->yardmap && ud->footprintx > 0 && ud->footprintz > 0) {
            ux = 8 * int64_t(ud->footprintx);
            uz = 8 * int64_t(ud->footprintz);
            if (u.rotation & 1) std::swap(ux, uz);
        } else {
            ux = 8 * int64_t(u.footprintW ? u.footprintW : 1);
            uz = 8 * int64_t(u.footprintH ? u.footprintH : 1);
        }
        // Strict comparisons let boxes touch: a site ending at 132 is clear of a unit at 148 with
        // half side 16, whose box begins at 132.
        if (u.x - ux < x1 && u.x + ux > x0 && u.z - uz < z1 && u.z + uz > z0) return 0;
    }
    return 1;
}

// Searches rings 16 units apart, from r0 outward, and takes the first spot that passes. Each ring
// starts on the side facing (tx, tz), so among equally distant spots the one nearest that
// direction wins.
int Build_FindFreeSpot(int def, int ignoredSlot, int cx, int cz, int r0, int r1, int tx, int tz, int *outX, int *outZ)
{
    GameWorld *world = World_Get();
    const UnitDef *d = Units_GetDef(def);
    if (!world || !d || r0 < 0) return 0;
    // No ring beyond the map's diagonal can hold a spot.
    const double diagonal = std::sqrt(double(world->mapWidth) * world->mapWidth + double(world->mapHeight) * world->mapHeight);
    const int64_t last = std::min<int64_t>(r1, int64_t(diagonal) + 16);
    int fx = 1, fz = 1;
    SiteFootprint(world, d, &fx, &fz);
    const int64_t m = 16 * int64_t(std::max(fx, fz));
    const float t = Math_Atan2(float(tz) - float(cz), float(tx) - float(cx));
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int64_t v = r0; v <= last; v += 16) {
        // About one point per 16 units of circumference, and at least 8: radius 160 gives 160 x
        // 6.283 / 16, so 62 points.
        const int64_t points = std::max<int64_t>(8, int64_t(double(v) * 6.2831855 * 0.0625));
        for (int64_t i = 0; i < points; i++) {
            // Swings to alternate sides of the starting direction: i = 0, 1, 2, 3, 4 gives k = 0,
            // -1, 1, -2, 2.
            const int64_t k = (i % 2 == 0) ? i / 2 : -(i + 1) / 2;
            const float w = float(k) * 6.2831855f / float(points) + t;
            const int64_t F = int64_t(cx) + int64_t(Math_Cos(w) * float(v));
            const int64_t G = int64_t(cz) + int64_t(Math_Sin(w) * float(v));
            // Tested in 64 bits before the casts to int below, which could not hold such a point.
            if (F < INT32_MIN || F > INT32_MAX || G < INT32_MIN || G > INT32_MAX) continue;
            if (!GroundAllows(world, d, int(F), int(G))) continue;
            if (!Build_SiteClear(def, int(F), int(G), 0, ignoredSlot)) continue;
            bool claimed = false;
            for (int s = 0; s < count && !claimed; s++) {
                const Unit &u = units[s];
                if (s == ignoredSlot || u.state != UNIT_ALIVE || u.missionKind != 1) continue;
                // A living unit with missionKind 1 keeps others away from its goal as well as its
                // position. A spot is taken if it is closer than m on both axes.
                claimed = std::llabs(F - u.goalX) < m && std::llabs(G - u.goalZ) < m;
            }
            if (claimed) continue;
            if (outX) *outX = int(F);
            if (outZ) *outZ = int(G);
            return 1;
        }
    }
    return 0;
}

void Build_ApproachPoint(Unit *u, int def, int x, int z)
{
    if (!u) return;
    GameWorld *world = World_Get();
    const UnitDef *d = Units_GetDef(def);
    int fx = d ? std::max(d->footprintx, 1) : 1, fz = d ? std::max(d->footprintz, 1) : 1;
    // Half the footprint's diagonal and 12 spare units, the same margin as in Units_InBuildReach.
    // For 2 x 2 cells the root of 8 x 64 = 512 is 22, so h is 34.
    const int64_t h = int64_t(Units_ISqrt(uint64_t(int64_t(fx) * fx + int64_t(fz) * fz) * 64)) + 12;
    const int64_t dx = int64_t(u->x) - x, dz = int64_t(u->z) - z;
    int64_t L = int64_t(Units_ISqrt(uint64_t(dx * dx) + uint64_t(dz * dz)));
    int64_t ex = dx, ez = dz;
    // The unit stands exactly on the site and gives no direction. It is sent toward positive z,
    // which also avoids dividing by zero.
    if (L == 0) {
        ex = 0;
        ez = 1;
        L = 1;
    }
    const UnitDef *ud = Units_GetDef(u->defIndex);
    int64_t firstX = 0, firstZ = 0;
    // Up to nine points on the line from the site to the unit, each 16 units farther out, the last
    // 128 beyond the first.
    for (int i = 0; i < 9; i++) {
        const int64_t E = h + 16 * i;
        // Multiplying before dividing keeps the direction exact in integers: with dx = 30, dz =
        // 40, L = 50 and E = 34 the offset is 20 and 27.
        const int64_t px = x + E * ex / L, pz = z + E * ez / L;
        if (i == 0) {
            firstX = px;
            firstZ = pz;
            // A flyer takes the first point untested, as does a unit without a def or a world to
            // test against.
            if (!ud || ud->canfly || !world) break;
        }
        if (px < INT32_MIN || px > INT32_MAX || pz < INT32_MIN || pz > INT32_MAX) continue;
        // The ground is judged by the def of the unit that walks there, not of the building.
        if (GroundAllows(world, ud, int(px), int(pz))) {
            u->buildApproachX = int32_t(px);
            u->buildApproachZ = int32_t(pz);
            return;
        }
    }
    // If no point passes, the nearest one is used all the same, so the unit always gets an
    // approach point.
    u->buildApproachX = int32_t(std::clamp<int64_t>(firstX, INT32_MIN, INT32_MAX));
    u->buildApproachZ = int32_t(std::clamp<int64_t>(firstZ, INT32_MIN, INT32_MAX));
}

int Units_QueryBuildInfo(const Unit *f, int *outX, int *outZ)
{
    if (!f || !f->script || !f->script->program) return 0;
    UnitDef *d = Units_GetDef(f->defIndex);
    if (!d) return 0;
    const int colour = f->colour >= UNIT_COLOURS ? 0 : f->colour;
    // Baking must come first: bakedMeshes is read only after it has succeeded for this colour.
    if (ensure_mesh_baked(d, colour) != 0) return 0;
    const BakedMesh *mesh = d->bakedMeshes[colour];
    if (!mesh || mesh->pieceCount <= 0) return 0;
    // Starts at -1 so that a script that leaves the argument alone fails the range test below.
    int32_t args[4] = {-1, 0, 0, 0};
    if (Qsb_CallSync(f->script, "QueryBuildInfo", args, 4) != 0) return 0;
    // The script's answer is outside data: it must name a piece of the
    // program that is bound to a node of this mesh.
    const int32_t p = args[0];
    if (p < 0 || p >= f->script->program->pieceCount || !f->script->pieceMap) return 0;
    const int n = f->script->pieceMap[p];
    if (n < 0 || n >= mesh->pieceCount || n >= f->script->nodeCount) return 0;
    PieceTransform transforms[128];
    // The array holds 128 transforms, so a larger mesh must be turned away before they are
    // computed.
    if (mesh->pieceCount > 128) return 0;
    Mesh_ComputePieceTransforms(mesh, f->script->pieces, transforms);
    const float px = transforms[n].translation[0], pz = transforms[n].translation[2];
    const float c = Math_Cos(f->heading), s = Math_Sin(f->heading);
    // Turns the piece's offset by the heading and scales it down from 16.16. At heading 0 a px of
    // 131072 moves the result 2 units toward negative x.
    if (outX) *outX = f->x + int(lroundf(-(s * pz + c * px) / 65536.0f));
    if (outZ) *outZ = f->z + int(lroundf(-(s * px - c * pz) / 65536.0f));
    return 1;
}

int Units_SpawnRotated(int def, int player, unsigned colour, int x, int z, int rotation)
{
    Units_SetSpawnRotation(Units_DefIsRotatable(def) ? rotation & 3 : 0);
    const int slot = Units_Spawn(def, player, colour, x, z);
    // The rotation is a setting that outlasts the call. Without this reset, also needed after a
    // failed spawn, later spawns would be turned too.
    Units_SetSpawnRotation(0);
    return slot;
}

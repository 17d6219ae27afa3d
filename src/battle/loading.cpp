/*
 * Loads a battle in numbered steps, so that a caller can show progress between calls.
 * Loading_RunStep dispatches on g_Load.step, and the steps hand their results on through the
 * current GameWorld: header and start positions, palettes, terrain and features, chunk pictures,
 * unit textures, unit definitions, map size and fog, camera, and last the spawning of units. The
 * order matters, because later steps read what earlier ones left in the world. Problems are mostly
 * logged and the load goes on; the last step turns a battle that cannot start into one that has
 * already ended with a reason. The hooks at the end serve the map script and the scenario while
 * they run.
 */
#include "battle/loading.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/appcontext.h"
#include "base/canvas_scale.h"
#include "base/platform.h"
#include "battle/loading_steps.h"
#include "battle/mission.h"
#include "battle/mission_script.h"
#include "battle/scenario.h"
#include "core/clock.h"
#include "core/kvt.h"
#include "data/kvt_open.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/palette.h"
#include "data/vfs.h"
#include "media/soundclass.h"
#include "render/tex_atlas.h"
#include "units/mesh.h"
#include "units/path_prebuild.h"
#include "units/selection.h"
#include "units/spawn.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_drawing.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/maplist.h"
#include "world/sides.h"
#include "world/terrain.h"
#include "world/wind.h"
#include "world/world.h"

// The state of the one load in progress: step picks the next piece of work and chunkCursor
// remembers how far the chunk pictures have come between calls.
static LoadingProgress g_Load;
// The map header the last load could not read ("<map>.mqh"), else empty: a
// battle that then cannot start names it rather than what it left missing.
static char s_unreadHeader[LINEUP_MAP_NAME_SIZE + 8];
static LoadingHooks g_Hooks;
static int (*g_IsWatching)();

void Loading_SetHooks(const LoadingHooks *hooks) { g_Hooks = hooks ? *hooks : LoadingHooks{}; }
void Loading_SetWatcherQuery(int (*isWatching)()) { g_IsWatching = isWatching; }

// Needed before another load: Loading_RunStep goes on from the stored step, so after a finished
// load it would do nothing.
void Loading_ResetState()
{
    g_Load = {};
    Text_Copy(g_Load.status, sizeof g_Load.status, "Loading...");
}

const LoadingProgress *Loading_GetProgress() { return &g_Load; }
void Loading_ClearNoWorld() { g_Load.noWorld = 0; }

// Called before the work of a step, so a step that returns early still leaves its own text and
// progress.
static void Begin(const char *status, float progress)
{
    Text_Copy(g_Load.status, sizeof g_Load.status, status);
    g_Load.progress = progress;
}

// Only the presence of the variable counts, so an empty value or "0" turns the timings on as well.
static int LoadTimes() { return std::getenv("VGR_LOAD_TIMES") != nullptr; }

// The 256 colours as the terrain reads them: in the canvas format when
// there is one, else as plain ARGB.
static void MapPalette(const Palette *pal, uint32_t out[256])
{
    if (const SDL_PixelFormat *format = UI_GetPixelFormat()) Palette_MapToFormat(pal, format, out, -1);
    else Palette_ToArgb(pal, out, nullptr);
}

// ---- Step 0: the map header ----

static void StepHeader(GameWorld *w)
{
    // Cleared before anything can fail, so an unreadable header does not leave the start positions
    // or the error name of an earlier load.
    w->startPositionCount = 0;
    s_unreadHeader[0] = 0;
    char path[256] = "";
    Maps_GetPartPath(w->mapName, "mqh", path, sizeof path);
    const int mission = Loading_IsMissionPath(path);
    // An empty path opens nothing and takes the same way out as a header that does not parse.
    KvtReader *r = path[0] ? Kvt_Open(path) : nullptr;
    const int parsed = r && Kvt_Parse(r) == 0;
    if (!parsed) {
        std::fprintf(stderr, "LS_PARSE_MQH: could not open/parse %s.mqh\n", w->mapName);
        Text_Format(s_unreadHeader, sizeof s_unreadHeader, "%s.mqh", w->mapName);
        if (r) Kvt_Close(r);
        // The same wind range as a readable header gets when it names none.
        Wind_Init(w, 100, 2000);
        // A mission whose header does not read plays as a plain map.
        Mission_Free(&w->mission);
        return;
    }
    // These defaults stand when the header has no GlobalHeader section.
    int minWind = 100, maxWind = 2000;
    if (Kvt_Enter(r, "GlobalHeader") == 0) {
        w->noSeaLevelTrigger = Kvt_GetInt(r, "nosealeveltrigger", 0) != 0;
        minWind = Kvt_GetInt(r, "minwindspeed", 100);
        maxWind = Kvt_GetInt(r, "maxwindspeed", 2000);
        Kvt_Leave(r);
    }
    Wind_Init(w, minWind, maxWind);
    Loading_ReadStartPositions(r, w);
    Kvt_Close(r);

    // Missions and lineups with fixed positions keep the start positions as read; other battles
    // have them seated from the lineup. Both ways free the old mission, so none is carried over
    // from an earlier map.
    if (mission || w->lineup.fixedStartPositions) {
        Mission_Free(&w->mission);
        if (mission) {
            if (Mission_Load(path, &w->mission) == 0) {
                Mission_ApplyVisionRules(&w->mission, &w->lineup);
                // A restore leaves out only the player colours; the vision rules are applied
                // either way.
                if (!World_IsRestoring()) Mission_ApplyPlayerColours(&w->mission, &w->lineup);
            }
            std::fprintf(stderr, "LS_PARSE_MQH: campaign mission placements parsed: %d\n", w->mission.placementCount);
        }
    } else {
        Loading_SeatStartPositions(w);
        Mission_Free(&w->mission);
    }
    std::fprintf(stderr, "LS_PARSE_MQH: %d start positions parsed\n", w->startPositionCount);
}

// ---- Step 1: palettes ----

static void StepPalettes(GameWorld *w)
{
    // Has to come before step 2, which resolves the map's feature names through Features_FindDef.
    Features_LoadAll();
    const char *world = w->terrainWorldName;
    char path[96];
    int loaded = 0;
    if (world[0]) {
        std::snprintf(path, sizeof path, "data/palettes/%s.pcx", world);
        loaded = Palette_LoadPcx(&w->terrainPalette, path) == 0;
    }
    // The fallbacks go from the terrain world's own palette to gameart.pcx and then to an all-zero
    // palette, so the terrain step has defined colours to map even when no file loads.
    if (!loaded) {
        loaded = Palette_LoadPcx(&w->terrainPalette, "data/palettes/gameart.pcx") == 0;
        if (loaded) std::fprintf(stderr, "LS_LOAD_PALETTE: fell back to gameart.pcx\n");
    }
    if (!loaded) {
        std::fprintf(stderr, "LS_LOAD_PALETTE: all palette loads failed\n");
        std::memset(&w->terrainPalette, 0, sizeof w->terrainPalette);
    } else {
        std::fprintf(stderr, "LS_LOAD_PALETTE: dominion=%s\n", world[0] ? world : "(none)");
    }
    int features = 0;
    if (world[0]) {
        std::snprintf(path, sizeof path, "data/palettes/%s_features.pcx", world);
        features = Palette_LoadPcx(&w->featurePalette, path) == 0;
        if (features) std::fprintf(stderr, "LS_LOAD_PALETTE: features dominion=%s\n", world);
    }
    if (!features) {
        // Copies whatever the terrain palette ended up as, including a fallback, so this has to
        // follow the terrain part.
        w->featurePalette = w->terrainPalette;
        std::fprintf(stderr, "LS_LOAD_PALETTE: features palette missing — falling back to terrain palette\n");
    }
}

// ---- Step 2: the terrain map and its features ----

// The feature instances of the map's feature layer, row by row.
static void CaptureFeatures(GameWorld *w)
{
    const TRQMap &m = w->terrainMap;
    // The old list goes first and the counts are zeroed with it, so a map without features, or a
    // failed allocation, leaves an empty list rather than a stale one.
    Mem_FreeIfSet(w->features);
    w->features = nullptr;
    w->featureCount = w->featureCapacity = 0;
    int64_t count = 0;
    // Ids from 0xFFF0 up are not features. This pass counts with the same test as the filling pass
    // below, which is what keeps n within the allocated list.
    for (int z = 0; z < m.height; ++z)
        for (int x = 0; x < m.width; ++x)
            if (TRQ_FeatureAt(&m, x, z) < 0xFFF0) ++count;
    FeatureInstance *list =
        count > 0 ? (FeatureInstance *)Mem_Calloc(size_t(count), sizeof(FeatureInstance)) : nullptr;
    if (list) {
        int n = 0;
        for (int z = 0; z < m.height; ++z)
            for (int x = 0; x < m.width; ++x) {
                const uint16_t id = TRQ_FeatureAt(&m, x, z);
                if (id >= 0xFFF0) continue;
                FeatureInstance &f = list[n++];
                f.nameSlot = id;
                f.cellX = uint16_t(x);
                f.cellZ = uint16_t(z);
                // Stays -1 when the id lies outside the map's name table or its name is empty. The
                // instance is kept all the same and is treated as one cell by one.
                f.definition = -1;
                if (m.featureNames && id < m.featureNameCount && m.featureNames[id][0])
                    f.definition = Features_FindDef(m.featureNames[id]);
                const FeatureDef *def = Features_GetDef(f.definition);
                const int fw = def && def->footprintX > 0 ? def->footprintX : 1;
                const int fz = def && def->footprintZ > 0 ? def->footprintZ : 1;
                // The centre of the footprint, with 16 units to a cell: cell 10 and a footprint 3
                // wide give 8 * (3 + 20) = 184, which is the cell's edge at 160 plus half of 48.
                f.x = 8 * (fw + 2 * x);
                f.z = 8 * (fz + 2 * z);
                f.colour = -1;
                f.decayCountdown = -1;
            }
        w->features = list;
        w->featureCount = w->featureCapacity = int32_t(count);
    }
    // Done for an empty list too, and only after the world points at the new one, so that nothing
    // derived from the features goes on describing the old list.
    Features_BumpGeneration();
    Features_ResetCellMap(w);
    std::fprintf(stderr, "LS_LOAD_TRQ: %d feature cells captured (lodestones, rocks, trees etc.)\n", w->featureCount);
}

// Up to 256 distinct local ids with their counts, for the log.
static void FeatureCensus(const GameWorld *w)
{
    struct Entry {
        uint16_t id;
        int count;
    };
    Entry entries[256];
    int distinct = 0;
    for (int i = 0; i < w->featureCount; ++i) {
        const uint16_t id = w->features[i].nameSlot;
        int k = 0;
        while (k < distinct && entries[k].id != id) ++k;
        // Once 256 ids are listed, a new one is left out of the log, while the listed ones go on
        // counting.
        if (k < distinct) ++entries[k].count;
        else if (distinct < 256) entries[distinct++] = {id, 1};
    }
    std::fprintf(stderr, "  %d distinct local feature IDs:\n", distinct);
    const TRQMap &m = w->terrainMap;
    for (int k = 0; k < distinct; ++k) {
        const char *name = m.featureNames && entries[k].id < m.featureNameCount && m.featureNames[entries[k].id][0]
                               ? m.featureNames[entries[k].id]
                               : nullptr;
        // The names are resolved again here only for the log; the instances keep the definition
        // that CaptureFeatures found.
        const int global = name ? Features_FindDef(name) : -1;
        const FeatureDef *def = Features_GetDef(global);
        std::fprintf(stderr, "    local=%d (x%d) name='%s' -> global=%d %s [%s]\n", entries[k].id, entries[k].count,
                     name ? name : "<no-name>", global, def ? def->name : "<unresolved>",
                     def && def->category[0] ? def->category : (def ? "(no cat)" : "?"));
    }
}

// Loads the terrain with the colours of step 1, repeats it if a scale is asked for, then captures
// its features. When the map does not load, the step only logs it; StepFinalize later tests the
// map size and reports a setup error if there is none.
static void StepTerrain(GameWorld *w)
{
    char path[256] = "";
    Maps_GetPartPath(w->mapName, "trq", path, sizeof path);
    uint32_t palette[256];
    MapPalette(&w->terrainPalette, palette);
    if (!path[0] || TRQ_Load(&w->terrainMap, path, palette) != 0) {
        std::fprintf(stderr, "LS_LOAD_TRQ: failed to load %s.trq\n", w->mapName);
        return;
    }
    // Without the hook the map is used once, at its own size.
    const int k = g_Hooks.mapScale ? g_Hooks.mapScale() : 1;
    if (k > 1 && TRQ_Repeat(&w->terrainMap, k) == 0) {
        const int64_t copies = int64_t(k) * k;
        // The map is already enlarged here, so dividing by k gives back the size of one copy.
        const int cw = w->terrainMap.width / k, ch = w->terrainMap.height / k;
        // Deals the start positions out over the k * k copies in turn, row by row. With k = 2,
        // position 3 goes to copy 3 and moves by one copy in both x and z, while position 4 is
        // back in copy 0 and does not move.
        for (int i = 0; i < w->startPositionCount; ++i) {
            const int copy = int(i % copies);
            w->startPositions[i].x += cw * (copy % k);
            w->startPositions[i].z += ch * (copy / k);
        }
    }
    const TRQMap &m = w->terrainMap;
    w->seaLevel = m.seaLevel;
    std::fprintf(stderr, "LS_LOAD_TRQ: loaded %s.trq (%dx%d tiles, %dx%d blocks, sea %d)\n", w->mapName, m.width,
                 m.height, m.width / 2, m.height / 2, m.seaLevel);
    if (m.featureNames && m.featureNameCount > 0) {
        std::fprintf(stderr, "LS_LOAD_TRQ: per-map name table has %u entries:\n", m.featureNameCount);
        for (uint32_t i = 0; i < m.featureNameCount; ++i) {
            const int global = Features_FindDef(m.featureNames[i]);
            std::fprintf(stderr, "  [%u] '%s' -> global=%d %s\n", i, m.featureNames[i], global,
                         global < 0 ? "UNRESOLVED" : "");
        }
    }
    // Follows the repetition, because the capture walks the width and height the map has now.
    CaptureFeatures(w);
    FeatureCensus(w);
}

// ---- Step 3: the terrain chunk pictures ----

static void StepChunks(GameWorld *w, AppContext *app)
{
    // With no block chunk ids there are no pictures to load, and the load jumps to step 6, past
    // the unit textures and unit definitions of steps 4 and 5.
    if (!w->terrainMap.blockChunkIds) {
        g_Load.step = 6;
        return;
    }
    // Only the first call of this step finds no grid and makes it; the later calls go on from
    // chunkCursor. A failed start also jumps to step 6.
    if (!w->terrainGrid) {
        w->terrainGrid = TerrainGrid_Init(&w->terrainMap);
        g_Load.chunkCursor = 0;
        if (!w->terrainGrid) {
            std::fprintf(stderr, "LS_LOAD_CHUNKS: TerrainGrid_Init failed\n");
            g_Load.step = 6;
            return;
        }
    }
    TerrainGrid *grid = w->terrainGrid;
    // Each call loads a limited batch and leaves the step at 3 until the cursor reaches the end,
    // so that the caller gets control back between batches.
    for (int n = 0; n < LOADING_CHUNKS_PER_STEP && g_Load.chunkCursor < grid->chunkCount; ++n)
        Terrain_LoadChunk(grid, g_Load.chunkCursor++, app);
    // A grid with no chunks counts as done, which also avoids a division by zero.
    const float done = grid->chunkCount > 0 ? float(g_Load.chunkCursor) / float(grid->chunkCount) : 1.0f;
    // The step covers 0.55 to 0.75 of the bar: with half of the chunks loaded it shows 0.65.
    g_Load.progress = std::clamp(0.55f + 0.20f * done, 0.0f, 1.0f);
    if (g_Load.chunkCursor >= grid->chunkCount) {
        std::fprintf(stderr, "LS_LOAD_CHUNKS: %d unique chunks uploaded (%d x %d blocks)\n", grid->chunkCount,
                     grid->blocksAcross, grid->blocksDown);
        g_Load.step = 4;
    }
}

// ---- Step 5: movement classes and unit definitions ----

static void StepUnits(GameWorld *w)
{
    // Runs with or without a world. A null one skips the movement table and loads the definitions
    // with a balance value of 0.
    const double t0 = Time_NowMs();
    if (w && MoveClass_LoadTable(&w->moveClasses, "data/gamedata/moveinfo.kvt") == 0)
        std::fprintf(stderr, "LS_LOAD_UNITS: loaded %d movement classes\n", w->moveClasses.count);
    else
        std::fprintf(stderr, "LS_LOAD_UNITS: moveinfo.kvt unavailable; using UVD slope fallbacks\n");
    const double t1 = Time_NowMs();
    Units_LoadDefs(w ? w->lineup.sunwakeBalance : 0);
    const double t2 = Time_NowMs();
    // Both calls come after Units_LoadDefs, since they prepare data for the definitions it has
    // just loaded.
    Units_PrecomputeBuildables();
    Units_PlanShadeBands();
    const double t3 = Time_NowMs();
    Units_Reset();
    Units_BakeMonarchMeshes();
    const double t4 = Time_NowMs();
    if (LoadTimes())
        std::fprintf(stderr, "load-time units: moveinfo %.1f ms, defs %.1f ms, buildables %.1f ms, monarch meshes %.1f ms\n",
                     t1 - t0, t2 - t1, t3 - t2, t4 - t3);
}

// ---- Step 6: map size, view and fog ----

static void StepWorld(GameWorld *w, AppContext *app)
{
    // Left until now because the unit definitions come in with step 5.
    Units_ApplyMissionBans(&w->mission);
    // A terrain cell is 16 world units wide, so a map 128 cells across measures 2048. A map
    // without a size stays at 0, which StepFinalize takes as missing terrain.
    w->mapWidth = 16 * w->terrainMap.width;
    w->mapHeight = 16 * w->terrainMap.height;
    // The view size used when there is no app, as in a load without a window.
    int gameW = 640, gameH = 480;
    if (app) Platform_BattleViewSize(app, &gameW, &gameH);
    // The whole battle area, unless the hook narrows it to the part not covered by other things.
    CanvasRect view = {0, 0, gameW, gameH};
    if (g_Hooks.battleViewRect) g_Hooks.battleViewRect(gameW, gameH, &view);
    // In window pixels, as the battle's frame measures it once the battle
    // canvas is up: the canvas of the screen that started the loading (the
    // battle room's, say) has nothing to do with it, and scaling by it put a
    // joiner's camera off its own start.
    const int windowW = app && app->windowW > 0 ? app->windowW : gameW;
    const int windowH = app && app->windowH > 0 ? app->windowH : gameH;
    CanvasRect scaled = view;
    Rect_ScaleRoundUp(windowW, windowH, gameW, gameH, view.x, view.y, view.w, view.h, &scaled);
    w->viewWidth = scaled.w;
    w->viewHeight = scaled.h;
    // Comes after the map and view sizes are set. A failure is logged and does not stop the load.
    if (Fog_Init(w) != 0) std::fprintf(stderr, "LS_INIT_WORLD: Fog_Init failed\n");
}

// ---- Step 8: the start of the battle ----

// The definition's vethrite storage and income go to the owner's pool.
static void AddDefStorage(GameWorld *w, const UnitDef *def, int seat)
{
    // A null definition adds nothing, so callers can pass the result of a lookup straight in.
    if (def && (def->vethritestorage != 0 || def->vethriteincome != 0))
        Mana_AddStorage(w->manaPools, seat, def->vethritestorage, def->vethriteincome);
}

// Finds the script by the mission file's bare name: "maps/m01.mqh" becomes "m01". Both kinds of
// slash end a folder, and only the last dot and what follows it are cut.
static void LoadMapScript(GameWorld *w)
{
    const char *path = w->mission.path;
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    char name[96];
    Text_Copy(name, sizeof name, base);
    if (char *dot = std::strrchr(name, '.')) *dot = 0;
    // The hooks are set before the script is loaded, so that a call it makes while loading already
    // reaches them.
    Mission_SetUnitCreatedHook(Loading_HookUnitCreated);
    Mission_SetSoundHook(Loading_HookPlaySound);
    Mission_SetPlayerValueHook(Loading_HookGetMana);
    Mission_LoadMapScript(name, Units_GetLocalPlayer(), 0);
    Mission_SetUnitLimit(Units_GetUnitLimit());
}

// Spawns the units the mission places, credits their storage to the owner's pool and selects the
// first one that belongs to the local player. A placement that gives no slot is skipped without
// credit.
static void SpawnPlacements(GameWorld *w)
{
    int spawned = 0, selected = 0;
    for (int i = 0; i < w->mission.placementCount; ++i) {
        const MissionPlacement *p = &w->mission.placements[i];
        const int slot = Mission_SpawnPlacement(p);
        if (slot < 0) continue;
        ++spawned;
        AddDefStorage(w, Units_GetDef(Units_FindDefByName(p->unitType)), p->player);
        if (!selected && p->player == Units_GetLocalPlayer()) {
            Units_SelectOne(slot);
            selected = 1;
        }
    }
    std::fprintf(stderr, "LS_FINALIZE: spawned %d campaign unit(s)\n", spawned);
}

// Gives an index into startPositions, not a seat: the first entry whose number is the seat, or -1.
static int StartPositionOf(const GameWorld *w, int seat)
{
    for (int i = 0; i < w->startPositionCount; ++i)
        if (w->startPositions[i].number == seat) return i;
    return -1;
}

// A battle that cannot start starts as ended, with "Setup Error": its end
// screen says why and takes the player back.
static void SetupError(GameWorld *w, const char *reason)
{
    // Battle_RunTick's end step sees battleOver and raises the end screen once its delay has
    // passed.
    w->battleOver = 1;
    w->outcome = 0;
    Text_Copy(w->outcomeText, sizeof w->outcomeText, "Setup Error");
    Text_Copy(w->setupError, sizeof w->setupError, reason);
    std::fprintf(stderr, "LS_FINALIZE: setup error, %s\n", reason);
}

// The last part of a disk path, with the folder above it when withFolder
// (a mod archive is known by its mod's folder).
static const char *PathTail(const char *path, int withFolder)
{
    // The two pointers move on together, above trailing one part behind tail. "mods/abc/x.dat"
    // gives "x.dat", or "abc/x.dat" with the folder. The p[1] test keeps a closing slash from
    // starting an empty part, and a path without slashes is returned whole.
    const char *tail = path, *above = path;
    for (const char *p = path; *p; ++p)
        if ((*p == '/' || *p == '\\') && p[1]) above = tail, tail = p + 1;
    return withFolder ? above : tail;
}

// When the monarch's definition file is there and gave no definition (junk,
// cut short, a value out of range), why, naming the file and where it came
// from; 0 when there is no such file.
static int UnreadMonarch(const char *monarch, char *out, size_t size)
{
    char lower[40], path[64];
    Text_Copy(lower, sizeof lower, monarch);
    // The cast to unsigned char keeps bytes above 127 from reaching the fold as negative numbers.
    for (char *p = lower; *p; ++p) *p = char(Text_FoldChar((unsigned char)*p));
    Text_Format(path, sizeof path, "units/%s.uvd", lower);
    // VFS_Exists answers 0 for a file that is there, so any other answer means there is nothing to
    // explain.
    if (VFS_Exists(path) != 0) return 0;
    char from[VFS_DISK_PATH_MAX + 1], archive[VFS_COMPONENT_MAX + 1];
    const int source = VFS_SourcePath(path, from, sizeof from);
    // For a mod, an empty archive name means that the file lies loose in the mod's folder; this
    // picks both the wording and how much of the path is shown.
    VFS_WhichSource(path, archive, sizeof archive);
    const int mod = source == VFS_SOURCE_MOD;
    const char *kind = !mod ? (source == VFS_SOURCE_GAME || source == VFS_SOURCE_GAME2 ? "game archive" : "archive")
                            : archive[0] ? "mod archive" : "mod folder";
    Text_Format(out, size, "the definition %s of the %s '%s' could not be read", path, kind,
                PathTail(from, mod && archive[0]));
    return 1;
}

// The monarchs of a skirmish or match; a battle that cannot place two is a
// setup error.
static void SpawnMonarchs(GameWorld *w)
{
    // Holds the first explanation found for a monarch without a definition; later ones do not
    // replace it.
    char unread[sizeof w->setupError] = "";
    // The first pass spawns nothing. It goes seat by seat, logs why a seat cannot have a monarch
    // and counts those that can.
    int spawnable = 0;
    for (int seat = 1; seat <= LINEUP_SEATS; ++seat) {
        const LineupSlot &s = w->lineup.slots[seat - 1];
        if (s.kind == LINEUP_EMPTY) continue;
        const SideRecord *side = Sides_Get(s.side);
        if (StartPositionOf(w, seat) < 0)
            std::fprintf(stderr, "LS_FINALIZE: active player %d has no start position on map '%s'\n", seat,
                         w->mapName);
        else if (!side)
            std::fprintf(stderr, "LS_FINALIZE: active player %d has invalid side %d\n", seat, s.side);
        else if (!side->commander[0] || Units_FindDefByName(side->commander) < 0) {
            std::fprintf(stderr, "LS_FINALIZE: active player %d has no monarch for side %d\n", seat, s.side);
            if (!unread[0] && side->commander[0]) UnreadMonarch(side->commander, unread, sizeof unread);
        } else {
            ++spawnable;
        }
    }
    int spawned = 0;
    // The second pass goes by start position and does the spawning. Its index follows the map's
    // order, so the seat has to be taken from the position's number.
    for (int i = 0; i < w->startPositionCount; ++i) {
        const MapStartPosition &pos = w->startPositions[i];
        const int seat = pos.number;
        // The number comes from the map, so it is checked before it is used as an index into the
        // lineup.
        if (seat < 1 || seat > LINEUP_SEATS) continue;
        const LineupSlot &s = w->lineup.slots[seat - 1];
        const SideRecord *side = s.kind != LINEUP_EMPTY ? Sides_Get(s.side) : nullptr;
        // Covers an empty seat as well as an invalid side, since both leave side null.
        if (!side) continue;
        const int def = Units_FindDefByName(side->commander);
        if (def < 0) {
            std::fprintf(stderr, "LS_FINALIZE: no monarch def for side='%s' (player %d); skipping\n", side->name, seat);
            continue;
        }
        // Cells become world units in 64 bits, so the range test comes before any narrowing: cell
        // 100 gives 1600, while cell 134217728 gives 2147483648, one above INT32_MAX, and is
        // skipped.
        const int64_t x = 16 * int64_t(pos.x), z = 16 * int64_t(pos.z);
        if (x < INT32_MIN || x > INT32_MAX || z < INT32_MIN || z > INT32_MAX) continue;
        const int slot = Units_Spawn(def, seat, unsigned(s.colour), int(x), int(z));
        if (slot < 0) continue;
        ++spawned;
        const UnitDef *d = Units_GetDef(def);
        AddDefStorage(w, d, seat);
        // The local player's monarch is selected only when a human holds the seat.
        if (seat == Units_GetLocalPlayer() && s.kind == LINEUP_HUMAN) Units_SelectOne(slot);
        const ManaPool &pool = w->manaPools[seat - 1];
        std::fprintf(stderr, "LS_FINALIZE: spawned %s for P%d (%s, tc=%d) at (%d, %d) mana=%d/%d +%.1f/s\n",
                     d ? d->unitname : "?", seat, side->name, s.colour, int(x), int(z), Mana_Get(w->manaPools, seat),
                     int(pool.storage), double(pool.income));
    }
    std::fprintf(stderr, "LS_FINALIZE: %d monarch(s) spawned\n", spawned);
    // Both counts are needed. Two positions with the same number would spawn two monarchs for one
    // seat, which only spawnable shows; a spawn that fails shows only in spawned.
    if (spawnable < 2 || spawned < 2) {
        std::fprintf(stderr, "LS_FINALIZE: skirmish setup error, spawnable=%d spawned=%d\n", spawnable, spawned);
        char reason[sizeof w->setupError];
        Text_Format(reason, sizeof reason, "fewer than two monarchs could be placed on map '%s'", w->mapName);
        // An unreadable definition is the more exact reason, so it goes before the general one.
        SetupError(w, unread[0] ? unread : reason);
    }
}

static void StepFinalize(GameWorld *w)
{
    // The flag is read once and cleared at once, even without a world, so that the next load is
    // not taken for a restore.
    const int restoring = World_IsRestoring();
    World_SetRestoring(0);
    if (!w) return;
    int scenario = 0;
    // Scripts and scenarios are loaded for a restore as well; only the spawning and what follows
    // it are left out. A loaded mission rules out the scenario.
    if (Mission_IsLoaded(&w->mission)) {
        LoadMapScript(w);
    } else if (w->lineup.scenario) {
        Scenario_SetSpawnHook(Loading_HookUnitCreated);
        Scenario_SetMessageHook(Loading_HookScenarioMessage);
        scenario = Scenario_Load(w->mapName) == 1;
    }
    if (restoring) {
        std::fprintf(stderr, "LS_FINALIZE: restoring from a save, nothing spawned\n");
        World_MarkReady();
        return;
    }
    // Without its terrain the battle would have no ground and never end.
    if (w->mapWidth <= 0 || w->mapHeight <= 0) {
        char reason[sizeof w->setupError];
        // A header that could not be read is named first, as the likelier cause of a missing
        // terrain.
        if (s_unreadHeader[0])
            Text_Format(reason, sizeof reason, "the file '%s' could not be read", s_unreadHeader);
        else
            Text_Format(reason, sizeof reason, "the terrain of map '%s' could not be loaded", w->mapName);
        SetupError(w, reason);
    } else if (w->mission.placementCount > 0) {
        SpawnPlacements(w);
    } else if (scenario) {
        Scenario_Start();
    } else if (w->startPositionCount > 0 || !Mission_IsLoaded(&w->mission)) {
        // Any battle but a mission starts with its monarchs; one without
        // start positions (an unreadable header) is a setup error rather
        // than an empty battle that could never end.
        SpawnMonarchs(w);
    }

    // Bit n stands for seat n, so seat 3 is tested with owners >> 3 & 1. It is read after the
    // spawning, so that a seat empty in the lineup but owning units gets its fog too.
    const uint32_t owners = Units_GetPlayersWithUnits();
    for (int seat = 1; seat <= LINEUP_SEATS; ++seat)
        if (w->lineup.slots[seat - 1].kind != LINEUP_EMPTY || (owners >> seat & 1u)) Fog_Update(w, seat);
    const double t0 = Time_NowMs();
    // Built here, after the starting units are placed and before the world is marked ready, so
    // that the cost falls into the loading time.
    Units_PrebuildPathLayers(w);
    if (LoadTimes()) std::fprintf(stderr, "LS_FINALIZE: route layers built in %.1f ms\n", Time_NowMs() - t0);
    World_MarkReady();
}

// Runs the work of the current step and stores the next one. Step 3 may take several calls, and
// StepChunks chooses for itself where to go next.
void Loading_RunStep(AppContext *app)
{
    GameWorld *w = World_Get();
    switch (g_Load.step) {
    case 0:
        Begin("Loading map info...", 0.10f);
        if (!w) {
            // The step stays at 0, so the load can be tried again once Loading_ClearNoWorld has
            // reset the flag.
            g_Load.noWorld = 1;
            return;
        }
        StepHeader(w);
        g_Load.step = 1;
        break;
    case 1:
        Begin("Building palette...", 0.25f);
        // A world that is gone by step 1 or 2 ends the load without running the final step.
        if (!w) {
            g_Load.step = LOADING_DONE;
            return;
        }
        StepPalettes(w);
        g_Load.step = 2;
        break;
    case 2:
        Begin("Loading terrain...", 0.55f);
        if (!w) {
            g_Load.step = LOADING_DONE;
            return;
        }
        StepTerrain(w);
        g_Load.step = 3;
        break;
    case 3:
        // Only the text is set here, because StepChunks moves the progress itself and a fixed
        // value would set it back on every call.
        Text_Copy(g_Load.status, sizeof g_Load.status, "Loading terrain textures...");
        if (!w) {
            // The remaining steps accept a missing world, so the load can run to its end from
            // here.
            g_Load.step = 6;
            return;
        }
        StepChunks(w, app);
        break;
    case 4:
        Begin("Loading unit textures...", 0.76f);
        TexAtlas_LoadAll(app);
        g_Load.step = 5;
        break;
    case 5:
        Begin("Loading units...", 0.78f);
        StepUnits(w);
        g_Load.step = 6;
        break;
    case 6:
        Begin("Initializing world...", 0.80f);
        if (w) StepWorld(w, app);
        g_Load.step = 7;
        break;
    case 7:
        Begin("Positioning view...", 0.90f);
        if (w) Loading_PositionCamera(w, Units_GetLocalPlayer());
        g_Load.step = 8;
        break;
    case 8:
        Begin("Starting battle...", 1.00f);
        StepFinalize(w);
        g_Load.step = LOADING_DONE;
        break;
    default: break;
    }
}

// Returns the number of calls, not of steps: the nine steps with three calls for the chunks give
// 11. Stops early when there is no world, which would otherwise repeat step 0 forever.
int Loading_RunAll(AppContext *app)
{
    int steps = 0;
    while (g_Load.step < LOADING_DONE && !g_Load.noWorld) {
        Loading_RunStep(app);
        ++steps;
    }
    return steps;
}

// ---- Hooks of the map script and the scenario ----

void Loading_HookPlaySound(const char *name, int32_t flags) { Sound_PlayName(name, 127, flags & 7); }

// Gives the map script a seat's mana, or 0 while there is no world.
int32_t Loading_HookGetMana(int seat)
{
    const GameWorld *w = World_Get();
    return w ? Mana_Get(w->manaPools, seat) : 0;
}

// Gives units created by a script or scenario the same storage and income credit as units placed
// at the start.
void Loading_HookUnitCreated(int slot)
{
    GameWorld *w = World_Get();
    const Unit *u = Units_GetRecord(slot);
    if (!w || !u) return;
    AddDefStorage(w, Units_GetDef(u->defIndex), u->owner);
}

// Passes a scenario's message on only when it is meant for the local player, a display hook is set
// and the player is not just watching.
void Loading_HookScenarioMessage(int seat, int fromSeat, const char *text)
{
    const GameWorld *w = World_Get();
    if (!w || seat != Units_GetLocalPlayer() || !g_Hooks.showScenarioMessage) return;
    if (g_IsWatching && g_IsWatching()) return;
    // A sender outside the seats gets an empty name, so its line begins with "> ".
    const char *sender = fromSeat >= 1 && fromSeat <= LINEUP_SEATS ? w->lineup.slots[fromSeat - 1].name : "";
    char line[298];
    // A longer line is cut to fit the buffer, and a null text is shown as empty.
    std::snprintf(line, sizeof line, "%s> %s", sender, text ? text : "");
    g_Hooks.showScenarioMessage(seat, line);
}

/*
 * Plays one of five fixed battle scenarios and prints timing, frame and unit figures to stdout
 * while it runs. PerfProbe_SetScenario clears the shared state g and picks the scenario,
 * PerfProbe_StartBattle builds the lineup and loads the world, then PerfProbe_TickStart and
 * PerfProbe_TickEnd bracket each simulation tick while PerfProbe_RecordFrame takes frame times.
 * Figures gather in a window that is printed and restarted every 600 ticks, beside totals for the
 * whole run. At the tick budget or the battle's end the final lines are printed and g.done is set,
 * after which the tick and frame hooks do nothing.
 */
#include "ingame/perf_probe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ai/ai.h"
#include "battle/world_hash.h"
#include "core/mem.h"
#include "core/perf_timers.h"
#include "core/text.h"
#include "ingame/ingame.h"
#include "units/spawn.h"
#include "units/orders.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/lineup.h"
#include "world/mana.h"
#include "world/maplist.h"
#include "world/moveclass.h"
#include "world/occupancy.h"
#include "world/route_layers.h"
#include "world/world.h"

namespace {

// KIND_NONE must stay 0, so that a zeroed PerfProbeState counts as not running.
enum Kind { KIND_NONE = 0, KIND_FFA = 1, KIND_CROWD = 2, KIND_BUILD8 = 4, KIND_BUILD1 = 5, KIND_BIG8 = 6 };

// The record is treated as a plain row of doubles followed by two int32_t flags. A double added
// behind the flags, or a field of another type among the totals, would break TakeTimers and TIMER,
// so the assertion ties the count to the offset of detail_units.
constexpr int kTimerCount = int(sizeof(PerfPhaseTimers) - 2 * sizeof(int32_t)) / int(sizeof(double));
static_assert(offsetof(PerfPhaseTimers, detail_units) == kTimerCount * sizeof(double), "the totals come first");

struct Timers {
    double v[kTimerCount];
};
Timers TakeTimers()
{
    Timers t;
    // Copies only the leading doubles; the two detail flags behind them are not part of a
    // snapshot.
    std::memcpy(t.v, &g_PerfPhaseTimers, sizeof t.v);
    return t;
}
// Index of a total in the record's order.
#define TIMER(field) int(offsetof(PerfPhaseTimers, field) / sizeof(double))

// Figures for one stretch between two printed reports. The members timers, route, toggles,
// fieldBuilds and fieldTime hold running totals as read when the window opened, and CloseWindow
// subtracts them from fresh readings; the others build up from zero.
struct Window {
    int ticks;
    double sim, worst, aiWorst, pathWorst;
    double cpu;   // the tick's thread CPU time: the figure that holds on a busy machine
    double hash;  // the probe's own world hash after every tick (outside sim and cpu)
    int frames, capped, over33, over85;
    double frameMax;
    int stall, stallMax;
    uint32_t histogram[PERF_HISTOGRAM_BUCKETS];
    Timers timers;
    RouteStats route;
    int toggles;
    int fieldBuilds;
    int64_t fieldTime;
};

// Where and when a unit last made progress, with the goal it had. The handle and mission tell
// whether the record still belongs to the same unit on the same job, since records are kept by
// table slot.
struct StallRecord {
    uint32_t handle;
    int32_t x, z, goalX, goalZ, tick;
    int16_t mission;
};

// Definition indices a seat may spawn, the first count of them valid. The crowd scenario fills up
// to four, the free-for-all up to three.
struct SeatTypes {
    int defs[4];
    int count;
};

struct CrowdUnit {
    int32_t slot;
    int32_t group;
};

struct PerfProbeState {
    int kind;
    char name[16];
    int32_t tickBudget, tick;
    uint32_t windows;
    int done;
    const char *endReason;
    int firstTickDone;
    // Indexed by seat number, which is the lineup slot plus one, so entry 0 stays unused.
    SeatTypes seatTypes[9];
    // Room for exactly the two groups of 150 that FirstTick spawns; raising that number means
    // enlarging this array.
    CrowdUnit crowd[300];
    int crowdCount;
    int32_t ax, az, bx, bz;
    // Which way the next SwapCrowd sends the groups: 0 exchanges them from their spawn points, 1
    // sends them home.
    int flip;
    int hashOn;
    uint32_t fold;
    double spikeMs, spikeStart;
    // Zero means no reading is pending, which PerfProbe_TickEnd checks before it adds CPU time.
    double cpuStart;
    Timers spikeTimers;
    int reveal;
    int32_t mapScale;
    // The ai and path totals after the previous tick, so that one tick's share is a subtraction.
    double lastAi, lastPath;
    Window window;
    // Run counters.
    double runWorst, runAiWorst, runPathWorst, runFrameMax;
    // runFrames and runCapped grow only when a window closes, while the other run counters are
    // updated as events arrive. PrintFinal therefore has to come after the last CloseWindow.
    int runStallMax, runOver33, runOver85, runFrames, runCapped;
    uint32_t runHistogram[PERF_HISTOGRAM_BUCKETS];
};

PerfProbeState g;  // about 16 KiB
// One record for each unit table slot, kept from one stall check to the next.
StallRecord g_stalls[8192];

double NowMs() { return PerfPhase_NowMs(); }

double ThreadCpuMs()
{
    // CPU time of the calling thread only, so both tick hooks must run on the same thread for the
    // difference to mean anything.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Counts nanoseconds, and kRouteClockPerMs turns them into milliseconds: 2500000 / 1e6 is 2.5.
// Changing the unit here means changing that constant too.
uint64_t RouteClock()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
constexpr double kRouteClockPerMs = 1e6;

bool Running() { return g.kind != KIND_NONE && !g.done; }

int DefMoves(const UnitDef *d) { return d && d->maxvelocity > 0; }

// A land unit that moves and fights: no builder, no flier, no monarch.
int Qualifies(const GameWorld *world, int index)
{
    const UnitDef *d = Units_GetDef(index);
    if (!DefMoves(d) || !Units_DefHasWeapons(d) || d->canfly || (d->capabilities & UNITCAP_BUILD)) return 0;
    // Tries the match at every position, so the word is found anywhere in the unit name and in
    // either case.
    for (const char *p = d->unitname; *p; ++p)
        if (Text_StartsWithNoCase(p, "Monarch")) return 0;
    if (!d->movementclass[0]) return 1;
    const MoveClass *mc = MoveClass_Find(&world->moveClasses, d->movementclass);
    // An unknown movement class passes, as does an empty one above; a class that needs water
    // deeper than 0 is refused.
    return !mc || mc->MinWaterDepth <= 0;
}

const char *SidePrefix(int side)
{
    static const char *const kPrefixes[] = {"SLV", "GVD", "OBR", "IXT"};
    return side >= 0 && side < 4 ? kPrefixes[side] : "SLV";
}

// Takes the first qualifying definitions in table order, so the same data gives the same armies in
// each run. It appends to lists that PerfProbe_SetScenario left empty; a list may stay empty, and
// the spawning code then skips that seat.
void PickTypes(GameWorld *world)
{
    const int defs = Units_GetDefCount();
    if (g.kind == KIND_FFA) {
        for (int slot = 0; slot < LINEUP_SEATS; ++slot) {
            if (world->lineup.slots[slot].kind != LINEUP_COMPUTER) continue;
            SeatTypes &t = g.seatTypes[slot + 1];
            const char *prefix = SidePrefix(world->lineup.slots[slot].side);
            for (int i = 0; i < defs && t.count < 3; ++i)
                if (Qualifies(world, i) && std::strncmp(Units_GetDef(i)->unitname, prefix, 3) == 0)
                    t.defs[t.count++] = i;
        }
    } else if (g.kind == KIND_CROWD) {
        SeatTypes &t = g.seatTypes[1];
        for (int i = 0; i < defs && t.count < 4; ++i) {
            if (!Qualifies(world, i)) continue;
            // The crowd wants types of different movement classes, so a candidate is dropped when
            // its class equals that of a type already taken.
            bool distinct = true;
            for (int k = 0; k < t.count; ++k)
                distinct = distinct && std::strcmp(Units_GetDef(t.defs[k])->movementclass, Units_GetDef(i)->movementclass) != 0;
            if (distinct) t.defs[t.count++] = i;
        }
    }
}

// The map's start position of that number in world units; the centre when none.
void StartPoint(const GameWorld *world, int number, int32_t *x, int32_t *z)
{
    *x = world->mapWidth / 2;
    *z = world->mapHeight / 2;
    // Start positions are stored in steps of 16 world units: a stored x of 20 becomes 320. The
    // first entry with the number wins.
    for (int i = 0; i < world->startPositionCount; ++i)
        if (world->startPositions[i].number == number) {
            *x = world->startPositions[i].x * 16;
            *z = world->startPositions[i].z * 16;
            return;
        }
}

// Looks for a free place on square rings around the point, 48 world units apart, from ring r0 out
// to ring 48, which lies 2304 units away. The first place that passes all checks goes to
// Units_Spawn and its result is returned as it is, so a failed spawn there is not tried elsewhere.
// Returns -1 for an unknown definition or when no place fits.
int SpawnNear(GameWorld *world, int def, int seat, int colour, int32_t px, int32_t pz, int r0)
{
    const UnitDef *d = Units_GetDef(def);
    if (!d) return -1;
    const MoveClass *mc = d->movementclass[0] ? MoveClass_Find(&world->moveClasses, d->movementclass) : nullptr;
    int fw = 1, fz = 1;
    if (mc) {
        // The movement class's footprint comes first, then the definition's, and never less than
        // one cell.
        fw = mc->FootprintX > 0 ? mc->FootprintX : std::max(1, d->footprintx);
        fz = mc->FootprintZ > 0 ? mc->FootprintZ : std::max(1, d->footprintz);
    }
    for (int r = r0; r <= 48; ++r)
        for (int dz = -r; dz <= r; ++dz)
            for (int dx = -r; dx <= r; ++dx) {
                // Skips the inside of the square, which smaller rings have covered: for r = 2 only
                // offsets with dx or dz at -2 or 2 are tried.
                if (std::abs(dx) != r && std::abs(dz) != r) continue;
                const int32_t x = px + 48 * dx, z = pz + 48 * dz;
                if (x < 0 || z < 0 || x >= world->mapWidth || z >= world->mapHeight) continue;
                // Steps back from the centre by half the footprint, 8 units for each cell, to get
                // the first cell it covers: a width of 3 moves x back by 24.
                const int cx = Map_CellOf(x - 8 * fw), cz = Map_CellOf(z - 8 * fz);
                // The passability result is compared as a size, so it must reach the longer side
                // of the footprint: a 2 by 3 unit needs at least 3.
                if (mc && Route_IsPassable(world, mc, d->maxslope, cx, cz) < std::max(fw, fz)) continue;
                bool free = true;
                // Every cell of the footprint must lie on the grid and be unoccupied. Without an
                // occupancy grid this test is left out.
                if (world->occupancyCells)
                    for (int oz = cz; oz < cz + fz && free; ++oz)
                        for (int ox = cx; ox < cx + fw && free; ++ox)
                            free = ox >= 0 && oz >= 0 && ox < world->occupancyWidth && oz < world->occupancyHeight &&
                                   Occupancy_TestCell(world, ox, oz, seat, 0) == 0;
                if (!free) continue;
                return Units_Spawn(def, seat, unsigned(colour), x, z);
            }
    return -1;
}

// Sends each group to the opposite end on every call. Group 0 starts at a and group 1 at b; with
// flip 0 they cross, with flip 1 they return, so the two streams meet in the middle each time.
void SwapCrowd()
{
    for (int i = 0; i < g.crowdCount; ++i) {
        const bool toB = (g.flip == 0 && g.crowd[i].group == 0) || (g.flip == 1 && g.crowd[i].group == 1);
        Units_AiOrderMove(g.crowd[i].slot, toB ? g.bx : g.ax, toB ? g.bz : g.az);
    }
    g.flip = !g.flip;
}

// Setup that needs a loaded world, run once before the first tick is simulated. Apart from the
// type choice it concerns the crowd scenario only: two groups of the same seat are spawned at
// start positions 3 and 5 and ordered past each other.
void FirstTick(GameWorld *world)
{
    PickTypes(world);
    if (g.kind != KIND_CROWD) return;
    StartPoint(world, 3, &g.ax, &g.az);
    StartPoint(world, 5, &g.bx, &g.bz);
    const SeatTypes &t = g.seatTypes[1];
    const int colour = world->lineup.slots[0].colour;
    for (int group = 0; group < 2 && t.count > 0; ++group) {
        for (int n = 0; n < 150; ++n) {
            // Cycles through the chosen types, so with four of them units 0, 4 and 8 share a type.
            const int slot = SpawnNear(world, t.defs[n % t.count], 1, colour, group ? g.bx : g.ax, group ? g.bz : g.az, 1);
            if (slot < 0) break;
            g.crowd[g.crowdCount++] = {slot, group};
        }
    }
    // Puts the midpoint between the two ends in the centre of the view, but never scrolls to a
    // negative position.
    world->cameraX = std::max(0, (g.ax + g.bx) / 2 - world->viewWidth / 2);
    world->cameraZ = std::max(0, (g.az + g.bz) / 2 - world->viewHeight / 2);
    SwapCrowd();
}

// Brings each seat that has types back to 75 mobile units near its start position. All living
// movers of the seat count, including those it built itself: with 60 left, k runs from 60 to 74
// and 15 are spawned. A seat stops at its first failed spawn and is tried again at the next
// top-up.
void TopUpArmies(GameWorld *world)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int seat = 1; seat <= 8; ++seat) {
        const SeatTypes &t = g.seatTypes[seat];
        if (t.count == 0) continue;
        int moving = 0;
        for (int s = 0; s < count; ++s)
            if (units[s].state == UNIT_ALIVE && units[s].owner == seat && DefMoves(Units_GetDef(units[s].defIndex))) ++moving;
        int32_t x, z;
        StartPoint(world, seat, &x, &z);
        const int colour = world->lineup.slots[seat - 1].colour;
        for (int k = moving; k < 75; ++k)
            if (SpawnNear(world, t.defs[k % t.count], seat, colour, x, z, 2) < 0) break;
    }
}

int LivingUnits()
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int n = 0;
    for (int s = 0; s < count; ++s) n += units[s].state == UNIT_ALIVE;
    return n;
}

// The process's resident set in KiB, 0 when it cannot be read.
uint32_t ResidentKiB()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long size = 0, resident = 0;
    const int n = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    // The second field of statm is a page count, converted with 4096-byte pages: 25600 pages give
    // 102400 KiB.
    return n == 2 ? uint32_t(uint64_t(resident) * 4096 / 1024) : 0;
}

double Growth(const Timers &now, const Timers &then, int i) { return now.v[i] - then.v[i]; }

// Clears the counters and takes the starting readings. Anything that should not be charged to the
// new window has to happen before this call.
void BeginWindow()
{
    Window &w = g.window;
    w = Window{};
    w.timers = TakeTimers();
    Route_GetStats(&w.route);
    w.toggles = Occupancy_GetToggleCount();
    w.fieldBuilds = Route_GetFieldBuildCount();
    w.fieldTime = Route_GetFieldBuildTime();
}

void AddPercentiles(const uint32_t *histogram, uint32_t n, double out[3])
{
    out[0] = PerfProbe_Percentile(histogram, n, 0.5);
    out[1] = PerfProbe_Percentile(histogram, n, 0.95);
    out[2] = PerfProbe_Percentile(histogram, n, 0.99);
}

// Prints a line for each occupied seat and then one for the unit table as a whole. The alive total
// adds up finished units only, so it can be lower than the figure from LivingUnits, which includes
// those under construction.
void PrintCensus(GameWorld *world)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int alive = 0;
    for (int seat = 1; seat <= 8; ++seat) {
        if (world->lineup.slots[seat - 1].kind == LINEUP_EMPTY) continue;
        int ever = 0, live = 0, uc = 0, busy = 0, mob = 0, cmb = 0, str = 0, bld = 0, fac = 0, mana = 0;
        for (int s = 0; s < count; ++s) {
            const Unit &u = units[s];
            if (u.owner != seat) continue;
            // Counts each slot that names this seat as owner, whatever its state.
            ++ever;
            if (u.state != UNIT_ALIVE) continue;
            // Unfinished units get their own figure and are left out of the role counts below.
            if (u.underConstruction) {
                ++uc;
                continue;
            }
            ++live;
            const UnitDef *d = Units_GetDef(u.defIndex);
            if (!d) continue;
            if (DefMoves(d)) {
                ++mob;
                cmb += Units_DefHasWeapons(d);
            } else {
                ++str;
                mana += d->vethriteincome > 0;
            }
            if (d->capabilities & UNITCAP_BUILD) {
                ++bld;
                busy += u.missionKind == 3 || u.buildTargetSlot >= 0;
            }
            fac += !DefMoves(d) && AI_IsFactoryDef(u.defIndex);
        }
        alive += live;
        const SeatTally &tally = world->seatTallies[seat];
        std::printf("census %s w%02u tick=%d p=%d ever=%d alive=%d uc=%d busy=%d mob=%d cmb=%d str=%d bld=%d fac=%d "
                    "mana=%d built=%d lost=%d kills=%d pool=%d/%d spend=%d\n",
                    g.name, g.windows, g.tick, seat, ever, live, uc, busy, mob, cmb, str, bld, fac, mana, tally.unitsBuilt,
                    tally.losses, tally.kills, Mana_Get(world->manaPools, seat), Mana_GetStorage(world->manaPools, seat),
                    Mana_GetSpentLastSecond(world->manaPools, seat));
    }
    std::printf("slots %s w%02u tick=%d slots=%d alive=%d spawn_fails=%u\n", g.name, g.windows, g.tick, count, alive,
                unsigned(Units_GetSpawnFailures()));
}

// Turns the running totals into growth since BeginWindow, prints the report, adds the frame counts
// to the run and opens the next window. The window number is raised first, so reports start at
// w01.
void CloseWindow(GameWorld *world)
{
    Window &w = g.window;
    ++g.windows;
    const Timers now = TakeTimers();
    auto grow = [&](int i) { return Growth(now, w.timers, i); };
    RouteStats route{};
    Route_GetStats(&route);
    MemStats mem{};
    Mem_GetStats(&mem);
    double pct[3];
    AddPercentiles(w.histogram, uint32_t(w.frames), pct);
    char tail[96] = "";
    // Adds the attack orders of seats 1 to 4 against all other seats, in the form "
    // orders=12/0/7/3".
    if (g.kind == KIND_FFA) {
        Text_Copy(tail, sizeof tail, " orders=");
        for (int seat = 1; seat <= 4; ++seat) {
            int orders = 0;
            for (int other = 1; other <= 8; ++other)
                if (other != seat) orders += AI_GetOrdersAgainst(seat, other, 0);
            char part[24];
            Text_Format(part, sizeof part, "%s%d", seat > 1 ? "/" : "", orders);
            // A part is left out whole if it would take the text past 88 characters, which keeps
            // tail inside its 96 bytes.
            if (std::strlen(tail) + std::strlen(part) <= 88) Text_Copy(tail + std::strlen(tail), sizeof tail - std::strlen(tail), part);
        }
    }
    if (g.hashOn) std::printf("perf-probe %s hash tick=%d fold=%08x\n", g.name, g.tick, g.fold);
    std::printf("perf-probe %s w%02u tick=%d ticks=%d sim=%.2f worst=%.2f ai=%.2f ai_worst=%.2f eng=%.2f eco=%.2f fog=%.2f "
                "path=%.2f path_worst=%.2f cmb=%.2f prj=%.2f qsb=%.2f misc=%.2f plans=%d work=%llu rebuilds=%u "
                "rebuild=%.2f parked=%u frames=%d p50=%.1f p95=%.1f p99=%.1f capped=%d units=%d heap=%u pmem=%u "
                "stall=%d stall_max=%d frame_max=%.1f over33=%d over85=%d flows=%u flow=%.2f rss=%u map=%dx%d cpu=%.2f hash=%.2f%s\n",
                g.name, g.windows, g.tick, w.ticks, w.sim, w.worst, grow(TIMER(ai)), w.aiWorst, grow(TIMER(eng)),
                grow(TIMER(eco)), grow(TIMER(fog)), grow(TIMER(path)), w.pathWorst, grow(TIMER(cmb)), grow(TIMER(prj)),
                grow(TIMER(qsb)), grow(TIMER(misc)), int(grow(TIMER(plans))),
                (unsigned long long)(route.nodesExpanded - w.route.nodesExpanded), unsigned(route.builds - w.route.builds),
                double(route.buildTime - w.route.buildTime) / kRouteClockPerMs,
                unsigned(Occupancy_GetToggleCount() - w.toggles), w.frames, pct[0], pct[1], pct[2], w.capped,
                LivingUnits(), unsigned(mem.liveBytes / 1024), unsigned((route.layerBytes + route.poolBytes) / 1024),
                w.stall, w.stallMax, w.frameMax, w.over33, w.over85, unsigned(Route_GetFieldBuildCount() - w.fieldBuilds),
                double(Route_GetFieldBuildTime() - w.fieldTime) / kRouteClockPerMs, ResidentKiB(),
                world ? world->terrainMap.width : 0, world ? world->terrainMap.height : 0, w.cpu, w.hash, tail);
    if (world && (g.kind == KIND_BUILD8 || g.kind == KIND_BUILD1 || g.kind == KIND_BIG8)) PrintCensus(world);
    // These breakdowns are printed only while the detail flags are set; PerfProbe_SetScenario
    // turns both on for big8 or a spike limit.
    if (g_PerfPhaseTimers.detail_units) {
        std::printf("perf-probe %s cmb upkeep=%.2f acquire=%.2f decide=%.2f act=%.2f tail=%.2f\n", g.name,
                    grow(TIMER(upkeep)), grow(TIMER(acquire)), grow(TIMER(decide)), grow(TIMER(act)), grow(TIMER(tail)));
        std::printf("perf-probe %s walk calls=%.0f plan=%.2f route=%.2f aim=%.2f step=%.2f\n", g.name,
                    grow(TIMER(walkCalls)), grow(TIMER(wplan)), grow(TIMER(wroute)), grow(TIMER(waim)), grow(TIMER(wstep)));
    }
    if (g_PerfPhaseTimers.detail_ai)
        std::printf("perf-probe %s ai maps=%.2f threat=%.2f plan=%.2f wave=%.2f break=%.2f builders=%.2f fighters=%.2f\n",
                    g.name, grow(TIMER(maps)), grow(TIMER(threat)), grow(TIMER(plan)), grow(TIMER(wave)), grow(TIMER(brk)),
                    grow(TIMER(builders)), grow(TIMER(fighters)));
    std::fflush(stdout);
    g.runFrames += w.frames;
    g.runCapped += w.capped;
    // Has to stay last: w refers to g.window, and this call wipes it.
    BeginWindow();
}

// The run's economy, a line a seat: the units it built (its starting
// monarch counts as one) and the vethrite it spent and made.
void PrintEconomy(const GameWorld *world)
{
    if (!world) return;
    for (int seat = 1; seat <= 8; ++seat) {
        const LineupSlot &slot = world->lineup.slots[seat - 1];
        if (slot.kind == LINEUP_EMPTY) continue;
        // Mana pools are indexed from 0 but tallies by seat number: seat 3 reads manaPools[2] and
        // seatTallies[3].
        const ManaPool &pool = world->manaPools[seat - 1];
        std::printf("perf-probe %s economy p=%d %s built=%d spent=%.0f made=%.0f\n", g.name, seat,
                    slot.kind == LINEUP_COMPUTER ? "computer" : "person", world->seatTallies[seat].unitsBuilt,
                    pool.totalSpent, pool.totalProduced);
    }
}

void PrintFinal()
{
    double pct[3];
    AddPercentiles(g.runHistogram, uint32_t(g.runFrames), pct);
    std::printf("perf-probe %s done tick=%d windows=%u frames=%d p50=%.1f p95=%.1f p99=%.1f capped=%d worst=%.2f "
                "path_worst=%.2f ai_worst=%.2f stall_max=%d frame_max=%.1f over33=%d over85=%d end=%s\n",
                g.name, g.tick, g.windows, g.runFrames, pct[0], pct[1], pct[2], g.runCapped, g.runWorst, g.runPathWorst,
                g.runAiWorst, g.runStallMax, g.runFrameMax, g.runOver33, g.runOver85, g.endReason);
    std::fflush(stdout);
}

// Prints a full breakdown of one tick when the time since the end of PerfProbe_TickStart reaches
// the limit. That span can be longer than tickMs, so both are shown. It runs before g.tick is
// raised, so the printed number is the count of ticks finished earlier.
void CheckSpike(double tickMs)
{
    const double whole = NowMs() - g.spikeStart;
    if (whole < g.spikeMs) return;
    const Timers now = TakeTimers();
    auto d = [&](int i) { return Growth(now, g.spikeTimers, i); };
    std::printf("perf-probe %s spike tick=%d whole=%.2f sim=%.2f ai=%.2f eng=%.2f eco=%.2f fog=%.2f cmb=%.2f prj=%.2f "
                "qsb=%.2f misc=%.2f path=%.2f plans=%.0f | upkeep=%.2f acquire=%.2f decide=%.2f act=%.2f tail=%.2f | "
                "wplan=%.2f wroute=%.2f waim=%.2f wstep=%.2f | maps=%.2f threat=%.2f plan=%.2f wave=%.2f break=%.2f "
                "builders=%.2f fighters=%.2f units=%d\n",
                g.name, g.tick, whole, tickMs, d(TIMER(ai)), d(TIMER(eng)), d(TIMER(eco)), d(TIMER(fog)), d(TIMER(cmb)),
                d(TIMER(prj)), d(TIMER(qsb)), d(TIMER(misc)), d(TIMER(path)), d(TIMER(plans)), d(TIMER(upkeep)),
                d(TIMER(acquire)), d(TIMER(decide)), d(TIMER(act)), d(TIMER(tail)), d(TIMER(wplan)), d(TIMER(wroute)),
                d(TIMER(waim)), d(TIMER(wstep)), d(TIMER(maps)), d(TIMER(threat)), d(TIMER(plan)), d(TIMER(wave)),
                d(TIMER(brk)), d(TIMER(builders)), d(TIMER(fighters)), LivingUnits());
    std::fflush(stdout);
}

// Works in 64 bits and caps the result at INT32_MAX: points 50000 apart on one axis would give
// 2500000000 and yield 2147483647.
int64_t DistSq(int64_t ax, int64_t az, int64_t bx, int64_t bz)
{
    const int64_t d = (ax - bx) * (ax - bx) + (az - bz) * (az - bz);
    return std::min<int64_t>(d, INT32_MAX);
}

}  // namespace

// ---- Parts with their own tests ----

int PerfProbe_Bucket(double ms)
{
    // Buckets are 0.1 ms wide below 100 ms and 1 ms wide from there on: 16.75 ms falls in bucket
    // 167, 250.4 ms in bucket 1150. Negative and very long times land in the first and last
    // bucket.
    const int b = ms < 100.0 ? int(ms / 0.1) : int(ms - 100.0) + 1000;
    return std::clamp(b, 0, PERF_HISTOGRAM_BUCKETS - 1);
}

// Walks up the histogram until the running sum reaches the wanted rank and returns that bucket's
// upper edge, so the result errs on the high side by at most a bucket width. No samples give 0.
double PerfProbe_Percentile(const uint32_t histogram[PERF_HISTOGRAM_BUCKETS], uint32_t n, double p)
{
    if (!histogram || n == 0) return 0.0;
    // The rank is at least 1, otherwise a small n would stop at the empty first bucket: n = 1 with
    // p = 0.5 truncates to 0.
    const uint64_t target = std::max<uint64_t>(1, uint64_t(double(n) * p));
    uint64_t sum = 0;
    for (int i = 0; i < PERF_HISTOGRAM_BUCKETS; ++i) {
        sum += histogram[i];
        // The inverse of PerfProbe_Bucket: bucket 167 gives 16.8 ms, bucket 1000 gives 101 ms and
        // bucket 1150 gives 251 ms.
        if (sum >= target) return i < 1000 ? (i + 1) * 0.1 : double(i - 899);
    }
    // Reached only when n is larger than the sum of the histogram; the value is the last bucket's
    // upper edge.
    return double(PERF_HISTOGRAM_BUCKETS - 900);
}

int PerfProbe_SeatsFrom(const char *text)
{
    if (!text) return 8;
    char *end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // The whole text must be a number from 2 to 8: "6" gives 6, while "6x", "9" and an empty text
    // give 8.
    return end != text && *end == '\0' && n >= 2 && n <= 8 ? int(n) : 8;
}

void PerfProbe_ClearStalls(void) { std::memset(g_stalls, 0, sizeof g_stalls); }

// Counts the units that have a mission but have stayed within 32 world units of one spot for 1800
// ticks while still far from their goal. It relies on g_stalls from earlier calls, so it must be
// called regularly with rising ticks, and PerfProbe_ClearStalls belongs before a new run. Without
// defs no unit counts as mobile and the result is 0.
int PerfProbe_CountStallsIn(const Unit *units, int32_t count, int32_t tick, const UnitDef *(*defs)(int))
{
    int stalled = 0;
    const int n = std::clamp(count, 0, 8192);
    for (int s = 0; units && s < n; ++s) {
        const Unit &u = units[s];
        StallRecord &rec = g_stalls[s];
        const UnitDef *d = defs ? defs(u.defIndex) : nullptr;
        // A unit that is dead, unfinished, immobile or idle loses its record, so its waiting time
        // starts afresh with its next mission.
        if (u.state != UNIT_ALIVE || u.underConstruction || !DefMoves(d) || u.missionKind == 0) {
            rec = StallRecord{};
            continue;
        }
        int32_t gx = u.goalX, gz = u.goalZ;
        // For these mission kinds the goal is the target unit's present position, provided its
        // slot lies within the table.
        const bool unitTarget = (u.missionKind == 2 || u.missionKind == 5 || u.missionKind == 6 || u.missionKind == 8) &&
                                u.targetSlot >= 0 && u.targetSlot < count;
        if (unitTarget) {
            gx = units[u.targetSlot].x;
            gz = units[u.targetSlot].z;
        }
        // A new unit in the slot, another mission or a goal more than 96 units from the recorded
        // one restarts the timer. Smaller goal shifts leave the recorded goal alone, so a slow
        // drift adds up until it passes 96.
        if (rec.handle != u.handle || rec.mission != u.missionKind || DistSq(rec.goalX, rec.goalZ, gx, gz) > 96 * 96) {
            rec = StallRecord{u.handle, u.x, u.z, gx, gz, tick, u.missionKind};
            continue;
        }
        // Progress is measured from the recorded spot, not as distance travelled, so a unit
        // circling inside 32 units still counts as stuck.
        if (DistSq(rec.x, rec.z, u.x, u.z) > 32 * 32) {
            rec.x = u.x;
            rec.z = u.z;
            rec.tick = tick;
            continue;
        }
        // A unit whose route is deferred is not counted but keeps its record, so it may count at
        // the next check once that flag clears.
        if (tick - rec.tick < 1800 || u.route.deferred) continue;
        const int64_t toGoal = DistSq(u.x, u.z, gx, gz);
        if (toGoal <= 96 * 96) continue;
        if (unitTarget) {
            int32_t range = 0;
            for (int w = 0; w < 3 && w < UNITDEF_WEAPON_SLOTS; ++w) range = std::max(range, d->weapons[w].range);
            const int64_t reach = int64_t(range) + 32;
            // A unit that has its target within its longest weapon range plus 32 is standing to
            // fight, not stuck: a range of 300 allows 332 units, or 110224 squared.
            if (toGoal <= std::min<int64_t>(reach * reach, INT32_MAX)) continue;
        }
        ++stalled;
    }
    return stalled;
}

uint32_t PerfProbe_Fold(void) { return g.fold; }

// ---- Command line ----

int PerfProbe_SetScenario(const char *name)
{
    // Budgets are in ticks: at 60 a second, 43200 is 12 minutes, 36000 is 10 and 18000 is 5.
    static const struct {
        const char *name;
        int kind;
        int32_t budget;
    } kScenarios[] = {{"ffa", KIND_FFA, 43200},
                      {"crowd", KIND_CROWD, 18000},
                      {"build8", KIND_BUILD8, 36000},
                      {"build1", KIND_BUILD1, 36000},
                      {"big8", KIND_BIG8, 36000}};
    for (const auto &sc : kScenarios) {
        if (!name || std::strcmp(name, sc.name) != 0) continue;
        // For VGR_PERF_NO_GRID and VGR_PERF_HASH only their presence matters, so even a value of 0
        // switches the effect on.
        Units_SetGridEnabled(std::getenv("VGR_PERF_NO_GRID") ? 0 : 1);
        const int hashOn = std::getenv("VGR_PERF_HASH") != nullptr;
        const char *spike = std::getenv("VGR_PERF_SPIKE");
        const double spikeMs = spike ? std::strtod(spike, nullptr) : 0.0;
        const int detail = sc.kind == KIND_BIG8 || spikeMs > 0;
        g_PerfPhaseTimers.detail_units = detail;
        g_PerfPhaseTimers.detail_ai = detail;
        // Clears all earlier settings, so PerfProbe_SetTicks, PerfProbe_SetMapScale and
        // PerfProbe_SetReveal work only when called after this function.
        g = PerfProbeState{};
        PerfProbe_ClearStalls();
        g.kind = sc.kind;
        Text_Copy(g.name, sizeof g.name, sc.name);
        g.tickBudget = sc.budget;
        g.hashOn = hashOn;
        g.spikeMs = spikeMs > 0 ? spikeMs : 0;
        // The starting value of 32-bit FNV-1a; PerfProbe_TickEnd continues the hash from here.
        g.fold = 0x811c9dc5u;
        g.mapScale = 1;
        g.endReason = "complete";
        return 0;
    }
    return -1;
}

void PerfProbe_SetTicks(int ticks)
{
    if (ticks > 0) g.tickBudget = ticks;
}

void PerfProbe_SetMapScale(int k) { g.mapScale = std::clamp(k, 1, 2); }
void PerfProbe_SetReveal(int flag) { g.reveal = flag ? 1 : 0; }
int PerfProbe_IsRunning(void) { return Running() ? 1 : 0; }
int PerfProbe_IsDone(void) { return g.done; }
int PerfProbe_GetMapScale(void) { return Running() ? g.mapScale : 1; }

// Ends the probe and turns detail timing off. Stall records are left alone, as
// PerfProbe_SetScenario clears them.
void PerfProbe_Reset(void)
{
    g = PerfProbeState{};
    g_PerfPhaseTimers.detail_units = g_PerfPhaseTimers.detail_ai = 0;
}

// Returns -1 if no scenario is active, or if the map is refused or cannot be loaded; the probe's
// own measuring starts only after the world exists.
int PerfProbe_StartBattle(AppContext *app)
{
    if (!Running()) return -1;
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.noMonarchDeath = 1;
    if (g.reveal) {
        lineup.lineOfSight = 0;
        lineup.noMapping = 1;
    }
    // Only the crowd scenario keeps the default teams; the others give each seat a team of its
    // own.
    const int defaultTeams[2] = {lineup.slots[0].team, lineup.slots[1].team};
    for (int i = 0; i < LINEUP_SEATS; ++i) {
        LineupSlot &s = lineup.slots[i];
        s.kind = LINEUP_EMPTY;
        s.name[0] = '\0';
        s.difficulty = 2;
    }
    auto seat = [&](int slot, int kind, int side, int team) {
        LineupSlot &s = lineup.slots[slot];
        s.kind = kind;
        s.side = side;
        s.team = team;
        s.colour = slot;
        Text_Format(s.name, sizeof s.name, kind == LINEUP_COMPUTER ? "Computer %d" : "Player %d", slot + 1);
    };
    const char *map = "Mirrow Fen";
    const char *world = "gulvard";
    int computersOnly = 0;
    switch (g.kind) {
    case KIND_FFA:
        for (int k = 0; k < 4; ++k) seat(k, LINEUP_COMPUTER, k, k + 1);
        computersOnly = 1;
        break;
    case KIND_CROWD:
        seat(0, LINEUP_HUMAN, 0, defaultTeams[0]);
        seat(1, LINEUP_HUMAN, 1, defaultTeams[1]);
        map = "Gulvardian Plain";
        break;
    case KIND_BUILD8:
    case KIND_BUILD1:
        // Seat 0 is a person and the rest are computers: seven of them for build8, one for build1.
        // Sides repeat after four seats.
        for (int k = 0; k < (g.kind == KIND_BUILD8 ? 8 : 2); ++k) seat(k, k == 0 ? LINEUP_HUMAN : LINEUP_COMPUTER, k % 4, k + 1);
        map = "Pale Mere";
        break;
    case KIND_BIG8: {
        const int n = PerfProbe_SeatsFrom(std::getenv("VGR_PERF_SEATS"));
        for (int k = 0; k < n; ++k) seat(k, LINEUP_COMPUTER, k % 4, k + 1);
        const char *chosen = std::getenv("VGR_PERF_MAP");
        map = chosen && chosen[0] ? chosen : "Cinder Ring";
        world = "selvane";
        computersOnly = 1;
        break;
    }
    default: return -1;
    }
    Text_Copy(lineup.mapName, sizeof lineup.mapName, map);
    // The map must be one the data holds, under a plain name: a refused or
    // missing map ends the run here rather than in an empty world.
    char why[160], path[256];
    if (Maps_CheckName(lineup.mapName, why, sizeof why) != 0 || Maps_GetPartPath(lineup.mapName, "mqh", path, sizeof path) != 0 ||
        World_Create(app, &lineup, lineup.mapName, world) != 0) {
        std::fprintf(stderr, "perf-probe: could not load map '%s'\n", lineup.mapName);
        return -1;
    }
    // Set in both directions, so a scenario with a person withdraws the permission an earlier one
    // gave.
    InGame_AllowComputerOnlyBattles(computersOnly);
    Route_SetClock(RouteClock);
    // Taken after the world is loaded, so loading costs do not show up in the first window.
    BeginWindow();
    // Without these starting values the first tick would be charged with all ai and path time
    // gathered before it.
    g.lastAi = g_PerfPhaseTimers.ai;
    g.lastPath = g_PerfPhaseTimers.path;
    return 0;
}

// ---- Around every tick ----

void PerfProbe_TickStart(GameWorld *world)
{
    if (!Running() || !world) return;
    // Read before the setup below, so the window's cpu figure includes spawning and crowd orders.
    g.cpuStart = ThreadCpuMs();
    if (!g.firstTickDone) {
        g.firstTickDone = 1;
        FirstTick(world);
    }
    // g.tick is raised in PerfProbe_TickEnd, so it is still 0 here on the first tick: armies are
    // filled at once and then every 3600 ticks.
    if (g.kind == KIND_FFA && g.tick % 3600 == 0) TopUpArmies(world);
    // Tick 0 is excluded because FirstTick has just given the first orders; a second swap would
    // send the groups straight back.
    if (g.kind == KIND_CROWD && g.tick > 0 && g.tick % 3600 == 0) SwapCrowd();
    if (g.spikeMs > 0) {
        // Taken last, so the setup work above does not count towards a spike.
        g.spikeTimers = TakeTimers();
        g.spikeStart = NowMs();
    }
}

void PerfProbe_TickEnd(GameWorld *world, double tickMs)
{
    if (!Running()) return;
    Window &w = g.window;
    // Read before the spike report and the world hash, which keeps the probe's own work out of the
    // CPU figure.
    if (g.cpuStart > 0) w.cpu += ThreadCpuMs() - g.cpuStart;
    g.cpuStart = 0;
    if (g.spikeMs > 0) CheckSpike(tickMs);
    if (g.hashOn) {
        const double started = NowMs();
        const uint32_t h = WorldHash_Compute();
        // Feeds the hash's four bytes, lowest first, into an FNV-1a value that runs through the
        // whole battle. The fold thus depends on every tick's world state and on their order, so
        // two runs can be compared by one number.
        for (int i = 0; i < 4; ++i) g.fold = (g.fold ^ ((h >> (8 * i)) & 0xFFu)) * 16777619u;
        w.hash += NowMs() - started;
    }
    ++g.tick;
    ++w.ticks;
    w.sim += tickMs;
    w.worst = std::max(w.worst, tickMs);
    g.runWorst = std::max(g.runWorst, tickMs);
    const double ai = g_PerfPhaseTimers.ai - g.lastAi, path = g_PerfPhaseTimers.path - g.lastPath;
    g.lastAi = g_PerfPhaseTimers.ai;
    g.lastPath = g_PerfPhaseTimers.path;
    w.aiWorst = std::max(w.aiWorst, ai);
    w.pathWorst = std::max(w.pathWorst, path);
    g.runAiWorst = std::max(g.runAiWorst, ai);
    g.runPathWorst = std::max(g.runPathWorst, path);
    // Stalls are sampled every 60 ticks, so w.stall is the latest sample and not a sum.
    if (g.tick % 60 == 0) {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        w.stall = PerfProbe_CountStallsIn(units, count, g.tick, [](int i) -> const UnitDef * { return Units_GetDef(i); });
        w.stallMax = std::max(w.stallMax, w.stall);
        g.runStallMax = std::max(g.runStallMax, w.stall);
    }
    const bool over = world && world->battleOver;
    // The last tick closes its window even when it is short: a budget of 1000 gives windows of 600
    // and 400 ticks. This also moves the remaining frame counts into the run totals before
    // PrintFinal reads them.
    if (g.tick % 600 == 0 || g.tick >= g.tickBudget || over) CloseWindow(world);
    if (g.tick >= g.tickBudget || over) {
        // When the budget runs out on the very tick the battle ends, the run is reported as
        // complete.
        g.endReason = g.tick >= g.tickBudget ? "complete" : "gameover";
        PrintEconomy(world);
        PrintFinal();
        g.done = 1;
    }
}

void PerfProbe_RecordFrame(double ms)
{
    // Frames drawn before the first finished tick are ignored, so loading does not distort the
    // percentiles.
    if (!Running() || g.tick < 1) return;
    Window &w = g.window;
    ++w.frames;
    const int b = PerfProbe_Bucket(ms);
    ++w.histogram[b];
    ++g.runHistogram[b];
    w.frameMax = std::max(w.frameMax, ms);
    g.runFrameMax = std::max(g.runFrameMax, ms);
    // The two limits overlap: a 90 ms frame counts in both over33 and over85.
    if (ms > 33.0) {
        ++w.over33;
        ++g.runOver33;
    }
    if (ms > 85.0) {
        ++w.over85;
        ++g.runOver85;
    }
}

void PerfProbe_CountCappedFrame(int ticksRun, int tickCap)
{
    // Counts a frame that ran as many ticks as it was allowed to; a cap of 0 or less counts
    // nothing.
    if (Running() && tickCap > 0 && ticksRun >= tickCap) ++g.window.capped;
}

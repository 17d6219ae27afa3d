// The computer players' cost in a big battle: seven computer seats with
// 2,000 units between them (a base, builders and an army each, placed at
// the start) on a generated map of 512 x 512 cells, 3,600 ticks through the
// battle tick. Prints AI_Tick's time per tick (mean over all ticks, median
// and worst over the ticks on which a seat thinks) and the seven splits of
// the AI's detail timing, also as shares of the 16.7 ms tick. Release
// build. Goals: the worst thinking tick under 4.2 ms, the median under 1.7 ms.
// On a shared machine the scheduler's pauses land in random ticks, so the
// worst tick the thread kept its core through is printed as well, and the
// world-hash chain folded into one number, which a change meant only for
// speed must leave as it was.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "battle/battle_tick.h"
#include "battle/loading.h"
#include "core/perf_timers.h"
#include "core/text.h"
#include "datakit/ai_tree.h"
#include "datakit/battle_map.h"
#include "datakit/features.h"
#include "datakit/maps.h"
#include "datakit/route_maps.h"
#include "determinism/scenarios.h"
#include "platform/timer.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/lineup.h"
#include "world/mana.h"
#include "world/world.h"

namespace {

constexpr const char *kMap = "Sevenfold";
constexpr int kSide = 512, kSeats = 7, kUnits = 2000, kWarmTicks = 60, kTicks = 3600;
constexpr double kTickMs = 1000.0 / 60.0;

KitFileList Files()
{
    KitFileList files = KitBattle_Files();
    KitAITree_AddFiles(files, true);
    files.push_back({"data/gamedata/moveinfo.kvt", Kit_Bytes(KitAITree_MoveInfo())});
    KitGeneratedMap map = KitMap_Generate(KitMapKind::OpenField, kSide, 11);
    files.push_back({"features/selvane/aibench.kvt", Kit_Bytes(KitFeatures_Text(map.featureDefs))});
    KitMapHeader h;
    h.missionName = kMap;
    h.description = "Seven realms on an open field.";
    h.width = h.height = kSide;
    h.numPlayers = "7";
    h.dominion = KIT_BATTLE_WORLD;
    for (int i = 0; i < kSeats; i++) {
        const int cx = 64 + (i % 4) * 128, cz = i < 4 ? 96 : 384;
        h.starts.push_back({i + 1, cx, cz});
        for (int z = cz - 20; z <= cz + 20; z++)
            for (int x = cx - 20; x <= cx + 20; x++) map.trq.featureLayer[size_t(z) * kSide + size_t(x)] = 0xFFFF;
    }
    KitMap_Add(files, "maps/", kMap, h, KitTrq_Build(map.trq));
    // A later file of a path replaces an earlier one.
    std::set<std::string> seen;
    KitFileList out;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        std::string key;
        for (char c : it->path) key += char(Text_FoldChar(c));
        if (seen.insert(key).second) out.push_back(*it);
    }
    return KitFileList(out.rbegin(), out.rend());
}

int Start()
{
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.seed = 2026;
    lineup.unitLimit = 1000;
    Text_Copy(lineup.mapName, sizeof lineup.mapName, kMap);
    for (int i = 0; i < LINEUP_SEATS; ++i) {
        lineup.slots[i].kind = i < kSeats ? LINEUP_COMPUTER : LINEUP_EMPTY;
        lineup.slots[i].side = i % 2;
        lineup.slots[i].colour = i;
    }
    if (World_Create(nullptr, &lineup, kMap, KIT_BATTLE_WORLD) != 0) return -1;
    Loading_ResetState();
    Loading_RunAll(nullptr);
    GameWorld *w = World_Get();
    if (!w || !w->ready) return -1;
    // Each seat: mana, a base, builders and an army around its monarch.
    static const char *const base[] = {"SELBARRACKS", "SELLODE", "SELLODE", "SELTOWER", "SELSHRINE"};
    static const char *const army[] = {"SELSWORD", "SELARCHER", "SELSWORD", "SELMAGE", "SELGOLEM"};
    int placed = 0;
    for (int seat = 1; seat <= kSeats; seat++) {
        ManaPool &p = w->manaPools[seat - 1];
        p.baseStorage = 2000;
        p.baseIncome = 2.0f;
        Mana_AddStorage(w->manaPools, seat, 2000, 2.0f);
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        int mx = -1, mz = -1;
        for (int s = 0; s < count; s++)
            if (units[s].state == UNIT_ALIVE && units[s].owner == seat) {
                mx = units[s].x;
                mz = units[s].z;
                break;
            }
        if (mx < 0) return -1;
        const int quota = kUnits / kSeats - 1;
        for (int k = 0; k < quota; k++) {
            const char *name = k < 5 ? base[k] : k < 12 ? "SELBUILDER" : army[k % 5];
            const int ring = k < 5 ? 96 : k < 12 ? 48 : 128 + 8 * (k / 16);
            const int x = mx + (k % 8 - 4) * ring / 2, z = mz + (k % 5 - 2) * ring / 2 + (k < 5 ? 0 : 40);
            if (Units_SpawnUncapped(Units_FindDefByName(name), seat, unsigned(seat - 1), x, z) >= 0) placed++;
        }
    }
    return placed;
}

struct TickSplits {
    int tick = 0;
    double ms = -1;
    double maps = 0, threat = 0, plan = 0, wave = 0, brk = 0, builders = 0, fighters = 0;
};

TickSplits Splits(int tick, double ms, const PerfPhaseTimers &t, const PerfPhaseTimers &last)
{
    return {tick,           ms,
            t.maps - last.maps, t.threat - last.threat, t.plan - last.plan, t.wave - last.wave,
            t.brk - last.brk,   t.builders - last.builders, t.fighters - last.fighters};
}

void PrintSplits(const char *what, const TickSplits &w)
{
    printf("%s %d (%.3f ms): maps %.2f threat %.2f plan %.2f wave %.2f break %.2f builders %.2f fighters %.2f ms\n", what,
           w.tick, w.ms, w.maps, w.threat, w.plan, w.wave, w.brk, w.builders, w.fighters);
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main()
{
    DetGame game(Files());
    if (!game.ok()) {
        fprintf(stderr, "ai_bench: the kit game folder could not be mounted.\n");
        return 1;
    }
    Det_RegisterStartupHooks();
    const int placed = Start();
    if (placed < 0) {
        fprintf(stderr, "ai_bench: the map %s did not load into a battle.\n", kMap);
        return 1;
    }
    int32_t count = 0;
    Units_GetTable(&count);
    std::set<int> slots;
    for (int seat = 1; seat <= kSeats; seat++) slots.insert(AI_GetThinkSlot(World_Get(), seat));
    PerfPhaseTimers &t = g_PerfPhaseTimers;
    t = {};
    t.detail_ai = 1;
    // One second first, apart: every seat's first think meets the lazily
    // built route layers and caches of the battle.
    DetChain warm;
    Det_RunTicks(kWarmTicks, nullptr, &warm);
    const double warmMs = t.ai;
    t = {};
    t.detail_ai = 1;
    std::vector<double> all, thinking;
    DetChain chain;
    TickSplits worst, worstKept;
    int preempted = 0;
    PerfPhaseTimers last = t;
    for (int tick = 0; tick < kTicks; tick++) {
        const double before = t.ai;
        const GameWorld *w = World_Get();
        const uint32_t now = w ? uint32_t(w->missionTick) + uint32_t(w->skirmishTick) : 0;
        const uint64_t switches = Timer_ThreadPreemptions();
        Det_RunTicks(1, nullptr, &chain);
        const bool kept = Timer_ThreadPreemptions() == switches;
        const double ms = t.ai - before;
        const bool thinks = slots.count(int(now % 60)) || now % 60 == 0;
        if (ms > worst.ms) worst = Splits(int(now), ms, t, last);
        if (thinks && kept && ms > worstKept.ms) worstKept = Splits(int(now), ms, t, last);
        preempted += thinks && !kept;
        last = t;
        all.push_back(ms);
        if (thinks) thinking.push_back(ms);
    }
    int32_t alive = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) alive += units[s].state == UNIT_ALIVE;
    double sum = 0;
    for (double v : all) sum += v;
    const double mean = sum / double(all.size());
    printf("ai_bench: %d seats, %d units placed (%d alive at the end), %d ticks, %zu thinking\n", kSeats,
           placed + kSeats, alive, kTicks, thinking.size());
    printf("first second (warm-up, not counted): %.3f ms of AI_Tick\n", warmMs);
    printf("AI_Tick per tick: mean %.3f ms (%.1f%% of the tick)\n", mean, 100 * mean / kTickMs);
    int over = 0;
    for (double v : thinking) over += v >= 4.2;
    printf("thinking ticks: median %.3f ms (%.1f%%), 99th %.3f ms, worst %.3f ms (%.1f%%), %d at 4.2 ms or more\n",
           Percentile(thinking, 0.5), 100 * Percentile(thinking, 0.5) / kTickMs, Percentile(thinking, 0.99),
           Percentile(thinking, 1.0), 100 * Percentile(thinking, 1.0) / kTickMs, over);
    printf("goals: median under 1.7 ms, worst under 4.2 ms\n");
    const struct {
        const char *name;
        double total;
    } splits[] = {{"maps", t.maps}, {"threat", t.threat}, {"plan", t.plan},       {"wave", t.wave},
                  {"break", t.brk}, {"builders", t.builders}, {"fighters", t.fighters}};
    PrintSplits("worst tick", worst);
    printf("thinking ticks the scheduler paused: %d of %zu\n", preempted, thinking.size());
    if (worstKept.ms >= 0) PrintSplits("worst thinking tick not paused", worstKept);
    for (const auto &s : splits)
        printf("  %-9s %.4f ms a tick (%.2f%% of the tick)\n", s.name, s.total / kTicks, 100 * s.total / kTicks / kTickMs);
    uint32_t fold = 2166136261u;
    for (const DetSample &s : chain) fold = (fold ^ s.hash) * 16777619u;
    printf("world-hash chain: %zu samples, folded %08x\n", chain.size(), unsigned(fold));
    World_Destroy(nullptr);
    return 0;
}

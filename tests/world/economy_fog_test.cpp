// A scripted battle of fake units over eight seats: the economy, statistics
// and fog steps of the simulation tick in their order, run twice to the same
// hash chain, against a golden hash and golden fog maps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/rng.h"
#include "core/sha256.h"
#include "datakit/trq.h"
#include "support/fake_units.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/stats.h"
#include "world/world.h"

namespace {

// Must stay a multiple of 60 for the last hash to cover the last tick; 600 gives ten hashes. The
// fog maps are taken at 300 and 600.
constexpr int kTicks = 600;
constexpr int kMap = 512;  // world units: 16 x 16 fog cells

// What one run leaves behind for comparison. It holds only copies, so it outlives the world it
// came from.
struct Battle {
    std::vector<std::string> chain;  // hash after every 60th tick
    std::string fog300, fog600;
};

// All eight maps side by side, one line a row: '.' unseen, '+' explored, '#' in sight.
std::string FogText(const GameWorld *w)
{
    // A fog cell's value, 0 to 2, is the index into the three characters. Seats count from 1, so
    // map 0 is left out, and a row is 8 * 16 cells plus 7 spaces and a newline.
    std::string s;
    for (int r = 0; r < w->fogHeight; ++r) {
        for (int seat = 1; seat <= 8; ++seat) {
            for (int c = 0; c < w->fogWidth; ++c) s += ".+#"[w->fogMaps[seat][r * w->fogWidth + c]];
            s += seat < 8 ? ' ' : '\n';
        }
    }
    return s;
}

// Feeds raw memory to the hash, so a new field or another layout in these structs changes the
// golden hash even when the battle plays the same. Nothing that differs between runs, such as an
// address, may sit in them. Events and series are hashed only up to their counts, which keeps
// unused entries out.
void HashState(Sha256Context *ctx, const GameWorld *w)
{
    Sha256_Update(ctx, w->manaPools, sizeof w->manaPools);
    Sha256_Update(ctx, &w->stats, sizeof w->stats);
    Sha256_Update(ctx, w->events, sizeof(BattleEvent) * (size_t)w->stats.eventCount);
    Sha256_Update(ctx, w->playerStats, sizeof w->playerStats);
    // Series run over indexes 0 to 8, while the fog maps below start at seat 1.
    for (int seat = 0; seat < 9; ++seat)
        for (int f = 0; f < STATS_FIGURES; ++f)
            Sha256_Update(ctx, Stats_GetSeries(seat, f), sizeof(uint32_t) * (size_t)w->stats.samplesTaken);
    for (int seat = 1; seat <= 8; ++seat) Sha256_Update(ctx, w->fogMaps[seat], (size_t)w->fogWidth * w->fogHeight);
}

// Plays the whole script on a fresh world and returns its hashes and fog texts. The script draws
// its random numbers from the one shared Rng_Below sequence, so adding, dropping or moving a draw
// shifts the later ones and with them the golden values.
Battle RunBattle()
{
    Battle out;
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.seed = 4242;
    const int kinds[8] = {LINEUP_HUMAN, LINEUP_HUMAN, LINEUP_HUMAN, LINEUP_HUMAN,
                          LINEUP_COMPUTER, LINEUP_COMPUTER, LINEUP_COMPUTER, LINEUP_COMPUTER};
    // Seats 1, 2 and 5 form team 1, seats 3, 4 and 6 team 2; seats 7 and 8 stand alone.
    const int teams[8] = {1, 1, 2, 2, 1, 2, 3, 4};
    for (int i = 0; i < 8; ++i) {
        lineup.slots[i].kind = kinds[i];
        lineup.slots[i].team = teams[i];
    }
    // EXPECT is used here because ASSERT needs a function returning void. Without a world the
    // result goes back empty, and the size check in the test stops there before it reads the last
    // hash.
    EXPECT_EQ(World_Create(nullptr, &lineup, "skirmish", nullptr), 0);
    GameWorld *w = World_Get();
    if (!w) return out;

    // A 32 x 32-cell map with a hill in the middle.
    KitTrqDesc desc;
    desc.width = desc.height = kMap / 16;
    desc.heights.assign((size_t)desc.width * desc.height, 30);
    std::vector<uint8_t> file = KitTrq_Build(desc);
    uint8_t *bytes = (uint8_t *)Mem_Alloc(file.size());
    // The map bytes go into a Mem_Alloc block that is handed to TRQ_LoadBytes; this function does
    // not free it.
    std::memcpy(bytes, file.data(), file.size());
    static const uint32_t palette[256] = {};
    EXPECT_EQ(TRQ_LoadBytes(&w->terrainMap, "skirmish.trq", bytes, (uint32_t)file.size(), palette), 0);
    // Raises corners 12 to 20 both ways, which is world x and z from 192 to 320, from the flat 30
    // to 120. This is done on the loaded map, before Fog_Init.
    for (int z = 12; z <= 20; ++z)
        for (int x = 12; x <= 20; ++x) w->terrainMap.cornerHeights[z * w->terrainMap.cornerWidth + x] = 120;
    w->mapWidth = w->mapHeight = kMap;
    w->seaLevel = 20;
    // Sharing goes both ways between teammates but never to oneself. Seat numbers start at 1 and
    // teams at 0, hence the a - 1.
    for (int a = 1; a <= 8; ++a)
        for (int b = 1; b <= 8; ++b) w->shareMana[a][b] = a != b && teams[a - 1] == teams[b - 1];
    EXPECT_EQ(Fog_Init(w), 0);

    FakeUnits units(w);
    FakeUnitDef base;
    // The script never moves units whose bmcode is 0, so the bases and mines stay where they are
    // put.
    base.bmcode = 0;
    base.sightdistance = 96;
    base.commander = 1;
    base.vethriteincome = 30.0f;
    const int baseDef = units.AddDef(base);
    FakeUnitDef scout;
    scout.sightdistance = 64;
    scout.buildcost = 120;
    const int scoutDef = units.AddDef(scout);
    FakeUnitDef jammer;
    jammer.sightdistance = 48;
    jammer.sightdistancejam = 96;
    jammer.onoffable = 1;
    jammer.buildcost = 300;
    const int jammerDef = units.AddDef(jammer);
    FakeUnitDef mine;
    mine.bmcode = 0;
    mine.sightdistance = 48;
    mine.vethriteincome = 12.0f;
    mine.buildcost = 200;
    const int mineDef = units.AddDef(mine);

    struct Goal {
        int x, z;
    };
    // Indexed by unit slot, like dyingSince and buildStart below. The script adds 33 units at the
    // start and 12 later, 45 in all, well under 256.
    std::vector<Goal> goals(256);
    const int startX[8] = {64, 448, 64, 448, 256, 256, 32, 480};
    const int startZ[8] = {64, 448, 448, 64, 32, 480, 256, 256};
    for (int s = 1; s <= 8; ++s) {
        units.Add(baseDef, s, startX[s - 1], startZ[s - 1]);
        Mana_AddStorage(w->manaPools, s, 500, 0.0f);
        for (int k = 0; k < 3; ++k) {
            const int slot = units.Add(scoutDef, s, startX[s - 1] + 16 * k, startZ[s - 1] + 8 * k);
            // Braces fix the order: x is drawn before z. As plain function arguments the two draws
            // could come in either order, and the golden hash would depend on the compiler.
            goals[slot] = {Rng_Below(kMap), Rng_Below(kMap)};
        }
    }
    const int jam = units.Add(jammerDef, 2, 300, 200);
    units[jam].activated = 1;
    goals[jam] = {Rng_Below(kMap), Rng_Below(kMap)};
    for (int s = 1; s <= 8; ++s) Fog_Update(w, s);  // as loading ends
    World_MarkReady();

    std::vector<int> dyingSince(256, -1);
    std::vector<int> buildStart(256, -1);
    char hex[65];
    // Each hash takes in the digest before it, starting from 32 zero bytes. A difference at tick
    // 60 therefore carries through to tick 600, and the last hash speaks for the whole run.
    uint8_t digest[32] = {};
    for (int t = 0; t < kTicks; ++t) {
        // The unit step of the script: moves, deaths, building, shots.
        for (int i = 0; i < units.Count(); ++i) {
            FakeUnit &u = units[i];
            // A killed unit stays in state 2 for 10 ticks before it is removed, so the fog and
            // statistics steps also run with dying units present.
            if (u.state == 2 && t - dyingSince[i] >= 10) units.Remove(i);
            if (u.state != 1 || u.underConstruction || units.Def(u.defIndex).bmcode == 0) continue;
            Goal &g = goals[i];
            // Moves 3 along x and 2 along z per tick, so a unit can step past its goal: from 1
            // short it lands 2 beyond. The tolerance below accepts both, and a new goal is drawn
            // on arrival.
            u.x += g.x > u.x ? 3 : g.x < u.x ? -3 : 0;
            u.z += g.z > u.z ? 2 : g.z < u.z ? -2 : 0;
            if (std::abs(g.x - u.x) < 3 && std::abs(g.z - u.z) < 2) g = {Rng_Below(kMap), Rng_Below(kMap)};
        }
        // Thirteen times in 600 ticks, from tick 17 to 557. The search starts at the slot after
        // the killer and wraps round, taking the first living unit of another seat, allies
        // included. If the drawn killer is not alive, no one dies this time.
        if (t % 45 == 17) {
            const int killer = Rng_Below(units.Count());
            for (int k = 1; k < units.Count(); ++k) {
                const int v = (killer + k) % units.Count();
                FakeUnit &victim = units[v];
                if (units[killer].state != 1 || victim.state != 1 || victim.owner == units[killer].owner) continue;
                if (victim.owner == 7) continue;  // seat 7 falls all at once, below
                const int seat = units[killer].owner;
                units[killer].killCount++;
                units[killer].experience += 25;
                w->seatTallies[seat].kills++;
                w->seatTallies[victim.owner].losses++;
                Stats_RecordKill(seat, killer, v);
                Mana_AddProduced(w->manaPools, seat, 12.5f);
                // The victim is only marked here; the unit loop removes it 10 ticks later,
                // counting from dyingSince.
                victim.state = 2;
                dyingSince[v] = t;
                break;
            }
        }
        if (t % 7 == 3) {
            // Seats take turns, each hitting the next: seat 1 hits 2 at tick 3, and seat 8 hits 1
            // at tick 52.
            const int seat = t / 7 % 8 + 1;
            Stats_CountShot(seat);
            Stats_AddDamage(seat, seat % 8 + 1, 5 + Rng_Below(20));
        }
        // The jammer starts on, goes off at tick 30, on again at 120, and so on.
        if (t % 90 == 30) units[jam].activated ^= 1;
        if (t % 50 == 10) {
            // The seat moves on by one every 50 ticks. Tick 10 gives seat 1 a mine and tick 60
            // gives seat 2 a scout; as both cycles keep step, odd seats get mines and even seats
            // scouts.
            const int seat = t / 50 % 8 + 1;
            const int slot = units.Add(t % 100 == 10 ? mineDef : scoutDef, seat, startX[seat - 1] + 40,
                                       startZ[seat - 1] + (seat % 2 ? 40 : -40));
            units[slot].underConstruction = 1;
            buildStart[slot] = t;
            goals[slot] = {Rng_Below(kMap), Rng_Below(kMap)};
        }
        for (int i = 0; i < units.Count(); ++i) {
            FakeUnit &u = units[i];
            if (u.state != 1 || !u.underConstruction) continue;
            // Paid from the tick of placing up to and including the tick of finishing. A unit
            // placed at tick 10 is done at 50, after 41 payments of 0.75, or 30.75 mana. One
            // killed before that stops paying.
            Mana_Consume(w->manaPools, u.owner, 0.75f);
            if (t - buildStart[i] >= 40) {
                u.underConstruction = 0;
                w->seatTallies[u.owner].unitsBuilt++;
                Stats_CountUnitBuilt(i);
            }
        }
        // Seats 1 to 6 in turn, at ticks 50 to 550.
        if (t % 100 == 50) Mana_SpendExact(w->manaPools, t / 100 % 8 + 1, 30);
        // Removed outright, without the dying state, and no losses are tallied for them.
        if (t == 400)
            for (int i = 0; i < units.Count(); ++i)
                if (units[i].owner == 7 && units[i].state) units.Remove(i);
        if (t == 500) w->seatOut[8] = 1;

        // Storage and income of living, finished units.
        int storage[9] = {};
        // Added up afresh each tick, so a unit that dies stops counting at once and a new one
        // counts from the tick it is finished.
        float income[9] = {};
        for (int i = 0; i < units.Count(); ++i) {
            const FakeUnit &u = units[i];
            if (u.state != 1 || u.underConstruction) continue;
            storage[u.owner] += units.Def(u.defIndex).commander ? 1000 : 50;
            income[u.owner] = income[u.owner] + units.Def(u.defIndex).vethriteincome;
        }
        for (int s = 1; s <= 8; ++s)
            if (storage[s]) Mana_SetStorageAndIncome(w->manaPools, s, storage[s], income[s]);

        // The economy, fog and statistics steps in the tick's order.
        const int n = w->skirmishTick + w->missionTick;
        Mana_Tick(w->manaPools);
        Mana_ShareAllied(w->manaPools, w->shareMana, w->shareThreshold, w->shareRate);
        Fog_UpdateScheduled(w, n);
        w->skirmishTick++;
        Stats_Tick(w);

        if ((t + 1) % 60 == 0) {
            Sha256Context ctx;
            Sha256_Init(&ctx);
            Sha256_Update(&ctx, digest, sizeof digest);
            HashState(&ctx, w);
            Sha256_Final(&ctx, digest);
            Sha256_ToHex(digest, hex);
            out.chain.push_back(hex);
        }
        if (t + 1 == 300) out.fog300 = FogText(w);
        if (t + 1 == 600) out.fog600 = FogText(w);
    }
    // Guards against a script that passes while hardly anything happens in it.
    EXPECT_GT(w->stats.eventCount, 3);
    // The hashes and fog texts were taken above, while w was still valid. The next run then builds
    // its own world.
    World_Destroy(nullptr);
    return out;
}

// The last link of the chain, after tick 600. A wanted change to the rules, the script or the
// hashed structs calls for a new value here, and for new fog maps if sight changed too.
const char *const kGoldenHash = "d27b29ad07bce484893b44f9d4dabc44ae489d6687d4b4d5ee5f41c5036432a1";

// Each line is one row of fog cells, with seats 1 to 8 from left to right in blocks of 16. Seats 1
// and 2, both human and on team 1, have nearly the same map, while seat 5, a computer on that
// team, has a different one.
const char *const kFog300 =
    "#####+++++###+++ #####+++++###+++ ..........++#### .+........++#### ......++++++++.. ................ ...###.......... ......#####++++.\n"
    "#####+#+++###+#+ #####+#+++###+#+ +++....+++++#### +++..+.+++++#### ....+++####++++. ................ ..#####......... .......###+#++++\n"
    "################ ################ ++++#++++++##### ++++#++++++##### ...+++#####+++++ .........+++.... ..+###+......... .....+++#+###+++\n"
    "################ ################ +++###++++#+#### +++###+++#++#### ..+++######+++++ .......#+++++... ..++#+++++...... ...++++++#####++\n"
    "################ ################ ++#####+######## ++############## .+++++###+++++++ .....#####++++.. ++++++++++++.... ..++++++#####+++\n"
    ".+############## .+############## +++############. +++##########+#. +++++++#+++++++. ....#######++++. +#++++++++#++... ..+++++++###++++\n"
    ".++############+ .++############+ ++++##++######.# ++++##++#####+.# +++++++++.+++++. ....#####+#++++. ####+++++###++.. .+++++++++#+++++\n"
    ".++###++######++ .++###++######++ +++++#+######### +++++#+######### ++++++++..+++++. ...#########+++. ####+++++####+.. .+++++++++++++++\n"
    ".+++##+++####+++ .+++##+++####+++ ++++############ ++++############ +++++++...+++++. ...+#####+#+++.. #####++++###+++. ++++++++++++++++\n"
    ".+++++++++##++++ .+++++++++##++++ ++++############ ++++#########+## ++++++....+++++. ..++##+#++#++++. ####++++++#++++. .+++++++++++++++\n"
    ".++++++++#++++++ .+++++++##++++++ +++++########++# +++++########++# ++++..+.++++++.. ..+++######++++. ####++++++++++++ ..++++++++++++++\n"
    ".+++++++###+++++ .++++++###++++++ ++#++#######++++ ++#++#######++++ ++++...+++++#... ...++++#####++.. +#++++++++++++++ ...+++++++++++++\n"
    "..+++++#####++++ ..++++#####+++++ #####+#####+++++ #####+#####+++++ +++++.+++++###+. ..++++++###+++.. +++++++++++++++. .....+++++++++++\n"
    "...+++++###+++++ ...++++###++++++ #####+++#+++++++ #####+++#+++++++ ++++++++++#####+ .++++++++#++++.. ++++#+++++.+++.. .......+++++++++\n"
    "....+.+###++++++ ....+.+###++++++ ######++++++++.. ######+++++++... .+++++++++#####+ +++++++++++++... +++###.......... .........+...++.\n"
    ".....+#####+++++ .....+#####+++++ #####+++++++.... #####+++++++.... ..+++++++++###++ ++++++++++++.... ++#####......... ................\n";

// Seat 7's block has no '#' left, as its units went at tick 400, but what it had explored stays
// '+'. Seat 8 was marked out at tick 500 and still shows cells in sight.
const char *const kFog600 =
    "#####++++#++++++ #####++++#++++++ ....++++++#+++++ .+..++++++++++++ .....+++++++++.. ++++++.......... ...+++.......... ..#++++++++++++.\n"
    "#####+++###+++++ #####+++###+++++ +++++++++###++++ ++++++++++#+++++ ....+++++++++++. +++++++......... ..+++++......... .###++++++++++++\n"
    "######+#####++++ ######+#####++++ ++++++++#####+++ +++++++++###++++ ...++++#++++++++ +++++++#++++.... ..+++++++++..... #####+++++++++++\n"
    "#####+#+####++++ #####+#+####++++ +++++++++###++++ ++++++++#####+++ ..+++#####++++++ +++++#####+++... ..+++++++++++... .###++++++++++++\n"
    "########+####+++ ########+####+++ ++++++++++##++++ +++++++++###++++ .+++#######+++++ ++++#######+++.. ++++++++++++++.. ..#+++++++++++++\n"
    "+##+##########++ +##+##########++ ++#+++++++####++ ++#+++++++####++ ++++#######++++. ++++#######++++. ++++++++++++++.. ..++++++++#+#+++\n"
    "+++++###++###+++ +++++###++###+++ +###++++++#####+ +###++++++#####+ +++#########+++. +++#########+++. ++++++++++++++.. .+++++++++####++\n"
    "++++#++++++#++++ ++++#++++++#++++ #####+++++###### #####+++++###### ++++#####+#++++. ++++#####+#++++. ++++++++++++++.. .+#++++++######+\n"
    "+++###++++++++++ +++###++++++++++ +###+++++++##### +###+++++++##### ++++##+#++##+++. +++#########++.. +++++++++++++++. +###+++++#####++\n"
    "++####++++++++++ ++####++++++++++ ++#+++++++++#### ++#+++++++++#### +++++#++++###++. ++++#####+#++++. +++++++++++++++. #####++++####+++\n"
    "+++###++++++++++ +++###++++++++++ +++++++++++++### +++++++++++++### +++++++#+######. .+++#######++++. ++++++++++++++++ +###++++#####+++\n"
    "++#####+++++++++ ++#####+++++++++ ++#+++++#+++++#+ ++#+++++#+++++#+ ++++++++++###### ...++#####++++.. ++++++++++++++++ ++#+++++++#+++++\n"
    "+++###++++++++++ +++###++++++++++ #####++###++++++ #####++###++++++ +++++++++++##### ..+++++#++++++.. +++++++++++++++. ++++++++++++++++\n"
    "++++#+++++++++++ ++++#+++++++++++ #####+#####+++++ #####+#####+++++ +++++++++++++### .+++++++++++++.. ++++++++++.+++.. ++++++++++++++++\n"
    "++++++++++++++++ ++++++++++++++++ ######+###++++.. ######+###+++... .+++++++++++++#+ +++++++++++++... ++++++.......... ++++.+++++...++.\n"
    "++++++++++++++++ ++++++++++++++++ #####+++#+++.... #####+++#+++.... ..++++++++++++++ ++++++++++++.... +++++++......... ................\n";

TEST(EconomyFog, ScriptedBattleIsDeterministic)
{
    const Battle first = RunBattle();
    const Battle second = RunBattle();
    // The size comes first because back() on an empty chain is undefined. Comparing whole chains
    // shows in which stretch of 60 ticks two runs part, which the golden hash alone cannot tell.
    ASSERT_EQ(first.chain.size(), (size_t)(kTicks / 60));
    EXPECT_EQ(first.chain, second.chain);
    EXPECT_EQ(first.fog300, second.fog300);
    EXPECT_EQ(first.chain.back(), kGoldenHash);
    EXPECT_EQ(first.fog300, kFog300);
    EXPECT_EQ(first.fog600, kFog600);
}

}  // namespace

// Unit queries and setters: damage scaling and falloff, veterancy, health,
// players' colours and limits, giving units away, transport and assist
// tests, lift, the sight anchor.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "api_fixture.h"
#include "units/unit_api.h"
#include "units/construction.h"

namespace {

// Pins down the calls that read or set single units, mostly by spawning a unit, writing its record
// fields directly and checking the return value and the fields afterwards. The two rule tables
// work on plain numbers and need no fixture; the other tests share the unit table and the world.
// Within a test the checks build on each other: a field or a type definition changed early still
// holds further down, so the order of lines matters.
class UnitQueries : public UnitApiTest {};

}  // namespace

// Damage is scaled by the attack percent over the armour percent and then by the levels: 100 from
// a level 10 attacker becomes 200, and against a level 10 target 50.
TEST(UnitDamageRules, ScaleDamageTable)
{
    // The INT_MAX rows check that the product saturates and does not wrap: 200 percent of 1 << 30
    // is 2^31, one more than an int holds.
    struct Case {
        int attack, armour, attackerLevel, targetLevel, damage, want;
    } cases[] = {
        {100, 100, 0, 0, 1, 1},
        {100, 10000, 0, 0, 1, 1},       // never rounds down to 0
        {100, 100, 0, 0, 0, 0},         // no damage stays none
        {100, 100, 0, 0, -7, -7},
        {0, -3, 0, 0, 50, 50},          // percents of 0 or less read as 100
        {100, 100, 10, 0, 100, 200},
        {100, 100, 0, 10, 100, 50},
        {100, 100, 25, -4, 100, 200},   // levels clamp to 0..10
        {10000, 1, 10, 0, INT_MAX, INT_MAX},
        {200, 100, 0, 0, 1 << 30, INT_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Units_ScaleDamage(c.attack, c.armour, c.attackerLevel, c.targetLevel, c.damage), c.want)
            << c.attack << " " << c.armour << " " << c.damage;
}

// The radius R is half the diameter in whole numbers. With t = (distance - R) / R, the rows follow
// ((1 - edge) x t^2 + edge) x damage, cut to a whole number. At distance 31 with edge 0, t^2 is
// 1/1024, so 1000000 leaves 976 and 10 leaves 0.
TEST(UnitDamageRules, AreaFalloffTable)
{
    struct Case {
        int damage, diameter;
        float edge;
        int distance, want;
    } cases[] = {
        {100, 64, 0.5f, 0, 100},      // full at the centre
        {100, 64, 0.5f, 32, 0},       // R and beyond: nothing
        {100, 64, 0.5f, -1, 0},
        {0, 64, 0.5f, 3, 0},
        {100, 64, 0.5f, 16, 62},      // t = -0.5: (0.5 x 0.25 + 0.5) x 100
        {100, 64, 1.0f, 31, 100},     // full edge effectiveness
        {100, 64, 3.0f, 31, 100},     // clamped to 1
        {1000000, 64, 0.0f, 31, 976}, // R - 1: small but positive for large damage
        {10, 64, 0.0f, 31, 0},        // and 0 for small
        {100, 1, 0.5f, 0, 0},         // R = 0: nothing reaches
    };
    for (const Case &c : cases)
        EXPECT_EQ(Units_AreaFalloff(c.damage, c.diameter, c.edge, c.distance), c.want) << c.damage << " at " << c.distance;
}

TEST_F(UnitQueries, VeteranLevels)
{
    const int u = Spawn("FIGHTER", 1, 100, 100);
    Units_GetDef(U(u).defIndex)->experiencepoints = 100;
    // Setting a level puts the experience in the middle of it: (3 + 0.5) x 100 = 350, which reads
    // back as 3. Level -2 is taken as 0 and gives 50.
    Units_SetVeteranLevel(u, 3);
    EXPECT_EQ(U(u).experience, 350);
    EXPECT_EQ(Units_GetVeteranLevel(&U(u)), 3);
    Units_SetVeteranLevel(u, -2);
    EXPECT_EQ(U(u).experience, 50);
    U(u).experience = 5000;
    EXPECT_EQ(Units_GetVeteranLevelOf(u), 10);  // capped
    Units_GetDef(U(u).defIndex)->noveteran = 1;
    EXPECT_EQ(Units_GetVeteranLevel(&U(u)), 0);
    Units_SetVeteranLevel(u, 2);
    EXPECT_EQ(U(u).experience, 5000);
    EXPECT_EQ(Units_GetVeteranLevel(nullptr), 0);
}

TEST_F(UnitQueries, HealthSetters)
{
    const int u = Spawn("FIGHTER", 1, 100, 100);
    U(u).maxHp = 50;
    // Percents are taken of the maximum of 50: 1 percent is 0.5 and still gives 1 hit point, 150
    // is held at 50 and -5 at 0.
    struct Case {
        int percent, hp;
    } percents[] = {{1, 1}, {0, 0}, {50, 25}, {150, 50}, {-5, 0}};
    for (const Case &c : percents) {
        Units_SetHealthPercent(u, c.percent);
        EXPECT_EQ(U(u).hp, c.hp) << c.percent;
    }
    // Scaling works on the present hit points: 1 percent of 40 would be 0.4. It does not stop at
    // maxHp, so 300 percent of 2000000000 runs up to INT_MAX, and a negative percent changes
    // nothing.
    U(u).hp = 40;
    Units_ScaleHealth(u, 1);
    EXPECT_EQ(U(u).hp, 1);  // at least 1
    U(u).hp = 2000000000;
    Units_ScaleHealth(u, 300);
    EXPECT_EQ(U(u).hp, INT_MAX);
    Units_ScaleHealth(u, -1);
    EXPECT_EQ(U(u).hp, INT_MAX);

    // Healing stops at maxHp, so 30 + 100 ends at 50. Damage stops at 0, so the hit of 40 on 30
    // hit points leaves 0 and not -10.
    U(u).hp = 30;
    EXPECT_EQ(Units_Heal(u, 100), 1);
    EXPECT_EQ(U(u).hp, 50);
    EXPECT_EQ(Units_Heal(u, 70000), 0);
    EXPECT_EQ(Units_Damage(u, -1), 0);
    EXPECT_EQ(Units_Damage(u, 20), 1);
    EXPECT_EQ(U(u).hp, 30);
    EXPECT_EQ(U(u).state, UNIT_ALIVE);
    EXPECT_EQ(Units_Damage(u, 40), 1);
    EXPECT_EQ(U(u).hp, 0);
    EXPECT_EQ(U(u).state, UNIT_FREE);  // no script: freed at once
    EXPECT_EQ(Units_Damage(u, 1), 0);  // no longer alive
    EXPECT_EQ(Units_KillNow(u), 0);
    EXPECT_EQ(Units_Heal(-1, 1), 0);
    EXPECT_EQ(Units_DebugKillHandle(u), -1);
}

TEST_F(UnitQueries, DebugKillNeedsAScript)
{
    const int plain = Spawn("FIGHTER", 1, 100, 100);
    const int scripted = Spawn("SCRIPTED", 1, 100, 100);
    ASSERT_NE(U(scripted).script, nullptr);
    EXPECT_EQ(Units_DebugKillHandle(plain), -1);
    EXPECT_EQ(U(plain).state, UNIT_ALIVE);
    EXPECT_EQ(Units_DebugKillHandle(scripted), scripted);
    EXPECT_EQ(U(scripted).state, UNIT_DYING);
}

TEST_F(UnitQueries, PlayersColoursSidesAndLimits)
{
    GameWorld *w = world();
    // Lineup slots count from 0 and players from 1, so slots[2] belongs to player 3.
    w->lineup.slots[2].colour = 6;
    w->lineup.slots[2].side = 2;
    EXPECT_EQ(Units_GetPlayerColour(3), 6);
    EXPECT_EQ(Units_GetPlayerSide(3), 2);
    EXPECT_EQ(Units_GetPlayerSide(9), 0);
    EXPECT_EQ(Units_GetPlayerColour(9), 8);  // no mission: player - 1
    EXPECT_EQ(Units_GetPlayerColour(11), 0);
    // The source answers for whatever seat is asked, with colour 4 for seat 9 and -1 for the
    // others. A colour of -1 falls back to player - 1, hence 9 for player 10.
    Units_SetMissionSeatSource([](int seat, UnitMissionSeat *out) {
        *out = {1, 0, MISSION_SEAT_OPPONENT, seat == 9 ? 4 : -1};
        return 1;
    });
    EXPECT_EQ(Units_GetPlayerColour(9), 4);
    EXPECT_EQ(Units_GetPlayerColour(10), 9);  // present without a colour
    const LineupColour &c = Lineup_GetColour(3);
    // Red is in the lowest byte, green above it and blue in bits 16 to 23, under a full alpha
    // byte.
    EXPECT_EQ(Units_GetColourARGB(3), 0xFF000000u | uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | c.r);

    w->lineup.unitLimit = 500;
    EXPECT_EQ(Units_GetUnitLimit(), 500);
    // Naming a mission does not change the limit by itself: the lineup's 500 holds until maxUnits
    // is set, and then the mission's 120 takes its place.
    std::snprintf(w->mission.path, sizeof w->mission.path, "missions/m.mqh");
    EXPECT_EQ(Units_GetUnitLimit(), 500);  // a mission without maxunits
    w->mission.maxUnits = 120;
    EXPECT_EQ(Units_GetUnitLimit(), 120);
    g_World = nullptr;
    EXPECT_EQ(Units_GetUnitLimit(), 0);
    EXPECT_EQ(Units_GetPlayerColour(1), 0);
}

TEST_F(UnitQueries, PlayersWithUnitsAndMana)
{
    const int a = Spawn("FIGHTER", 3, 10, 10);
    const int b = Spawn("BUILDER", 5, 10, 10);
    Spawn("FIGHTER", 0, 10, 10);
    U(b).state = UNIT_CARRIED;
    // Bit n of the mask stands for player n. Owner 0 sets no bit, a carried unit still counts for
    // its owner, and a dying one does not.
    EXPECT_EQ(Units_GetPlayersWithUnits(), (1u << 3) | (1u << 5));
    U(a).state = UNIT_DYING;
    EXPECT_EQ(Units_GetPlayersWithUnits(), 1u << 5);

    float mana = -1, top = -1;
    EXPECT_EQ(Units_GetMana(a, &mana, &top), 0);  // the fighter has none
    U(a).maxMana = 200;
    // Mana is held between 0 and maxMana, so 500 becomes 200 and -3 becomes 0.
    Units_SetMana(a, 500);
    EXPECT_EQ(Units_GetMana(a, &mana, &top), 1);  // any state
    EXPECT_FLOAT_EQ(mana, 200);
    Units_SetMana(a, -3);
    EXPECT_FLOAT_EQ(U(a).mana, 0);
    U(a).state = UNIT_ALIVE;
    Units_FillMana(a, 1);
    EXPECT_FLOAT_EQ(U(a).mana, 200);
    Units_FillMana(a, 0);
    EXPECT_FLOAT_EQ(U(a).mana, 0);
}

TEST_F(UnitQueries, GiveToPlayerClampsOwnerAndColour)
{
    struct Case {
        // Owners clamp to 0..10. Colours 0..11 are taken as they are; others become the clamped
        // owner - 1, but not less than 0. So player 12 with colour 12 ends as owner 10 with colour
        // 9, and colour 99 for player 7 gives 6.
        int player, colour, owner, wantColour;
    } cases[] = {{12, 12, 10, 9}, {5, 3, 5, 3}, {0, 20, 0, 0}, {-4, -1, 0, 0}, {2, 11, 2, 11}, {7, 99, 7, 6}};
    for (const Case &c : cases) {
        const int u = Spawn("FIGHTER", 1, 50, 50);
        U(u).orderCount = 3;
        U(u).moveGroup = 77;
        Units_GiveToPlayer(u, c.player, c.colour);
        EXPECT_EQ(U(u).owner, c.owner) << c.player;
        EXPECT_EQ(U(u).colour, c.wantColour) << c.player << " " << c.colour;
        EXPECT_EQ(U(u).orderCount, 0);
        EXPECT_EQ(U(u).moveGroup, 0);
        EXPECT_EQ(U(u).footprintConflict, 1);
    }
}

TEST_F(UnitQueries, PercentsHeadingAndStateTests)
{
    const int u = Spawn("FIGHTER", 1, 50, 50);
    EXPECT_EQ(Units_SetAttackPercent(u, 0), 1);
    EXPECT_EQ(U(u).attackPercent, 1);
    EXPECT_EQ(Units_SetArmorPercent(u, 20000), 1);
    EXPECT_EQ(U(u).armorPercent, 10000);
    EXPECT_EQ(Units_SetArmorPercent(-1, 50), 0);
    Units_SetHeading(u, 1.5f);
    EXPECT_FLOAT_EQ(U(u).heading, 1.5f);

    U(u).underConstruction = 1;
    U(u).maxHp = 100;
    // The glow rises to 255 at half of maxHp and falls back to 0 at the full value, in whole
    // numbers: 25 x 255 / 50 = 127 and (100 - 51) x 255 / 50 = 249. Half built means strictly more
    // than half, so 50 does not count and 51 does.
    struct Glow {
        int hp, glow, halfBuilt;
    } glows[] = {{0, 0, 0}, {25, 127, 0}, {50, 255, 0}, {51, 249, 1}, {100, 0, 1}, {-5, 0, 0}, {500, 0, 1}};
    for (const Glow &g : glows) {
        U(u).hp = g.hp;
        EXPECT_EQ(Units_GetNanoframeGlow(&U(u)), g.glow) << g.hp;
        EXPECT_EQ(Units_IsHalfBuilt(&U(u)), g.halfBuilt) << g.hp;
    }
    EXPECT_EQ(Units_IsBuilt(u), 0);
    EXPECT_EQ(Units_IsUnderConstruction(u), 1);
    U(u).underConstruction = 0;
    EXPECT_EQ(Units_GetNanoframeGlow(&U(u)), 0);
    EXPECT_EQ(Units_IsHalfBuilt(nullptr), 1);
    EXPECT_EQ(Units_IsBuilt(u), 1);
    EXPECT_EQ(Units_IsMobile(u), 1);
    EXPECT_EQ(Units_HasWeapons(u), 1);
    EXPECT_EQ(Units_GetOnOffState(u), -1);
    const int f = Spawn("FACTORY", 1, 300, 300);
    EXPECT_EQ(Units_IsMobile(f), 0);
    EXPECT_EQ(Units_GetOnOffState(f), 0);
    Units_SetGate(f, 1);
    EXPECT_EQ(Units_GetOnOffState(f), 1);
    EXPECT_EQ(U(f).activationHold, 0);  // not a gate
    // The hold depends on the type's gate flag: the same unit gets none when switched before the
    // flag is set, and 600 when switched after it.
    Units_GetDef(U(f).defIndex)->gate = 1;
    Units_SetActivated(f, 0);
    EXPECT_EQ(Units_GetOnOffState(f), 0);
    EXPECT_EQ(U(f).activationHold, 600);
    EXPECT_EQ(Units_IsMobileReclaimer(Spawn("BUILDER", 1, 0, 0)), 1);
    EXPECT_EQ(Units_IsMobileReclaimer(u), 0);
    EXPECT_EQ(Units_GetDrawAlpha(&U(u)), 255);
    U(u).cloaked = 1;
    EXPECT_EQ(Units_GetDrawAlpha(&U(u)), 128);
}

TEST_F(UnitQueries, TransportRules)
{
    const int carrier = Spawn("CARRIER", 1, 100, 100);
    const int fighter = Spawn("FIGHTER", 1, 120, 100);
    const int flier = Spawn("FLIER", 1, 120, 100);
    const int foreign = Spawn("FIGHTER", 2, 120, 100);
    const int tower = Spawn("TOWER", 1, 300, 300);
    EXPECT_EQ(Units_CanTransport(carrier, fighter), 1);
    EXPECT_EQ(Units_CanTransport(carrier, flier), 0);
    EXPECT_EQ(Units_CanTransport(carrier, foreign), 0);
    EXPECT_EQ(Units_CanTransport(carrier, tower), 0);
    EXPECT_EQ(Units_CanTransport(carrier, carrier), 0);
    EXPECT_EQ(Units_CanTransport(fighter, carrier), 0);
    U(fighter).stunTimer = 5;
    EXPECT_EQ(Units_CanTransport(carrier, fighter), 0);
    U(fighter).stunTimer = 0;
    // Size: a 2 x 2 fighter takes 4 of 16; four of them fill the count.
    U(carrier).cargoCount = 3;
    // 12 + 4 = 16 just fits and 13 + 4 = 17 does not. The size goes back to 0 before the count
    // becomes 4, so that the count alone causes the next refusal.
    U(carrier).cargoSize = 12;
    EXPECT_EQ(Units_CanTransport(carrier, fighter), 1);
    U(carrier).cargoSize = 13;
    EXPECT_EQ(Units_CanTransport(carrier, fighter), 0);
    U(carrier).cargoSize = 0;
    U(carrier).cargoCount = 4;
    EXPECT_EQ(Units_CanTransport(carrier, fighter), 0);
    U(carrier).cargoCount = 0;
    Units_GetDef(U(carrier).defIndex)->transportsize = 3;
    EXPECT_EQ(Units_CanTransport(carrier, fighter), 0);

    // Mission scripts load without the capacity test, but not a loaded unit.
    U(carrier).cargoCount = 4;
    EXPECT_EQ(Transport_LoadUnit(fighter, carrier), 1);
    EXPECT_EQ(U(fighter).state, UNIT_CARRIED);
    EXPECT_EQ(U(fighter).carrierSlot, carrier);
    EXPECT_EQ(U(carrier).cargoCount, 5);
    EXPECT_EQ(Transport_LoadUnit(carrier, tower), 0);  // it carries units itself
    EXPECT_EQ(Transport_LoadUnit(tower, tower), 0);
}

TEST_F(UnitQueries, AssistBuild)
{
    const int builder = Spawn("BUILDER", 1, 100, 100);
    // The switch stays on for every spawn until it is cleared, so both frames start unfinished; it
    // must be off again before the finished tower is spawned.
    Units_SetSpawnNanoframe(1);
    const int frame = Spawn("TOWER", 1, 200, 200);
    const int foreignFrame = Spawn("TOWER", 2, 300, 200);
    Units_SetSpawnNanoframe(0);
    const int done = Spawn("TOWER", 1, 200, 300);
    EXPECT_EQ(Units_CanAssistBuild(builder, frame), 1);
    EXPECT_EQ(Units_CanAssistBuild(builder, foreignFrame), 0);
    EXPECT_EQ(Units_CanAssistBuild(builder, done), 0);
    EXPECT_EQ(Units_CanAssistBuild(frame, frame), 0);
    EXPECT_EQ(Units_CanAssistBuild(Spawn("FACTORY", 1, 0, 0), frame), 0);  // a builder that does not move
    // A limited builder only helps with what it may build (nothing here).
    Units_GetDef(U(builder).defIndex)->builderlimited = 1;
    EXPECT_EQ(Units_CanAssistBuild(builder, frame), 0);
}

TEST_F(UnitQueries, LiftOverWater)
{
    GameWorld *w = world();
    w->seaLevel = 60;  // ground 40: water 20 deep
    const int flier = Spawn("FLIER", 1, 100, 100);
    // Over water a flier's lift is added to the depth: 20 + 10 = 30. With the sea level at 0 there
    // is no depth and the 10 remains.
    U(flier).lift = 10;
    EXPECT_FLOAT_EQ(Units_GetLift(w, &U(flier)), 30.0f);
    const int ship = Spawn("SHIP", 1, 100, 100);
    UnitDef *sd = Units_GetDef(U(ship).defIndex);
    sd->floater = 1;
    sd->waterline = 4;
    EXPECT_FLOAT_EQ(Units_GetLift(w, &U(ship)), 16.0f);
    sd->floater = 0;
    sd->canhover = 1;  // not upright: hovers on the water
    EXPECT_FLOAT_EQ(Units_GetLift(w, &U(ship)), 20.0f);
    const int walker = Spawn("FIGHTER", 1, 100, 100);
    EXPECT_FLOAT_EQ(Units_GetLift(w, &U(walker)), 0.0f);
    w->seaLevel = 0;
    EXPECT_FLOAT_EQ(Units_GetLift(w, &U(flier)), 10.0f);
    EXPECT_FLOAT_EQ(Units_GetLift(w, nullptr), 0.0f);
}

TEST_F(UnitQueries, CellAnchorMovesInWholeCells)
{
    const int u = Spawn("FIGHTER", 1, 100, 100);
    int32_t x = 0, z = 0;
    // The anchor stays where it was taken until the unit enters another cell: 100 and 120 both lie
    // in 96..127, while 130 lies in 128..159. 140 shares the cell of 130, so there it is the
    // changed key that moves the anchor.
    Units_GetCellAnchor(u, 1, &x, &z);
    EXPECT_EQ(x, 100);
    U(u).x = 120;  // same 32-unit cell
    Units_GetCellAnchor(u, 1, &x, &z);
    EXPECT_EQ(x, 100);
    U(u).x = 130;
    Units_GetCellAnchor(u, 1, &x, &z);
    EXPECT_EQ(x, 130);
    U(u).x = 140;
    Units_GetCellAnchor(u, 2, &x, &z);  // another key re-takes it
    EXPECT_EQ(x, 140);
    Units_GetCellAnchor(-1, 2, &x, &z);
    EXPECT_EQ(x, 0);

    int32_t top = 0, height = 0;
    Units_GetVerticalExtent(u, &top, &height);
    EXPECT_GE(height, 1);
    EXPECT_EQ(top, height + 40);  // on ground 40
}

TEST_F(UnitQueries, FireDamageInRadius)
{
    GameWorld *w = world();
    // A 16 x 16 body at (300, 300) on ground 40: the point (300, 330) lies 14 away.
    struct Case {
        const char *what;
        int radius, armour;
        float auraB;
        int doubled, halved, hpLost;
    } cases[] = {
        {"plain", 15, 100, 1.0f, 0, 0, 100},      {"out of reach", 14, 100, 1.0f, 0, 0, 0},
        {"armour", 15, 200, 1.0f, 0, 0, 50},      {"aura", 15, 100, 2.0f, 0, 0, 50},
        {"double damage", 15, 100, 1.0f, 1, 0, 200}, {"half damage", 15, 100, 1.0f, 0, 1, 50},
    };
    // Distance is measured to the edge of the body, 30 - 16 = 14, and must be smaller than the
    // radius, so 15 hits and 14 misses. The reset leaves one unit on the map for each case.
    for (const Case &c : cases) {
        Units_Reset();
        const int u = Spawn("FIGHTER", 1, 300, 300);
        U(u).armorPercent = int16_t(c.armour);
        U(u).auraB = c.auraB;
        w->doubleDamage = uint8_t(c.doubled);
        w->halfDamage = uint8_t(c.halved);
        const int before = U(u).hp;
        Units_DamageInRadius(300, 330, c.radius, 100);
        EXPECT_EQ(before - U(u).hp, c.hpLost) << c.what;
    }
    w->doubleDamage = w->halfDamage = 0;

    Units_Reset();
    // Both units stand at the centre of the fire, so it is the state alone that keeps the carried
    // one unharmed.
    const int weak = Spawn("FIGHTER", 1, 300, 300);
    const int carried = Spawn("FIGHTER", 1, 300, 300);
    U(carried).state = UNIT_CARRIED;
    U(weak).hp = 30;
    Units_DamageInRadius(300, 300, 20, 100);
    EXPECT_EQ(U(weak).hp, 0);
    EXPECT_EQ(U(weak).state, UNIT_FREE);
    EXPECT_EQ(U(carried).hp, U(carried).maxHp);
    Units_DamageInRadius(300, 300, 20, 0);
    g_World = nullptr;
    Units_DamageInRadius(300, 300, 20, 100);
    EXPECT_EQ(U(carried).hp, U(carried).maxHp);
}

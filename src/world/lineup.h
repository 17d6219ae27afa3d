// The battle lineup: map, eight seats, options and seed of one battle.
// Replay headers, saves and match setups carry it byte for byte, so the
// record has a fixed little-endian layout of 592 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int32_t { LINEUP_EMPTY = 0, LINEUP_HUMAN = 1, LINEUP_COMPUTER = 2 };

constexpr int LINEUP_SEATS = 8;
constexpr int LINEUP_MAP_NAME_SIZE = 96;
constexpr int LINEUP_PLAYER_NAME_SIZE = 32;
constexpr size_t LINEUP_BYTES = 592;

struct LineupSlot {
    int32_t kind;        // 0 empty, 1 human, 2 computer
    int32_t side;        // 0..15, index into the side table
    int32_t team;        // 0 none, 1..4
    int32_t colour;      // 0..9
    int32_t difficulty;  // 0..3
    char name[LINEUP_PLAYER_NAME_SIZE];
    int32_t startPosition;  // 0 any, 1..8 fixed
};

struct BattleLineup {
    char mapName[LINEUP_MAP_NAME_SIZE];
    LineupSlot slots[LINEUP_SEATS];  // slot i is seat i + 1
    int32_t unitLimit;           // 200..2000
    int32_t lineOfSight;
    int32_t noMapping;
    int32_t noMonarchDeath;
    int32_t randomStartPositions;
    int32_t cheatCodesAllowed;
    int32_t sixthOption;
    int32_t sunwakeBalance;
    uint32_t seed;
    int32_t fixedStartPositions;
    int32_t battlefieldRules;
    int32_t scenario;
};

static_assert(sizeof(LineupSlot) == 56, "LineupSlot is 56 bytes");
static_assert(sizeof(BattleLineup) == LINEUP_BYTES, "BattleLineup is 592 bytes");
// Every offset is part of the wire form.
static_assert(offsetof(LineupSlot, side) == 4 && offsetof(LineupSlot, team) == 8 && offsetof(LineupSlot, colour) == 12 &&
              offsetof(LineupSlot, difficulty) == 16 && offsetof(LineupSlot, name) == 20 &&
              offsetof(LineupSlot, startPosition) == 52);
static_assert(offsetof(BattleLineup, slots) == 96 && offsetof(BattleLineup, unitLimit) == 544 &&
              offsetof(BattleLineup, lineOfSight) == 548 && offsetof(BattleLineup, noMapping) == 552 &&
              offsetof(BattleLineup, noMonarchDeath) == 556 && offsetof(BattleLineup, randomStartPositions) == 560 &&
              offsetof(BattleLineup, cheatCodesAllowed) == 564 && offsetof(BattleLineup, sixthOption) == 568 &&
              offsetof(BattleLineup, sunwakeBalance) == 572 && offsetof(BattleLineup, seed) == 576 &&
              offsetof(BattleLineup, fixedStartPositions) == 580 && offsetof(BattleLineup, battlefieldRules) == 584 &&
              offsetof(BattleLineup, scenario) == 588);

struct LineupColour {
    const char *name;
    uint8_t r, g, b;
};

// The default two-seat battle; NULL is ignored.
void Lineup_SetDefaults(BattleLineup *lineup);
// Deals the map's start positions (0-based, ordered by their StartPos number)
// to the slots: out[i] is slot i's position or -1.
void Lineup_AssignStartPositions(const BattleLineup *lineup, int count, int out[LINEUP_SEATS]);
int Lineup_PickFreeColour(const BattleLineup *lineup, int slot, int wanted);
const LineupColour &Lineup_GetColour(int index);

// Makes a lineup from outside safe to use: every text field is forced to end
// in a zero byte; control bytes in names, a map name that is not a plain file
// name, and values outside their ranges are refused with a sentence (-1).
int Lineup_Check(BattleLineup *lineup, char *err, size_t errSize);

// 1 when the expansion's data is present and not pretended absent.
int Expansion_IsPresent();
void Expansion_SetPretendAbsent(int flag);

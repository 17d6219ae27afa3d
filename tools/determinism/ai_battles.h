// The computer players' battles on the kit's AI maps: the kit battle's
// game folder with the AI maps and the AI tree's units and builders' lists
// over it, and a battle on one map loaded through the whole loading
// sequence. The scenarios "ai_land", "ai_islands", "ai_build",
// "ai_battle" and "ai_battle_end" play them; the AI's battle tests look
// inside them.
#pragma once
#include <cstdint>
#include <string>

#include "datakit/kit_files.h"
#include "determinism/scenarios.h"

// The kit battle's files, the AI maps, and the AI tree (naval branch too);
// a later file of a path replaces an earlier one.
KitFileList DetAI_Files();
// Det_StartTwoSeats on an AI map: seat 1 and 2 of the given kinds (seat 1
// on side 0, seat 2 on side2) and the rest empty: 0, or -1 with a sentence
// in err. The AI tree holds side 0's units only: a seat 2 that is to build
// and train plays side 0 too.
int DetAI_Start(const char *map, uint32_t seed, int kind1, int kind2, std::string *err, int side2 = 1);
// Beside each monarch (seat 1's in slot 0, seat 2's in slot 1): a builder,
// two swordsmen and an archer of its side, as the AI scenarios start: 0, or
// -1 with a sentence in err.
int DetAI_AddStartArmies(std::string *err);
// The land battle of two computer seats: the land map with seed 4711, both
// seats computers of side 0 (the side the AI tree builds for), nothing
// spawned and no orders but theirs. The "ai_battle" scenario plays its
// first DETAI_BATTLE_TICKS ticks, the AI's battle test the whole twenty
// minutes; both start it here. 0, or -1 with a sentence in err.
int DetAI_StartLandBattle(std::string *err);
constexpr int DETAI_BATTLE_TICKS = 12000;
// The land battle is to end within twenty minutes of game time.
constexpr int DETAI_BATTLE_LIMIT = 72000;

// How a battle played by DetAI_PlayToEnd ended: the tick the end rules
// ended it on (0 when they did not) and the winning team.
struct DetBattleEnd {
    int32_t tick = 0;
    int32_t winnerTeam = 0;
    bool operator==(const DetBattleEnd &) const = default;
};
// Plays the current battle in steps of 60 ticks until the end rules end it
// or limit ticks have run; perTick (when not NULL) runs before every tick
// as in Det_RunTicks, after (when not NULL) after every step. The ticks
// played.
int DetAI_PlayToEnd(int limit, void (*perTick)(int tick), void (*after)(int played), DetChain *chain,
                    DetBattleEnd *end);

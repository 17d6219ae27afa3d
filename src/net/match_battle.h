// The battle of a match: the server's match setup turned into a battle
// setup, the local player a setup makes, the map's world kind, and whether
// a received snapshot may rebuild this match. Every client makes the same
// choices from the same setup, so a setup one client refuses is refused by
// all of them alike.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/matchmsg.h"
#include "world/lineup.h"

struct BattleSaveSummary;

// Fills the battle setup from the match setup (on top of the defaults; empty
// slots keep theirs, control bytes in names become '?', a unit limit of 0
// means 2000) and checks it: 0, or -1 with a sentence when the map name or a
// value is refused.
int Match_SetupToLineup(const MatchSetupRecord *setup, BattleLineup *out, char *err, size_t errSize);

// 1 when a snapshot with this summary, taken at snapshotTick, may rebuild
// the match that the setup and the go's start turn describe: taken at
// ticks-per-turn x start turn (start turn not 0), of the same map, with each
// seat occupied as in the setup and of the same side and team (the kind may
// differ after a take-over).
int Match_SnapshotFits(const BattleSaveSummary *summary, uint32_t snapshotTick, const MatchSetupRecord *setup,
                       uint32_t startTurn);

// The local player of a setup: its own slot + 1; a watcher watches the
// first human seat (else the first computer, else seat 1) with the whole
// map revealed.
int Multiplayer_LocalPlayerOf(const MatchSetupRecord *setup);
void Multiplayer_SetLocalPlayer(const MatchSetupRecord *setup);
// The map header's "Dominion" in lower case (at most size - 1 characters);
// empty when the header or the key is missing.
void Multiplayer_ReadMapWorldKind(const char *mapName, char *out, size_t size);

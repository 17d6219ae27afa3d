// Match setups as the relay server sends them (one whole frame of type 32),
// turned into the battle setup every client builds. An accepted setup must
// give a battle setup that passes the lineup check again unchanged, or two
// clients could build different battles from one setup.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/match_battle.h"
#include "net/matchmsg.h"
#include "world/lineup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MatchMessage message;
    if (MatchMsg_ParseFrame(data, size, &message) != 0 || message.type != MSG_MATCH_SETUP) return 0;
    MatchSetupRecord setup;
    if (MatchMsg_DecodeMatchSetup(&setup, message.payload, message.length) != 0) return 0;
    BattleLineup lineup;
    char err[192];
    if (Match_SetupToLineup(&setup, &lineup, err, sizeof err) != 0) return 0;
    BattleLineup again = lineup;
    if (Lineup_Check(&again, err, sizeof err) != 0 || memcmp(&again, &lineup, sizeof lineup) != 0) {
        fprintf(stderr, "match_setup: an accepted setup gave a battle setup the check changes: %s\n", err);
        abort();
    }
    Multiplayer_LocalPlayerOf(&setup);
    return 0;
}

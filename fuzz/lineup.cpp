// Battle lineups as peers, replay headers and saves hand them over. A lineup
// once accepted must pass on unchanged: its wire form read back is accepted
// and gives the same bytes, or a peer would see another battle.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "world/lineup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < LINEUP_BYTES) return 0;
    BattleLineup lineup;
    std::memcpy(&lineup, data, LINEUP_BYTES);
    char err[256];
    if (Lineup_Check(&lineup, err, sizeof err) != 0) return 0;
    int starts[LINEUP_SEATS];
    Lineup_AssignStartPositions(&lineup, 8, starts);
    for (int slot = 0; slot < LINEUP_SEATS; slot++) Lineup_PickFreeColour(&lineup, slot, lineup.slots[slot].colour);
    uint8_t bytes[LINEUP_BYTES], again[LINEUP_BYTES];
    std::memcpy(bytes, &lineup, LINEUP_BYTES);
    BattleLineup copy;
    std::memcpy(&copy, bytes, LINEUP_BYTES);
    if (Lineup_Check(&copy, err, sizeof err) != 0) {
        fprintf(stderr, "lineup: an accepted lineup was refused when read back: %s\n", err);
        abort();
    }
    std::memcpy(again, &copy, LINEUP_BYTES);
    if (memcmp(bytes, again, LINEUP_BYTES) != 0) {
        fprintf(stderr, "lineup: an accepted lineup changed when read back\n");
        abort();
    }
    return 0;
}

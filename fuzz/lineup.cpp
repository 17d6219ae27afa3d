// Battle lineups as peers, replay headers and saves hand them over.
#include <cstdint>

#include "world/lineup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    BattleLineup lineup;
    char err[256];
    if (Lineup_FromBytes(data, size, &lineup, err, sizeof err) == 0) {
        int starts[LINEUP_SEATS];
        Lineup_AssignStartPositions(&lineup, 8, starts);
        for (int slot = 0; slot < LINEUP_SEATS; slot++) Lineup_PickFreeColour(&lineup, slot, lineup.slots[slot].colour);
        uint8_t bytes[LINEUP_BYTES];
        Lineup_ToBytes(&lineup, bytes);
    }
    return 0;
}

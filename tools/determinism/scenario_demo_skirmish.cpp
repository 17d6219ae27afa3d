// "demo_skirmish": two computer seats on the demo folder's map "Mirrow Fen",
// its sides 0 and 1 with the demo's economy, loaded through the whole
// loading sequence and played by the computer players alone for 15,000
// ticks: bases, armies and waves until one monarch falls (the program's own
// skirmish of this lineup and seed ends at tick 14,875).
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "core/text.h"
#include "datakit/demo.h"
#include "determinism/scenarios.h"
#include "world/lineup.h"
#include "world/world.h"

static int RunDemoSkirmish(DetChain *chain, std::string *err)
{
    // The demo writes its music and movies beside the archive: a scratch
    // folder takes them.
    char scratch[] = "/tmp/qvdet-demo-XXXXXX";
    if (!mkdtemp(scratch)) {
        *err = "A scratch folder for the demo could not be made.";
        return -1;
    }
    KitFileList files;
    const int made = KitDemo_Files(files, scratch, err);
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    if (made != 0) return -1;
    DetGame game(files);
    if (!game.ok()) {
        *err = "The demo folder could not be mounted.";
        return -1;
    }
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.seed = 7;
    Text_Copy(lineup.mapName, sizeof lineup.mapName, "Mirrow Fen");
    for (LineupSlot &slot : lineup.slots) slot.kind = LINEUP_EMPTY;
    lineup.slots[0].kind = LINEUP_COMPUTER;
    lineup.slots[1].kind = LINEUP_COMPUTER;
    int rc = Det_LoadLineup(lineup, "gulvard", err);
    if (rc == 0) Det_RunTicks(15000, nullptr, chain);
    World_Destroy(nullptr);
    return rc;
}

static const int registered =
    Det_Register({"demo_skirmish", "two computers on the demo map Mirrow Fen, bases to battle", RunDemoSkirmish});

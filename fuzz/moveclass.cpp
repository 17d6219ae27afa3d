// Movement classes read through the VFS, then the water rules every route
// user applies, over the whole range of depths.
#include <cstdint>

#include "support/fuzz_game.h"
#include "world/moveclass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    FuzzGame_Put("data/gamedata/moveinfo.kvt", data, size);
    static MoveClassTable table;
    if (MoveClass_LoadTable(&table, "data/gamedata/moveinfo.kvt") == 0) {
        for (int i = 0; i < table.count; i++) {
            const MoveClass *mc = MoveClass_Find(&table, table.classes[i].Name);
            for (int sea : {-1, 0, 30, 255})
                for (int ground : {0, 10, 29, 30, 255}) {
                    int depth = MoveClass_WaterDepth(sea, ground);
                    MoveClass_PassesWater(mc, sea, depth);
                    MoveClass_IsGoodWater(mc, sea, depth);
                }
        }
        MoveClass_Find(&table, "KBOT1");
    }
    FuzzGame_Clear();
    return 0;
}

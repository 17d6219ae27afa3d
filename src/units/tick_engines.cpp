// Stand-in until the unit engines tick is built: it keeps the clock and
// the scripts going so that a battle ticks at all, in slot order as the
// real one will.
#include "units/tick_engines.h"

#include "units/qsb_vm.h"
#include "units/unit_grid.h"
#include "units/unit_table.h"

void Units_TickEngines()
{
    const int32_t tick = Units_GetTick() + 1;
    Units_SetTick(tick);
    Qsb_SetClock(tick);
    Units_RebuildGrid();
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int slot = 0; slot < count; ++slot) {
        Unit &u = units[slot];
        // A script may end its own unit: test the slot again at each step.
        if (u.state != UNIT_ALIVE || !u.script) continue;
        Qsb_StepPieces(u.script);
        if (u.state == UNIT_ALIVE && u.script) Qsb_Tick(u.script);
    }
    // Scripts started between two ticks see a clock not yet ticked.
    Qsb_SetClock(tick + 1);
}

// A mission state payload read into a fresh runtime with a running map
// script; what reads is hashed, written, read and written again (the same
// bytes both times), then run for a few ticks.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "datakit/mission.h"
#include "datakit/qsb_program.h"
#include "support/mission_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzMission_Start();
    FuzzMission_Reset();
    static const KitQsbProgram kScript = KitQsb_MustAssemble(KitMission_StateScriptSource());
    if (MapScript_BindEngine(KitQsb_NewProgram(kScript), 1, 0) != 0) std::abort();
    if (Mission_ReadState(data, size) != 0) return 0;
    Mission_HashState(2166136261u);
    FuzzMission_CheckRoundTrip();
    for (int t = 0; t < 3; ++t) Mission_Tick();
    return 0;
}

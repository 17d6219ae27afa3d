// A map script command and function call with any argument count: the
// first byte is the count (0..9), the next 36 bytes nine arguments, the
// rest the command text; then two ticks run whatever it started.
#include <cstdint>
#include <cstring>
#include <string>

#include "support/mission_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzMission_Start();
    FuzzMission_Reset();
    if (size < 1) return 0;
    const int32_t argc = data[0] % 10;
    int32_t args[9] = {};
    const size_t argBytes = size - 1 < sizeof args ? size - 1 : sizeof args;
    std::memcpy(args, data + 1, argBytes);
    const std::string text(reinterpret_cast<const char *>(data + 1 + argBytes), size - 1 - argBytes);
    MapScript_Command(nullptr, text.c_str(), argc, args);
    MapScript_CallFunction(nullptr, args[0], argc, args);
    int32_t amplitude, ticks;
    Mission_TakeScreenShake(&amplitude, &ticks);
    Mission_Tick();
    Mission_Tick();
    return 0;
}

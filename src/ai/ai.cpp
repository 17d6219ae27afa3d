// Stand-in until the computer-player module is built: no computer player
// runs yet, so a reset only keeps the seed.
#include "ai/ai.h"
#include "world/trace.h"

static uint32_t g_AISeed = 0;

void AI_Reset(uint32_t seed)
{
    WorldTrace_Note("AI_Reset");
    g_AISeed = seed;
}

int AI_ClampDifficulty(int level)
{
    return level < 0 ? 0 : level > 3 ? 3 : level;
}

int AI_ScaleByDifficulty(int minimum, int value, int difficulty)
{
    static const int percent[4] = {50, 100, 150, 200};
    int64_t v = value > minimum ? value : minimum;
    int64_t scaled = v * percent[AI_ClampDifficulty(difficulty)];
    int64_t q = scaled / 100, r = scaled % 100;
    if (r > 0) ++q;  // ceil for positive remainders; negative values truncate toward the ceiling already
    if (q > INT32_MAX) q = INT32_MAX;
    if (q < INT32_MIN) q = INT32_MIN;
    return (int)q;
}

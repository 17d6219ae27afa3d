// Stand-in until the computer-player module is built: no computer player
// runs yet, so a reset only keeps the seed.
#include "ai/ai.h"

#include <algorithm>


static uint32_t g_AISeed = 0;

void AI_Reset(uint32_t seed)
{
    g_AISeed = seed;
}

int AI_ClampDifficulty(int level)
{
    return std::clamp(level, 0, 3);
}

int AI_ScaleByDifficulty(int minimum, int value, int difficulty)
{
    static const int percent[4] = {50, 100, 150, 200};
    int64_t v = value > minimum ? value : minimum;
    int64_t scaled = v * percent[AI_ClampDifficulty(difficulty)];
    int64_t q = scaled / 100, r = scaled % 100;
    if (r > 0) ++q;  // ceil for positive remainders; negative values truncate toward the ceiling already
    return (int)std::clamp<int64_t>(q, INT32_MIN, INT32_MAX);
}

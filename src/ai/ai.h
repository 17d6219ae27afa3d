// The computer players.
// Stand-in until the computer-player module is built: its reset and the two
// small pure helpers others call.
#pragma once
#include <cstdint>

// Clears every computer player and seeds the players' own generator.
void AI_Reset(uint32_t seed);
// The level clamped to 0..3.
int AI_ClampDifficulty(int level);
// ceil(max(minimum, value) x 50, 100, 150 or 200 percent for difficulty 0..3).
int AI_ScaleByDifficulty(int minimum, int value, int difficulty);

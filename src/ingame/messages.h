// The battle message log.
#pragma once
#include <cstdint>

void Messages_Add(const char *text, int colour, int player, uint32_t timeMs);

// Stand-in until the battle message log is built: lines go to standard error.
#include "ingame/messages.h"
#include <cstdio>

void Messages_Add(const char *text, int colour, int player, uint32_t timeMs)
{
    if (text) std::fprintf(stderr, "Messages: %s\n", text);
}

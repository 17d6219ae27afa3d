// Stand-in until the battle message log and the chat line are built: lines
// go to standard error, and nothing is typed or drawn.
#include "ingame/messages.h"
#include <cstdio>

void Messages_Add(const char *text, int kind, int player, uint32_t timeMs)
{
    if (text) std::fprintf(stderr, "Messages: %s\n", text);
}

void Messages_Clear(void) {}
void Messages_Draw(AppContext *) {}
int Chat_Init(void) { return 0; }
void Chat_Shutdown(void) {}
void Chat_SetIdentity(int, const char *) {}
int Chat_IsOpen(void) { return 0; }
void Chat_AddIncoming(const char *text, int player, uint32_t timeMs) { Messages_Add(text, 8, player, timeMs); }
int Chat_HandleKeys(const uint8_t *, const uint8_t *) { return 0; }

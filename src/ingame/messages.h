// The battle message log and the chat line.
#pragma once
#include <cstdint>

// kind: 1 self-destruct notice, 2 system notice, 4 addressed to the
// player, 8 received chat; player 1..8 colours the line, 10 none.
void Messages_Add(const char *text, int kind, int player, uint32_t timeMs);
void Messages_Clear(void);
void Messages_Draw(struct AppContext *app);

int Chat_Init(void);  // 0
void Chat_Shutdown(void);
void Chat_SetIdentity(int player, const char *name);
int Chat_IsOpen(void);
// A line received in a match.
void Chat_AddIncoming(const char *text, int player, uint32_t timeMs);
// Typing keys; 1 when the chat line took them this frame.
int Chat_HandleKeys(const uint8_t *keys, const uint8_t *previousKeys);

// Key bindings.
#pragma once
#include <cstdint>

// Reads the key scheme setting and keys.cfg from the configuration folder.
void Keys_LoadSettings(void);
// Key states are 512 bytes by SDL scancode; previous is last frame's copy.
// dx, dy: -1, 0 or +1 from the held pan keys.
void Keys_PanDirection(const uint8_t *keys, int *outDx, int *outDy);
// 1 when the game menu key went down this frame.
int Keys_MenuPressed(const uint8_t *keys, const uint8_t *previous);

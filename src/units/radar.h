// Radar coverage: which unit slots one player's radar units show. Enemy
// units out of sight are drawn as blips when they are on the viewer's
// radar. The picture is presentation: it never changes the simulation.
#pragma once
#include <cstdint>

constexpr int RADAR_BYTES = 1024;          // one bit per unit slot
constexpr int RADAR_MAX_AGE = 11;          // ticks a picture may be reused

struct RadarMap {
    uint8_t bits[RADAR_BYTES];  // bit k of byte k / 8 for slot k, lowest bit first
    int32_t tick;               // unit-table tick it was built at
    int32_t player;             // the player it shows
    int32_t valid;
};

// Rebuilds the picture for that player (1..8; any other leaves it empty).
void Units_UpdateRadarMap(int player);
// 1 when the slot is on the viewing seat's radar; the picture is rebuilt
// first when it shows another player, is invalid or older than 11 ticks.
int Units_IsOnRadar(int slot);
// Marks the picture invalid (a new battle, a reset table).
void Units_InvalidateRadar();
const RadarMap *Units_GetRadarMap();  // for tests

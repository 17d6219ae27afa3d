// Stand-in until the units module is built: the table holds no units yet.
#include "units/unit_table.h"
#include "world/fog.h"

static int g_LocalPlayer = 1;

void Units_Reset() {}

int Units_GetLocalPlayer() { return g_LocalPlayer; }

void Units_SetLocalPlayer(int player)
{
    if (player < 1 || player > 8 || player == g_LocalPlayer) return;
    g_LocalPlayer = player;
    Fog_SetLocalSeat(player);
}

uint32_t Units_GetHandle(int slot)
{
    (void)slot;
    return 0;
}

int Units_FindByHandle(uint32_t handle)
{
    (void)handle;
    return -1;
}

// Stand-in until the network module is built: no match can be active yet.
#include "net/lockstep.h"

static int g_LockstepOwnSlot = 255;

void Lockstep_Reset()
{
    g_LockstepOwnSlot = 255;
}

int Lockstep_GetOwnSlot() { return g_LockstepOwnSlot; }

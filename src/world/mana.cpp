// Stand-in until the economy module is built.
#include "world/mana.h"
#include <cstring>

void Mana_Init(ManaPool *pools)
{
    if (!pools) return;
    std::memset(pools, 0, sizeof(ManaPool) * 8);
    for (int i = 0; i < 8; ++i) pools[i].efficiency = 1.0f;
}

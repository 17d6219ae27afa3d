// Per-seat mana pools.
// Stand-in until the economy module is built: the record and its reset.
#pragma once
#include <cstdint>

struct ManaPool {
    float mana;
    int32_t storage;
    float income;              // per second
    int32_t spentLastSecond;
    int32_t producedLastSecond;
    float producedThisSecond;
    float spentThisSecond;
    int32_t tickInSecond;
    float efficiency;          // 1.0 at start
    float demand;
    int32_t baseStorage;
    float baseIncome;
    double totalProduced;
    double totalSpent;
};

// Zeroes all eight pools (seat s at index s - 1) and sets each efficiency to 1.
void Mana_Init(ManaPool *pools);

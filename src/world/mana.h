// Per-seat mana pools, the battle's only currency. All arithmetic is single
// precision in a fixed order (two running totals are double), so that every
// machine of a match computes the same pools. Operations take the world's
// array of eight pools (seat s at index s - 1) and a seat 1..8; a NULL array
// or a seat outside 1..8 is ignored (getters then answer 0).
#pragma once
#include <cstdint>

struct ManaPool {
    float mana;
    int32_t storage;           // a pool with storage 0 or less is inactive
    float income;              // per second
    int32_t spentLastSecond;
    int32_t producedLastSecond;
    float producedThisSecond;
    float spentThisSecond;
    int32_t tickInSecond;      // 0..59
    float efficiency;          // 0..1, 1.0 at start
    float demand;              // asked for through Mana_Consume this tick
    int32_t baseStorage;
    float baseIncome;
    double totalProduced;
    double totalSpent;
};

// Zeroes all eight pools and sets each efficiency to 1.
void Mana_Init(ManaPool *pools);
// Uncapped gain (kill bounties); amounts not above 0 are ignored.
void Mana_AddProduced(ManaPool *pools, int seat, float amount);
// Gain capped at the storage; the whole amount counts as produced this second.
void Mana_Add(ManaPool *pools, int seat, float amount);
// Takes up to amount x efficiency, never more than held; what was taken.
float Mana_Drain(ManaPool *pools, int seat, float amount);
// As Mana_Drain, after adding the amount to this tick's demand.
float Mana_Consume(ManaPool *pools, int seat, float amount);
// 1 when the seat held the whole amount and it was taken, else 0.
int Mana_SpendExact(ManaPool *pools, int seat, int amount);
// Moves what the giver holds and the receiver has room for; what moved.
float Mana_Transfer(ManaPool *pools, int fromSeat, int toSeat, float amount);
void Mana_AddStorage(ManaPool *pools, int seat, int storage, float income);
void Mana_SetStorageAndIncome(ManaPool *pools, int seat, int storageSum, float incomeSum);
int Mana_Get(const ManaPool *pools, int seat);
int Mana_GetStorage(const ManaPool *pools, int seat);
// Income per second rounded half up (the HUD's "+%d").
int Mana_GetIncome(const ManaPool *pools, int seat);
float Mana_GetEfficiency(const ManaPool *pools, int seat);
int Mana_GetSpentLastSecond(const ManaPool *pools, int seat);
int Mana_GetIncomeLastSecond(const ManaPool *pools, int seat);
// Income, efficiency and the per-second books, once per simulation tick.
void Mana_Tick(ManaPool *pools);
// Allied surplus sharing, once per tick after Mana_Tick: share[giver][receiver]
// (9 x 9, index 0 no seat); thresholds and rates are indexed by seat, NULL
// meaning 0.5 and 0.01 for every seat.
void Mana_ShareAllied(ManaPool *pools, const uint8_t share[9][9], const float *thresholds, const float *rates);

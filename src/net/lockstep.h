// Lockstep turns of a match: the local player's orders go up to the relay
// in order bundles, the relay's numbered turns come back and enter the order
// queue at turn x ticks-per-turn for every seat alike, and the simulation may
// run only up to the end of the last turn taken.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/match.h"

struct Order;

constexpr size_t LOCKSTEP_UPLINK_BYTES = 131072;
constexpr uint32_t LOCKSTEP_TURN_ORDERS = 20;     // orders going up per turn
constexpr uint32_t LOCKSTEP_TURN_BYTES = 1300;    // their bytes (the first order always goes)
constexpr uint32_t LOCKSTEP_TURNS_AHEAD = 128;    // intake stops this far ahead of the tick
constexpr uint32_t LOCKSTEP_REPEATS_A_PUMP = 65536;  // turns already played, dropped in one pump

struct LockstepState {
    MatchSession *session;
    uint8_t active;
    uint8_t ownSlot;       // 0..7, 255 watching
    uint8_t ticksPerTurn;  // 1..255
    uint32_t nextTurn;     // the turn after the last one taken
    uint32_t lastTurn;     // the last turn taken (sent in every sync)
    uint8_t resultSent;
    uint8_t resigned;
    uint8_t uplink[LOCKSTEP_UPLINK_BYTES];
    uint64_t uplinkBytes;
    uint32_t uplinkOrders;
    uint32_t accountTurn;
    uint64_t accountBytes;
    uint32_t accountOrders;
    char watchersShown[8][16];
    int watcherCount;
    char sentChat[4][257];
    int sentChatNext;
};

// Clears all lockstep state (no match); own slot 255.
void Lockstep_Reset();
void Lockstep_Start(MatchSession *session, int ownSlot, int ticksPerTurn, uint32_t startTurn);
int Lockstep_IsActive();
int Lockstep_IsWatching();
int Lockstep_MayStep();
uint32_t Lockstep_GetTurnEndTick();
uint32_t Lockstep_GetTicksBuffered();
int Lockstep_IsSyncTick(uint32_t tick);
// Encodes one local order into the uplink. 0 / -1.
int Lockstep_QueueUplink(const Order *order);
// Sends the uplink and takes received turns; returns the turns taken.
int Lockstep_Pump();
void Lockstep_SendSync(uint32_t tick, uint64_t worldHash);
int Lockstep_SendResult(MatchResult *result);
int Lockstep_ResultSent();
void Lockstep_Resign();
int Lockstep_SendChat(const uint8_t *frame, size_t size);
int Lockstep_PopChat(ChatLine *out);
// 0 nothing, 1 waiting, 2 slowing, 3 the match failed.
int Lockstep_StatusText(char *out, size_t size);
int Lockstep_WatcherText(const char *ownName, char *out, size_t size);
int Lockstep_SnapshotRequested();
// Takes ownership of bytes (Mem_Alloc'd).
void Lockstep_HandSnapshot(uint8_t *bytes, uint32_t size, uint32_t tick);
const LockstepState *Lockstep_GetState();  // for tests and benchmarks

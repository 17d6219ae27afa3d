// The world hash: the whole simulation state of the running battle folded
// into one 32-bit number, so that machines (and replays) that drifted apart
// can tell. Only simulation state counts: the camera, the selection, the
// viewer's fog, particles and anything the view holds never change it.
//
// The byte sequence is fixed here once and never depends on the build:
// FNV-1a 32 over every value widened to 32 bits, low byte first (unsigned
// fields by zero extension, signed by sign extension, floats by their bit
// pattern, flags as 0 or 1).
#pragma once
#include <cstdint>

struct GameWorld;
struct QsbEngine;
struct QsbPieceState;
struct QsbThread;
struct Unit;
struct UnitRouteState;
struct WeaponState;

constexpr uint32_t WORLD_HASH_START = 2166136261u;
constexpr uint32_t WORLD_HASH_PRIME = 16777619u;
// The prime to the fourth and third power: a byte value folds its three zero
// bytes in one step, the high byte of a 16-bit value its two.
constexpr uint32_t WORLD_HASH_PRIME4 = 0x502c3f11u;
constexpr uint32_t WORLD_HASH_PRIME3 = 0x3ee6b34bu;

inline uint32_t WorldHash_FoldByte(uint32_t h, uint8_t b) { return (h ^ b) * WORLD_HASH_PRIME; }
// The same results as WorldHash_FoldValue of the widened value.
inline uint32_t WorldHash_FoldU8(uint32_t h, uint8_t v) { return (h ^ v) * WORLD_HASH_PRIME4; }
inline uint32_t WorldHash_FoldU16(uint32_t h, uint16_t v)
{
    return (WorldHash_FoldByte(h, uint8_t(v)) ^ uint8_t(v >> 8)) * WORLD_HASH_PRIME3;
}
inline uint32_t WorldHash_FoldValue(uint32_t h, uint32_t v)
{
    // Most values folded are small (idle script stacks are all zero): their
    // zero high bytes cost one multiply instead of one each.
    if (v < 0x100u) return WorldHash_FoldU8(h, uint8_t(v));
    if (v < 0x10000u) return WorldHash_FoldU16(h, uint16_t(v));
    for (int i = 0; i < 4; ++i) h = WorldHash_FoldByte(h, uint8_t(v >> (8 * i)));
    return h;
}

// The hash of the current battle; 0 when there is no world.
uint32_t WorldHash_Compute();

// The sections, each continuing the running hash.
uint32_t WorldHash_World(uint32_t h, const GameWorld *world);
uint32_t WorldHash_Unit(uint32_t h, const Unit *unit);
// The route and its trackers: the waypoints below the count only.
uint32_t WorldHash_UnitRoute(uint32_t h, const UnitRouteState *route);
// NULL folds four 0xFF bytes.
uint32_t WorldHash_UnitScript(uint32_t h, const QsbEngine *engine);
uint32_t WorldHash_ScriptPiece(uint32_t h, const QsbPieceState *piece);
// One thread slot of an engine, its sleep as the engine counts it (a
// sleeping thread's own counter may lag behind what it sleeps).
uint32_t WorldHash_ScriptThread(uint32_t h, const QsbEngine *engine, int thread);
uint32_t WorldHash_Weapon(uint32_t h, const WeaponState *weapon);
uint32_t WorldHash_Projectiles(uint32_t h);
uint32_t WorldHash_Features(uint32_t h, const GameWorld *world);
uint32_t WorldHash_Fog(uint32_t h, const GameWorld *world);
uint32_t WorldHash_Mana(uint32_t h, const GameWorld *world);

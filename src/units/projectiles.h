// Projectiles: every shot that is not resolved the moment it is fired flies
// as one record of a fixed table of 4096 slots, stepped once a tick after
// the units. The table is simulation state (hashed and saved, live slots
// only); the shooter columns beside it and the beam list feed drawing only.
#pragma once
#include <cstdint>

#include "units/weapon_defs.h"

struct GameWorld;
struct Unit;

constexpr int PROJECTILE_MAX = 4096;
constexpr int PROJECTILE_MODEL_MAX = 32;
constexpr int BEAM_MAX = 128;

// kind: the drawing kinds of Projectiles_KindFromName, and flame beams.
constexpr uint8_t PROJECTILE_KIND_FLAME_BEAM = 5;

// special: the weapon's special effect.
enum : uint8_t {
    PROJECTILE_SPECIAL_NONE = 0,
    PROJECTILE_SPECIAL_MIND_CONTROL = 1,
    PROJECTILE_SPECIAL_STONE = 2,
    PROJECTILE_SPECIAL_FROZEN = 3,
};

// flightFlags: the low three bits are the shot test's flags.
enum : uint8_t {
    PROJECTILE_FLIGHT_UNITS_ONLY = 0x01,
    PROJECTILE_FLIGHT_GROUND_BOUNCE = 0x02,
    PROJECTILE_FLIGHT_WATER = 0x04,
    PROJECTILE_FLIGHT_TRACED = 0x80,
};

// hitFlags
enum : uint8_t {
    PROJECTILE_HIT_UNITS_ONLY = 0x01,
    PROJECTILE_HIT_FIRE_STARTER = 0x02,
    PROJECTILE_HIT_PARALYZER = 0x04,
};

// Wandering phases (wanderState).
enum : uint8_t {
    WANDER_NONE = 0,
    WANDER_LAUNCHING = 1,
    WANDER_START_ANIM = 2,
    WANDER_WANDERING = 3,
    WANDER_END_ANIM = 4,
};

struct Projectile {
    int32_t x, z;
    float fracX, fracZ;        // kept in [0, 1)
    float dirX, dirZ;          // horizontal unit direction
    float speed;               // horizontal distance a tick
    int32_t damage;            // before the target's category factor
    int32_t area;              // diameter, 0 none
    float edge;                // 0..1
    int32_t damageCount;       // 0..16
    WeaponDamageEntry damageEntries[WEAPON_DAMAGE_ENTRIES];
    int16_t target;            // unit slot, -1 none
    int16_t shooter;           // unit slot, -1 none
    int16_t ticksLeft;
    uint8_t inUse;
    uint8_t owner;             // player 1..8
    uint8_t kind;              // Projectiles_KindFromName, or 5 a flame beam
    uint8_t untargeted;        // spawned without a target: hurts every owner
    uint8_t special;           // PROJECTILE_SPECIAL_*
    int32_t targetX, targetZ;  // aim point on the ground
    char hitClassSound[24];
    char hitSound[24];
    char waterSound[24];
    uint8_t beam;              // lightning or flame beam
    uint8_t innerColour[3], middleColour[3], outerColour[3];
    uint8_t translucent;
    int32_t originX, originZ;  // spawn point, after the launch piece
    float height;
    float verticalSpeed;       // a tick, upward positive
    float gravity;             // 0 flat flight
    float yaw, pitch, roll;
    float spinPitch, spinHeading, spinRoll;  // radians a tick
    int32_t spawnGround;
    float launchHeight;
    uint8_t fromPiece;
    int16_t age;
    uint8_t artKind;           // 0 none, 1 model, 2 effect art, 3 beam
    uint8_t colour;
    int16_t art;               // model entry or effect animation, -1 none
    int16_t explosionClass;    // -1 none
    int16_t shadow;            // effect animation, -1 none
    uint8_t emitterDone;
    uint8_t flightFlags;       // PROJECTILE_FLIGHT_*
    uint8_t hitFlags;          // PROJECTILE_HIT_*
    uint16_t turnRate;         // homing, degrees a second; 0 none
    // Kept by the weapon firing and stream code.
    uint8_t firedByWeapon;
    uint16_t streamCounter;
    int16_t secondaryTarget;   // slot, -1 none
    int32_t endX, endZ;
    float endHeight;
    // The wandering state, owned by Projectiles_StartWander/StepWander.
    uint8_t wanderState;       // WANDER_*
    uint8_t wanderSubSteps;
    uint16_t wanderFrameTimer;
    uint16_t wanderFrameIndex;
    int16_t displayedFrame;
    int64_t wanderX, wanderZ;  // 16.16
    int32_t wanderVelX, wanderVelZ;
    int32_t wanderBaseX, wanderBaseZ;
    float wanderVarX, wanderVarZ;
    uint32_t wanderSeed;
    int32_t wanderRemaining;
    int32_t wanderVarTimer, wanderVarTime;
    int16_t wanderAnims[3];    // start, loop, end; -1 none
};

struct ProjectileTable {
    int32_t count;             // slots at or above it are free
    Projectile slots[PROJECTILE_MAX];
};

// Beside the table, by slot; drawing and impact effects only.
struct ProjectileShooterColumns {
    int16_t def[PROJECTILE_MAX];          // -1 none
    uint8_t weaponSlot[PROJECTILE_MAX];   // 0..2, 255 other
    uint32_t handle[PROJECTILE_MAX];      // 0 none
    int32_t piece[PROJECTILE_MAX];        // -1 none
    int16_t shakeMagnitude[PROJECTILE_MAX];
    float shakeDuration[PROJECTILE_MAX];  // seconds
    int32_t flameAim[PROJECTILE_MAX][3];  // x, z, height
};

struct ProjectileModelEntry {
    char name[32];
};

struct ShotAccounting {
    uint8_t active;
    uint8_t impact;
    int16_t shooter;
    int64_t otherDamage;   // dealt to other players
    int64_t ownDamage;     // dealt to the shot's own player
};

struct BeamEntry {
    Projectile shot;
    int16_t age;           // ticks
    int16_t lifetime;      // the weapon's beam life, ticks
};

struct BeamList {
    int32_t count;
    BeamEntry entries[BEAM_MAX];
};

// ---- The tables ----
ProjectileTable *Projectiles_GetTable();
ProjectileShooterColumns *Projectiles_GetShooterColumns();
Projectile *Projectiles_Get(int slot);  // NULL outside the table or free
// A model entry, NULL outside 0..count-1.
const ProjectileModelEntry *Projectiles_GetModelEntry(int index);
// The model entry of the name, added when new; -1 for an empty name or a
// full list.
int Projectiles_FindModel(const char *name);
// Empties every table (battle reset).
void Projectiles_Clear();
// Before a restored battle fills the table: the count (0..4096, else -1
// and nothing changes), every slot free, the columns empty.
int Projectiles_ResetTable(int32_t count);
// Frees a slot (its contents stay until the next spawn).
void Projectiles_Free(int slot);  // for tests

// ---- Beams ----
BeamList *Projectiles_Beams();
void Projectiles_ClearBeams();
// The beams to draw: the standalone beams, then the beam-drawn projectiles
// (in use, not finished, not flame beams, without a model).
int Projectiles_CountBeams();
// The index-th of those and its two tick marks for the fade: a standalone
// beam's age and lifetime, a projectile's age and age + ticks left. NULL past
// the last.
const Projectile *Projectiles_GetBeam(int index, int *first, int *last);

// ---- Shot accounting of aircraft attack runs ----
ShotAccounting *Projectiles_Accounting();
// Opens a frame for the shooter: active when it is alive in an attack run.
void ShotAccounting_Begin(int shooterSlot);
// Evaluates the frame (marks a useful run on the shooter) and closes it.
void ShotAccounting_Finish();

// ---- Spawning and stepping ----
// The slot, or -1 when the table is full (nothing changes then). Speed is
// per second; the weapon may be NULL.
int Projectiles_Spawn(int x, int z, int targetX, int targetZ, float speedPerSecond, int32_t damage, int32_t area,
                      float edge, const WeaponDef *weapon, uint8_t kind, int16_t targetSlot, int32_t shooterSlot,
                      uint8_t owner, uint8_t colour);
// The projectile pass of one tick (after the beam and particle passes).
void Projectiles_Tick();
// 1 when the local player may see the projectile.
int Projectiles_IsVisible(GameWorld *world, const Projectile *p);
// 1 when the shooter slot holds a unit alive or carried.
int Projectiles_ShooterPresent(const Projectile *p);
// The weapon that fired the slot's projectile (from the shooter columns).
const WeaponDef *Projectiles_FiringWeapon(int slot);

// One tick of a traced flight from the old point: 1 when the flight ended.
int Projectiles_StepTraced(Projectile *p, int slot, int oldX, int oldZ, float oldHeight);
void Projectiles_HitUnit(Projectile *p, int slot, int unit);
void Projectiles_HitTerrain(Projectile *p, int slot);
void Projectiles_HitGroundAt(Projectile *p, int slot);
void Projectiles_EndBeamAtGround(Projectile *p, int slot);
void Projectiles_ApplySpecial(Projectile *p, int slot, int unit, int strength);
// victim -1 for none.
void Projectiles_ImpactEffects(Projectile *p, int slot, int victim);
void Projectiles_PlayImpactSound(const Projectile *p, int victim);
int Projectiles_FindVictimAt(const Projectile *p);
int32_t Projectiles_DamageFor(const Projectile *p, const Unit *unit);
// The plain hit on one unit: paralysis, or damage with the alarm and the
// reaction, or the kill.
void Projectiles_DirectHit(Projectile *p, int slot, int unit);
// Feature damage of an impact, unless units-only shots spare features.
void Projectiles_DamageFeatures(const Projectile *p);

// Area damage of an impact at the projectile's position (falloff, credit,
// kills); shot slot -1 for an impact record outside the table.
void Projectiles_ApplyAreaDamage(Projectile *p, int slot);

// The flame stream of a weapon-fired flame beam: its head's step, and its
// particles while it lasts (the stream code).
void Projectiles_StepStream(Projectile *p, int slot);
void Projectiles_EmitStreamParticles(Projectile *p, int slot);

// ---- Wandering shots ----
void Projectiles_StartWander(int slot, const WeaponDef *weapon, const Unit *shooter, int targetX, int targetZ);
void Projectiles_StepWander(Projectile *p, int slot);
// One step of the wander generator.
uint32_t Projectiles_WanderRandom(uint32_t x);

// ---- What the 3D view asks of beams ----
// Brightness of a beam out of 256 from its first and last tick.
int Projectiles_GetBeamFade(int first, int last);
// Start height of a beam: its altitude, at least its base height + 12.
float Projectiles_GetDrawHeight(const Projectile *p);

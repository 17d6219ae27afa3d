// The particle table: explosions, flashes, smoke, flames, ring and hail art,
// sparkles and sparks. Presentation only: never hashed or saved, and its
// random numbers come from g_EffectsRandomSeed, never from the simulation's
// generator. It is stepped inside the simulation tick so that a replay shows
// the same particles.
#pragma once
#include <cstdint>

struct UnitDef;
struct WeaponDef;

constexpr int PARTICLE_MAX = 2048;
// The limit while a unit script's EMIT-SFX or EXPLODE call runs, keeping
// slots free for impacts.
constexpr int PARTICLE_SCRIPT_MAX = 1536;

struct Particle {
    int32_t x, z;
    int32_t height;          // whole units
    int32_t height16;        // 16.16
    int32_t verticalSpeed;   // 16.16 per tick
    int32_t stopHeight;      // 16.16
    int16_t anim;            // effect animation; -1 a light flash
    uint16_t age;
    uint16_t lifetime;       // 0: until it passes its stop height
    uint8_t ticksPerFrame;   // 0 counts as 2
    uint8_t byDurations;
    uint8_t loop;
    uint8_t inUse;
    int16_t unitSlot;        // -1 none
    int32_t xSpeed, zSpeed;  // 16.16 per tick
    int32_t xFraction, zFraction;
    uint16_t delay;
    int16_t landingClass;    // -1 none
    int16_t screenOffsetX, screenOffsetY;
    uint32_t pieceOwner;
    int16_t pieceNode;
    uint32_t smokeOwner;
    uint8_t driftSteps, driftStepLimit;
    uint16_t driftTimer;
    uint32_t sparkOwner;
    uint32_t colour;         // ARGB of a spark
    uint8_t rampStep, rampPeriod;
    uint16_t rampTimer;
    uint8_t additive;
    uint8_t drawnEarly;
    uint8_t drawnWithUnit;
    uint8_t flashWidth, flashHeight, flashStrength, flashKind;
    uint8_t groundDecal;
    uint32_t followHandle;
    int16_t flameLink;       // projectile slot + 1; 0 none
    uint16_t frameSpread;
    int16_t fixedFrame;      // shown whatever the age when hasFixedFrame
    uint8_t hasFixedFrame;
    uint8_t alwaysVisible;   // drawn through the fog
};

struct ParticleTable {
    int32_t count;  // high-water mark
    Particle slots[PARTICLE_MAX];
};

// The effects generator: starts at 1, set back to 1 by the battle reset.
extern uint32_t g_EffectsRandomSeed;
int Effects_Random();
// Mixes the bits of a seed for effect choices made from positions and ticks.
uint32_t Effects_HashFinish(uint32_t h);

ParticleTable *Particles_Table();
// Ends a particle (its slot is handed out again first).
void Particles_Free(Particle *p);
// Empties the table (battle reset).
void Particles_Clear();
// Set while a unit script's EMIT-SFX or EXPLODE call runs.
void Particles_SetScriptEffects(int running);

Particle *Particles_Alloc();
Particle *Particles_SpawnAnim(int anim, int x, int z, int height);
void Particles_SpawnFlash(int width, int height, int strengthSource, int kind, int x, int z, int ground);
void Explosions_Spawn(int explosionClass, int x, int z, int height);
void Explosions_SpawnLightFlash(int size, int x, int z);
Particle *Particles_SpawnSprite(int anim, int x, int z, int height, int32_t verticalSpeed);
Particle *Particles_SpawnScattered(int anim, int x, int z, int ground, int radius, int height, int rising,
                                   uint32_t seed);
void Particles_SpawnSmokeTrail(const Particle *sprite, int32_t verticalSpeed, int32_t xSpeed, int32_t zSpeed,
                               int firstDelay);
// Ring or hail art of a remote weapon at its target; the projectile slot
// (or -1) gets its emitter-done flag through the projectile code.
void Projectiles_SpawnRadiusArt(const WeaponDef *weapon, int projectileSlot, int targetX, int targetZ,
                                uint32_t shooterHandle);

// The nimbus ring of a weapon with `nimbus` under the unit in the slot: the
// animation its side names, following the unit.
void Particles_SpawnNimbus(int unitSlot, const WeaponDef *weapon);
// The build sparkle animation of the def's side: the one its record in the
// side table names, else the fixed art of its prefix (registered once,
// glowing), or -1.
int Sides_BuildAnim(const UnitDef *def);

// The beam pass of the projectile tick, run before the particle pass: every
// standalone beam ages by one tick and those that reached their lifetime
// leave the list, the rest keeping their order.
void Projectiles_TickBeams();
// The particle pass of the projectile tick: delays, following, sparks,
// drifting smoke, motion, landing and ageing, in slot order.
void Projectiles_TickParticles();

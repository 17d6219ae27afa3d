// Stream projectiles (flame streams) and the impact point of every
// projectile slot: a stream's head travels from the shooter toward its
// target while particles pour from the weapon piece toward the head's
// impact point, each living exactly as long as it needs to arrive.
#pragma once
#include <cstdint>

struct Projectile;
struct WeaponDef;

// One entry per projectile slot; x and z 0 mean not set.
struct StreamImpact {
    int32_t x, z;
    int32_t height;
};
// Empties the impact table (battle reset).
void Projectiles_ClearImpacts();
// Stores the impact point; particles of the slot's stream that would fly
// past it die there.
void Projectiles_SetImpact(int slot, int x, int z, float height);

// 1 when the weapon fires a stream (delivery kind 2 with a velocity): the
// projectile becomes its head.
int Projectiles_StartStream(Projectile *p, int slot, const WeaponDef *weapon, int target);
// The animation of the weapon's stream particles ("flame", "bluefire",
// "dieselflame" by its subtype), or a negative value.
int Projectiles_StreamAnim(const WeaponDef *weapon);
// Where the stream leaves the shooter: 0 when the shooter is gone.
int Projectiles_StreamOrigin(const Projectile *p, int slot, const WeaponDef *weapon, float out[3]);

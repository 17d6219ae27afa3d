// Test helper: per-tick hashes of the unit and projectile tables over their
// simulation fields (live slots only, never addresses or padding) and the
// simulation generator's state. Two runs from the same seed must give the
// same chain; the first differing tick names where they part.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/rng.h"
#include "units/projectiles.h"
#include "units/unit_table.h"

// Folds the simulation state into one 32-bit FNV-1a value, so two runs can be compared tick by
// tick. SimHash_Tables starts a fresh hash and feeds it the units, the projectiles and then the
// generator's state; a caller collects one value per tick and gives two such chains to
// SimHash_FirstDifference. The hash depends on the order of its input, so adding, dropping or
// moving a field changes the values, and both chains must come from the same field list.
struct SimHash {
    uint32_t h = 2166136261u;

    // Hashes the value's bytes as they lie in memory, so floats must match bit for bit (0.0 and
    // -0.0 differ) and the width of the type counts too.
    template <class T>
    void V(T v)
    {
        // Turns away pointers and whole structs at compile time, which would bring in addresses
        // and padding.
        static_assert(std::is_arithmetic_v<T>);
        unsigned char b[sizeof v];
        memcpy(b, &v, sizeof v);
        for (unsigned char c : b) h = (h ^ c) * 16777619u;
    }
    // Stops at the terminator or at the buffer's size, so bytes left over behind a shorter text do
    // not count.
    void S(const char *text, size_t size)
    {
        for (size_t i = 0; i < size && text[i]; ++i) V(uint8_t(text[i]));
    }
};

inline void SimHash_Unit(SimHash &f, int slot, const Unit &u)
{
    // With the slot hashed, the same unit sitting in another slot gives another value.
    f.V(int32_t(slot));
    f.V(u.handle);
    f.V(u.state);
    f.V(u.x);
    f.V(u.z);
    f.V(u.heading);
    f.V(u.hp);
    f.V(u.maxHp);
    f.V(u.owner);
    f.V(u.defIndex);
    f.V(u.targetSlot);
    f.V(u.missionKind);
    f.V(u.goalX);
    f.V(u.goalZ);
    f.V(u.experience);
    f.V(u.stunTimer);
    f.V(u.auraA);
    f.V(u.auraB);
    f.V(u.mana);
    f.V(u.attackMoveHandle);
    for (uint32_t w : u.weaponTargetHandles) f.V(w);
    f.V(u.meleeFlags);
    f.V(u.meleeTargetHandle);
    f.V(u.gaveUpHandle);
    f.V(u.gaveUpUntil);
    f.V(u.lastAttackerHandle);
    f.V(u.deathWeaponRequest);
    f.V(u.corpseLevel);
    f.V(u.workScratch);
    f.V(u.workFraction);
    f.V(u.nanoframeIdle);
    for (const WeaponState &w : u.weapons) {
        f.V(w.reloadTimer);
        f.V(w.burstTimer);
        f.V(w.burstShotsLeft);
        f.V(w.burstTarget);
        f.V(w.aimTarget);
        f.V(w.aimState);
        f.V(w.scriptTarget);
    }
}

inline void SimHash_Projectile(SimHash &f, int slot, const Projectile &p)
{
    f.V(int32_t(slot));
    f.V(p.x);
    f.V(p.z);
    f.V(p.fracX);
    f.V(p.fracZ);
    f.V(p.dirX);
    f.V(p.dirZ);
    f.V(p.speed);
    f.V(p.damage);
    f.V(p.area);
    f.V(p.edge);
    f.V(p.damageCount);
    // Entries past damageCount are left out, and the second bound keeps the read inside the array.
    for (int i = 0; i < p.damageCount && i < WEAPON_DAMAGE_ENTRIES; ++i) {
        f.S(p.damageEntries[i].category, sizeof p.damageEntries[i].category);
        f.V(p.damageEntries[i].multiplier);
    }
    f.V(p.target);
    f.V(p.shooter);
    f.V(p.ticksLeft);
    f.V(p.owner);
    f.V(p.kind);
    f.V(p.untargeted);
    f.V(p.special);
    f.V(p.targetX);
    f.V(p.targetZ);
    f.V(p.height);
    f.V(p.verticalSpeed);
    f.V(p.gravity);
    f.V(p.age);
    f.V(p.flightFlags);
    f.V(p.hitFlags);
    f.V(p.turnRate);
    f.V(p.secondaryTarget);
    f.V(p.wanderState);
    f.V(p.wanderX);
    f.V(p.wanderZ);
    f.V(p.wanderVelX);
    f.V(p.wanderVelZ);
    f.V(p.wanderSeed);
    f.V(p.wanderRemaining);
    f.V(p.wanderVarTimer);
}

// The hash of the tables and the generator now.
inline uint32_t SimHash_Tables()
{
    SimHash f;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    f.V(count);
    for (int s = 0; s < count; ++s)
        if (units[s].state != UNIT_FREE) SimHash_Unit(f, s, units[s]);
    const ProjectileTable *t = Projectiles_GetTable();
    f.V(t->count);
    for (int s = 0; s < t->count; ++s)
        if (t->slots[s].inUse) SimHash_Projectile(f, s, t->slots[s]);
    // Shows an extra or missing random draw even while the tables still agree.
    f.V(Rng_GetState());
    return f.h;
}

// Index of the first tick where two chains differ, -1 when equal.
inline int SimHash_FirstDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return int(i);
    // When one chain is the start of the other, they part where the shorter ends: lengths 5 and 7
    // with five equal values give 5.
    return a.size() == b.size() ? -1 : int(n);
}

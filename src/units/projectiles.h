// Stand-in until the projectile table is built: only the standalone beam
// list, with each entry's age and lifetime (the copy of the beam's
// projectile comes with the projectile record).
#pragma once
#include <cstdint>

constexpr int BEAM_MAX = 128;

struct BeamEntry {
    int16_t age;       // ticks
    int16_t lifetime;  // the weapon's beam life, ticks
};

struct BeamList {
    int32_t count;
    BeamEntry entries[BEAM_MAX];
};

BeamList *Projectiles_Beams();
// Empties the list (battle reset).
void Projectiles_ClearBeams();

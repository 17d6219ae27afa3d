// Effect definitions read from the game's text files: the effects table
// (translucent flags), the damage flames and the explosion classes.
// Presentation only. The effects table and the explosion classes are
// forgotten with the battle's definitions, the damage flames with the battle
// reset; each is read again at its next use, so a new mod set's files count.
#pragma once
#include <cstdint>

constexpr int EFFECTS_MAX = 32;
constexpr int EFFECT_NAME = 40;  // 39 characters kept
constexpr int DAMAGE_FLAME_LISTS = 3;  // small, medium, large
constexpr int DAMAGE_FLAME_MAX = 32;
constexpr int EXPLOSION_CLASS_MAX = 48;
constexpr int EXPLOSION_LAYERS = 8;
constexpr int EXPLOSION_SCRIPT_CLASSES = 9;

struct ExplosionClass {
    char name[EFFECT_NAME];
    int32_t layerCount;  // 1..8
    int16_t layers[EXPLOSION_LAYERS];  // effect animation indices
    uint8_t custom;  // not one of the built-in class names
};

struct ExplosionClassTable {
    int32_t count;
    ExplosionClass classes[EXPLOSION_CLASS_MAX];
    // The classes of the first nine sections of the file, -1 when empty.
    int16_t scriptClasses[EXPLOSION_SCRIPT_CLASSES];
};

struct DamageFlameLists {
    int32_t counts[DAMAGE_FLAME_LISTS];
    int16_t anims[DAMAGE_FLAME_LISTS][DAMAGE_FLAME_MAX];
};

// The translucent flag of the named effect (0 for NULL or an unknown name);
// the first call reads "gamedata/effects/effects.kvt".
int Projectiles_LoadEffectsTable(const char *name);
// 1 "small", 2 "medium", 3 "large" (whole word, any case), else 0.
int Projectiles_LightmapSize(const char *word);
// Reads "gamedata/damageflames/*.kvt" once.
void Particles_LoadDamageFlames();
const DamageFlameLists *Particles_DamageFlames();
// Reads "gamedata/explosions/explosions.kvt" once.
void Projectiles_LoadExplosionClasses();
const ExplosionClassTable *Projectiles_ExplosionClasses();
// Index of the class named so (any case), -1 for an empty or unknown name.
int Projectiles_FindExplosionClass(const char *name);

// Forgotten with the battle's definitions: the effects table and the
// explosion classes.
void Effects_ForgetDefs();
// Forgotten at the battle reset: the damage flames.
void Effects_ForgetDamageFlames();

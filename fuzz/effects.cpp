// Effect definitions read through the VFS: the effects table, the explosion
// classes, a damage-flame file and one effect animation, then every
// registered animation's timing and pixels and a few ticks of explosions.
// Input: effects.kvt, explosions.kvt, the damage-flame file and the sprite
// file "smoke", joined by the kit's file mark.
#include <cstdint>

#include "support/fuzz_game.h"
#include "units/effects.h"
#include "units/fx_anim.h"
#include "units/particles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    std::vector<std::vector<uint8_t>> files = Fuzz_Files(data, size, 4);
    files.resize(4);
    FuzzGame_Put("gamedata/effects/effects.kvt", files[0]);
    FuzzGame_Put("gamedata/explosions/explosions.kvt", files[1]);
    FuzzGame_Put("gamedata/damageflames/fuzz.kvt", files[2]);
    FuzzGame_Put("data/anims/smoke.pxa", files[3]);
    Projectiles_LoadEffectsTable("flamebeam");
    Projectiles_FindExplosionClass("small smoke explosion");
    Particles_LoadDamageFlames();
    for (int i = 0; i < FxAnim_Count(); i++) {
        FxAnim_FrameCount(i);
        FxAnim_GetDuration(i);
        FxAnim_FrameAt(i, 7);
        FxAnim_LoadArt(FxAnim_Get(i));
    }
    const ExplosionClassTable *classes = Projectiles_ExplosionClasses();
    for (int c = 0; c < classes->count; c++) Explosions_Spawn(c, 16 * c, 8, 0);
    for (int tick = 0; tick < 32; tick++) Projectiles_TickParticles();
    Particles_Clear();
    Effects_ForgetDefs();
    Effects_ForgetDamageFlames();
    FxAnim_Shutdown(nullptr);
    FuzzGame_Clear();
    return 0;
}

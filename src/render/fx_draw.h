// Particles, effect animations, projectiles and corpses in the classic
// view's object pass.
#pragma once
#include <cstdint>

struct AppContext;
struct FxAnim;
struct GameWorld;
struct GpuTexture;
struct Particle;
struct SDL_Rect;

constexpr int PARTICLE_LAYER_UNSHOWN = -1;  // attached to a unit not drawn
constexpr int PARTICLE_LAYER_FREE = -2;

void Particles_Draw(GameWorld *world, AppContext *app, int layer);
int Particles_InLayer(const Particle *p, int layer);
// 1 for a particle drawn together with its unit: a unit slot and the flag
// that it goes with that unit.
int Particles_AttachedToUnit(const Particle *p);
void Particles_DrawGroundDecals(GameWorld *world, AppContext *app);
void Particles_DrawSprite(AppContext *app, GameWorld *world, const Particle *p);
void Particles_DrawFlash(AppContext *app, GameWorld *world, const Particle *p);
// The flash's halo and core at an age (tests): 0 when nothing is drawn.
int Particles_FlashShape(const Particle *p, int32_t *outIntensity, int32_t *haloHalfW, int32_t *haloHalfH,
                         int32_t *coreHalf);
// A glowing particle's position keeps it shown or dark for good.
int Particles_GlowShows(int32_t x, int32_t z);

void FxAnim_DrawFrame(AppContext *app, int anim, int frame, int x, int y);
int FxAnim_BuildGlow(AppContext *app, int anim);
void FxAnim_SampleBilinear(const FxAnim *a, int frame, float x, float y, float out[3]);
GpuTexture *Units_RadialTexture(AppContext *app, int kind);

void Corpses_DrawModels(AppContext *app, GameWorld *world);

// Projectiles in flight: models grouped by model and colour, effect
// animation frames, shapes by kind, beams, and shadows.
struct Projectile;
void Projectiles_DrawModels(AppContext *app, GameWorld *world);
// One group: the table slots of projectiles of that model entry and colour.
void Projectiles_DrawModel(AppContext *app, GameWorld *world, int model, int colour, const int *slots, int count);
void Projectiles_DrawEffects(GameWorld *world, AppContext *app);
void Projectiles_DrawShapes(GameWorld *world, AppContext *app);
// A jittering beam from the shot's origin to its position; first and last
// tick set its brightness.
void Projectiles_DrawBeam(GameWorld *world, AppContext *app, const Projectile *p, uint32_t seed, int first, int last);
// The beam's hash of inner point k in a frame, and the alpha of pass 0..16.
uint32_t Projectiles_BeamJitterHash(uint32_t seed, uint32_t frame, uint32_t k);
int Projectiles_BeamPassAlpha(int first, int last, int pass);
// For the ground shadow class: 1 when a projectile casts a shadow.
int Projectiles_HaveShadows(GameWorld *world);
void Projectiles_DrawShadows(AppContext *app, GameWorld *world, SDL_Rect *rect);

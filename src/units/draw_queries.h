// What the drawing asks of particles and sides: a particle's frame and
// whether the local player may see it, and a side's build palette.
#pragma once
#include <cstdint>

struct BakedMesh;
struct GameWorld;
struct Particle;
struct PieceTransform;

// The particle's current frame (0 for NULL).
int Particles_GetFrame(const Particle *p);
// 1 when the local player may see the particle.
int Particles_IsVisible(GameWorld *world, const Particle *p);
// The side's build palette by name prefix: 128 colours (red in the low
// byte), or NULL. Up to 16 prefixes are kept (compared by their first 15
// characters), each rebuilt when the mounted game changes; a 17th takes the
// entry built longest ago.
const uint32_t *Units_GetSidePalette(const char *prefix);

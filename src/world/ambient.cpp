// Ambient sounds of the features in view: each sounding feature counts down
// its own interval, one pass every 20 calls, on free voices only.
#include "world/ambient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/mem.h"
#include "media/sound.h"
#include "media/soundclass.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/world.h"

namespace {

// Walks the world's features, passes over those without a sound, out of the view or hidden by fog,
// and gives each of the rest an entry in a growing table. An entry is keyed by cell and definition
// rather than by feature index, so it still matches after features are renumbered. It keeps its
// countdown while the feature is out of view. Entries go away only in AmbientSound_Reset.
struct AmbientEntry {
    uint16_t xCell;
    uint16_t yCell;
    int32_t defIndex;
    uint16_t countdown;
};
AmbientEntry *g_Ambient;
int g_AmbientCount;
int g_AmbientCapacity;
uint32_t g_AmbientCalls;

// A generator of the ambient sounds' own, 15 bits a draw: the intervals
// are presentation (they follow the local view), so they must neither draw
// from the simulation's generator nor depend on the C library's.
uint32_t g_AmbientRandom = 1;
int Rand15()
{
    g_AmbientRandom = g_AmbientRandom * 1103515245u + 12345u;
    return int((g_AmbientRandom >> 16) & 0x7FFF);
}

AmbientEntry *FindAmbient(int xCell, int yCell, int defIndex)
{
    for (int i = 0; i < g_AmbientCount; i++) {
        AmbientEntry &e = g_Ambient[i];
        if (e.xCell == (uint16_t)xCell && e.yCell == (uint16_t)yCell && e.defIndex == defIndex) return &e;
    }
    return nullptr;
}

// The pointer holds until the next add, which may move the table. Without room it is null, and the
// caller passes over the feature for this pass.
AmbientEntry *FindOrAddAmbient(int xCell, int yCell, int defIndex)
{
    if (AmbientEntry *found = FindAmbient(xCell, yCell, defIndex)) return found;
    if (Mem_Grow(g_Ambient, g_AmbientCapacity, int64_t(g_AmbientCount) + 1, 32) != 0) return nullptr;
    AmbientEntry &e = g_Ambient[g_AmbientCount++];
    e.xCell = (uint16_t)xCell;
    e.yCell = (uint16_t)yCell;
    e.defIndex = defIndex;
    e.countdown = 0;
    return &e;
}

}  // namespace

void AmbientSound_Reset()
{
    Mem_FreeIfSet(g_Ambient);
    g_Ambient = nullptr;
    g_AmbientCount = 0;
    g_AmbientCapacity = 0;
    g_AmbientCalls = 0;
}

// Counts in update passes, hence the division by 20. With a delay of 600 and a variance of 120, a
// draw of 16384 gives 240 / 2 - 120 = 0, so 600 / 20 = 30 passes. The lower limit of 1 matters
// because a countdown of 0 marks a new entry.
int AmbientSound_Interval(const FeatureDef *def)
{
    if (!def) return 1;
    int64_t t = def->soundDelay;
    const int64_t v = def->soundVariance;
    if (v > 0) t += (int64_t)std::floor(Rand15() * 2.0 * (double)v / 32768.0) - v;
    t /= 20;
    return (int)std::clamp<int64_t>(t, 1, 2047);
}

int AmbientSound_Countdown(int xCell, int yCell, int defIndex)
{
    const AmbientEntry *e = FindAmbient(xCell, yCell, defIndex);
    return e ? e->countdown : -1;
}

void AmbientSound_Update(GameWorld *world)
{
    if (!world) return;
    if (++g_AmbientCalls % 20 != 0) return;
    int freeVoices = Sound_FreeVoiceCount();
    if (freeVoices <= 0) return;
    for (int i = 0; i < world->featureCount && world->features; i++) {
        const FeatureInstance &f = world->features[i];
        const FeatureDef *def = Features_GetDef(f.definition);
        if (!def || !def->soundClass[0] || def->soundDelay <= 0) continue;
        int w = 1, h = 1;
        Features_GetFootprint(world, i, &w, &h);
        const int x = f.cellX * 16 + w * 8;
        const int y = f.cellZ * 16 + h * 8;
        if (x < world->cameraX || x > world->cameraX + world->viewWidth || y < world->cameraZ ||
            y > world->cameraZ + world->viewHeight)
            continue;
        if (world->lineup.lineOfSight && !Fog_IsVisibleToViewer(world, x, y)) continue;
        AmbientEntry *e = FindOrAddAmbient(f.cellX, f.cellZ, f.definition);
        if (!e) continue;
        // A new entry only draws its interval here, so a feature does not sound the moment it is
        // first seen.
        if (e->countdown == 0) {
            e->countdown = (uint16_t)AmbientSound_Interval(def);
            continue;
        }
        if (--e->countdown != 0) continue;
        Sound_PlayClassEvent(def->soundClass, nullptr, 64, SOUND_PRIORITY_AMBIENT);
        e->countdown = (uint16_t)AmbientSound_Interval(def);
        // With the last voice taken the pass ends; the features after this one keep their
        // countdowns unchanged.
        if (freeVoices == 1) return;
        freeVoices--;
    }
}

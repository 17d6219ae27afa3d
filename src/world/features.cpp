// Stand-in until the feature module is built.
#include "world/features.h"
#include "world/world.h"

static uint32_t g_FeatureGeneration = 0;

void Features_BumpGeneration()
{
    ++g_FeatureGeneration;
}

uint32_t Features_GetGeneration() { return g_FeatureGeneration; }

FeatureDefTable g_FeatureDefs;

const FeatureDef *Features_GetDef(int index)
{
    if (index < 0 || index >= g_FeatureDefs.count || !g_FeatureDefs.defs) return nullptr;
    return &g_FeatureDefs.defs[index];
}

int Features_GetDefCount() { return g_FeatureDefs.count; }

void Features_GetFootprint(GameWorld *world, int index, int *outWidth, int *outHeight)
{
    int w = 1, h = 1;
    if (world && index >= 0 && index < world->featureCount && world->features) {
        const FeatureInstance &f = world->features[index];
        if (const FeatureDef *def = Features_GetDef(f.definition)) {
            w = def->footprintX < 1 ? 1 : def->footprintX;
            h = def->footprintZ < 1 ? 1 : def->footprintZ;
            if (f.flags & 1) {
                const int t = w;
                w = h;
                h = t;
            }
        }
    }
    if (outWidth) *outWidth = w;
    if (outHeight) *outHeight = h;
}

// Model measures of defs and category words.
#include "units/unit_measures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "units/mesh.h"
#include "units/obj3d.h"
#include "units/unit_defs.h"
#include "world/moveclass.h"
#include "world/world.h"

namespace {

// Folds ASCII capitals only, independent of the locale; other bytes, those above 127 included,
// pass unchanged.
int Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Stores defaults first and then replaces them with what the model yields, so a model that fails
// to load or has unusable bounds still leaves a height of 0 to 32 behind.
void MeasureModel(UnitDef *d)
{
    // Set before the load, so that a def whose model cannot be read is not tried again at each
    // question.
    d->modelExtentComputed = 1;
    d->modelBottom = 0;
    d->modelTop = 32;
    d->modelMinX = d->modelMaxX = d->modelMinZ = d->modelMaxZ = 0;
    // Half the footprint in 1/65536 world units, the scale of the model's vertices: 3 cells make
    // 24 units, or 1572864.
    int32_t fx = std::max(1, d->footprintx) * 8 * 65536, fz = std::max(1, d->footprintz) * 8 * 65536;
    const int32_t plate[4][2] = {{-fx, fz}, {fx, fz}, {fx, -fz}, {-fx, -fz}};
    memcpy(d->groundPlate, plate, sizeof plate);
    d->groundPlateValid = 1;

    Q3MModel *model = nullptr;
    char path[64];
    if (Mesh_LoadNamedModel(d->objectname, &model, path, sizeof path) != 0) return;
    const Q3MNode *root = model->root;
    if (root) {
        // Once there is a root node, the footprint plate no longer counts as valid. Only a usable
        // selection primitive makes the plate valid again.
        d->groundPlateValid = 0;
        if (root->selectionPrim >= 0 && root->selectionPrim < root->primCount) {
            const Q3MPrim &p = root->prims[root->selectionPrim];
            // Four corners are needed, and each index must lie within the node's vertices before
            // it is used to read them.
            bool ok = p.indexCount > 3;
            for (int k = 0; ok && k < 4; k++) ok = p.indices[k] < root->vertexCount;
            if (ok) {
                for (int k = 0; k < 4; k++) {
                    // Corners are taken last to first. Units_PointInHitQuad accepts points for one
                    // winding only, the one the default plate above has, so changing this order
                    // changes what it can hit.
                    const float *v = &root->vertices[3 * p.indices[3 - k]];
                    d->groundPlate[k][0] = int32_t(v[0]);
                    d->groundPlate[k][1] = int32_t(v[2]);
                }
                d->groundPlateValid = 1;
            }
        }
        // The bounds start inverted. If no vertex is added, lo stays above hi and the check below
        // keeps the defaults.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        Units_ModelBounds(root, 0, 0, 0, lo, hi);
        bool ok = true;
        for (int a = 0; a < 3; a++)
            ok = ok && lo[a] <= hi[a] && lo[a] > -2e9f && hi[a] < 2e9f;
        // Bounds within 2e9 come to at most about 30518 world units after the division, which fits
        // int16_t. One bad axis rejects all three.
        if (ok) {
            d->modelBottom = int16_t(std::floor(lo[1] / 65536.0f));
            d->modelTop = int16_t(std::floor(hi[1] / 65536.0f));
            d->modelMinX = int16_t(std::floor(lo[0] / 65536.0f));
            d->modelMaxX = int16_t(std::floor(hi[0] / 65536.0f));
            d->modelMinZ = int16_t(std::floor(lo[2] / 65536.0f));
            d->modelMaxZ = int16_t(std::floor(hi[2] / 65536.0f));
        }
    }
    // Only the numbers copied into the def outlive this call.
    Obj3D_Free(model);
}

}  // namespace

void Units_GetModelExtent(int def, int *outBottom, int *outTop)
{
    UnitDef *d = Units_GetDef(def);
    // Measuring also fills the def's x and z bounds and its ground plate, which other code reads
    // after calling this, even with both outputs null.
    if (d && !d->modelExtentComputed) MeasureModel(d);
    if (outBottom) *outBottom = d ? d->modelBottom : 0;
    if (outTop) *outTop = d ? d->modelTop : 32;
}

UnitDef *Units_MeasureCollisionDef(int def)
{
    UnitDef *d = Units_GetDef(def);
    if (!d) return nullptr;
    // State 1 means a hull is stored and 2 that the def has none; both are final here. Otherwise
    // the def is still to be measured.
    if (d->collisionState == 1) return d;
    if (d->collisionState == 2) return nullptr;
    GameWorld *world = World_Get();
    // Without a movement-class table the def's own water depth decides.
    if (!world) return nullptr;
    const MoveClass *mc = d->movementclass[0] ? MoveClass_Find(&world->moveClasses, d->movementclass) : nullptr;
    int minDepth = mc ? mc->MinWaterDepth : d->minwaterdepth;
    // Ships are recognised by what they need: speed, no flight and a positive minimum depth, with
    // the movement class's depth going before the def's.
    if (!(d->maxvelocity > 0) || d->canfly || minDepth <= 0) {
        d->collisionState = 2;
        return nullptr;
    }
    int fx = mc && mc->FootprintX > 0 ? mc->FootprintX : std::max(1, d->footprintx);
    int fz = mc && mc->FootprintZ > 0 ? mc->FootprintZ : std::max(1, d->footprintz);
    // The fallback when no model helps: the larger side, each capped at 8 cells, times 8 units. A
    // 3 by 5 footprint gives 40, a 12 by 4 one gives 64.
    int m = std::max(std::min(fx, 8), std::min(fz, 8)) * 8;
    int back = m, front = m, half = m;
    Q3MModel *model = nullptr;
    char path[64];
    if (Mesh_LoadNamedModel(d->objectname, &model, path, sizeof path) == 0) {
        if (model->root) {
            float xmin = 1e30f, xmax = -1e30f, zmin = 1e30f, zmax = -1e30f;
            Units_ModelExtentXZ(model->root, 0, 0, &xmin, &xmax, &zmin, &zmax);
            if (xmax >= xmin && zmin <= zmax) {
                // The half width is the farther side, so the hull is symmetric about the unit's
                // centre line. Back and front are separate: z from -40.5 to 30 units gives 41 and
                // 30. Either may be negative if the hull lies wholly on one side of the origin,
                // hence the test of their sum.
                double e = std::ceil(std::max(-xmin, xmax) / 65536.0), f = std::ceil(-zmin / 65536.0),
                       g = std::ceil(zmax / 65536.0);
                // A hull far off to one side is refused like an oversized one: the
                // sizes must fit the record.
                if (e > 0 && f + g > 0 && e < 1024 && f < 1024 && g < 1024 && f > -1024 && g > -1024) {
                    half = int(e);
                    back = int(f);
                    front = int(g);
                }
            }
        }
        Obj3D_Free(model);
    }
    // The state is set only after the three sizes, which fit int16_t: at most 64 from the
    // footprint and below 1024 from the model.
    d->collisionBack = int16_t(back);
    d->collisionFront = int16_t(front);
    d->collisionHalfWidth = int16_t(half);
    d->collisionState = 1;
    return d;
}

int Units_GetDefCollisionSize(int def, int *outBack, int *outFront, int *outHalfWidth)
{
    // The first question about a def may load its model; later ones read the stored state.
    const UnitDef *d = Units_GetCollisionDef(def);
    if (outBack) *outBack = d ? d->collisionBack : 0;
    if (outFront) *outFront = d ? d->collisionFront : 0;
    if (outHalfWidth) *outHalfWidth = d ? d->collisionHalfWidth : 0;
    return d != nullptr;
}

int Units_DefHasCategory(int def, const char *word)
{
    const UnitDef *d = Units_GetDef(def);
    if (!d || !word || !word[0]) return 0;
    size_t n = strlen(word);
    const char *p = d->category;
    while (*p) {
        while (*p == ' ' || *p == '\t') p++;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t') p++;
        // Comparing lengths first demands whole words, so "SHIP" does not match "SHIPYARD".
        // Trailing blanks yield an empty word, which also fails here and ends the loop.
        if (size_t(p - start) != n) continue;
        size_t k = 0;
        while (k < n && Fold((unsigned char)start[k]) == Fold((unsigned char)word[k])) k++;
        if (k == n) return 1;
    }
    return 0;
}

// Q3M models read through the VFS, then every walk a model's users make: the
// tree dump, the extent and bounds walks, and freeing.
#include <cstdint>

#include "support/fuzz_game.h"
#include "units/obj3d.h"
#include "units/unit_defs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    Obj3D_SetPreferLooseFiles(0);
    FuzzGame_Put("objects3d/fuzz.q3m", data, size);
    Q3MModel *model = nullptr;
    if (Obj3D_Load(&model, "objects3d/fuzz.q3m") == 0) {
        float xmin = 1e30f, xmax = -1e30f, zmin = 1e30f, zmax = -1e30f;
        Units_ModelExtentXZ(model->root, 0, 0, &xmin, &xmax, &zmin, &zmax);
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        Units_ModelBounds(model->root, 0, 0, 0, lo, hi);
        Obj3D_DumpTree(model->root, 0, 1);
        Obj3D_Free(model);
    }
    FuzzGame_Clear();
    return 0;
}

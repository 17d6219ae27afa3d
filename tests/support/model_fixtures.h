// Baked meshes for the model drawing tests: kit Q3M trees baked as the
// game bakes them, and a shade table whose colours name their shade row
// (red = row x 8) and palette index (green), so a probe reads both.
#pragma once
#include <cstdint>
#include <vector>

#include "datakit/q3m.h"
#include "units/mesh.h"

struct ModelShadeTable {
    std::vector<uint32_t> colours;  // 32 rows of 256
    ModelShadeTable();
};

// Bakes the tree (NULL when it does not bake); free with Mesh_Free.
BakedMesh *Model_BakeKit(const KitQ3mNode &root, int colour = 0);

/*
 * Builds the probe colours, and bakes a kit tree by writing it to Q3M bytes and parsing those as a
 * model file's node.
 */
#include "support/model_fixtures.h"

#include "units/obj3d.h"

ModelShadeTable::ModelShadeTable() : colours(32 * 256)
{
    // Row 3, index 5 gives 0xFF000518: red 24, green 5.
    for (uint32_t r = 0; r < 32; r++)
        for (uint32_t c = 0; c < 256; c++) colours[r * 256 + c] = 0xFF000000u | (r * 8) | c << 8;
}

BakedMesh *Model_BakeKit(const KitQ3mNode &root, int colour)
{
    std::vector<uint8_t> bytes = KitQ3m_Write(root);
    Q3MNode *node = Obj3D_ParseNode(bytes.data(), uint32_t(bytes.size()), 0);
    if (!node) return nullptr;
    BakedMesh *mesh = Mesh_Bake(node, nullptr, colour, nullptr);
    Obj3D_FreeNode(node);
    return mesh;
}

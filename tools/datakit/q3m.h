// Q3M model writer of the data kit: a tree of nodes written depth first,
// with knobs that damage the file the ways a reader must survive.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct KitQ3mPrim {
    int32_t colour = 0;
    std::string texture;            // empty: no texture name (offset 0)
    std::vector<uint16_t> indices;  // written as given, valid or not
};

struct KitQ3mNode {
    std::string name;               // empty: no name (offset 0)
    int32_t x = 0, y = 0, z = 0;
    std::vector<std::array<int32_t, 3>> vertices;
    std::vector<KitQ3mPrim> prims;
    int32_t selectionPrim = -1;
    std::vector<KitQ3mNode> children;  // the first child and its sibling chain
};

// Nodes are numbered depth first from the root (0), children in order.
struct KitQ3mOptions {
    int childToParentAt = -1;       // that node's first-child offset names its own parent (a loop)
    int shareFrom = -1, shareTo = -1;  // node shareFrom's first child is node shareTo (two parents)
    int nameOffsetPastEndAt = -1;   // that node's name offset lies past the end of the file
    bool rootNameRunsToEnd = false; // the root's name is the file's last bytes, with no NUL
    int64_t truncateTo = -1;        // the file cut to this many bytes
};

// Where the writer put each node (depth-first numbering), for tests that
// damage a file by hand.
struct KitQ3mLayout {
    std::vector<uint32_t> header;    // header offset of each node
    std::vector<uint32_t> vertices;  // vertex array offset of each node (0 when it has none)
};

std::vector<uint8_t> KitQ3m_Write(const KitQ3mNode &root, const KitQ3mOptions &options = {},
                                  KitQ3mLayout *layout = nullptr);

// A box of 8 vertices, half sizes in model units (65536 to a world unit),
// with a ground quad as prim 0 (named as the selection prim) and five sides,
// the top one textured.
KitQ3mNode KitQ3m_Box(const std::string &name, int32_t halfX, int32_t halfY, int32_t halfZ,
                      const std::string &topTexture, int32_t colour);
// The unit model of the demo: "base" with the children "turret" (which
// carries "barrel") and "light"; nodes 0 base, 1 turret, 2 barrel, 3 light.
KitQ3mNode KitQ3m_UnitModel(int32_t size, const std::string &texture);

// The damaged variants of the unit model that the reader's tests use.
enum class KitQ3mDamage {
    ChildToAncestor,   // the barrel's child is the turret
    SharedNode,        // the light's child is the barrel
    SiblingChain,      // 100,000 empty siblings under the base
    BadIndex,          // an index equal to the turret's vertex count
    Verts10001,        // the barrel holds 10001 vertices
    Indices65,         // a light prim of 65 indices
    Truncated,         // the file cut inside the barrel's vertices
    NamePastEnd,       // the turret's name offset past the end
    NameRunsToEnd,     // the root's name unterminated at the end of the file
};
std::vector<uint8_t> KitQ3m_Damaged(KitQ3mDamage kind);

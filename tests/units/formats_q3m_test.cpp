// Q3M model files: the reader's edge cases and the data kit's damaged
// models, each refused with one line and nothing left allocated, or parsed.
#include <gtest/gtest.h>

#include <string>

#include "core/mem.h"
#include "datakit/game_folder.h"
#include "datakit/q3m.h"
#include "support/mount_game.h"
#include "units/obj3d.h"

namespace {

// Parses the bytes and returns what went to standard error; the tree, when
// there is one, goes to *root.
std::string Parse(const std::vector<uint8_t> &bytes, Q3MNode **root)
{
    testing::internal::CaptureStderr();
    *root = Obj3D_ParseNode(bytes.data(), uint32_t(bytes.size()), 0);
    return testing::internal::GetCapturedStderr();
}

// Counts the node, its later siblings and everything below them; null counts as 0. It loops over
// siblings and recurses just for children, so a long row of siblings does not deepen the stack.
int CountNodes(const Q3MNode *n)
{
    int count = 0;
    for (; n; n = n->nextSibling) count += 1 + CountNodes(n->firstChild);
    return count;
}

// The line field selects one of three outcomes in the test below. Text means the model is refused
// and the log contains that text, an empty string means it parses silently, and nullptr means it
// is refused because a node is reached twice.
struct DamageCase {
    const char *label;
    KitQ3mDamage kind;
    const char *line;  // the whole line logged, or nullptr when the model parses
};

const DamageCase kDamage[] = {
    {"loop to an ancestor", KitQ3mDamage::ChildToAncestor, nullptr},
    {"node with two parents", KitQ3mDamage::SharedNode, nullptr},
    {"bad index", KitQ3mDamage::BadIndex, "Obj3D: prim vertex index 8 >= node verts 8\n"},
    {"10001 vertices", KitQ3mDamage::Verts10001, "has implausible counts (verts=10001 prims=6); aborting parse\n"},
    {"65 indices", KitQ3mDamage::Indices65, "Obj3D: prim has 65 vert indices (suspicious)\n"},
    {"truncated", KitQ3mDamage::Truncated, "out of bounds\n"},
    {"name past the end", KitQ3mDamage::NamePastEnd, ""},
    {"name runs to the end", KitQ3mDamage::NameRunsToEnd, ""},
};

}  // namespace

TEST(Q3mDamage, EachKitFileIsRefusedWithOneLineOrParses)
{
    for (const DamageCase &c : kDamage) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes = KitQ3m_Damaged(c.kind);
        // Taken after the damaged bytes are built and compared at the end of the pass, so a
        // refused model must give back the nodes it had already allocated.
        uint32_t before = g_MemStats.liveBlocks;
        Q3MNode *root = nullptr;
        std::string log = Parse(bytes, &root);
        if (c.line && c.line[0]) {
            EXPECT_EQ(root, nullptr);
            // The first line break must be the last character. An empty log would satisfy this as
            // well, since both sides become npos, and it is the next check that rules it out.
            EXPECT_EQ(log.find('\n'), log.size() - 1) << log;  // exactly one line
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
            // Searching backwards from position 0 can match at the start alone, so this tests the
            // prefix.
            EXPECT_EQ(log.rfind("Obj3D: ", 0), 0u) << log;
        } else if (c.line) {
            ASSERT_NE(root, nullptr) << log;
            EXPECT_EQ(log, "");
            // The kit's unit model has four nodes: base, turret, barrel and light.
            EXPECT_EQ(CountNodes(root), 4);
            Obj3D_FreeNode(root);
        } else {
            // Loops and shared nodes: refused where the offset comes round again.
            EXPECT_EQ(root, nullptr);
            EXPECT_NE(log.find("is reached twice"), std::string::npos) << log;
            EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
        }
        EXPECT_EQ(g_MemStats.liveBlocks, before);
    }
}

// A well-formed model of 100,000 sibling nodes is no damage: it parses
// whole, since its file holds every header.
TEST(Q3mDamage, AHundredThousandSiblingsParse)
{
    const std::vector<uint8_t> bytes = KitQ3m_Damaged(KitQ3mDamage::SiblingChain);
    const uint32_t before = g_MemStats.liveBlocks;
    Q3MNode *root = nullptr;
    EXPECT_EQ(Parse(bytes, &root), "");
    ASSERT_NE(root, nullptr);
    // The 100,000 chained siblings and four more nodes.
    EXPECT_EQ(CountNodes(root), 100004);
    Obj3D_FreeNode(root);
    EXPECT_EQ(g_MemStats.liveBlocks, before);
}

TEST(Q3mDamage, NamesPastOrIntoTheEndOfTheFile)
{
    Q3MNode *root = nullptr;
    Parse(KitQ3m_Damaged(KitQ3mDamage::NamePastEnd), &root);
    ASSERT_NE(root, nullptr);
    // The turret's name lies outside the file and reads as empty, yet the parse goes on and the
    // barrel below keeps its name.
    EXPECT_STREQ(root->firstChild->name, "");
    EXPECT_STREQ(root->firstChild->firstChild->name, "barrel");
    Obj3D_FreeNode(root);
    Parse(KitQ3m_Damaged(KitQ3mDamage::NameRunsToEnd), &root);
    ASSERT_NE(root, nullptr);
    // The name has no terminator before the file ends, so the reader has to stop at the last byte.
    EXPECT_STREQ(root->name, "base");  // ends with the file
    Obj3D_FreeNode(root);
}

TEST(Q3mModel, UnitModelParsesWithEveryField)
{
    KitQ3mNode model = KitQ3m_UnitModel(4, "metal");
    // A negative offset shows that node positions are read as signed numbers.
    model.children[0].x = -7;
    Q3MNode *root = nullptr;
    ASSERT_EQ(Parse(KitQ3m_Write(model), &root), "");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, "base");
    EXPECT_EQ(root->vertexCount, 8);
    EXPECT_EQ(root->primCount, 6);
    EXPECT_EQ(root->selectionPrim, 0);
    // Vertices lie flat as x, y, z, so 3 * 6 is the x of vertex 6. Coordinates are in 1/65536
    // units: 4 becomes 262144 and the height 2 becomes 131072.
    EXPECT_FLOAT_EQ(root->vertices[3 * 6 + 0], 4.0f * 65536);
    EXPECT_FLOAT_EQ(root->vertices[3 * 6 + 1], 2.0f * 65536);
    EXPECT_STREQ(root->prims[1].texture, "metal");
    EXPECT_STREQ(root->prims[0].texture, "");
    EXPECT_EQ(root->prims[1].colour, 3);
    ASSERT_EQ(root->prims[1].indexCount, 4);
    EXPECT_EQ(root->prims[1].indices[0], 7);  // the top, wound to face up
    EXPECT_EQ(root->prims[1].indices[3], 4);
    const Q3MNode *turret = root->firstChild;
    ASSERT_NE(turret, nullptr);
    EXPECT_STREQ(turret->name, "turret");
    EXPECT_EQ(turret->x, -7);
    EXPECT_EQ(turret->y, 2 * 65536);
    // -1 marks a node without a selection prim; 0 cannot, because it is a valid prim index, as in
    // the root.
    EXPECT_EQ(turret->selectionPrim, -1);
    ASSERT_NE(turret->firstChild, nullptr);
    EXPECT_STREQ(turret->firstChild->name, "barrel");
    // The barrel is an only child, while the light hangs beside the turret as its next sibling.
    EXPECT_EQ(turret->firstChild->nextSibling, nullptr);
    ASSERT_NE(turret->nextSibling, nullptr);
    EXPECT_STREQ(turret->nextSibling->name, "light");
    EXPECT_EQ(root->nextSibling, nullptr);
    Obj3D_FreeNode(root);
}

TEST(Q3mModel, SmallestNodeAndSizeLimits)
{
    Q3MNode *root = nullptr;
    // 52 bytes are the smallest node accepted. Zero counts and zero offsets mean no vertices,
    // prims or children, and the name is empty.
    ASSERT_EQ(Parse(std::vector<uint8_t>(52, 0), &root), "");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, "");
    EXPECT_EQ(root->vertexCount, 0);
    EXPECT_EQ(root->vertices, nullptr);
    EXPECT_EQ(root->primCount, 0);
    EXPECT_EQ(root->firstChild, nullptr);
    Obj3D_FreeNode(root);

    // 10000 vertices and 64 indices are the largest accepted; a prim with no
    // indices stays, without a list; a 40-character name keeps 31.
    KitQ3mNode big;
    big.name = std::string(40, 'n');
    big.vertices.resize(10000, {1, 2, 3});
    KitQ3mPrim wide;
    // 9999 is the last valid index among 10000 vertices, so this prim sits on the index limit and
    // the count limit at once.
    wide.indices.resize(64, 9999);
    big.prims = {wide, KitQ3mPrim{}};
    ASSERT_EQ(Parse(KitQ3m_Write(big), &root), "");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::string(root->name), std::string(31, 'n'));
    EXPECT_EQ(root->prims[0].indexCount, 64);
    EXPECT_EQ(root->prims[1].indexCount, 0);
    EXPECT_EQ(root->prims[1].indices, nullptr);
    Obj3D_FreeNode(root);
}

TEST(Q3mModel, IndexBoundIsTheNodesOwnVertexCount)
{
    // The root has 8 vertices; its child 3. Index 5 is fine in the root and
    // refuses the model in the child.
    KitQ3mNode model = KitQ3m_UnitModel(2, "");
    // 7 is the highest index the root's 8 vertices allow, so the root alone would parse.
    model.prims[2].indices[0] = 7;
    // The second child has vertices 0 to 2, so 3 is one too many for it although the root would
    // accept it.
    model.children[1].prims[0].indices[0] = 3;
    Q3MNode *root = nullptr;
    EXPECT_EQ(Parse(KitQ3m_Write(model), &root), "Obj3D: prim vertex index 3 >= node verts 3\n");
    EXPECT_EQ(root, nullptr);
}

TEST(Q3mModel, DepthAndNodeLimits)
{
    // A chain of 256 levels parses; 257 is refused. Built inside out.
    auto chain = [](int levels) {
        KitQ3mNode n;
        // The starting node is level one, and each pass wraps it in a new parent, so 256 levels
        // take 255 passes. Moving the subtree avoids copying it at every level.
        for (int i = 1; i < levels; ++i) {
            KitQ3mNode up;
            up.children.push_back(std::move(n));
            n = std::move(up);
        }
        return n;
    };
    Q3MNode *root = nullptr;
    EXPECT_EQ(Parse(KitQ3m_Write(chain(256)), &root), "");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(CountNodes(root), 256);
    Obj3D_FreeNode(root);
    // The parse overwrites root, which still points at the freed tree, with nullptr.
    EXPECT_NE(Parse(KitQ3m_Write(chain(257)), &root).find("deeper than 256 levels"), std::string::npos);
    EXPECT_EQ(root, nullptr);

    // No fixed count of nodes: 8193 (a root and 8192 siblings) parse like any
    // well-formed tree (100,000 siblings: AHundredThousandSiblingsParse).
    KitQ3mNode wide;
    wide.children.resize(8192);
    EXPECT_EQ(Parse(KitQ3m_Write(wide), &root), "");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(CountNodes(root), 8193);
    Obj3D_FreeNode(root);

    // 101 nodes of 10000 vertices pass the per-node limit and not the model's.
    KitQ3mNode heavy;
    heavy.vertices.resize(10000, {0, 0, 0});
    // Copied before heavy gets its children, so the leaves have none of their own.
    KitQ3mNode leaf = heavy;
    // With the root this makes 101 * 10000 = 1,010,000 vertices. One child fewer would give
    // 1,000,000, which is not above the limit.
    heavy.children.resize(100, leaf);
    EXPECT_NE(Parse(KitQ3m_Write(heavy), &root).find("above 1000000 vertices"), std::string::npos);
    EXPECT_EQ(root, nullptr);
}

TEST(Q3mModel, BadSiblingDeepDownRejectsTheRoot)
{
    KitQ3mNode model = KitQ3m_UnitModel(2, "");
    KitQ3mNode bad;
    bad.vertices = {{0, 0, 0}};
    // With a single vertex, index 0 is valid and index 1 is not.
    bad.prims = {{1, "", {0, 1}}};
    model.children[0].children.push_back(bad);  // barrel's next sibling
    Q3MNode *root = nullptr;
    // The turret and barrel come before the bad node, so the refusal has to release finished nodes
    // as well as the one that failed.
    uint32_t before = g_MemStats.liveBlocks;
    EXPECT_EQ(Parse(KitQ3m_Write(model), &root), "Obj3D: prim vertex index 1 >= node verts 1\n");
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(g_MemStats.liveBlocks, before);
}

TEST(Q3mLoad, ReadsThroughTheVfsAndRefusesShortFiles)
{
    // One byte less than the smallest node of 52.
    std::vector<uint8_t> small(51, 0);
    MountedGame game({{"objects3d/tank.q3m", KitQ3m_Write(KitQ3m_UnitModel(2, "metal"))},
                      {"objects3d/small.q3m", small},
                      {"objects3d/broken.q3m", KitQ3m_Damaged(KitQ3mDamage::BadIndex)}});
    ASSERT_TRUE(game.ok());
    // A junk pointer rather than null, so the test can tell that the loader wrote to it.
    Q3MModel *model = reinterpret_cast<Q3MModel *>(1);
    EXPECT_EQ(Obj3D_Load(&model, "objects3d/tank.q3m"), 0);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->root->name, "base");
    Obj3D_Free(model);

    struct Case {
        const char *path;
        const char *line;
    } cases[] = {
        {"objects3d/small.q3m", "Obj3D_Load: objects3d/small.q3m too small (51 bytes)\n"},
        {"objects3d/none.q3m", "Obj3D_Load: VFS_ReadFile failed for objects3d/none.q3m\n"},
        {"objects3d/broken.q3m", "Obj3D: prim vertex index 8 >= node verts 8\n"},
    };
    for (const Case &c : cases) {
        // Made junk again for each case: a failed load must set the pointer to nullptr, not leave
        // it as it was.
        model = reinterpret_cast<Q3MModel *>(1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Obj3D_Load(&model, c.path), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(model, nullptr);
    }
    testing::internal::CaptureStderr();
    // A missing output pointer or path is refused without a log line, unlike the file errors
    // above.
    EXPECT_EQ(Obj3D_Load(nullptr, "objects3d/tank.q3m"), -1);
    EXPECT_EQ(Obj3D_Load(&model, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Q3mLoad, LooseFilesFirstWhilePreferred)
{
    KitQ3mNode archived = KitQ3m_UnitModel(2, "");
    KitQ3mNode loose = archived;
    // Both copies share one path, so the root's name is what shows which of them was loaded.
    loose.name = "loosebase";
    KitGameFolder layout;
    layout.archives.push_back({"data.qar", KitQar_FromFiles({{"objects3d/tank.q3m", KitQ3m_Write(archived)}}, KIT_QAR_RAW), {}, {}});
    layout.looseFiles.push_back({"objects3d/tank.q3m", KitQ3m_Write(loose)});
    TempDir dir;
    KitGamePaths paths;
    ASSERT_EQ(KitGame_Write(dir.path(), layout, &paths), 0);
    VFS_SetModList(nullptr, 0);
    ASSERT_EQ(VFS_Init(paths.gameDir.c_str()), 0);
    EXPECT_EQ(Obj3D_PrefersLooseFiles(), 1);  // as at start-up
    Q3MModel *model = nullptr;
    // Both settings run on the same mount, so the preference has to take effect at the next load
    // without a new VFS_Init.
    for (int prefer : {1, 0}) {
        Obj3D_SetPreferLooseFiles(prefer);
        ASSERT_EQ(Obj3D_Load(&model, "objects3d/tank.q3m"), 0);
        EXPECT_STREQ(model->root->name, prefer ? "loosebase" : "base");
        Obj3D_Free(model);
    }
    // The preference is global, so the start-up value is put back for later tests.
    Obj3D_SetPreferLooseFiles(1);
    VFS_Shutdown();
}

namespace {
GpuTexture *FakeLookup(const char *name, int colour, float region[4])
{
    // Answers for colour 2 alone. The metal prim has colour 4, so the lookup succeeds only if the
    // dump passes on its own third argument instead of the prim's colour.
    if (std::string(name) != "metal" || colour != 2) return nullptr;
    region[0] = 0.25f;
    region[1] = 0.5f;
    region[2] = 0.125f;
    region[3] = 1.0f;
    // Not a real texture; the dump just prints the address, and nothing may read through it.
    return reinterpret_cast<GpuTexture *>(0x1000);
}
}  // namespace

TEST(Q3mDump, OneLineANodeAndAPrimWithTheAtlasLookup)
{
    KitQ3mNode model;
    model.name = "hull";
    model.x = 1;
    model.y = -2;
    model.z = 3;
    model.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    model.prims = {{4, "metal", {0, 1, 2}}, {300, "", {0, 1, 2}}};
    KitQ3mNode child;
    child.name = "mast";
    model.children.push_back(child);
    Q3MNode *root = nullptr;
    Parse(KitQ3m_Write(model), &root);
    ASSERT_NE(root, nullptr);

    testing::internal::CaptureStderr();
    // Depth 1 indents by two spaces, prims by two more, and the child node is printed one level
    // deeper. With no lookup set, the atlas is nil and the region is zero.
    Obj3D_DumpTree(root, 1, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "  node='hull' v=3 p=2 offset=(1,-2,3)\n"
              "    prim[0] nv=3 tex='metal' atlas=(nil) uv=(0.0000,0.0000,0.0000x0.0000) clr=4\n"
              "    prim[1] nv=3 tex='(none)' atlas=(nil) uv=(0.0000,0.0000,0.0000x0.0000) clr=300\n"
              "    node='mast' v=0 p=0 offset=(0,0,0)\n");

    Obj3D_SetTextureLookup(FakeLookup);
    testing::internal::CaptureStderr();
    // Two spaces a level would make 80 at depth 40, but the indent stops at 60.
    Obj3D_DumpTree(root, 40, 2);
    std::string log = testing::internal::GetCapturedStderr();
    // The hook is global and is cleared as soon as the log is captured, so later dumps do not
    // reach the fake.
    Obj3D_SetTextureLookup(nullptr);
    std::string sixty(60, ' ');
    EXPECT_EQ(log.rfind(sixty + "node='hull'", 0), 0u) << log;
    EXPECT_NE(log.find(sixty + "  prim[0] nv=3 tex='metal' atlas=0x1000 uv=(0.2500,0.5000,0.1250x1.0000) clr=4\n"),
              std::string::npos)
        << log;
    Obj3D_FreeNode(root);
}

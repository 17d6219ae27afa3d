#include "render/model_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/mem.h"
#include "render/model_raster.h"
#include "units/mesh.h"

namespace {

struct Tri {
    float x[3], y[3], h[3];
};

// Writes the triangles' vertices (three each, from slot 0) into the draw
// buffers and returns their records (key = largest height, face given).
std::vector<TriangleRecord> Records(const std::vector<Tri> &tris, const std::vector<int> &faces,
                                    const std::vector<uint16_t> &groups = {})
{
    EXPECT_EQ(Mesh_EnsureBuffers(int(tris.size()) * 3 + 8, int(tris.size()) * 9), 0);
    ModelDrawBuffers *b = Mesh_DrawBuffers();
    std::vector<TriangleRecord> out;
    for (size_t t = 0; t < tris.size(); t++) {
        float key = -1e30f;
        for (int k = 0; k < 3; k++) {
            const int v = int(t) * 3 + k;
            b->screen[2 * v] = tris[t].x[k];
            b->screen[2 * v + 1] = tris[t].y[k];
            b->height[v] = tris[t].h[k];
            b->colour[v] = 0xFFFFFFFFu;
            key = std::max(key, std::floor(tris[t].h[k]));
        }
        out.push_back({key, faces[t], uint16_t(3 * t), uint16_t(3 * t + 1), uint16_t(3 * t + 2),
                       groups.empty() ? uint16_t(0) : groups[t]});
    }
    return out;
}

std::vector<int> Faces(const std::vector<TriangleRecord> &r)
{
    std::vector<int> f;
    for (const TriangleRecord &t : r) f.push_back(t.face);
    return f;
}

class ModelOrder : public testing::Test {
protected:
    void SetUp() override
    {
        mesh.vertexCount = 64;
        OrderContext ctx = {7, 0, 0, 0, 0, 0, 0};
        ModelOrder_SetContext(&ctx);
        ModelOrder_TakePairTests();
    }
    void TearDown() override
    {
        ModelOrder_SetContext(nullptr);
        Units_FreeDrawBuffers();
    }
    BakedMesh mesh{};
};

const Tri kLeft = {{0, 20, 0}, {0, 0, 20}, {0, 0, 0}};
Tri Lifted(const Tri &t, float dx, float dy, float h0, float h1, float h2)
{
    Tri o = t;
    for (int k = 0; k < 3; k++) {
        o.x[k] += dx;
        o.y[k] += dy;
    }
    o.h[0] = h0;
    o.h[1] = h1;
    o.h[2] = h2;
    return o;
}

}  // namespace

TEST_F(ModelOrder, PairTable)
{
    struct Case {
        const char *what;
        Tri a, b;
        int keyA, keyB, faceA, faceB;
        std::vector<int> order;  // faces in drawing order
    };
    const Case cases[] = {
        // 0.4 apart everywhere: the lower one first, whatever the faces say.
        {"0.4 apart", kLeft, Lifted(kLeft, 5, 5, 0.4f, 0.4f, 0.4f), 0, 0, 1, 0, {1, 0}},
        // Under 0.05 apart: the smaller face id first, though it is higher.
        {"under 0.05", kLeft, Lifted(kLeft, 5, 5, 0.03f, 0.03f, 0.03f), 0, 0, 1, 0, {0, 1}},
        // Crossing (-5 .. +5 over the same screen triangle, 0 at its
        // centroid): the lower record index first (b sorts first by key),
        // against the face rule.
        {"crossing", kLeft, Lifted(kLeft, 0, 0, -5, 5, 0), 1, 0, 2, 5, {5, 2}},
        // No overlap on screen: the base order stays.
        {"apart", kLeft, Lifted(kLeft, 40, 0, 9, 9, 9), 0, 0, 1, 0, {0, 1}},
    };
    int key = 100;
    for (const Case &c : cases) {
        OrderContext ctx = {key++, 0, 0, 0, 0, 0, 0};
        ModelOrder_SetContext(&ctx);
        std::vector<TriangleRecord> r = Records({c.a, c.b}, {c.faceA, c.faceB});
        r[0].key = float(c.keyA);
        r[1].key = float(c.keyB);
        Mesh_OrderTriangles(&mesh, r.data(), 2);
        EXPECT_EQ(Faces(r), c.order) << c.what;
    }
}

TEST_F(ModelOrder, ThreeCycleTakesTheFewestUnmetFirst)
{
    // Apart on screen, so no pairs of their own; faces give the base order
    // C, A, B.
    std::vector<TriangleRecord> r = Records({kLeft, Lifted(kLeft, 40, 0, 0, 0, 0), Lifted(kLeft, 80, 0, 0, 0, 0)},
                                            {11, 12, 10});
    Mesh_OrderTriangles(&mesh, r.data(), 3);
    OrderCacheEntry *e = Mesh_OrderCacheGet(7, &mesh);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->pairCount, 0);
    // Identities are second vertices: A 1, B 4, C 7. A->B, B->C, C->A, A->C:
    // in-degrees A 1, B 1, C 2; A is the first of the fewest in base order.
    e->pairs = static_cast<OrderPair *>(Mem_Alloc(4 * sizeof(OrderPair)));
    e->pairs[0] = {1, 4};
    e->pairs[1] = {4, 7};
    e->pairs[2] = {7, 1};
    e->pairs[3] = {1, 7};
    e->pairCount = 4;
    e->pairCapacity = 4;
    e->orderCount = 0;  // nothing moved: reorder under the pairs kept
    std::vector<TriangleRecord> again = Records({kLeft, Lifted(kLeft, 40, 0, 0, 0, 0), Lifted(kLeft, 80, 0, 0, 0, 0)},
                                                {11, 12, 10});
    Mesh_OrderTriangles(&mesh, again.data(), 3);
    EXPECT_EQ(Faces(again), (std::vector<int>{11, 12, 10}));

}

TEST_F(ModelOrder, CacheRetestsOnlyWhatMoved)
{
    // Six overlapping triangles, stacked by height.
    std::vector<Tri> tris;
    for (int i = 0; i < 6; i++) tris.push_back(Lifted(kLeft, float(2 * i), float(i), float(i), float(i), float(i)));
    std::vector<int> faces = {0, 1, 2, 3, 4, 5};
    std::vector<TriangleRecord> r = Records(tris, faces);
    Mesh_OrderTriangles(&mesh, r.data(), 6);
    EXPECT_GT(ModelOrder_TakePairTests(), 0);
    OrderCacheEntry *e = Mesh_OrderCacheGet(7, &mesh);
    const int pairs = e->pairCount;
    EXPECT_GT(pairs, 0);

    // Nothing moved: the stored order, no test.
    r = Records(tris, faces);
    Mesh_OrderTriangles(&mesh, r.data(), 6);
    EXPECT_EQ(ModelOrder_TakePairTests(), 0);
    EXPECT_EQ(Faces(r), faces);

    // Scrolling moves every vertex and the origin alike: nothing changes.
    std::vector<Tri> scrolled = tris;
    for (Tri &t : scrolled)
        for (int k = 0; k < 3; k++) {
            t.x[k] += 37;
            t.y[k] -= 11;
        }
    OrderContext ctx = {7, 0, 0, 0, 37, -11, 0};
    ModelOrder_SetContext(&ctx);
    r = Records(scrolled, faces);
    Mesh_OrderTriangles(&mesh, r.data(), 6);
    EXPECT_EQ(ModelOrder_TakePairTests(), 0);

    // One triangle turns (a piece of the building): only it is tested,
    // against the five others; the pairs among those stay.
    scrolled[2] = Lifted(scrolled[2], 1, 0, 2, 2.5f, 2);
    r = Records(scrolled, faces);
    Mesh_OrderTriangles(&mesh, r.data(), 6);
    EXPECT_EQ(ModelOrder_TakePairTests(), 5);
    EXPECT_EQ(Faces(r), faces);
}

TEST_F(ModelOrder, ShipHeadingSteps)
{
    EXPECT_EQ(ModelOrder_ShipKey(0.0f), ORDER_SHIP_KEY);
    EXPECT_EQ(ModelOrder_ShipKey(0.05f), ORDER_SHIP_KEY | 1);
    EXPECT_EQ(ModelOrder_ShipKey(0.04f), ORDER_SHIP_KEY);
    EXPECT_EQ(ModelOrder_ShipKey(-0.05f), ORDER_SHIP_KEY | 63);
    OrderCacheEntry *a = Mesh_OrderCacheGet(ModelOrder_ShipKey(0.0f), &mesh);
    OrderCacheEntry *b = Mesh_OrderCacheGet(ModelOrder_ShipKey(0.05f), &mesh);
    OrderCacheEntry *c = Mesh_OrderCacheGet(ModelOrder_ShipKey(0.04f), &mesh);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
    // Another mesh of the same key is another entry.
    BakedMesh other{};
    other.vertexCount = 3;
    EXPECT_NE(Mesh_OrderCacheGet(ModelOrder_ShipKey(0.0f), &other), a);
}

TEST_F(ModelOrder, OverlapAndDepthAt)
{
    std::vector<TriangleRecord> r = Records({kLeft, Lifted(kLeft, 5, 5, 3, 3, 3)}, {0, 1});
    float cx, cy, px[10], py[10], h;
    int n = 0;
    ASSERT_EQ(Mesh_IntersectTriangles(&r[0], &r[1], &cx, &cy, px, py, &n), 1);
    EXPECT_GE(n, 3);
    EXPECT_GT(cx, 5);
    EXPECT_GT(cy, 5);
    ASSERT_EQ(Mesh_TriangleDepthAt(&r[1], cx, cy, &h), 1);
    EXPECT_FLOAT_EQ(h, 3.0f);
    // A degenerate triangle overlaps nothing and has no depth.
    std::vector<TriangleRecord> d = Records({kLeft, {{0, 5, 10}, {0, 5, 10}, {0, 0, 0}}}, {0, 1});
    EXPECT_EQ(Mesh_IntersectTriangles(&d[0], &d[1], &cx, &cy, px, py, &n), 0);
    EXPECT_EQ(Mesh_TriangleDepthAt(&d[1], 1, 1, &h), 0);
}

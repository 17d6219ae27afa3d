// Triangle depth ordering of large models (buildings, and ships in the
// water): where two triangles overlap on screen the nearer one is drawn
// later; the triangles are sorted topologically under those constraints,
// preferring long runs of one texture. Orders are cached per building (by
// slot) and per ship model and heading step, and only triangles whose
// screen geometry changed are tested again.
#pragma once
#include <cstdint>

struct AppContext;
struct BakedMesh;
struct GameWorld;
struct TriangleRecord;

constexpr int ORDER_CACHE_ENTRIES = 512;
constexpr int ORDER_MAX_PAIRS = 1 << 20;
constexpr int ORDER_SHIP_KEY = 0x2000;

struct OrderPair {
    int32_t first, second;  // identities: first is drawn before second
};

struct OrderCacheEntry {
    const BakedMesh *mesh;
    int32_t key;  // -1 empty
    int32_t stamp;
    int32_t vertexCount;
    float *saved;      // 3 a mesh vertex, relative to the unit's screen origin
    uint8_t *present;  // by identity
    OrderPair *pairs;
    int32_t pairCount, pairCapacity;
    uint16_t *order;
    int32_t orderCount;
    int32_t passStamp;
    uint32_t hash;
};

// The state of the unit being ordered; Units_OrderUnitTriangles fills it,
// tests set it by hand for synthetic records.
struct OrderContext {
    int32_t key;  // -1: plain key and face order
    int32_t ship;
    uint32_t hash;
    int32_t base;
    float originX, originY, originHeight;
};
void ModelOrder_SetContext(const OrderContext *context);  // for tests and benchmarks

int Units_PrepareOrderedBatch(GameWorld *world, const BakedMesh *mesh, const int32_t *slots, int count);
int Units_OrderUnitTriangles(GameWorld *world, int slot, const BakedMesh *mesh, int base);
void Mesh_OrderTriangles(const BakedMesh *mesh, TriangleRecord *records, int count);
OrderCacheEntry *Mesh_OrderCacheGet(int key, const BakedMesh *mesh);
void Mesh_TestTrianglePair(OrderCacheEntry *entry, int i, int j);
int Mesh_IntersectTriangles(const TriangleRecord *a, const TriangleRecord *b, float *cx, float *cy, float px[10],
                            float py[10], int *count);
int Mesh_TriangleDepthAt(const TriangleRecord *record, float x, float y, float *height);
void Units_DrawOrderedBatch(AppContext *app, const BakedMesh *mesh, int count, int vertexTotal);

// The ship cache key of a heading: 0x2000 | the nearest of 64 steps.
int ModelOrder_ShipKey(float heading);
// The sort-pass counter (one a frame that has units to draw).
void ModelOrder_CountSortPass();
// Pair tests run since the last call (for tests and the benchmark).
int ModelOrder_TakePairTests();
void ModelOrder_FreeAll();

// glTF 2.0 models in the GLB container (replacement models from mods): the
// node tree becomes at most 128 named pieces, the triangle primitives flat
// arrays in their piece's frame, materials and embedded PNG/JPEG pictures
// decoded once per file. The result holds no JSON any more.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/json.h"

constexpr int GLTF_MAX_PIECES = 128;
constexpr int GLTF_MAX_PRIMITIVES = 256;
constexpr int GLTF_MAX_IMAGES = 32;        // image slots of one file
constexpr int GLTF_MAX_IMAGE_INDICES = 128; // "images" entries one file may list
constexpr uint32_t GLTF_MAX_FILE = 67108864;
// What one file's primitives may hold together, counted before their data
// are read, and the pixels of all its decoded pictures together.
constexpr int64_t GLTF_MAX_FILE_VERTICES = 1048576;
constexpr int64_t GLTF_MAX_FILE_TRIANGLES = 1000000;
constexpr int64_t GLTF_MAX_FILE_PIXELS = 67108864;

struct GltfMaterial {
    int32_t baseColorImage;          // image slot, -1 none
    int32_t normalImage;
    int32_t metallicRoughnessImage;
    int32_t emissiveImage;
    float emissive[3];               // [0, 1]
    float baseColor[4];              // [0, 1]
    float metallic;                  // [0, 1]
    float roughness;                 // [0.04, 1]
    float normalScale;
    float alphaCutoff;               // 0: no cutoff
    uint8_t blend;
    uint8_t doubleSided;
    uint8_t teamColour;              // painted in the unit's team colour
    uint8_t texCoordSet;             // 0..7: "TEXCOORD_<n>" every texture uses
    uint8_t glow;
};

struct GltfImage {
    uint8_t *pixels;  // width x height x 4 RGBA, NULL when not decoded
    int32_t width;
    int32_t height;
};

struct GltfPiece {
    char name[32];
    int32_t parent;     // -1 for a root; parents precede children
    float offset[3];    // world translation minus the parent's, in world axes
};

struct GltfPrimitive {
    int32_t piece;
    GltfMaterial material;
    int32_t vertexCount;    // 1..65535
    int32_t triangleCount;
    float *positions;       // 3 a vertex, in the piece's frame
    float *normals;         // 3 a vertex, or NULL
    float *tangents;        // 4 a vertex, or NULL
    float *texCoords;       // 2 a vertex, always present
    uint16_t *indices;      // 3 a triangle
};

struct GltfDocument {
    GltfPiece pieces[GLTF_MAX_PIECES];
    int32_t pieceCount;
    GltfPrimitive *primitives;
    int32_t primitiveCount;
    GltfImage images[GLTF_MAX_IMAGES];
    int32_t imageCount;
    float scale;
};

struct GltfAccessorView {
    const uint8_t *data;
    int64_t stride;
    int32_t count;
    int32_t components;
    uint32_t componentType;
    int32_t normalized;
};

struct GltfReader {
    int decodeImages;
    JsonDocument json;
    const uint8_t *bin;
    uint32_t binLength;
    int accessors, bufferViews, meshes, materials, textures, images, nodes;
    GltfDocument *doc;
    int64_t pixelsDecoded;   // of the file's pictures so far
    int64_t verticesSeen;    // of the file's primitives so far
    int64_t trianglesSeen;
    int32_t imageCache[GLTF_MAX_IMAGE_INDICES];  // -2 not tried, -1 failed, else the slot
    int32_t slotView[GLTF_MAX_IMAGES];           // the bufferView each image slot was read from
};

struct GltfNodeWalk {
    float world[GLTF_MAX_PIECES][9];
    float translation[GLTF_MAX_PIECES][3];
    int32_t node[GLTF_MAX_PIECES];
    uint8_t visited[GLTF_MAX_PIECES];
};

int Gltf_LoadFile(GltfDocument **out, const char *path, int decodeImages);
int Gltf_ParseGlb(GltfDocument **out, const uint8_t *bytes, size_t length, int decodeImages);
void Gltf_FreeDocument(GltfDocument *doc);
void Gltf_FreePrimitives(GltfPrimitive *primitives, int count);

int Gltf_WalkNodes(GltfReader *reader, GltfNodeWalk *walk, int node, int parent, int depth);
void Gltf_NodeLocalTransform(const JsonDocument *json, int node, float outMatrix[9], float outTranslation[3]);
int Gltf_GetAccessorView(const GltfReader *reader, int accessor, GltfAccessorView *out);
// count x components floats (Mem_), or NULL; the count goes to *outCount.
float *Gltf_ReadAccessorFloats(const GltfReader *reader, int accessor, int components, int *outCount);
int Gltf_ComponentSize(uint32_t componentType);
int Gltf_TypeComponents(const JsonDocument *json, int node);

// Materials and pictures.
void Gltf_ReadMaterial(GltfReader *reader, int material, int32_t *imageCache, GltfMaterial *out);
int Gltf_BindTexture(GltfReader *reader, int textureInfo, int32_t *imageCache, int set);
int Gltf_DecodeImage(GltfReader *reader, int image, int32_t *imageCache);
void Gltf_DefaultMaterial(GltfMaterial *out);

// Internal to the reader's files: 1 when a view's "buffer" member names the BIN chunk.
int Gltf_BufferIsBin(const JsonNode *buffer);

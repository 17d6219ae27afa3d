// Kit writer for glTF models in the GLB container: a BIN chunk built from
// typed arrays, the JSON written around its views and accessors, a few
// ready models and a table of damaged variants.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A GLB file of the JSON text and BIN bytes (no BIN chunk when empty); with
// binFirst the BIN chunk comes before the JSON chunk.
std::vector<uint8_t> KitGltf_Pack(const std::string &json, const std::vector<uint8_t> &bin, bool binFirst = false);

// Collects BIN data and writes the "bufferViews", "accessors" and "buffers"
// members for it; the caller writes the rest of the JSON.
struct KitGltfBin {
    std::vector<uint8_t> bin;
    std::vector<std::string> views, accessors;

    // A view of the bytes (aligned to 4 in the BIN chunk); stride 0 leaves it out.
    int AddView(const void *data, size_t length, int stride = 0);
    // An accessor over a view; `extra` is added to its JSON object as is.
    int AddAccessor(int view, uint32_t componentType, int count, const char *type, const std::string &extra = "");
    int AddFloats(const std::vector<float> &values, const char *type);
    // Indices as unsigned 8-, 16- or 32-bit numbers (5121, 5123, 5125).
    int AddIndices(const std::vector<uint32_t> &indices, uint32_t componentType = 5123);
    // "bufferViews", "accessors" and "buffers", without braces, then a comma.
    std::string Members() const;
    // The GLB of { Members() + rest }.
    std::vector<uint8_t> Glb(const std::string &rest) const;
};

// One triangle primitive, JSON of a "primitives" element: POSITION (VEC3),
// optional NORMAL, TEXCOORD_0 and indices, and the material index (-1 none).
std::string KitGltf_Primitive(KitGltfBin &b, const std::vector<float> &positions, const std::vector<uint32_t> &indices,
                              int material = -1, const std::vector<float> &texCoords = {},
                              const std::vector<float> &normals = {});

// One-node model with one triangle; `materials` and `more` (members) are added to the JSON.
std::vector<uint8_t> KitGltf_Triangle(const std::string &materials = "", const std::string &more = "");

// An RGBA picture of the given size with every pixel the same colour (red
// in the lowest byte), as PNG.
std::vector<uint8_t> KitGltf_FlatPng(int width, int height, uint32_t rgba = 0xFF8040C0u);
// The same PNG with the size in its header replaced (the CRC is rewritten).
std::vector<uint8_t> KitGltf_PngWithSize(std::vector<uint8_t> png, uint32_t width, uint32_t height);

// A demo unit's model: pieces named as its Q3M pieces in other letter case
// ("Base", "Turret", "Barrel", "Light"), a "TeamColor" material and one
// textured with an embedded PNG. The base, turret and barrel are flat and
// face up; the turret is drawn in the team colour (not metallic).
std::vector<uint8_t> KitGltf_DemoUnit();

struct KitGltfVariant {
    const char *name;
    std::vector<uint8_t> bytes;
    bool reads;           // the reader accepts it
    const char *message;  // a line the reader writes, or "" for none expected
};
// Damaged and edge-case files for tests and fuzzing seeds.
std::vector<KitGltfVariant> KitGltf_Variants();

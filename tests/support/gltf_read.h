// A GLB file read through the glTF reader with its messages captured.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gltf.h"

struct GltfRead {
    GltfDocument *doc = nullptr;
    int result = -1;
    std::string messages;  // what the reader wrote on stderr
    explicit GltfRead(const std::vector<uint8_t> &bytes, int decode = 1)
    {
        testing::internal::CaptureStderr();
        result = Gltf_ParseGlb(&doc, bytes.data(), bytes.size(), decode);
        messages = testing::internal::GetCapturedStderr();
    }
    ~GltfRead() { Gltf_FreeDocument(doc); }
    GltfRead(const GltfRead &) = delete;
    GltfRead &operator=(const GltfRead &) = delete;
    const GltfMaterial &Material(int primitive = 0) const { return doc->primitives[primitive].material; }
};

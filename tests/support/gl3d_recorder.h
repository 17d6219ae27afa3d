// A recording layer for the GL3D_* calls of the 3D view: with it installed
// GL3D is "ready" without a GL context, meshes and textures are small fake
// records, and every call is kept in order for the test to read.
//
//   GL3DRecorder gl(16);   // 16 piece matrices a draw
//   ...build, draw...
//   EXPECT_EQ(gl.Of(GL3D_OP_EFFECTS).size(), 1u);
//
// It installs itself while it lives and puts the previous table back after.
// One at a time. Plain C++ (no GoogleTest), so benchmarks can use it too.
#pragma once
#include <cstdint>
#include <vector>

#include "render/gl3d.h"

enum GL3DOp {
    GL3D_OP_INIT,
    GL3D_OP_SHUTDOWN,
    GL3D_OP_BEGIN,
    GL3D_OP_END,
    GL3D_OP_CAMERA,
    GL3D_OP_TIME,
    GL3D_OP_TINT,
    GL3D_OP_FOG,
    GL3D_OP_COLOUR_WRITES,
    GL3D_OP_DEPTH_WRITES,
    GL3D_OP_TERRAIN,
    GL3D_OP_MODEL,
    GL3D_OP_EFFECTS,
    GL3D_OP_CREATE_MESH,
    GL3D_OP_FREE_MESH,
    GL3D_OP_CREATE_TEXTURE,  // RGBA and L8 alike
    GL3D_OP_UPDATE_TEXTURE,
    GL3D_OP_FREE_TEXTURE,
};

struct GL3DCall {
    GL3DOp op;
    const void *object;  // the mesh or texture the call names
    const GL3DTexture *texture;
    int vertexCount = 0, indexCount = 0, firstIndex = 0;
    int nodeCount = 0, runCount = 0;
    int layout = 0, width = 0, height = 0, flag = 0, alphaCut = 0, blend = 0;
    float alpha = 0.0f, mix = 0.0f;
    float tint[3] = {0, 0, 0};
    float model[16] = {};
    std::vector<float> vertices;     // effects and meshes, when kept
    std::vector<uint16_t> indices;
    std::vector<float> nodes;        // 12 a node
    std::vector<uint8_t> hidden;
    std::vector<GL3DDrawRun> runs;
};

class GL3DRecorder {
public:
    explicit GL3DRecorder(int nodesPerDraw = 16);
    ~GL3DRecorder();
    GL3DRecorder(const GL3DRecorder &) = delete;
    GL3DRecorder &operator=(const GL3DRecorder &) = delete;

    const std::vector<GL3DCall> &Calls() const { return calls_; }
    std::vector<GL3DOp> Ops() const;
    std::vector<const GL3DCall *> Of(GL3DOp op) const;
    void Clear() { calls_.clear(); }
    // Vertex and index data are copied unless turned off (benchmarks).
    void KeepGeometry(bool keep) { keepGeometry_ = keep; }
    void SetReady(bool ready) { ready_ = ready; }
    // The next create calls fail.
    void FailCreates(bool fail) { failCreates_ = fail; }
    int LiveMeshes() const { return liveMeshes_; }
    int LiveTextures() const { return liveTextures_; }
    int Inits() const { return inits_; }

private:
    friend struct GL3DRecorderOps;
    int nodesPerDraw_;
    bool keepGeometry_ = true;
    bool ready_ = true;
    bool failCreates_ = false;
    int liveMeshes_ = 0, liveTextures_ = 0, inits_ = 0;
    std::vector<GL3DCall> calls_;
    const GL3DOps *previous_;
};

// A recording layer for the GPU_* calls, for tests where the order of the
// calls is the fault (what is drawn over what, a blend mode set too late)
// and for benchmarks that time our own work without the renderer's.
//
//   GpuRecorder recorder;                      // records, then draws as usual
//   GpuRecorder recorder(GpuRecorder::kOnly);  // records, draws nothing
//   ...draw...
//   EXPECT_EQ(recorder.Ops(), (std::vector<GpuOp>{GPU_OP_BLEND, GPU_OP_GEOMETRY}));
//
// It installs itself while it lives and puts the previous table back after.
// One at a time. Plain C++ (no GoogleTest), so benchmarks can use it too.
#pragma once
#include <SDL2/SDL_rect.h>

#include <cstdint>
#include <vector>

#include "data/texture.h"

enum GpuOp {
    GPU_OP_UPLOAD,
    GPU_OP_DESTROY,
    GPU_OP_GEOMETRY,
    GPU_OP_TEXTURE,
    GPU_OP_BLEND,          // draw blend mode
    GPU_OP_TEXTURE_BLEND,  // a texture's blend mode
    GPU_OP_SCALE_MODE,
    GPU_OP_COLOUR_MOD,
};

struct GpuCall {
    GpuOp op;
    const GpuTexture *texture;  // the texture the call names (made, drawn, changed), or NULL
    int mode;                   // blend or scale mode
    int colour[4];              // colour modulation R, G, B, A
    int vertexCount;
    int indexCount;
    SDL_Rect source;            // drawn texture: its source and destination ({0,0,0,0} for NULL)
    SDL_Rect dest;
    std::vector<float> positions;  // geometry: 2 floats a vertex
    std::vector<uint8_t> colours;  // geometry: 4 bytes a vertex
};

class GpuRecorder {
public:
    enum Mode { kPassThrough, kOnly };
    explicit GpuRecorder(Mode mode = kPassThrough);
    ~GpuRecorder();
    GpuRecorder(const GpuRecorder &) = delete;
    GpuRecorder &operator=(const GpuRecorder &) = delete;

    const std::vector<GpuCall> &Calls() const { return calls_; }
    std::vector<GpuOp> Ops() const;
    // The calls of one kind, in order.
    std::vector<const GpuCall *> Of(GpuOp op) const;
    void Clear() { calls_.clear(); }
    // Geometry positions and colours are copied unless turned off (benchmarks).
    void KeepGeometry(bool keep) { keepGeometry_ = keep; }

private:
    friend struct GpuRecorderOps;
    Mode mode_;
    bool keepGeometry_ = true;
    std::vector<GpuCall> calls_;
    const GpuOps *previous_;
};

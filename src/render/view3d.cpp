// Stand-in until the 3D view is built: it holds the orbit camera record, and
// its backend cannot start, so the battle stays in the classic view.
#include "render/view3d.h"

#include "render/classic_view.h"

static OrbitCamera s_camera = {0.0f, 0.0f, 0.0f, 0.0f, 1.0471976f, 1000.0f, 0.7853982f, 1.0f, 8.0f, 20000.0f};

OrbitCamera *View3D_GetCamera(void) { return &s_camera; }

static const ViewBackend k3D = {
    "3d",
    [](AppContext *) { return -1; },
    [](AppContext *) {},
    [](GameWorld *, AppContext *, const CanvasRect *) {},
    [](GameWorld *, AppContext *, int, int, int32_t *, int32_t *) { return 0; },
    [](GameWorld *, AppContext *, int, int) { return -1; },
    [](GameWorld *, int, int) {},
};

const ViewBackend *View3D_GetBackend(void) { return &k3D; }
int View3D_IsReady(void) { return 0; }
void View3D_ResetCamera(GameWorld *) {}
void View3D_LeaveToClassic(GameWorld *) {}
void View3D_ControlCamera(GameWorld *, AppContext *, const uint8_t *, const uint8_t *, float, int, int, int, int) {}

// Stand-in until the 3D view is built: it holds the orbit camera record.
#include "render/view3d.h"

static OrbitCamera s_camera = {0.0f, 0.0f, 0.0f, 0.0f, 1.0471976f, 1000.0f, 0.7853982f, 1.0f, 8.0f, 20000.0f};

OrbitCamera *View3D_GetCamera(void) { return &s_camera; }

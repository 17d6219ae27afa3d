// The 3D battle view.
#pragma once
#include "render/orbit_camera.h"

OrbitCamera *View3D_GetCamera(void);

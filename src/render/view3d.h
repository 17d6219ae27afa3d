// The 3D battle view.
#pragma once
#include <cstdint>

#include "render/orbit_camera.h"

struct AppContext;
struct GameWorld;
struct ViewBackend;

OrbitCamera *View3D_GetCamera(void);
// The "3d" table of the view backends.
const ViewBackend *View3D_GetBackend(void);
int View3D_IsReady(void);
// The 3D camera over the classic view's centre.
void View3D_ResetCamera(GameWorld *world);
// The classic scroll position under the 3D camera.
void View3D_LeaveToClassic(GameWorld *world);
void View3D_ControlCamera(GameWorld *world, AppContext *app, const uint8_t *keys, const uint8_t *previousKeys,
                          float seconds, int mouseX, int mouseY, int middleButton, int wheel);

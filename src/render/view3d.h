// The 3D battle view: the "3d" view backend, drawn through GL3D from an
// orbit camera that keeps the classic view's scroll position under it.
#pragma once
#include <cstdint>

#include "render/orbit_camera.h"

struct AppContext;
struct GameWorld;
struct ViewBackend;

// The camera actions the in-game screen hands over each frame.
enum View3DCameraAction {
    VIEW3D_TURN_LEFT,
    VIEW3D_TURN_RIGHT,
    VIEW3D_TILT_UP,
    VIEW3D_TILT_DOWN,
    VIEW3D_ZOOM_IN,
    VIEW3D_ZOOM_OUT,
    VIEW3D_CAMERA_RESET,
    VIEW3D_TURN_BUILDING,
    VIEW3D_TURN_BUILDING_BACK,
    VIEW3D_CAMERA_ACTIONS
};
// Held and pressed (went down this frame) per action, read by the in-game
// screen from its key bindings; placing: a building is being placed, so the
// keys of the building turns turn the building, not the camera.
struct View3DCameraKeys {
    uint8_t held[VIEW3D_CAMERA_ACTIONS];
    uint8_t pressed[VIEW3D_CAMERA_ACTIONS];
    uint8_t placing;
};

OrbitCamera *View3D_GetCamera(void);
// The "3d" table of the view backends.
const ViewBackend *View3D_GetBackend(void);
int View3D_IsReady(void);
int View3D_Init(AppContext *app);
void View3D_Shutdown(AppContext *app);
void View3D_Draw(GameWorld *world, AppContext *app, const struct CanvasRect *view);
// x, y: window pixels, where the view draws.
int View3D_ScreenToWorld(GameWorld *world, AppContext *app, int x, int y, int32_t *outX, int32_t *outZ);
// Back the other way: where the last frame drew a ground point given as
// View3D_ScreenToWorld gives it, in window pixels (fractional, and outside
// the view for a point off it). 0 when the view is not up or the point lies
// behind the eye.
int View3D_WorldToScreen(GameWorld *world, int32_t x, int32_t z, float *outX, float *outY);
int View3D_PickUnit(GameWorld *world, AppContext *app, int x, int y);
void View3D_Scroll(GameWorld *world, int dx, int dy);
// The 3D camera over the classic view's centre (entering the 3D view).
void View3D_ResetCamera(GameWorld *world);
// The classic scroll position under the 3D camera (leaving the 3D view).
void View3D_LeaveToClassic(GameWorld *world);
void View3D_CameraFromClassic(GameWorld *world, int log);
void View3D_SyncClassicScroll(GameWorld *world);
// Once a frame while the 3D view is shown; keys may be NULL (no keys held).
void View3D_ControlCamera(GameWorld *world, AppContext *app, const View3DCameraKeys *keys, float seconds, int mouseX,
                          int mouseY, int middleButton, int wheel);
// The build ghost of the next frame (the HUD's ghost drawer while the 3D
// view is shown).
void View3D_SetBuildGhost(int def, int colour, int x, int z, int valid, int rotation);
// 1 when the terrain was built for this world, its terrain grid and the
// current model source.
int View3D_TerrainCurrent(GameWorld *world);
float View3D_GroundHeight(void *world, float x, float z);

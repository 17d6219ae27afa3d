/*
 * Draws one frame of the flat battle view and maps window points to the world by adding the camera
 * position. Drawing goes from back to front: ground, features, fog overlay, units, then clouds or
 * dimmed cells, then the overlays. The file-level switches are set from outside and hold until
 * changed; the fog ones are read again on each draw. The battle screen reaches all this through
 * the constant table at the end.
 */
#include "render/classic_view.h"

#include <SDL.h>

#include "render/fog_clouds.h"
#include "render/overlays.h"
#include "render/world_pass.h"
#include "units/draw_hooks.h"
#include "units/picking.h"
#include "units/unit_api.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/sides.h"
#include "world/terrain.h"
#include "world/world.h"
#include "base/appcontext.h"

static int s_fogCloudsOn = 1;
static int s_fogSimClock;
static int s_overlaysOn;
static int s_hoverUnit = -1;

void ClassicView_SetFogClouds(int flag) { s_fogCloudsOn = flag ? 1 : 0; }
void ClassicView_SetFogSimClock(int flag) { s_fogSimClock = flag ? 1 : 0; }
void ClassicView_SetOverlays(int flag) { s_overlaysOn = flag ? 1 : 0; }
void ClassicView_SetHoverUnit(int slot) { s_hoverUnit = slot; }
int ClassicView_GetFogClouds() { return s_fogCloudsOn; }
int ClassicView_GetOverlays() { return s_overlaysOn; }
int ClassicView_GetHoverUnit() { return s_hoverUnit; }

static int ClassicInit(AppContext *) { return 0; }

void ClassicView_Shutdown(AppContext *app) { FogClouds_Free(app); }

uint32_t ClassicView_FogClock(int simClock, int32_t tick)
{
    // The product is formed in 64 bits because tick x 1000 passes the 32-bit range after 2147483
    // ticks. Tick 90 gives 1500 ms.
    if (simClock) return uint32_t(int64_t(tick) * 1000 / 60);
    return SDL_GetTicks();
}

// Clouds need a GPU renderer: the software one blends the strips too slowly
// and the dimmed cells say the same.
static int CloudsWanted(AppContext *app)
{
    // The answer is worked out anew for each frame, so a replaced renderer or a changed switch
    // takes effect at once.
    if (!s_fogCloudsOn || !app->renderer) return 0;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(app->renderer, &info) != 0) return 0;
    return (info.flags & SDL_RENDERER_SOFTWARE) ? 0 : 1;
}

void ClassicView_Draw(GameWorld *world, AppContext *app, const CanvasRect *)
{
    if (!world || !app) return;
    // Each call paints over the ones before it, so the order decides what hides what: units cover
    // features, and the fog drawn after the units covers them too.
    Terrain_DrawChunks(world, app);
    Units_DrawFeatures(world, app);
    Fog_DrawOverlay(world, app);
    Units_DrawWorld(world, app);
    if (CloudsWanted(app)) {
        int seat = Fog_GetViewerSeat();
        if (seat < 1) seat = Units_GetLocalPlayer();
        const SideRecord *side = Sides_Get(Units_GetPlayerSide(seat));
        static const uint8_t kWhite[3] = {255, 255, 255};
        // A player without a side record gets white fog, so the colour passed on is not null for
        // want of a side.
        const uint8_t *colour = side ? side->fogColour : kWhite;
        FogClouds_Draw(world, app, ClassicView_FogClock(s_fogSimClock, Units_GetTick()), side, colour);
    } else {
        Fog_DrawDimmed(world, app);
    }
    ClassicView_DrawOverlays(world, app);
}

int ClassicView_ScreenToWorld(GameWorld *world, AppContext *, int x, int y, int32_t *outX, int32_t *outZ)
{
    if (!world) return 0;
    // One window pixel is one world unit here, and height is ignored: camera 500 and x 20 give
    // 520.
    if (outX) *outX = world->cameraX + x;
    if (outZ) *outZ = world->cameraZ + y;
    return 1;
}

int ClassicView_PickUnit(GameWorld *world, AppContext *, int x, int y)
{
    if (!world) return -1;
    return Units_PickAt(world->cameraX + x, world->cameraZ + y, 0);
}

// Each axis stays in 0..max(0, map - view): a map narrower than the view
// stays at 0 instead of scrolling to a negative position.
int32_t ClassicView_ClampScroll(int32_t value, int32_t map, int32_t view)
{
    // A map of 1000 in a view of 1280 gives -280, which becomes 0 and pins the view.
    int32_t most = map - view;
    if (most < 0) most = 0;
    if (value < 0) return 0;
    return value < most ? value : most;
}

void ClassicView_Scroll(GameWorld *world, int dx, int dy)
{
    if (!world || (dx == 0 && dy == 0)) return;
    // Both axes are clamped before either is stored, and the sum is formed in 64 bits so a large
    // delta cannot overflow the addition.
    int32_t x = ClassicView_ClampScroll(int32_t(int64_t(world->cameraX) + dx), world->mapWidth, world->viewWidth);
    int32_t z = ClassicView_ClampScroll(int32_t(int64_t(world->cameraZ) + dy), world->mapHeight, world->viewHeight);
    world->cameraX = x;
    world->cameraZ = z;
}

// The entries are matched by position, so they must keep the field order of ViewBackend.
static const ViewBackend kClassic = {
    "classic",       ClassicInit,         ClassicView_Shutdown, ClassicView_Draw, ClassicView_ScreenToWorld,
    ClassicView_PickUnit, ClassicView_Scroll,
};

const ViewBackend *ClassicView_GetBackend() { return &kClassic; }

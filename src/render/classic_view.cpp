// Stand-in until the classic view is built: it keeps its switches, maps
// screen points to world points by the scroll position and scrolls inside
// the map, but draws nothing.
#include "render/classic_view.h"

#include <algorithm>

#include "units/picking.h"
#include "world/world.h"

static int s_fogClouds = 1;
static int s_fogSimClock;
static int s_overlays;
static int s_hoverUnit = -1;

void ClassicView_SetFogClouds(int flag) { s_fogClouds = flag ? 1 : 0; }
void ClassicView_SetFogSimClock(int flag) { s_fogSimClock = flag ? 1 : 0; }
void ClassicView_SetOverlays(int flag) { s_overlays = flag ? 1 : 0; }
void ClassicView_SetHoverUnit(int slot) { s_hoverUnit = slot; }

static int ScreenToWorld(GameWorld *world, AppContext *, int x, int y, int32_t *outX, int32_t *outZ)
{
    if (!world) return 0;
    if (outX) *outX = world->cameraX + x;
    if (outZ) *outZ = world->cameraZ + y;
    return 1;
}

static int PickUnit(GameWorld *world, AppContext *, int x, int y)
{
    return world ? Units_PickAt(world->cameraX + x, world->cameraZ + y, 0) : -1;
}

static void Scroll(GameWorld *world, int dx, int dy)
{
    if (!world) return;
    world->cameraX = std::clamp(world->cameraX + dx, 0, std::max(0, world->mapWidth - world->viewWidth));
    world->cameraZ = std::clamp(world->cameraZ + dy, 0, std::max(0, world->mapHeight - world->viewHeight));
}

static const ViewBackend kClassic = {
    "classic", [](AppContext *) { return 0; }, [](AppContext *) {}, [](GameWorld *, AppContext *, const CanvasRect *) {},
    ScreenToWorld, PickUnit, Scroll,
};

const ViewBackend *ClassicView_GetBackend(void) { return &kClassic; }

/*
 * Turns units' queued orders into screen paths and paints them over the classic view.
 * ClassicView_DrawOverlays picks the units and sets up one pass; for each, Overlay_DrawUnitPath
 * has Overlay_BuildPath translate the order markers into points with a kind, then draws building
 * ghosts, and after them lines and markers. The pass is shared by all units of a frame: its item
 * array is overwritten per unit, while its ghost and segment counts run on. The renderer's blend
 * mode is put back at the end.
 */
#include "render/overlays.h"

#include <SDL.h>

#include "base/appcontext.h"
#include "render/classic_view.h"
#include "units/hostility.h"
#include "units/orders.h"
#include "units/script_events.h"
#include "units/selection.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_drawing.h"
#include "units/unit_table.h"
#include "world/terrain.h"
#include "world/world.h"

// Red, green and blue, indexed by the OVERLAY_ kinds, so the rows must keep the order of that
// enum. Row 0 also serves kinds out of range.
static const uint8_t kKindColours[9][3] = {
    {80, 140, 255}, {60, 210, 70},  {230, 60, 50},  {80, 140, 255}, {240, 210, 70},
    {150, 230, 150}, {70, 200, 230}, {190, 110, 230}, {240, 150, 50},
};

void Overlay_KindColour(int kind, uint8_t out[3])
{
    const uint8_t *c = kKindColours[(kind < 0 || kind > 8) ? 0 : kind];
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
}

// Never yields OVERLAY_RALLY or OVERLAY_CLOSE: those depend on a point's place in the path, and
// Overlay_BuildPath sets them.
uint8_t Overlay_KindOf(int type)
{
    switch (type) {
    case UNIT_ORDER_MOVE: return OVERLAY_MOVE;
    case UNIT_ORDER_ATTACK:
    case UNIT_ORDER_ATTACK_GROUND:
    case UNIT_ORDER_CAPTURE:
    case UNIT_ORDER_SPECIAL_WEAPON: return OVERLAY_ATTACK;
    case UNIT_ORDER_PATROL: return OVERLAY_PATROL;
    case UNIT_ORDER_GUARD:
    case UNIT_ORDER_REPAIR: return OVERLAY_GUARD;
    case UNIT_ORDER_RECLAIM:
    case UNIT_ORDER_SWEEP:
    case UNIT_ORDER_RECLAIM_AREA: return OVERLAY_RECLAIM;
    case UNIT_ORDER_BUILD: return OVERLAY_BUILD;
    default: return OVERLAY_OTHER;  // raise, unload, a load and the queue's own kinds
    }
}

int Overlay_BuildPath(int slot, OverlayItem *out, int max)
{
    // The result counts points past max as well, so it can exceed what was written: 64 markers of
    // one patrol plus the closing point give 65. A caller reading the array must cap it.
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    if (!table || slot < 0 || slot >= count) return 0;
    UnitOrderMarker markers[OVERLAY_MAX_ITEMS];
    int m = Units_GetOrderMarkers(slot, markers, OVERLAY_MAX_ITEMS);
    if (m <= 0) return 0;
    if (m > OVERLAY_MAX_ITEMS) m = OVERLAY_MAX_ITEMS;
    // A last marker with returnLeg set is not walked as an order. It holds the place where a
    // patrol loop began and is used further down to close the loop.
    const int hasLoop = markers[m - 1].returnLeg != 0;
    const int walk = hasLoop ? m - 1 : m;
    const int32_t loopX = markers[m - 1].x, loopZ = markers[m - 1].z;
    // The previous point of the path, starting at the unit itself.
    int32_t px = table[slot].x, pz = table[slot].z;
    int n = 0;
    auto put = [&](const OverlayItem &item) {
        if (out && n < max) out[n] = item;
        n++;
    };
    int inRun = 0, runCount = 0, closing = 0;
    int32_t cx = 0, cz = 0, sx = 0, sz = 0;
    for (int i = 0; i < walk; ++i) {
        const UnitOrderMarker &mk = markers[i];
        OverlayItem item{};
        item.kind = (i == 0 && mk.rallyMarker) ? uint8_t(OVERLAY_RALLY) : Overlay_KindOf(mk.type);
        item.queued = mk.queued;
        item.x = mk.x;
        item.z = mk.z;
        // -1 means none, because 0 is a valid index for both.
        item.target = -1;
        item.def = -1;
        if (mk.type == UNIT_ORDER_BUILD) {
            item.def = mk.defIndex;
            item.rotation = mk.rotation;
            // A current build order that already has a target slot gets no ghost; a queued one, or
            // one without a target, does.
            item.ghost = (mk.defIndex >= 0 && (mk.queued || mk.targetSlot < 0)) ? 1 : 0;
        } else if (mk.targetSlot >= 0 && mk.targetSlot < count &&
                   (table[mk.targetSlot].state == UNIT_ALIVE || table[mk.targetSlot].state == UNIT_DYING)) {
            const Unit *t = &table[mk.targetSlot];
            // A visible target moves the point to where the unit is now. For an unseen one, a
            // queued order keeps the marker's own position and names no target.
            if (Units_IsVisibleToLocal(t)) {
                item.x = t->x;
                item.z = t->z;
                item.target = mk.targetSlot;
            } else if (!mk.queued) {
                continue;  // the player may not learn where an unseen target is
            }
        }
        // A run of patrol orders starts here. Its first corner is the loop marker if the path
        // opens with the patrol, else the point before it; runCount starts at 1 for that corner.
        if (mk.type == UNIT_ORDER_PATROL && !inRun) {
            inRun = 1;
            runCount = 1;
            if (i == 0 && hasLoop) {
                cx = loopX;
                cz = loopZ;
                closing = 1;
            } else {
                cx = px;
                cz = pz;
            }
            sx = item.x;
            sz = item.z;
        }
        put(item);
        px = item.x;
        pz = item.z;
        if (inRun) {
            runCount++;
            // The path ends with the patrol run, so orders queued behind it are not shown.
            if (i + 1 >= walk || markers[i + 1].type != UNIT_ORDER_PATROL) break;
        }
    }
    if (inRun) {
        OverlayItem extra{};
        extra.queued = 1;
        extra.def = -1;
        extra.target = -1;
        // With loop point L and patrol points A and B, the unit's path becomes A, B, L and then a
        // closing leg back to A.
        if (closing) {
            extra.kind = OVERLAY_PATROL;
            extra.x = loopX;
            extra.z = loopZ;
            put(extra);
        }
        // Two corners make a single line that a closing leg would merely retrace, so at least
        // three are needed.
        if (runCount >= 3) {
            extra.kind = OVERLAY_CLOSE;
            extra.x = closing ? sx : cx;
            extra.z = closing ? sz : cz;
            put(extra);
        }
    }
    return n;
}

float Overlay_BracketHalfSize(const Unit *unit)
{
    const UnitDef *def = unit ? Units_GetDef(unit->defIndex) : nullptr;
    int f = 1;
    if (def) f = def->footprintx > def->footprintz ? def->footprintx : def->footprintz;
    // A footprint of 3 gives 28 pixels and one of 8 gives 68, cut to 64. Without a unit or def the
    // size is that of footprint 1, 12 pixels.
    float h = float(f * 8 + 4);
    return h < 8 ? 8 : (h > 64 ? 64 : h);
}

void Overlay_DrawDiamond(SDL_Renderer *r, int x, int y, int d)
{
    // SDL draws an open chain of lines, so the first point is repeated to close the shape.
    const SDL_Point p[5] = {{x, y - d}, {x + d, y}, {x, y + d}, {x - d, y}, {x, y - d}};
    SDL_RenderDrawLines(r, p, 5);
}

void Overlay_DrawBrackets(SDL_Renderer *r, int x, int y, int h)
{
    for (int a = -1; a <= 1; a += 2)
        for (int b = -1; b <= 1; b += 2) {
            // a and b choose one of four corners, and their signs make both 4 pixel arms point
            // inwards.
            const int cx = x + a * h, cy = y + b * h;
            SDL_RenderDrawLine(r, cx, cy, cx - 4 * a, cy);
            SDL_RenderDrawLine(r, cx, cy, cx, cy - 4 * b);
        }
}

void Overlay_DrawMarker(SDL_Renderer *r, const OverlayItem *item, int x, int y, const Unit *target)
{
    // The closing leg ends at a point that already has its marker, so it gets a line alone.
    if (item->kind == OVERLAY_CLOSE) return;
    uint8_t c[3];
    Overlay_KindColour(item->kind, c);
    SDL_SetRenderDrawColor(r, c[0], c[1], c[2], 255);
    switch (item->kind) {
    case OVERLAY_MOVE: Overlay_DrawDiamond(r, x, y, 4); break;
    case OVERLAY_ATTACK:
    case OVERLAY_RECLAIM:
        if (target) {
            Overlay_DrawBrackets(r, x, y, int(Overlay_BracketHalfSize(target)));
        } else {
            SDL_RenderDrawLine(r, x - 4, y - 4, x + 4, y + 4);
            SDL_RenderDrawLine(r, x - 4, y + 4, x + 4, y - 4);
        }
        break;
    case OVERLAY_PATROL: {
        const SDL_Rect box{x - 3, y - 3, 7, 7};
        SDL_RenderDrawRect(r, &box);
        break;
    }
    case OVERLAY_RALLY: {
        SDL_RenderDrawLine(r, x, y, x, y - 12);
        const SDL_Point flag[4] = {{x, y - 12}, {x + 7, y - 9}, {x, y - 6}, {x, y - 12}};
        SDL_RenderDrawLines(r, flag, 4);
        break;
    }
    case OVERLAY_BUILD:
        SDL_RenderDrawLine(r, x - 4, y, x + 4, y);
        SDL_RenderDrawLine(r, x, y - 4, x, y + 4);
        break;
    default:
        if (target)
            Overlay_DrawBrackets(r, x, y, int(Overlay_BracketHalfSize(target)));
        else
            Overlay_DrawDiamond(r, x, y, 4);
        break;
    }
}

static void ScreenPoint(const OverlayPass *pass, int32_t x, int32_t z, float lift, float *sx, float *sy)
{
    // Height moves a point up the screen: z 500, camera 100, height 40 and a scale of 0.5 give y =
    // 380.
    GameWorld *w = pass->world;
    *sx = float(x - w->cameraX);
    *sy = float(z - w->cameraZ) - (float(Terrain_GetHeight(w, x, z)) + lift) * pass->heightScale;
}

void Overlay_DrawUnitPath(OverlayPass *pass, int slot, int withLines)
{
    int n = Overlay_BuildPath(slot, pass->items, OVERLAY_MAX_ITEMS);
    if (n <= 0) return;
    // The count may be one more than the array holds.
    if (n > OVERLAY_MAX_ITEMS) n = OVERLAY_MAX_ITEMS;
    GameWorld *w = pass->world;
    const Unit *unit = &pass->units[slot];
    // Ghosts go first so that lines and markers lie over them. Their limit covers the whole pass,
    // and ghosts off the screen do not use it up.
    for (int k = 0; k < n && pass->ghosts < OVERLAY_MAX_GHOSTS; ++k) {
        const OverlayItem &it = pass->items[k];
        if (!it.ghost) continue;
        float x, y;
        ScreenPoint(pass, it.x, it.z, 0.0f, &x, &y);
        if (x < -128 || y < -128 || x > w->viewWidth + 128 || y > w->viewHeight + 128) continue;
        Units_DrawDefModelSnapped(pass->app, w, it.def, unit->colour, it.x, it.z, 110, 2, it.rotation);
        pass->ghosts++;
    }
    if (!withLines) return;
    SDL_Renderer *r = pass->app->renderer;
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    float px, py;
    ScreenPoint(pass, unit->x, unit->z, Units_GetLift(w, unit), &px, &py);
    for (int k = 0; k < n; ++k) {
        const OverlayItem &it = pass->items[k];
        const Unit *target = (it.target >= 0 && it.target < pass->unitCount) ? &pass->units[it.target] : nullptr;
        float x, y;
        ScreenPoint(pass, it.x, it.z, target ? Units_GetLift(w, target) : 0.0f, &x, &y);
        const float vw = float(w->viewWidth), vh = float(w->viewHeight);
        // A segment is dropped when both ends lie beyond the same edge. One with its ends beyond
        // opposite edges can still cross the view, so it is drawn.
        const bool culled = (px < -16 && x < -16) || (py < -16 && y < -16) || (px > vw + 16 && x > vw + 16) ||
                            (py > vh + 16 && y > vh + 16);
        if (!culled) {
            uint8_t c[3];
            Overlay_KindColour(it.kind, c);
            // Set for every segment, as Overlay_DrawMarker leaves its own opaque colour behind.
            SDL_SetRenderDrawColor(r, c[0], c[1], c[2], 190);
            SDL_RenderDrawLineF(r, px, py, x, y);
            Overlay_DrawMarker(r, &it, int(x), int(y), target);
            pass->segments++;
        }
        // Advanced for culled segments too, or the next line would start from the wrong point.
        px = x;
        py = y;
    }
}

static int CanBuildSomething(const Unit *u)
{
    // Room for one entry is enough to learn whether the list is empty.
    int32_t one;
    return Units_GetBuildablesAll(u->defIndex, &one, 1) > 0;
}

int ClassicView_DrawOverlays(GameWorld *world, AppContext *app)
{
    if (!ClassicView_GetOverlays() || !world || !app || !app->renderer) return 0;
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    if (!table || count <= 0) return 0;
    SDL_BlendMode oldBlend;
    SDL_GetRenderDrawBlendMode(app->renderer, &oldBlend);
    // Static storage reset on each call, so the function must not be entered twice at once.
    static OverlayPass pass;
    pass = OverlayPass{};
    pass.world = world;
    pass.app = app;
    pass.units = table;
    pass.unitCount = count;
    pass.heightScale = Units_GetHeightScale();
    Units_ResetPreviewBudget();
    const int local = Units_GetLocalPlayer();
    int selCount = 0;
    const int32_t *sel = Units_GetSelection(&selCount);
    if (!sel) selCount = 0;
    // The range test comes first because selection and hover slots may not index the table.
    auto ownAlive = [&](int s) { return s >= 0 && s < count && table[s].state == UNIT_ALIVE && table[s].owner == local; };
    auto selected = [&](int s) {
        for (int k = 0; k < selCount; ++k)
            if (sel[k] == s) return true;
        return false;
    };
    int ownSelected = 0, lastOwn = -1;
    for (int k = 0; k < selCount; ++k) {
        if (!ownAlive(sel[k])) continue;
        Overlay_DrawUnitPath(&pass, sel[k], 1);
        ownSelected++;
        lastOwn = sel[k];
    }
    const int hover = ClassicView_GetHoverUnit();
    int hoverDrawn = 0;
    if (ownAlive(hover) && !selected(hover)) {
        Overlay_DrawUnitPath(&pass, hover, 1);
        hoverDrawn = 1;
    }
    int hints = 0;
    // Other builders' plans appear when exactly one own unit is selected and it can build, or when
    // the living unit under the pointer can.
    if (ownSelected == 1 && CanBuildSomething(&table[lastOwn]))
        hints = 1;
    else if (hover >= 0 && hover < count && table[hover].state == UNIT_ALIVE && CanBuildSomething(&table[hover]))
        hints = 1;
    if (hints) {
        for (int s = 0; s < count && pass.ghosts < OVERLAY_MAX_GHOSTS; ++s) {
            // Units whose path was drawn above are skipped, or their ghosts would be painted twice
            // and count twice.
            if (!ownAlive(s) || (hoverDrawn && s == hover) || selected(s)) continue;
            const UnitDef *def = Units_GetDef(table[s].defIndex);
            if (!def || !(def->capabilities & UNITCAP_BUILD)) continue;
            Overlay_DrawUnitPath(&pass, s, 0);
        }
    }
    SDL_SetRenderDrawBlendMode(app->renderer, oldBlend);
    return pass.segments;
}

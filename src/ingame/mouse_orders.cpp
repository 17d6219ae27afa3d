/*
 * Turns the mouse into battle commands: selection, orders, lines of buildings, minimap scrolling
 * and the cursor over the view. InGame_HandleMouse takes a frame's input and offers a press to the
 * minimap, then the HUD, then the battlefield, where the release becomes a click in
 * InGame_IssueMouseOrder or a drag in InGame_FinishMarquee. The press point, drag flags and last
 * button states stay in g_InGame between frames, so it relies on being called frame after frame;
 * InGame_ResetMouseEdges restarts that tracking. InGame_DrawMouseOver picks and plans with the
 * same helpers, so its preview matches the orders.
 */
#include "ingame/mouse_orders.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/platform.h"
#include "battle/orders.h"
#include "ingame/hud.h"
#include "ingame/hud_cursors.h"
#include "ingame/hud_modes.h"
#include "ingame/ingame.h"
#include "ingame/ingame_links.h"
#include "ingame/ingame_state.h"
#include "ingame/keys.h"
#include "ingame/power_codes.h"
#include "media/soundclass.h"
#include "render/classic_view.h"
#include "render/minimap.h"
#include "units/hostility.h"
#include "units/picking.h"
#include "units/placement.h"
#include "units/selection.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_drawing.h"
#include "units/unit_table.h"
#include "units/unit_utility.h"
#include "world/fog.h"
#include "world/world.h"

namespace {

// Null for a slot out of range or a unit not alive, so callers can pass -1 for "no unit" without a
// test of their own.
const Unit *AliveUnit(int slot)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    if (!units || slot < 0 || slot >= count || units[slot].state != UNIT_ALIVE) return nullptr;
    return &units[slot];
}

int FirstSelected()
{
    int count = 0;
    const int32_t *sel = Units_GetSelection(&count);
    return sel && count > 0 ? sel[0] : -1;
}

// Null when the unit is not alive, has no definition or names no sound class; callers then play
// nothing.
const char *SoundClassOf(int slot)
{
    const Unit *u = AliveUnit(slot);
    const UnitDef *def = u ? Units_GetDef(u->defIndex) : nullptr;
    return def && def->soundclass[0] ? def->soundclass : nullptr;
}

// An order's sound, in the sound class of the first selected unit.
void PlayOrderSound(const char *event)
{
    if (const char *cls = SoundClassOf(FirstSelected())) Sound_PlayUnitEvent(cls, event);
}

bool OwnedLocally(int slot)
{
    const Unit *u = AliveUnit(slot);
    return u && u->owner == Units_GetLocalPlayer();
}

// False for no unit as well as for an ally, so !EnemyOfLocal alone does not prove that there is a
// unit.
bool EnemyOfLocal(int slot)
{
    const Unit *u = AliveUnit(slot);
    return u && Units_AreEnemies(Units_GetLocalPlayer(), u->owner);
}

// Orders given at a point and the site checks use the ground point from here. The selection box
// and Orders_IssueLoadArea take their corners unconverted.
void Ground(int worldX, int worldZ, int *gx, int *gz) { Units_ScreenToGround(worldX, worldZ, gx, gz); }

// With Shift the mode stays armed for further clicks, and InGame_HandleMouse disarms it in the
// first frame that finds Shift up.
void DisarmUnlessShift(int flags)
{
    if (flags & MOUSE_SHIFT) g_InGame.disarmOnShiftUp = 1;
    else HUD_DisarmOrderMode();
}

// Filters choose which selected units receive an order. AssistFilter and NotAssistFilter are exact
// opposites, so a pair of orders given with them reaches each unit once.
int CanAttackFilter(int unit, int target) { return Units_CanAttackUnit(unit, target); }
int UnarmedMobileFilter(int unit, int) { return Units_IsMobile(unit) && !Units_HasWeapons(unit); }
int AssistFilter(int unit, int target) { return Units_CanAssistBuild(unit, target); }
int NotAssistFilter(int unit, int target) { return !Units_CanAssistBuild(unit, target); }
int ReclaimerFilter(int unit, int) { return Units_IsMobileReclaimer(unit); }
int OtherMobileFilter(int unit, int) { return Units_IsMobile(unit) && !Units_IsMobileReclaimer(unit); }

bool Issued(int result) { return result >= 0; }

// Orders the armed building at one spot, in the rotation chosen on the HUD. The position is
// snapped before the site check, so the check and the order speak of the same place.
void PlaceBuilding(int worldX, int worldZ, int flags)
{
    const int def = HUD_GetBuildDef();
    if (def < 0) return;
    const int rotation = HUD_GetBuildRotation();
    int gx = 0, gz = 0;
    Ground(worldX, worldZ, &gx, &gz);
    Units_SnapBuildPosition(def, rotation, &gx, &gz);
    const bool unitBuild = HUD_IsUnitBuildMode() != 0;
    uint16_t argument = InGame_QueueBits(flags);
    // Unit building has its own argument words in place of the queue bits. Shift alone gives one
    // word; no Shift, or Shift with Ctrl, gives the other.
    if (unitBuild) argument = (flags & MOUSE_SHIFT) && !(flags & MOUSE_CTRL) ? 0xA000 : 0x2000;
    if (Units_CanPlaceDefRotated(def, gx, gz, rotation, Fog_GetViewerSeat())) {
        // The rotation shares the word with the queue bits, so it is added with OR and not
        // assigned.
        argument = uint16_t(argument | rotation);
        if (Issued(Orders_IssueToSelection(ORDER_BUILD, gx, gz, -1, uint16_t(def), argument))) {
            Sound_PlayNameDefault("oktobuild");
            std::fprintf(stderr, "Build: ordered def=%d at (%d,%d)\n", def, gx, gz);
        } else {
            Sound_PlayNameDefault("notoktobuild");
            std::fprintf(stderr, "Build: no unit of yours to build it\n");
        }
    } else {
        Sound_PlayNameDefault("notoktobuild");
        std::fprintf(stderr, "Build: site refused at (%d,%d)\n", gx, gz);
    }
    // Reached after a refused site too: without Shift one click ends the mode whatever came of it.
    // Unit building ends even with Shift held.
    if ((flags & MOUSE_SHIFT) && !unitBuild) g_InGame.disarmOnShiftUp = 1;
    else HUD_DisarmOrderMode();
}

// Gives the order of the armed mode. Guard, load and heal need one of the player's own living
// units under the pointer; without one no order goes out, but the sound plays and the mode is
// disarmed as usual.
void ArmedModeOrder(int mode, int worldX, int worldZ, int unit, int flags)
{
    const uint16_t argument = InGame_QueueBits(flags);
    int gx = 0, gz = 0;
    Ground(worldX, worldZ, &gx, &gz);
    const char *sound = "default";
    switch (mode) {
    case ORDER_MODE_MOVE:
        Orders_IssueToSelection(ORDER_MOVE, gx, gz, -1, 0, argument);
        sound = "Move";
        break;
    case ORDER_MODE_ATTACK:
        // Only an enemy becomes a unit target, and only for those able to attack it. A click on
        // anything else attacks the ground there with the whole selection.
        if (unit >= 0 && EnemyOfLocal(unit))
            Orders_IssueToSelectionFiltered(ORDER_ATTACK, gx, gz, unit, 0, argument, CanAttackFilter);
        else Orders_IssueToSelection(ORDER_ATTACK_GROUND, gx, gz, -1, 0, argument);
        sound = "attack";
        break;
    case ORDER_MODE_GUARD:
        if (OwnedLocally(unit)) Orders_IssueToSelection(ORDER_GUARD, gx, gz, unit, 0, argument);
        sound = "guard";
        break;
    case ORDER_MODE_PATROL:
        Orders_IssueToSelection(ORDER_PATROL, gx, gz, -1, 0, argument);
        sound = "patrol";
        break;
    case ORDER_MODE_LOAD:
        // Load takes a plain 1 or 0 for Shift instead of the queue bits, as the load drag in
        // InGame_FinishMarquee does.
        if (OwnedLocally(unit)) Orders_IssueToSelection(ORDER_LOAD, gx, gz, unit, 0, (flags & MOUSE_SHIFT) ? 1 : 0);
        break;
    case ORDER_MODE_UNLOAD: Orders_IssueToSelection(ORDER_UNLOAD, gx, gz, -1, 0, argument); break;
    case ORDER_MODE_HEAL:
        if (OwnedLocally(unit)) Orders_IssueToSelection(ORDER_REPAIR, gx, gz, unit, 0, argument);
        break;
    case ORDER_MODE_CLEAR: Orders_IssueToSelection(ORDER_RECLAIM_FEATURE, gx, gz, unit, 0, argument); break;
    case ORDER_MODE_RESURRECT:
        if (Units_SelectionRaiseModeAt(gx, gz) >= 0)
            Orders_IssueToSelection(ORDER_RESURRECT_FEATURE, gx, gz, -1, 0, argument);
        break;
    // An unknown mode leaves before the sound and the disarming below.
    default: return;
    }
    PlayOrderSound(sound);
    DisarmUnlessShift(flags);
}

// Within the map as scrolling keeps it: a map narrower than the view stays
// at 0 instead of going negative.
void CentreCamera(GameWorld *world, int wx, int wz)
{
    // Half the view is taken off to put the point in the middle: x 1000 in a view 640 wide asks
    // for a scroll of 680, which is then clamped.
    world->cameraX = ClassicView_ClampScroll(wx - world->viewWidth / 2, world->mapWidth, world->viewWidth);
    world->cameraZ = ClassicView_ClampScroll(wz - world->viewHeight / 2, world->mapHeight, world->viewHeight);
}

int Flags(const uint8_t *keys)
{
    return (Keys_ShiftHeld(keys) ? MOUSE_SHIFT : 0) | (Keys_CtrlHeld(keys) ? MOUSE_CTRL : 0);
}

// Rounded half away from zero.
int RoundedQuotient(int num, int den)
{
    // Adding half the divisor before dividing rounds the magnitude: 5 / 2 gives (10 + 2) / 4 = 3,
    // and -5 / 2 gives -3. den must be positive.
    const int q = (2 * std::abs(num) + den) / (2 * den);
    return num < 0 ? -q : q;
}

}  // namespace

// Shift with Ctrl has to be tested first, as it has a meaning of its own and would otherwise pass
// for Shift alone.
uint16_t InGame_QueueBits(int flags)
{
    const bool shift = flags & MOUSE_SHIFT, ctrl = flags & MOUSE_CTRL;
    if (shift && ctrl) return ORDER_ARG_INSERT_FIRST;
    if (shift) return ORDER_ARG_APPEND;
    if (ctrl) return ORDER_ARG_KEEP_QUEUE;
    return 0;
}

// Decides what a click means, in a fixed order: an armed building, another armed mode, a repair,
// then the default click. Repair comes before selection, so a click on an own unit that the
// selection can repair does not select it.
void InGame_IssueMouseOrder(int worldX, int worldZ, int unit, int flags)
{
    const GameWorld *world = World_Get();
    if (!world || !world->ready) return;
    const int mode = HUD_GetOrderMode();
    if (mode == ORDER_MODE_BUILD) {
        PlaceBuilding(worldX, worldZ, flags);
        return;
    }
    if (mode != ORDER_MODE_NONE) {
        ArmedModeOrder(mode, worldX, worldZ, unit, flags);
        return;
    }
    const uint16_t argument = InGame_QueueBits(flags);
    int gx = 0, gz = 0;
    Ground(worldX, worldZ, &gx, &gz);
    if (unit >= 0 && Units_SelectionCanRepair(unit)) {
        if (!Units_IsUnderConstruction(unit)) {
            Orders_IssueToSelection(ORDER_REPAIR, gx, gz, unit, 0, argument);
        } else {
            // On a unfinished unit those able to help build it get the repair order, and the rest
            // of the selection is sent to walk there.
            Orders_IssueToSelectionFiltered(ORDER_REPAIR, gx, gz, unit, 0, argument, AssistFilter);
            Orders_IssueToSelectionFiltered(ORDER_MOVE, gx, gz, unit, 0, argument, NotAssistFilter);
        }
        PlayOrderSound("default");
        return;
    }
    InGame_DefaultClick(unit, worldX, worldZ, gx, gz, flags & MOUSE_SHIFT, argument);
}

// Settles a click with no mode armed. An own unit is selected, or toggled with Shift; with nothing
// of the player's selected, or on a unit that is no enemy, the click only selects; an enemy is
// attacked if the selection has armed units. Everything else becomes an order at the ground point.
void InGame_DefaultClick(int unit, int, int, int groundX, int groundZ, int shift, uint16_t argument)
{
    const int local = Units_GetLocalPlayer();
    const Unit *target = AliveUnit(unit);
    // An unfinished unit that is not an enemy counts as bare ground, so the click goes on to the
    // ground orders below instead of selecting it.
    if (target && Units_IsUnderConstruction(unit) && !EnemyOfLocal(unit)) target = nullptr, unit = -1;
    if (target && target->owner == local) {
        if (shift) {
            Units_ToggleSelected(unit);
        } else {
            Units_SelectOne(unit);
            if (const char *cls = SoundClassOf(unit)) Sound_PlayUnitEvent(cls, "select");
        }
        std::fprintf(stderr, "Selected unit %d\n", unit);
        return;
    }
    const int own = Units_CountSelectedOwn();
    if (target && (own == 0 || !EnemyOfLocal(unit))) {
        Units_SelectIfVisible(unit);
        return;
    }
    if (own == 0) return;
    if (target) {
        int armed = 0;
        const int can = Units_CountSelectedCanAttack(unit, &armed);
        // With no armed unit selected a click on an enemy falls through, and the selection raises,
        // reclaims or moves at that point.
        if (armed > 0) {
            Orders_IssueToSelectionFiltered(ORDER_ATTACK, groundX, groundZ, unit, 0, argument, CanAttackFilter);
            PlayOrderSound("attack");
            std::fprintf(stderr, "Attack -> unit %d\n", unit);
            // Unarmed mobile units go along to the point while the others attack. Their move is
            // heard only when no selected unit can attack this target.
            const int moved = Orders_IssueToSelectionFiltered(ORDER_MOVE, groundX, groundZ, -1, 0, argument,
                                                              UnarmedMobileFilter);
            if (can == 0 && Issued(moved)) PlayOrderSound("Move");
            return;
        }
    }
    // Raising is tried before reclaiming, so a selection able to do both at this point raises.
    if (Units_SelectionRaiseModeAt(groundX, groundZ) >= 0) {
        Orders_IssueToSelection(ORDER_RESURRECT_FEATURE, groundX, groundZ, -1, 0, argument);
        PlayOrderSound("default");
        std::fprintf(stderr, "Raise -> (%d,%d)\n", groundX, groundZ);
    } else if (Units_SelectionCanReclaimAt(groundX, groundZ)) {
        Orders_IssueToSelectionFiltered(ORDER_RECLAIM_FEATURE, groundX, groundZ, -1, 0, argument, ReclaimerFilter);
        Orders_IssueToSelectionFiltered(ORDER_MOVE, groundX, groundZ, -1, 0, argument, OtherMobileFilter);
        PlayOrderSound("default");
    } else {
        Orders_IssueToSelection(ORDER_MOVE, groundX, groundZ, -1, 0, argument);
        PlayOrderSound("Move");
        std::fprintf(stderr, "Move -> (%d,%d)\n", groundX, groundZ);
    }
}

// Ends a drag. With Shift and an armed building it orders a line of them; in load or clear mode it
// gives an area order; otherwise, or when the area order reaches nobody, it selects the units in
// the box.
void InGame_FinishMarquee(int x0, int z0, int x1, int z1, int flags)
{
    const GameWorld *world = World_Get();
    if (!world || !world->ready) return;
    const bool shift = flags & MOUSE_SHIFT, ctrl = flags & MOUSE_CTRL;
    const int mode = HUD_GetOrderMode();
    const int def = HUD_GetBuildDef();
    if (shift && def >= 0) {
        const bool unitBuild = HUD_IsUnitBuildMode() != 0;
        int32_t spots[BUILD_LINE_MAX][2];
        const int count = BuildLine_Plan(def, x0, z0, x1, z1, spots);
        int ordered = 0;
        for (int i = 0; i < count; ++i) {
            // A blocked spot is left out and the line goes on after it, whereas an order that no
            // unit takes ends the line, as the next spots would meet the same selection.
            if (!Units_CanPlaceDefRotated(def, spots[i][0], spots[i][1], 0, Fog_GetViewerSeat())) continue;
            if (!Issued(Orders_IssueToSelection(ORDER_BUILD, spots[i][0], spots[i][1], -1, uint16_t(def),
                                                BuildLine_ArgumentWord(ctrl, unitBuild))))
                break;
            ++ordered;
        }
        Sound_PlayNameDefault(ordered > 0 ? "oktobuild" : "notoktobuild");
        std::fprintf(stderr, "Build line: def=%d, %d of %d spots ordered\n", def, ordered, count);
        if (unitBuild) HUD_DisarmOrderMode();
        else g_InGame.disarmOnShiftUp = 1;
        return;
    }
    // A load or clear drag that gives no order selects in its box.
    if (mode == ORDER_MODE_LOAD && Orders_IssueLoadArea(x0, z0, x1, z1, shift ? 1 : 0) > 0) {
        DisarmUnlessShift(flags);
        return;
    }
    if (mode == ORDER_MODE_CLEAR) {
        int gx0 = 0, gz0 = 0, gx1 = 0, gz1 = 0;
        Ground(x0, z0, &gx0, &gz0);
        Ground(x1, z1, &gx1, &gz1);
        // Half extents in 16-unit cells, rounded up.
        const int hx = std::min((std::abs(gx1 - gx0) + 31) / 32, 255);
        // A span of 100 gives (100 + 31) / 32 = 4 cells each way from the centre. The cap of 255
        // keeps each half extent within one byte, since both are packed into one 16-bit word
        // below, x in the high byte.
        const int hz = std::min((std::abs(gz1 - gz0) + 31) / 32, 255);
        const uint16_t argument = !shift ? 0x1000 : ctrl ? 0x1800 : 0x9000;
        if (Issued(Orders_IssueToSelection(ORDER_RECLAIM_FEATURE, (gx0 + gx1) / 2, (gz0 + gz1) / 2, -1,
                                           uint16_t(hz | hx << 8), argument))) {
            DisarmUnlessShift(flags);
            return;
        }
    }
    const bool noMonarch = flags & MOUSE_NO_MONARCH;
    // The held move key marks this drag as a selection without monarchs, so an armed move mode is
    // dropped here and does not catch the next click.
    if (noMonarch && mode == ORDER_MODE_MOVE) HUD_DisarmOrderMode();
    const int selected = noMonarch ? Units_SelectInBoxExcept(x0, z0, x1, z1, shift, "MONARCH")
                                   : Units_SelectInBox(x0, z0, x1, z1, shift);
    if (!shift && selected > 0) {
        int count = 0;
        const int32_t *sel = Units_GetSelection(&count);
        // The last unit of the selection speaks, and only for a fresh selection; adding with Shift
        // is silent.
        if (const char *cls = count > 0 ? SoundClassOf(sel[count - 1]) : nullptr) Sound_PlayUnitEvent(cls, "select");
    }
    std::fprintf(stderr, "Marquee select: %d units\n", selected);
}

// Works in footprint cells. The drag's main axis gets spots one footprint apart, and the shift
// across is spread evenly over them. With a 2x2 footprint, (0,0) to (7,3) gives n = 4 and the
// spots (0,0), (2,1), (4,2), (6,2), (8,3).
int BuildLine_Spots(int x0, int z0, int x1, int z1, int footprintW, int footprintH, int32_t (*out)[2], int max)
{
    if (!out || max <= 0) return 0;
    const int W = std::max(footprintW, 1), H = std::max(footprintH, 1);
    const int dx = x1 - x0, dz = z1 - z0;
    // Compares the two lengths counted in footprints, |dx| / W against |dz| / H, multiplied out to
    // avoid the division and widened so that the products cannot overflow.
    const bool alongX = int64_t(std::abs(dx)) * H >= int64_t(std::abs(dz)) * W;
    const int main = alongX ? dx : dz;
    int cross = alongX ? dz : dx;
    const int S = alongX ? W : H, T = alongX ? H : W;
    // The number of steps, rounded to the nearest, so the last spot can lie up to half a footprint
    // before or past the drag's end. The loop places n + 1 spots.
    const int n = (S / 2 + std::abs(main)) / S;
    // Limits the slant to one footprint sideways per step. With n at 0 this also brings cross to
    // 0, leaving the start spot alone.
    cross = std::clamp(cross, -n * T, n * T);
    const int sign = main < 0 ? -1 : 1;
    int count = 0;
    for (int i = 0; i <= n && count < max; ++i) {
        const int along = i * S * sign;
        const int across = n == 0 ? 0 : RoundedQuotient(i * cross, n);
        out[count][0] = x0 + (alongX ? along : across);
        out[count][1] = z0 + (alongX ? across : along);
        ++count;
    }
    return count;
}

// Plans a building line between two world points and returns its spots as ground positions. Both
// ends are snapped at rotation 0, and the orders and preview made from the spots check rotation 0
// too. out needs room for BUILD_LINE_MAX spots.
int BuildLine_Plan(int def, int x0, int z0, int x1, int z1, int32_t (*out)[2])
{
    int w = 0, h = 0;
    Units_GetDefFootprint(def, 0, &w, &h);
    if (w <= 0 || h <= 0 || !out) return 0;
    int ends[2][2] = {{x0, z0}, {x1, z1}};
    for (auto &end : ends) {
        int gx = 0, gz = 0;
        Ground(end[0], end[1], &gx, &gz);
        Units_SnapBuildPosition(def, 0, &gx, &gz);
        // From the centre to the first cell of the footprint, with cells of 16 units: width 3 at
        // 104 gives (104 - 24) / 16 = 5. The loop at the end reverses it: (3 + 10) * 8 = 104.
        end[0] = (gx - w * 8) / 16;
        end[1] = (gz - h * 8) / 16;
    }
    // Unit building gets the first spot alone, however long the drag.
    const int max = HUD_IsUnitBuildMode() ? 1 : BUILD_LINE_MAX;
    const int count = BuildLine_Spots(ends[0][0], ends[0][1], ends[1][0], ends[1][1], w, h, out, max);
    for (int i = 0; i < count; ++i) {
        out[i][0] = (w + 2 * out[i][0]) * 8;
        out[i][1] = (h + 2 * out[i][1]) * 8;
    }
    return count;
}

// A line is dragged with Shift held, so Ctrl alone decides here; the words are those a single
// Shift click gets from PlaceBuilding, without a rotation.
uint16_t BuildLine_ArgumentWord(int ctrl, int unitBuild)
{
    if (unitBuild) return ctrl ? 0x2000 : 0xA000;
    return ctrl ? ORDER_ARG_INSERT_FIRST : ORDER_ARG_APPEND;
}

int InGame_BuildLineDragged(void)
{
    return g_InGame.dragging && g_InGame.pressArmed && HUD_GetBuildDef() >= 0 && g_InGame.shiftHeld;
}

// Returns 1 when the minimap has used the mouse, and the caller then keeps it from the HUD and the
// battlefield. minimapDrag is 0 for none, 1 for a camera drag with the left button and 3 for one
// with the right.
int InGame_HandleMinimapMouse(GameWorld *world, AppContext *app, int x, int y, int leftDown, int rightDown,
                              int leftPressed, int rightPressed, int flags)
{
    if (!world) return 0;
    int wx = 0, wz = 0;
    if (g_InGame.minimapDrag) {
        const bool button = g_InGame.minimapDrag == 1 ? leftDown : rightDown;
        const bool other = g_InGame.minimapDrag == 1 ? rightPressed : leftPressed;
        // The drag goes on while its own button is held, even if the pointer has left the minimap.
        // A press of the other button ends it and is swallowed; a plain release ends it and
        // returns 0.
        if (button && !other) {
            if (Minimap_ScreenToWorld(app, x, y, 1, &wx, &wz)) CentreCamera(world, wx, wz);
            return 1;
        }
        g_InGame.minimapDrag = 0;
        return other ? 1 : 0;
    }
    const bool onMinimap = Minimap_ScreenToWorld(app, x, y, 0, &wx, &wz) != 0;
    if (!onMinimap) return 0;
    if (rightPressed) {
        if (HUD_GetOrderMode() != ORDER_MODE_NONE) {
            HUD_DisarmOrderMode();
        } else {
            g_InGame.minimapDrag = 3;
            CentreCamera(world, wx, wz);
        }
        return 1;
    }
    if (leftPressed) {
        // With nothing of the player's selected there is nobody to order, so the left button
        // scrolls the camera like the right one.
        if (Units_CountSelectedOwn() == 0) {
            g_InGame.minimapDrag = 1;
            CentreCamera(world, wx, wz);
        } else {
            InGame_IssueMouseOrder(wx, wz, Minimap_PickUnit(app, x, y), flags);
        }
        return 1;
    }
    // A button held over the minimap keeps the mouse from the view.
    return leftDown || rightDown ? 1 : 0;
}

namespace {

// The battle view's pixel under a window point; the views draw the
// battlefield in window pixels whatever the canvas: in the fit scale only
// the HUD's 640x480 canvas is stretched over the window, so the point's
// canvas pixel lies elsewhere on the battlefield.
bool ViewPointAt(const AppContext *app, bool inWindow, int x, int y, int *outX, int *outY)
{
    if (!app || !inWindow) return false;
    if (x < 0 || y < 0 || x >= app->windowW || y >= app->windowH) return false;
    if (outX) *outX = x;
    if (outY) *outY = y;
    return true;
}

// The unit and world point under a window point over the battle view.
bool PickAt(AppContext *app, GameWorld *world, bool inWindow, int x, int y, int *outUnit, int *outX, int *outZ)
{
    const InGameLinks &links = InGame_Links();
    // These screens and the blip mode take the battlefield out of reach, so nothing under the
    // pointer can be picked.
    if (!world || !inWindow || Minimap_IsBlipMode() || links.menuIsOpen() || links.briefingIsOpen() ||
        g_InGame.messageBoxOpen)
        return false;
    if (HUD_HitTest(x, y, app)) return false;
    int vx = 0, vy = 0;
    if (!ViewPointAt(app, inWindow, x, y, &vx, &vy)) return false;
    int32_t wx = 0, wz = 0;
    // The outputs are written only once this has succeeded; on a false return the caller's values
    // are unchanged. Each may be null when just the test is wanted.
    if (!g_InGame.viewBackend || !g_InGame.viewBackend->screen_to_world(world, app, vx, vy, &wx, &wz)) return false;
    if (outX) *outX = wx;
    if (outZ) *outZ = wz;
    if (outUnit) *outUnit = g_InGame.viewBackend->pick_unit(world, app, vx, vy);
    return true;
}

// A window point and whether it lies in the window.
struct MousePoint {
    bool inWindow;
    int x, y;
};

MousePoint EdgePoint(const FrameInput *input, int button)
{
    MousePoint p{};
    p.inWindow = InGame_ButtonEdgePoint(input, button, &p.x, &p.y) != 0;
    return p;
}

// Either axis alone is enough, and a distance of exactly MOUSE_CLICK_SLOP still counts as a click.
bool Beyond(int x0, int y0, int x1, int y1)
{
    return std::abs(x1 - x0) > MOUSE_CLICK_SLOP || std::abs(y1 - y0) > MOUSE_CLICK_SLOP;
}

}  // namespace

// Uses the pointer's present place, which can differ from where a button went down or up in the
// same frame.
int InGame_PickUnderMouse(AppContext *app, GameWorld *world, const FrameInput *input, int *outUnit, int *outX,
                          int *outZ)
{
    return input && PickAt(app, world, input->inWindow != 0, input->windowX, input->windowY, outUnit, outX, outZ);
}

int InGame_ViewPointUnderPointer(const AppContext *app, const FrameInput *input, int *outX, int *outY)
{
    return input && ViewPointAt(app, input->inWindow != 0, input->windowX, input->windowY, outX, outY);
}

int InGame_ButtonEdgePoint(const FrameInput *input, int button, int *outX, int *outY)
{
    if (!input || button < 0 || button > 2) return 0;
    // Without a recorded press or release for this button the pointer's present place stands in,
    // together with its own in-window state.
    const bool own = input->edgeSet[button] != 0;
    if (outX) *outX = own ? input->edgeX[button] : input->windowX;
    if (outY) *outY = own ? input->edgeY[button] : input->windowY;
    return (own ? input->edgeInWindow[button] : input->inWindow) != 0;
}

// Gathers what the cursor choice needs to know about the selection and the point. Answers that do
// not matter to the given mode stay zero, which spares the unit queries behind them.
void InGame_FillClickContext(int mode, int unit, int worldX, int worldZ, ClickContext *out)
{
    if (!out) return;
    *out = ClickContext{};
    out->mode = mode;
    out->hasSelection = Units_CountSelectedOwn() > 0;
    if (mode == ORDER_MODE_NONE) {
        int count = 0;
        const int32_t *sel = Units_GetSelection(&count);
        // Stops at the first own mobile unit found.
        for (int i = 0; i < count && !out->ownMobileSelected; ++i)
            out->ownMobileSelected = OwnedLocally(sel[i]) && Units_IsMobile(sel[i]);
    }
    const Unit *target = AliveUnit(unit);
    if (target) {
        out->hasTarget = 1;
        out->targetFinished = !Units_IsUnderConstruction(unit);
        out->targetEnemy = EnemyOfLocal(unit);
        if (mode == ORDER_MODE_NONE) out->canRepairTarget = Units_SelectionCanRepair(unit);
        if (out->targetEnemy && (mode == ORDER_MODE_NONE || mode == ORDER_MODE_ATTACK))
            out->canAttackCount = Units_CountSelectedCanAttack(unit, &out->armedCount);
        if (mode == ORDER_MODE_LOAD) {
            const int transport = Units_GetSelectedTransport();
            // With no transport selected this stays 0, so it does not mean that something could
            // carry the target.
            out->cannotCarryTarget = transport >= 0 && !Units_CanTransport(transport, unit);
        }
    }
    int gx = 0, gz = 0;
    Ground(worldX, worldZ, &gx, &gz);
    if (mode == ORDER_MODE_NONE || mode == ORDER_MODE_CLEAR) out->raisePossible = Units_SelectionRaiseModeAt(gx, gz) >= 0;
    if (mode == ORDER_MODE_NONE) out->canReclaim = Units_SelectionCanReclaimAt(gx, gz);
}

int InGame_DefaultCursor(int unit, int worldX, int worldZ)
{
    ClickContext context;
    InGame_FillClickContext(ORDER_MODE_NONE, unit, worldX, worldZ, &context);
    return HUD_ChooseViewCursor(&context);
}

// Takes the buttons as they are now for the previous state, so one already held does not count as
// a new press. The armed press goes as well, so its later release gives no order or marquee.
void InGame_ResetMouseEdges(const FrameInput *input)
{
    g_InGame.leftWasDown = input ? input->left : 0;
    g_InGame.rightWasDown = input ? input->right : 0;
    g_InGame.pressArmed = 0;
    g_InGame.dragging = 0;
}

// Handles one frame in a fixed order: minimap, HUD, press or drag in the view, release, right
// button, and last the bookkeeping for the next frame. Once taken is set, the steps on the
// battlefield are skipped.
void InGame_HandleMouse(AppContext *app, GameWorld *world, const FrameInput *input)
{
    if (!input) return;
    const int flags = Flags(input->keys);
    g_InGame.shiftHeld = (flags & MOUSE_SHIFT) != 0;
    // A press or release is a change against the state stored at the end of the previous call, so
    // those two fields must be updated last.
    const bool leftPressed = input->left && !g_InGame.leftWasDown;
    const bool rightPressed = input->right && !g_InGame.rightWasDown;
    const bool leftReleased = !input->left && g_InGame.leftWasDown;
    // A press the focus loss cut short is let go of nowhere: no order and
    // no marquee come of it.
    const bool leftDropped = leftReleased && input->abandoned[INPUT_LEFT];
    // Presses and releases act where they were made; a drag under way
    // follows the pointer.
    const MousePoint left = EdgePoint(input, INPUT_LEFT), right = EdgePoint(input, INPUT_RIGHT);
    const MousePoint pointer{input->inWindow != 0, input->windowX, input->windowY};
    // When both buttons go down in one frame the left one's point is used, and the HUD gets the
    // left click alone.
    const MousePoint &pressed = leftPressed ? left : rightPressed ? right : pointer;
    bool taken = false;
    if (pressed.inWindow) {
        taken = InGame_HandleMinimapMouse(world, app, pressed.x, pressed.y, input->left, input->right, leftPressed,
                                          rightPressed, flags) != 0;
    } else if (g_InGame.minimapDrag) {
        // A minimap drag held outside the window leaves the camera where it
        // is, and one let go out there ends with its release all the same.
        const bool button = g_InGame.minimapDrag == 1 ? input->left : input->right;
        const bool other = g_InGame.minimapDrag == 1 ? rightPressed : leftPressed;
        if (!button || other) g_InGame.minimapDrag = 0;
        taken = button || other;
    }
    if (!taken && pressed.inWindow && (leftPressed || rightPressed) && HUD_HitTest(pressed.x, pressed.y, app)) {
        const int modifiers = ((flags & MOUSE_SHIFT) ? HUD_MOD_SHIFT : 0) | ((flags & MOUSE_CTRL) ? HUD_MOD_CTRL : 0);
        if (leftPressed) HUD_Click(pressed.x, pressed.y, app, modifiers);
        else HUD_RightClick(pressed.x, pressed.y, app, modifiers);
        taken = true;
    }
    const bool moveHeld = Keys_MoveHeld(input->keys) != 0;
    int unit = -1, wx = 0, wz = 0, cx = 0, cy = 0;
    if (!taken && leftPressed && PickAt(app, world, left.inWindow, left.x, left.y, &unit, &wx, &wz)) {
        Platform_WindowToCanvas(app, left.x, left.y, &cx, &cy);
        // Arms the release: without this flag the code below gives neither an order nor a marquee.
        // Both the canvas point, for the click slop, and the world point, for the box, are kept.
        g_InGame.pressArmed = 1;
        g_InGame.dragging = 0;
        g_InGame.pressWithoutMonarch = moveHeld;
        g_InGame.pressScreenX = cx;
        g_InGame.pressScreenY = cy;
        g_InGame.pressWorldX = wx;
        g_InGame.pressWorldZ = wz;
    } else if (!taken && input->left && g_InGame.pressArmed &&
               PickAt(app, world, pointer.inWindow, pointer.x, pointer.y, nullptr, nullptr, nullptr)) {
        Platform_WindowToCanvas(app, pointer.x, pointer.y, &cx, &cy);
        // Dragging stays set once the slop is passed, so coming back to the press point does not
        // make it a click again.
        if (Beyond(g_InGame.pressScreenX, g_InGame.pressScreenY, cx, cy)) g_InGame.dragging = 1;
        // The move key counts if held at the press or in any later dragged frame; letting go of it
        // does not undo that.
        if (g_InGame.dragging && moveHeld) g_InGame.pressWithoutMonarch = 1;
    }
    // A release counts only for a press made in the view: a press on the
    // HUD or the minimap released over the battle gives no order. One let
    // go within the click slop of its press is a click unless a held frame
    // already saw it dragged; one let go beyond it is a marquee even when no
    // held frame came between.
    if (!taken && leftReleased && !leftDropped && g_InGame.pressArmed &&
        PickAt(app, world, left.inWindow, left.x, left.y, &unit, &wx, &wz)) {
        Platform_WindowToCanvas(app, left.x, left.y, &cx, &cy);
        // Checked again at the release point, since press and release can come with no held frame
        // between them.
        if (Beyond(g_InGame.pressScreenX, g_InGame.pressScreenY, cx, cy)) g_InGame.dragging = 1;
        if (g_InGame.dragging) {
            InGame_FinishMarquee(g_InGame.pressWorldX, g_InGame.pressWorldZ, wx, wz,
                                 flags | (g_InGame.pressWithoutMonarch ? MOUSE_NO_MONARCH : 0));
        } else {
            g_InGame.pressArmed = 0;
            InGame_IssueMouseOrder(wx, wz, unit, flags);
        }
    }
    if (!taken && rightPressed && PickAt(app, world, right.inWindow, right.x, right.y, nullptr, nullptr, nullptr)) {
        // One right click does one thing: it drops the armed mode if there is one, and clears the
        // selection only when there is none.
        if (HUD_GetOrderMode() != ORDER_MODE_NONE) HUD_DisarmOrderMode();
        else Units_ClearSelection();
    }
    // Runs wherever the release happened, over the HUD or outside the window too, so no armed
    // press is left behind.
    if (leftReleased) {
        g_InGame.pressArmed = 0;
        g_InGame.dragging = 0;
    }
    // Completes the disarming that orders given with Shift put off. It comes after the release, so
    // a click let go in the same frame as Shift still finds the mode armed.
    if (g_InGame.disarmOnShiftUp && !(flags & MOUSE_SHIFT)) {
        g_InGame.disarmOnShiftUp = 0;
        HUD_DisarmOrderMode();
    }
    g_InGame.leftWasDown = input->left;
    g_InGame.rightWasDown = input->right;
}

// Draws the cursor for what lies under the pointer and returns 1 when the game drew its own. The
// system cursor is hidden only then, so the player is not left without one.
int InGame_DrawMouseOver(AppContext *app, GameWorld *world, const FrameInput *input)
{
    if (!input || !world) return 0;
    int unit = -1, wx = 0, wz = 0;
    const bool overView = InGame_PickUnderMouse(app, world, input, &unit, &wx, &wz) != 0;
    // Set in each call that gets this far, and cleared when the pointer is off the view, so no
    // power code works on an old point.
    PowerCode_SetTargetPoint(overView ? 1 : 0, overView ? wx : 0, overView ? wz : 0);
    bool drawn = false;
    const int mode = HUD_GetOrderMode();
    if (overView) {
        if (mode != ORDER_MODE_NONE) {
            ClickContext context;
            InGame_FillClickContext(mode, unit, wx, wz, &context);
            const int cursor = HUD_ChooseViewCursor(&context);
            // A choice other than the mode's own cursor is drawn in its place, with no building
            // preview.
            if (cursor != mode) {
                drawn = HUD_DrawCursor(app, cursor, input->windowX, input->windowY) != 0;
            } else {
                const int def = HUD_GetBuildDef();
                if (!g_InGame.view3D && Keys_ShiftHeld(input->keys) && g_InGame.dragging && def >= 0) {
                    int32_t spots[BUILD_LINE_MAX][2];
                    // The same planner as the order in InGame_FinishMarquee, so the models stand
                    // where the buildings would be ordered; each is drawn with the result of its
                    // own site check.
                    const int count = BuildLine_Plan(def, g_InGame.pressWorldX, g_InGame.pressWorldZ, wx, wz, spots);
                    const Unit *first = AliveUnit(FirstSelected());
                    const int colour = first ? first->colour : 0;
                    for (int i = 0; i < count; ++i)
                        Units_DrawDefModelSnapped(
                            app, world, def, colour, spots[i][0], spots[i][1], 140,
                            Units_CanPlaceDefRotated(def, spots[i][0], spots[i][1], 0, Fog_GetViewerSeat()), 0);
                }
                HUD_DrawOrderCursor(app, input->windowX, input->windowY, wx, wz);
                drawn = true;
            }
        } else {
            drawn = HUD_DrawCursor(app, InGame_DefaultCursor(unit, wx, wz), input->windowX, input->windowY) != 0;
        }
    } else if (input->inWindow) {
        int mx = 0, mz = 0;
        // Off the view the minimap still gets a cursor, chosen from the unit and world point that
        // it shows under the pointer.
        if (Minimap_ScreenToWorld(app, input->windowX, input->windowY, 0, &mx, &mz)) {
            ClickContext context;
            InGame_FillClickContext(mode, Minimap_PickUnit(app, input->windowX, input->windowY), mx, mz, &context);
            drawn = HUD_DrawCursor(app, HUD_ChooseMinimapCursor(&context), input->windowX, input->windowY) != 0;
        }
    }
    SDL_ShowCursor(drawn ? SDL_DISABLE : SDL_ENABLE);
    return drawn ? 1 : 0;
}

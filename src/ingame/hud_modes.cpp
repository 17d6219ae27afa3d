/*
 * Holds the armed order mode, with the building type and its turn, and turns clicks and keys on
 * the HUD into a change of that mode or an order issued at once. Clicks are matched against the
 * hit lists of the HUD's drawing. Buttons and most order keys meet in HUD_PressButton, which arms
 * the modes that wait for a target and hands the others to HUD_RunCommand. A build menu click
 * either queues at a factory or arms placement, and the getters give that state to the code
 * drawing the ghost.
 */
#include "ingame/hud_modes.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "battle/orders.h"
#include "core/text.h"
#include "gui/runtime.h"
#include "ingame/hud.h"
#include "ingame/keys.h"
#include "media/soundclass.h"
#include "units/factory.h"
#include "units/selection.h"
#include "units/spawn.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

// Widget name, order id, and cursor sequence in the sprite file, -1 for none. Resurrecting, order
// 9, has no row, so HUD_PressOrderKey treats it on its own.
const OrderButtonDef g_OrderButtons[ORDER_BUTTON_COUNT] = {
    {"MOVE", 1, 6},        {"ATTACK", 2, 0},          {"GUARD", 3, 1},          {"PATROL", 4, 8},
    {"LOAD", 5, 5},        {"UNLOAD", 6, 16},         {"HEAL", 7, 15},          {"CLEAR", 8, 22},
    {"STOP", 100, -1},     {"Offensive", 101, -1},    {"Defensive", 102, -1},   {"Passive", 103, -1},
    {"PrimaryWeapon", 110, -1}, {"SecondaryWeapon", 111, -1}, {"SpecialWeapon", 112, -1},
    {"Cloaked", 120, -1},  {"Uncloaked", 121, -1},    {"Active", 122, -1},      {"Inactive", 123, -1},
};

// units/orders.h names its order types as battle/orders.h names the order
// kinds, so the one unit query needed here is declared again.
int Units_CountQueuedBuilds(int builder, int def);

namespace {

int s_mode;
// Counts only while the mode is ORDER_MODE_BUILD. Other paths change the mode without clearing it,
// so the getters check the mode first.
int s_buildDef = -1;
int s_unitBuildMode;
int s_rotationEnabled;
// Turn steps, 0..3.
int s_rotation;
// Carries the type to DequeueFilter, whose parameters have no place for it.
int s_dequeueDef = -1;
// A key's name (31 characters at most), both of an action's keys joined by
// " or ", and the turn hint of two such texts: each buffer holds the whole
// of what it can be given, so no key name is ever cut short.
constexpr size_t kKeyText = 32;
// Two names of 31 characters, " or " and the terminator need 67 bytes; this gives 68.
constexpr size_t kActionKeysText = 2 * kKeyText + 4;
// Two key texts of up to 66 characters, 25 of fixed wording and the terminator need 158 bytes of
// the 168.
char s_hint[2 * kActionKeysText + 32];

int FirstSelected()
{
    int count = 0;
    const int32_t *sel = Units_GetSelection(&count);
    return sel && count > 0 ? sel[0] : -1;
}

// The first selected unit speaks for the whole selection. NULL when nothing is selected, the id is
// outside the table or the unit isn't alive.
const UnitDef *FirstSelectedDef()
{
    const int unit = FirstSelected();
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    if (!units || unit < 0 || unit >= count || units[unit].state != UNIT_ALIVE) return nullptr;
    return Units_GetDef(units[unit].defIndex);
}

// Tells a builder that walks to its site from a factory that stands still; a NULL definition
// counts as immobile.
bool Mobile(const UnitDef *def) { return def && def->maxvelocity > 0; }

int Modifiers()
{
    const SDL_Keymod mod = SDL_GetModState();
    return ((mod & KMOD_SHIFT) ? HUD_MOD_SHIFT : 0) | ((mod & KMOD_CTRL) ? HUD_MOD_CTRL : 0);
}

// The right and bottom edges lie outside: x 10 with width 5 holds 10..14, and width 0 holds
// nothing. The sums are 64-bit so that a large rectangle can't overflow.
bool Holds(int x, int y, int rx, int ry, int rw, int rh)
{
    return x >= rx && int64_t(x) < int64_t(rx) + rw && y >= ry && int64_t(y) < int64_t(ry) + rh;
}

int DequeueFilter(int unit, int) { return HUD_UnitHasQueuedDef(unit, -1); }

}  // namespace

int HUD_GetOrderMode(void) { return s_mode; }
int HUD_GetBuildDef(void) { return s_mode == ORDER_MODE_BUILD ? s_buildDef : -1; }
int HUD_IsUnitBuildMode(void) { return s_mode == ORDER_MODE_BUILD && s_unitBuildMode; }

// The turn is kept; the next build menu click sets it back to 0.
void HUD_DisarmOrderMode(void)
{
    s_mode = ORDER_MODE_NONE;
    s_buildDef = -1;
    s_unitBuildMode = 0;
}

// Modes that wait for a click on a target, as opposed to commands that run at once.
int Order_IsCursorMode(int id) { return (id >= 1 && id <= 9) || id == ORDER_MODE_BUILD; }

// Works from its arguments alone. Most cases look only at the capabilities, so the caller must
// pass 0 for a selection that isn't the player's own. Ids without a case, such as 101, count as
// unavailable.
int HUD_OrderAvailableFor(int id, uint32_t caps, int own, int weaponCount, int hasWeapons, int onOffState)
{
    switch (id) {
    case 1: return (caps & UNITCAP_MOVE) != 0;
    case 2: return own && hasWeapons;
    case 3: return (caps & UNITCAP_GUARD) != 0;
    case 4: return (caps & UNITCAP_PATROL) != 0;
    case 5: return (caps & (UNITCAP_TRANSPORT | UNITCAP_LOAD)) != 0;
    case 6: return (caps & UNITCAP_TRANSPORT) != 0;
    case 7: return (caps & UNITCAP_REPAIR) != 0;
    case 8: return (caps & UNITCAP_RECLAIM) != 0;
    case 9: return (caps & (UNITCAP_RESURRECT | UNITCAP_ANIMATE)) != 0;
    case 100: return (caps & UNITCAP_STOP) != 0;
    case 110: case 111: case 112:
        // Weapon button 111 needs at least 111 - 109 = 2 weapons.
        return (caps & UNITCAP_WEAPONSWITCH) != 0 && weaponCount >= id - 109;
    case 122: case 123: return own && onOffState >= 0;
    default: return 0;
    }
}

int HUD_IsOrderAvailable(int id)
{
    const int own = HUD_SelectionIsOwn();
    const UnitDef *def = own ? FirstSelectedDef() : nullptr;
    return HUD_OrderAvailableFor(id, def ? def->capabilities : 0, own, def ? def->weaponCount : 0,
                                 def ? Units_DefHasWeapons(def) : 0, own ? Units_GetSelectionOnOffState() : -1);
}

void HUD_PressButton(int id, const char *widget)
{
    // A weapon with too little mana ignores the press, without even the button's sound.
    if (id >= 110 && id <= 112 && HUD_GetWeaponState(id - 110) == 0) return;
    if (widget)
        if (const GUIWidget *w = GUIRuntime_FindWidget(HUD_GetRuntime(), widget))
            if (w->sound[0]) Sound_PlayName(w->sound, 85, 4);
    if (Order_IsCursorMode(id)) {
        // Pressing the armed button again disarms it.
        s_mode = s_mode == id ? ORDER_MODE_NONE : id;
        return;
    }
    if (id >= 101 && id <= 103) Sound_PlayNameDefault("setfireorders");
    HUD_RunCommand(id);
}

// Returns 1 for every id it knows, whatever became of the order. Of these commands only stop also
// ends the armed mode.
int HUD_RunCommand(int id)
{
    int kind = 0, argument = 0;
    switch (id) {
    case 100: kind = ORDER_STOP; s_mode = ORDER_MODE_NONE; break;
    case 101: kind = ORDER_SET_AGGRO; argument = 2; break;
    case 102: kind = ORDER_SET_AGGRO; argument = 1; break;
    case 103: kind = ORDER_SET_AGGRO; argument = 0; break;
    case 110: case 111: case 112: kind = ORDER_SET_WEAPON; argument = id - 110; break;
    case 120: kind = ORDER_CLOAK; argument = 1; break;
    case 121: kind = ORDER_CLOAK; argument = 0; break;
    case 122: kind = ORDER_GATE; argument = 1; break;
    case 123: kind = ORDER_GATE; argument = 0; break;
    default: return 0;
    }
    Orders_IssueToSelection(kind, 0, 0, -1, 0, uint16_t(argument));
    return 1;
}

int HUD_PressOrderKey(int id)
{
    if (!HUD_IsOrderAvailable(id)) return 0;
    if (id == ORDER_MODE_RESURRECT) {
        s_mode = s_mode == ORDER_MODE_RESURRECT ? ORDER_MODE_NONE : ORDER_MODE_RESURRECT;
        return 1;
    }
    for (const OrderButtonDef &b : g_OrderButtons)
        if (b.order == id) {
            HUD_PressButton(id, b.widget);
            return 1;
        }
    return 0;
}

// Takes window pixels and returns 1 when the HUD used up the click. The build menu is asked before
// the order buttons, so it wins where they overlap.
int HUD_Click(int x, int y, AppContext *, int modifiers)
{
    int count = 0;
    const BuildMenuItem *items = HUD_GetBuildMenuItems(&count);
    for (int i = 0; i < count; ++i) {
        const BuildMenuItem &item = items[i];
        if (!Holds(x, y, item.wx, item.wy, item.ww, item.wh)) continue;
        // At the unit limit the click does nothing, yet still counts as used, so it doesn't reach
        // what lies beneath.
        if (Units_DefLimitReached(Units_GetLocalPlayer(), item.type)) return 1;
        const UnitDef *first = HUD_SelectionIsOwn() ? FirstSelectedDef() : nullptr;
        // An immobile builder with a mobile product is a factory: the order goes to its queue and
        // no mode is armed. Everything else needs a site and arms placement.
        if (first && !Mobile(first) && Mobile(Units_GetDef(item.type))) {
            // Ctrl goes before Shift when both are held; Shift queues 5.
            const uint16_t copies = (modifiers & HUD_MOD_CTRL) ? HUD_REPEAT_BUILD : (modifiers & HUD_MOD_SHIFT) ? 5 : 1;
            Orders_IssueToUnit(ORDER_FACTORY_ENQUEUE, FirstSelected(), 0, 0, -1, uint16_t(item.type), copies);
            Sound_PlayNameDefault("addbuild");
            return 1;
        }
        s_buildDef = item.type;
        s_rotation = 0;
        s_unitBuildMode = (modifiers & HUD_MOD_CTRL) && Units_DefIsSteerable(item.type);
        s_mode = ORDER_MODE_BUILD;
        Sound_PlayNameDefault("addbuild");
        return 1;
    }
    const OrderButtonHit *hits = HUD_GetOrderButtonHits(&count);
    for (int i = 0; i < count; ++i)
        if (Holds(x, y, hits[i].x, hits[i].y, hits[i].w, hits[i].h)) {
            HUD_PressButton(hits[i].order, hits[i].widget);
            return 1;
        }
    return 0;
}

// Only build menu entries react. The click counts as used even when nothing was queued to remove.
int HUD_RightClick(int x, int y, AppContext *, int modifiers)
{
    int count = 0;
    const BuildMenuItem *items = HUD_GetBuildMenuItems(&count);
    for (int i = 0; i < count; ++i)
        if (Holds(x, y, items[i].wx, items[i].wy, items[i].ww, items[i].wh)) {
            HUD_DequeueBuildWith(items[i].type, modifiers);
            return 1;
        }
    return 0;
}

// The second parameter is ignored: the type is the one last given to HUD_DequeueBuildWith.
int HUD_UnitHasQueuedDef(int unit, int) { return Units_CountQueuedBuilds(unit, s_dequeueDef) > 0; }

int HUD_DequeueBuild(int type) { return HUD_DequeueBuildWith(type, Modifiers()); }

int HUD_DequeueBuildWith(int type, int modifiers)
{
    int count = 0;
    const int32_t *sel = Units_GetSelection(&count);
    if (!sel || count <= 0 || !HUD_SelectionIsOwn()) return 0;
    const bool mobile = Mobile(FirstSelectedDef());
    int n = 0;
    // Mobile builders use this value whatever the modifiers; only factories distinguish single, 5
    // and repeat.
    uint16_t argument = HUD_REPEAT_BUILD;
    if (mobile) {
        for (int i = 0; i < count; ++i) n += Units_CountQueuedBuilds(sel[i], type);
    } else {
        n = Units_FactoryCountQueued(sel[0], type);
        argument = (modifiers & HUD_MOD_CTRL) ? HUD_REPEAT_BUILD : (modifiers & HUD_MOD_SHIFT) ? 5 : 1;
    }
    // Must be set before the order is issued, because DequeueFilter reads it to pick the units
    // that have this type queued.
    s_dequeueDef = type;
    if (n <= 0) return 0;
    const int result = mobile ? Orders_IssueToSelectionFiltered(ORDER_FACTORY_DEQUEUE, 0, 0, -1, uint16_t(type),
                                                                argument, DequeueFilter)
                              : Orders_IssueToUnit(ORDER_FACTORY_DEQUEUE, sel[0], 0, 0, -1, uint16_t(type), argument);
    // A result of 0 means the order was accepted, so the sound plays only for a real removal.
    if (result != 0) return 0;
    Sound_PlayNameDefault("subbuild");
    return 1;
}

// Tests in canvas pixels, unlike HUD_Click. Everything right of the battle view or from the bottom
// bar down belongs to the HUD; inside the view only the build menu entries do.
int HUD_HitTest(int x, int y, AppContext *app)
{
    CanvasRect view{};
    if (!HUD_GetViewRect(&view)) return 0;
    int cx = 0, cy = 0;
    if (!Platform_WindowToCanvas(app, x, y, &cx, &cy)) return 0;
    if (int64_t(cx) >= int64_t(view.x) + view.w || cy >= HUD_GetBottomBarTop()) return 1;
    int count = 0;
    const BuildMenuItem *items = HUD_GetBuildMenuItems(&count);
    for (int i = 0; i < count; ++i)
        if (Holds(cx, cy, items[i].cx, items[i].cy, items[i].cw, items[i].ch)) return 1;
    return 0;
}

void HUD_SetRotationEnabled(int flag)
{
    s_rotationEnabled = flag != 0;
    // Otherwise an old turn would come back when rotation is enabled again.
    if (!s_rotationEnabled) s_rotation = 0;
}

int HUD_RotateBuilding(int direction)
{
    if (s_mode != ORDER_MODE_BUILD || !s_rotationEnabled || !Units_DefIsRotatable(s_buildDef)) return 0;
    // Adding 3 steps back without going negative: 0 becomes 3, and 3 becomes 2. A direction of 0
    // turns forward.
    s_rotation = direction >= 0 ? (s_rotation + 1) % 4 : (s_rotation + 3) % 4;
    return 1;
}

int HUD_GetBuildRotation(void)
{
    return s_mode == ORDER_MODE_BUILD && s_rotationEnabled ? Units_DefRotation(s_buildDef, s_rotation) : 0;
}

// Joins the keys of both slots, such as "R or T". An unknown or NULL action, or one without keys,
// leaves an empty string.
void HUD_FormatActionKeys(const char *action, char *out, size_t size)
{
    if (!out || !size) return;
    out[0] = 0;
    int index = -1;
    for (int a = 0; a < KEY_ACTION_COUNT && index < 0 && action; ++a)
        if (std::strcmp(Keys_GetAction(a)->name, action) == 0) index = a;
    if (index < 0) return;
    for (int slot = 0; slot < 2; ++slot) {
        const KeyBinding binding = Keys_GetBinding(index, slot);
        if (!(binding & KEY_SCANCODE_MASK)) continue;
        char text[kKeyText];
        Keys_FormatBinding(binding, 0, text, int(sizeof text));
        const size_t used = std::strlen(out);
        // Appends at the current end; the output is terminated from the start, so at least one
        // byte is left.
        std::snprintf(out + used, size - used, "%s%s", used ? " or " : "", text);
    }
}

// NULL when the building can't be turned now or neither action has a key. The text sits in one
// static buffer that the next call overwrites.
const char *HUD_GetRotateHint(void)
{
    if (!s_rotationEnabled || s_mode != ORDER_MODE_BUILD || !Units_DefIsRotatable(s_buildDef)) return nullptr;
    char turn[kActionKeysText], back[kActionKeysText];
    HUD_FormatActionKeys("TurnBuilding", turn, sizeof turn);
    HUD_FormatActionKeys("TurnBuildingBack", back, sizeof back);
    if (!turn[0] && !back[0]) return nullptr;
    std::snprintf(s_hint, sizeof s_hint, "%s turns it, %s turns it back", turn[0] ? turn : "No key",
                  back[0] ? back : "no key");
    return s_hint;
}

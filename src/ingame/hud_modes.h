// The armed order mode of the battle (a cursor mode the next click in the
// view carries out, or build placement of a chosen type), the order
// buttons, the immediate commands and the build menu's clicks.
#pragma once
#include <cstddef>
#include <cstdint>

struct AppContext;

enum : int32_t {
    ORDER_MODE_NONE = 0,
    ORDER_MODE_MOVE = 1,
    ORDER_MODE_ATTACK = 2,
    ORDER_MODE_GUARD = 3,
    ORDER_MODE_PATROL = 4,
    ORDER_MODE_LOAD = 5,
    ORDER_MODE_UNLOAD = 6,
    ORDER_MODE_HEAL = 7,
    ORDER_MODE_CLEAR = 8,
    ORDER_MODE_RESURRECT = 9,
    ORDER_MODE_BUILD = 200,
};

// Repeat count of a Ctrl-click in a factory's menu.
constexpr uint16_t HUD_REPEAT_BUILD = 0x3FFF;
// Modifier bits of a HUD click.
enum : int { HUD_MOD_SHIFT = 1, HUD_MOD_CTRL = 2 };

struct OrderButtonDef {
    const char *widget;
    int32_t order;
    int32_t cursorSequence;  // index in the cursor sprite file, -1 none
};
constexpr int ORDER_BUTTON_COUNT = 19;
extern const OrderButtonDef g_OrderButtons[ORDER_BUTTON_COUNT];

int HUD_GetOrderMode(void);
int HUD_GetBuildDef(void);
int HUD_IsUnitBuildMode(void);
void HUD_DisarmOrderMode(void);
int Order_IsCursorMode(int id);
// The capability test of the availability table, over the first selected
// unit's capability bits (0 when the selection is not own).
int HUD_OrderAvailableFor(int id, uint32_t caps, int own, int weaponCount, int hasWeapons, int onOffState);
int HUD_IsOrderAvailable(int id);
void HUD_PressButton(int id, const char *widget);
int HUD_PressOrderKey(int id);
int HUD_RunCommand(int id);
int HUD_Click(int x, int y, AppContext *app, int modifiers);
// The same with the modifier bits given.
int HUD_RightClick(int x, int y, AppContext *app, int modifiers);
int HUD_HitTest(int x, int y, AppContext *app);
int HUD_DequeueBuild(int type);
int HUD_DequeueBuildWith(int type, int modifiers);
int HUD_UnitHasQueuedDef(int unit, int target);
void HUD_SetRotationEnabled(int flag);
int HUD_RotateBuilding(int direction);
int HUD_GetBuildRotation(void);
const char *HUD_GetRotateHint(void);
void HUD_FormatActionKeys(const char *action, char *out, size_t size);

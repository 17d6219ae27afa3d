// Key bindings: the 61 key actions of the battle, their bindings in the
// three built-in schemes and the player's overrides, the questions the
// battle asks about them each frame, and keys.cfg. Key states are arrays of
// 512 bytes indexed by SDL scancode (nonzero: down); previous is the array
// of the frame before, which the caller keeps.
#pragma once
#include <cstddef>
#include <cstdint>

// A binding: the scancode in bits 0-15 (0 none) and its modifier rules.
using KeyBinding = uint32_t;
constexpr KeyBinding KEY_CTRL = 1u << 16;         // Ctrl must be held
constexpr KeyBinding KEY_SHIFT = 1u << 17;        // Shift must be held
constexpr KeyBinding KEY_CTRL_EITHER = 1u << 18;  // Ctrl held or not
constexpr KeyBinding KEY_SHIFT_EITHER = 1u << 19; // Shift held or not
constexpr KeyBinding KEY_SCANCODE_MASK = 0xFFFFu;

constexpr int KEY_ACTION_COUNT = 61;
constexpr int KEY_SCHEME_COUNT = 3;

// Modifier rules (byte 2 of an action's flags).
enum : uint32_t {
    KEY_RULE_CAPTURE_SHIFT_EITHER = 1,
    KEY_RULE_CAPTURE_CTRL_EITHER = 2,
    KEY_RULE_ALT_OK = 4,
    KEY_RULE_GUI_OK = 8,
};

enum KeyActionId : int {
    KEY_MOVE = 0, KEY_ATTACK, KEY_GUARD, KEY_PATROL, KEY_LOAD, KEY_UNLOAD, KEY_HEAL, KEY_CLEAR, KEY_STOP, KEY_GATE,
    KEY_CLOAK, KEY_RESURRECT,
    KEY_SELECT_SAME_TYPE, KEY_SELECT_ALL, KEY_SELECT_ON_SCREEN, KEY_SELECT_BUILDERS, KEY_SELECT_MELEE,
    KEY_SELECT_FACTORIES, KEY_SELECT_MAGIC, KEY_SELECT_MONARCH, KEY_SELECT_BOATS, KEY_SELECT_BALLISTIC,
    KEY_SELECT_ATTACKERS, KEY_SELECT_FLYERS,
    KEY_WEAPON_PRIMARY, KEY_WEAPON_SECONDARY, KEY_WEAPON_SPECIAL,
    KEY_PAN_LEFT, KEY_PAN_RIGHT, KEY_PAN_UP, KEY_PAN_DOWN,
    KEY_BOOKMARK1, KEY_BOOKMARK2, KEY_BOOKMARK3, KEY_BOOKMARK4,
    KEY_BOOKMARK_STORE1, KEY_BOOKMARK_STORE2, KEY_BOOKMARK_STORE3, KEY_BOOKMARK_STORE4,
    KEY_CAMERA_TURN_LEFT, KEY_CAMERA_TURN_RIGHT, KEY_CAMERA_TILT_UP, KEY_CAMERA_TILT_DOWN, KEY_CAMERA_ZOOM_IN,
    KEY_CAMERA_ZOOM_OUT, KEY_CAMERA_RESET,
    KEY_PAUSE, KEY_MENU, KEY_BRIEFING, KEY_SAVE_GAME, KEY_LOAD_GAME, KEY_CLEAR_CHAT, KEY_SPEED_UP, KEY_SPEED_DOWN,
    KEY_SELF_DESTRUCT, KEY_RADAR, KEY_VIEW3D, KEY_DAMAGE_BARS, KEY_REPEAT_COMMAND, KEY_TURN_BUILDING,
    KEY_TURN_BUILDING_BACK,
};

struct KeyAction {
    const char *name;   // in keys.cfg
    const char *label;  // on the key screen
    uint32_t flags;     // byte 0 group, byte 1 context, byte 2 modifier rules
};

// The key screen's saved copy of the overrides.
struct KeyBindingState {
    KeyBinding custom[KEY_ACTION_COUNT][2];
    uint8_t marks[KEY_ACTION_COUNT];
    uint8_t customOn;
    uint8_t scheme;
};

struct SelectKeyHit {
    int32_t kind;          // 0 none, 1 same type, 2 all, 3 on screen, 4 by category
    const char *category;  // kind 4 only
    int32_t add;           // kind 4 with Shift held
};

// ---- Tables and overrides ----
void Keys_EnsureDefaults(void);
const KeyAction *Keys_GetAction(int action);
// The two bindings in force (action 0..60).
const KeyBinding *Keys_GetPair(int action);
KeyBinding Keys_GetBinding(int action, int slot);
// The built-in binding of a scheme (0 outside the tables).
KeyBinding Keys_GetSchemeBinding(int scheme, int action, int slot);
int Keys_GetScheme(void);
void Keys_SetScheme(int index);
int Keys_GetCustomOn(void);
void Keys_SetCustomOn(int flag);
void Keys_SetCustom(int action, int slot, KeyBinding binding);
// As a keys.cfg line sets it: the scheme's pair copied first when the action
// is not overridden yet, and the override kept even when it ends equal to
// the scheme's.
void Keys_SetOverride(int action, int slot, KeyBinding binding);
void Keys_ClearCustom(int action);
void Keys_ClearAllCustom(void);
int Keys_IsCustom(int action);
int Keys_CountCustom(void);
int Keys_HasCustom(void);
void Keys_ExportState(KeyBindingState *state);
void Keys_ImportState(const KeyBindingState *state);

// ---- Key states ----
// The slot whose binding matches (a key that went down this frame when
// previous is given), or -1.
int Keys_MatchAction(int action, const uint8_t *keys, const uint8_t *previous);
int Keys_IsHeld(int action, const uint8_t *keys);
int Keys_IsPressed(int action, const uint8_t *keys, const uint8_t *previous);
// Clears the action's keys in the caller's array so that no later test of
// the frame sees them.
void Keys_ConsumeAction(int action, uint8_t *keys);
// Modifiers held in a key state.
int Keys_CtrlHeld(const uint8_t *keys);
int Keys_ShiftHeld(const uint8_t *keys);
int Keys_AltHeld(const uint8_t *keys);
int Keys_GuiHeld(const uint8_t *keys);

// ---- The key bindings screen ----
// 1 with a new binding, 0 when no key that completes one went down, -1 when
// the key cannot be bound to the action.
int Keys_CaptureKey(int action, const uint8_t *keys, const uint8_t *previous, KeyBinding *out);
int Keys_IsBindable(int scancode);
// The first other action whose binding in force clashes, or -1.
int Keys_FindConflict(int action, KeyBinding binding, int *outSlot);
int Keys_ActionHasConflict(int action);
// marked 1 writes "(Ctrl)+" and "(Shift)+" (the keys.cfg form); 0 leaves
// them out, as every screen shows a binding.
char *Keys_FormatBinding(KeyBinding binding, int marked, char *buffer, int size);
// 0 with the binding (none for an empty text), -1 for a text naming no
// bindable key.
int Keys_ParseBinding(const char *text, KeyBinding *out);

// ---- The battle's questions ----
void Keys_ApplySpeedKeys(const uint8_t *keys, const uint8_t *previous);
int Keys_SpeedKeyPressed(const uint8_t *keys, const uint8_t *previous);   // 1 up, 2 down, 0
int Keys_BookmarkPressed(const uint8_t *keys, const uint8_t *previous, int *outStore);  // 0..3 or -1
int Keys_MoveHeld(const uint8_t *keys);
int Keys_OrderKeyPressed(const uint8_t *keys, const uint8_t *previous);  // 1..11 or 0
int Keys_CloakPressed(const uint8_t *keys, const uint8_t *previous);
SelectKeyHit Keys_SelectKeyPressed(const uint8_t *keys, const uint8_t *previous);
int Keys_WeaponKeyPressed(const uint8_t *keys, const uint8_t *previous);  // 0..2 or -1
void Keys_PanDirection(const uint8_t *keys, int *outDx, int *outDy);
int Keys_GameKeyPressed(const uint8_t *keys, const uint8_t *previous);  // 1 Pause .. 5 LoadGame, 0
int Keys_MenuPressed(const uint8_t *keys, const uint8_t *previous);
int Keys_SelfDestructPressed(const uint8_t *keys, const uint8_t *previous);
int Keys_RadarPressed(const uint8_t *keys, const uint8_t *previous);
int Keys_View3DPressed(const uint8_t *keys, const uint8_t *previous);
int Keys_DamageBarsPressed(const uint8_t *keys, const uint8_t *previous);
int Keys_RepeatCommandPressed(const uint8_t *keys, const uint8_t *previous);
int Keys_TurnBuildingPressed(const uint8_t *keys, const uint8_t *previous, int placing);  // +1, -1, 0
// The first seat after seat (from 1 when seat is not 1..8) whose bit 1..8
// is set in mask, else 0.
int Keys_NextSeatInMask(uint32_t mask, int seat);

// ---- Schemes, options and keys.cfg ----
const char *Keys_SchemeName(int index);
const char *Keys_SchemeLabel(int index);
int Keys_SchemeFromName(const char *text);
// 0 read, -1 without a path or a readable file; the overrides are cleared
// first either way.
int Keys_LoadCustomFile(const char *path);
// 0 written (through a temporary beside it, renamed over the old file), -1
// when it cannot be written; the old file is then left whole.
int Keys_SaveCustomFile(const char *path);
// The start-up load: the scheme option, keys.cfg and the custom-keys option.
void Keys_LoadSettings(void);
// The options into the settings store (in memory), and keys.cfg written or,
// with no override left, removed. 0 (also with no settings folder at all),
// or -1 with one line on the log naming keys.cfg and the reason when it
// could not be written or removed.
int Keys_SaveSettings(void);
// The path of keys.cfg in the configuration folder; 0, or -1 when there is
// no folder or the path would not fit.
int Keys_CustomFilePath(char *out, size_t size);

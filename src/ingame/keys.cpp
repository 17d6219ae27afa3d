/*
 * Turns raw key arrays into answers such as "was Pause just pressed" and keeps the bindings behind
 * them. Two tables indexed by action number hold labels with rules and three built-in key schemes;
 * the schemes are copied once into a single shared record, where the player's own pairs can
 * replace a scheme's pair per action. Questions from the battle run through Keys_MatchAction,
 * which takes the active pair from Keys_GetPair and tests it against this frame's keys and the
 * last frame's. Both arrays hold 512 bytes indexed by SDL scancode. The bindings screen uses the
 * capture, conflict and text functions, then stores its choice with Keys_SetCustom.
 */
#include "core/text.h"
#include "ingame/keys.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "battle/gamespeed.h"

namespace {

// Packs three bytes into one word, which Rules and Context take apart again. Flags(3, 1, 13) gives
// 0x0D0103: group 3 lowest, context 1 in the middle, rules 13 on top.
constexpr uint32_t Flags(int group, int context, int rules)
{
    // Each value must fit in 8 bits, or it would spill into its neighbour.
    return uint32_t(group) | uint32_t(context) << 8 | uint32_t(rules) << 16;
}

// Indexed by action number, so the rows must keep the order of the KEY_ constants and of kBuiltIn.
// Several functions also count through neighbouring rows (bookmarks, weapons, selections), so a
// new row inside such a run would shift their results.
const KeyAction kActions[KEY_ACTION_COUNT] = {
    {"Move", "Move", Flags(0, 0, 1)},
    {"Attack", "Attack", Flags(0, 0, 1)},
    {"Guard", "Guard", Flags(0, 0, 1)},
    {"Patrol", "Patrol", Flags(0, 0, 1)},
    {"Load", "Load", Flags(0, 0, 1)},
    {"Unload", "Unload", Flags(0, 0, 1)},
    {"Heal", "Heal", Flags(0, 0, 1)},
    {"Clear", "Clear", Flags(0, 0, 1)},
    {"Stop", "Stop", Flags(0, 0, 1)},
    {"Gate", "Open or Close Gate", Flags(0, 0, 1)},
    {"Cloak", "Cloak", Flags(0, 0, 1)},
    {"Resurrect", "Resurrect", Flags(0, 3, 1)},
    {"SelectSameType", "Select Same Type", Flags(1, 0, 9)},
    {"SelectAll", "Select All", Flags(1, 0, 9)},
    {"SelectOnScreen", "Select On Screen", Flags(1, 0, 9)},
    {"SelectBuilders", "Select Builders", Flags(1, 0, 9)},
    {"SelectMelee", "Select Melee", Flags(1, 0, 9)},
    {"SelectFactories", "Select Factories", Flags(1, 0, 9)},
    {"SelectMagic", "Select Magic", Flags(1, 0, 9)},
    {"SelectMonarch", "Select Monarch", Flags(1, 0, 9)},
    {"SelectBoats", "Select Boats", Flags(1, 0, 8)},
    {"SelectBallistic", "Select Ballistic", Flags(1, 0, 9)},
    {"SelectAttackers", "Select Attackers", Flags(1, 0, 9)},
    {"SelectFlyers", "Select Flyers", Flags(1, 0, 9)},
    {"WeaponPrimary", "Primary Weapon", Flags(2, 0, 0)},
    {"WeaponSecondary", "Secondary Weapon", Flags(2, 0, 0)},
    {"WeaponSpecial", "Special Weapon", Flags(2, 0, 0)},
    {"PanLeft", "Scroll Left", Flags(3, 0, 13)},
    {"PanRight", "Scroll Right", Flags(3, 0, 13)},
    {"PanUp", "Scroll Up", Flags(3, 0, 13)},
    {"PanDown", "Scroll Down", Flags(3, 0, 13)},
    {"Bookmark1", "Go To Bookmark 1", Flags(3, 0, 0)},
    {"Bookmark2", "Go To Bookmark 2", Flags(3, 0, 0)},
    {"Bookmark3", "Go To Bookmark 3", Flags(3, 0, 0)},
    {"Bookmark4", "Go To Bookmark 4", Flags(3, 0, 0)},
    {"BookmarkStore1", "Set Bookmark 1", Flags(3, 0, 0)},
    {"BookmarkStore2", "Set Bookmark 2", Flags(3, 0, 0)},
    {"BookmarkStore3", "Set Bookmark 3", Flags(3, 0, 0)},
    {"BookmarkStore4", "Set Bookmark 4", Flags(3, 0, 0)},
    {"CameraTurnLeft", "3D View: Orbit Left", Flags(3, 1, 13)},
    {"CameraTurnRight", "3D View: Orbit Right", Flags(3, 1, 13)},
    {"CameraTiltUp", "3D View: Tilt Up", Flags(3, 1, 13)},
    {"CameraTiltDown", "3D View: Tilt Down", Flags(3, 1, 13)},
    {"CameraZoomIn", "3D View: Zoom In", Flags(3, 1, 13)},
    {"CameraZoomOut", "3D View: Zoom Out", Flags(3, 1, 13)},
    {"CameraReset", "3D View: Classic Angle", Flags(3, 1, 15)},
    {"Pause", "Pause", Flags(4, 0, 0)},
    {"Menu", "Game Menu", Flags(4, 0, 0)},
    {"Briefing", "Briefing", Flags(4, 0, 0)},
    {"SaveGame", "Save Game", Flags(4, 0, 1)},
    {"LoadGame", "Load Game", Flags(4, 0, 1)},
    {"ClearChat", "Clear Chat", Flags(4, 0, 0)},
    {"SpeedUp", "Game Speed Up", Flags(4, 0, 11)},
    {"SpeedDown", "Game Speed Down", Flags(4, 0, 11)},
    {"SelfDestruct", "Self Destruct", Flags(4, 0, 9)},
    {"Radar", "Full Screen Radar", Flags(4, 0, 11)},
    {"View3D", "Switch 3D View", Flags(4, 0, 11)},
    {"DamageBars", "Show Damage Bars", Flags(4, 0, 15)},
    {"RepeatCommand", "Repeat Console Command", Flags(4, 0, 15)},
    {"TurnBuilding", "Turn Building", Flags(5, 2, 8)},
    {"TurnBuildingBack", "Turn Building Back", Flags(5, 2, 8)},
};

// Shorthands of the built-in table.
constexpr KeyBinding SE = KEY_SHIFT_EITHER, CE = KEY_CTRL_EITHER, C = KEY_CTRL, S = KEY_SHIFT;
// The scancode needs no shift because it sits in the bits of KEY_SCANCODE_MASK; the modifier flags
// are or-ed on beside it.
constexpr KeyBinding K(SDL_Scancode code) { return KeyBinding(code); }

// One action's two slots in each of the three schemes. A slot left out of the initialiser is 0,
// which means no key.
struct BuiltIn {
    KeyBinding standard[2], xvgr[2], grid[2];
};

// Repeats one pair for the three schemes. Both arguments are required, so an action with a single
// key passes 0 for the second.
#define SAME(a, b) {a, b}, {a, b}, {a, b}
// Row for row the same order as kActions; nothing in a row names its action, so a misplaced row
// would silently give its keys to another one.
const BuiltIn kBuiltIn[KEY_ACTION_COUNT] = {
    {{SE | K(SDL_SCANCODE_M)}, {SE | K(SDL_SCANCODE_M)}, {SE | K(SDL_SCANCODE_Q)}},
    {{SE | K(SDL_SCANCODE_B)}, {SE | K(SDL_SCANCODE_A)}, {SE | K(SDL_SCANCODE_T)}},
    {{SE | K(SDL_SCANCODE_G)}, {SE | K(SDL_SCANCODE_G)}, {SE | K(SDL_SCANCODE_E)}},
    {{SE | K(SDL_SCANCODE_P)}, {SE | K(SDL_SCANCODE_P)}, {SE | K(SDL_SCANCODE_R)}},
    {{SE | K(SDL_SCANCODE_L)}, {SE | K(SDL_SCANCODE_L)}, {SE | K(SDL_SCANCODE_S)}},
    {{SE | K(SDL_SCANCODE_U)}, {SE | K(SDL_SCANCODE_U)}, {SE | K(SDL_SCANCODE_D)}},
    {{SE | K(SDL_SCANCODE_H)}, {SE | K(SDL_SCANCODE_H)}, {SE | K(SDL_SCANCODE_A)}},
    {{SE | K(SDL_SCANCODE_C)}, {SE | K(SDL_SCANCODE_C)}, {SE | K(SDL_SCANCODE_F)}},
    {{SE | K(SDL_SCANCODE_N)}, {SE | K(SDL_SCANCODE_S)}, {SE | K(SDL_SCANCODE_W)}},
    {{SE | K(SDL_SCANCODE_O)}, {SE | K(SDL_SCANCODE_O)}, {SE | K(SDL_SCANCODE_G)}},
    {{SE | K(SDL_SCANCODE_K)}, {SE | K(SDL_SCANCODE_K)}, {SE | K(SDL_SCANCODE_Z)}},
    {{SE | K(SDL_SCANCODE_E)}, {SE | K(SDL_SCANCODE_E)}, {SE | K(SDL_SCANCODE_X)}},
    {SAME(C | SE | K(SDL_SCANCODE_Z), 0)},
    {SAME(C | SE | K(SDL_SCANCODE_A), 0)},
    {SAME(C | SE | K(SDL_SCANCODE_U), 0)},
    {SAME(C | SE | K(SDL_SCANCODE_B), 0)},
    {SAME(C | SE | K(SDL_SCANCODE_E), 0)},
    {SAME(C | SE | K(SDL_SCANCODE_F), 0)},
    {SAME(C | SE | K(SDL_SCANCODE_G), 0)},
    {SAME(C | SE | K(SDL_SCANCODE_M), 0)},
    {SAME(C | K(SDL_SCANCODE_N), 0)},
    {SAME(C | SE | K(SDL_SCANCODE_R), 0)},
    {SAME(C | SE | K(SDL_SCANCODE_W), 0)},
    {SAME(C | SE | K(SDL_SCANCODE_Y), 0)},
    {SAME(C | K(SDL_SCANCODE_F1), 0)},
    {SAME(C | K(SDL_SCANCODE_F2), 0)},
    {SAME(C | K(SDL_SCANCODE_F3), 0)},
    {{CE | SE | K(SDL_SCANCODE_LEFT), SE | K(SDL_SCANCODE_A)}, {CE | SE | K(SDL_SCANCODE_LEFT)}, {CE | SE | K(SDL_SCANCODE_LEFT)}},
    {{CE | SE | K(SDL_SCANCODE_RIGHT), SE | K(SDL_SCANCODE_D)}, {CE | SE | K(SDL_SCANCODE_RIGHT)}, {CE | SE | K(SDL_SCANCODE_RIGHT)}},
    {{CE | SE | K(SDL_SCANCODE_UP), SE | K(SDL_SCANCODE_W)}, {CE | SE | K(SDL_SCANCODE_UP)}, {CE | SE | K(SDL_SCANCODE_UP)}},
    {{CE | SE | K(SDL_SCANCODE_DOWN), SE | K(SDL_SCANCODE_S)}, {CE | SE | K(SDL_SCANCODE_DOWN)}, {CE | SE | K(SDL_SCANCODE_DOWN)}},
    {SAME(K(SDL_SCANCODE_F5), 0)},
    {SAME(K(SDL_SCANCODE_F6), 0)},
    {SAME(K(SDL_SCANCODE_F7), 0)},
    {SAME(K(SDL_SCANCODE_F8), 0)},
    {SAME(C | K(SDL_SCANCODE_F5), 0)},
    {SAME(C | K(SDL_SCANCODE_F6), 0)},
    {SAME(C | K(SDL_SCANCODE_F7), 0)},
    {SAME(C | K(SDL_SCANCODE_F8), 0)},
    {{SE | K(SDL_SCANCODE_Q)}, {SE | K(SDL_SCANCODE_Q)}, {SE | K(SDL_SCANCODE_DELETE)}},
    {{SE | K(SDL_SCANCODE_E)}, {SE | K(SDL_SCANCODE_E)}, {SE | K(SDL_SCANCODE_PAGEDOWN)}},
    {{SE | K(SDL_SCANCODE_R)}, {SE | K(SDL_SCANCODE_R)}, {SE | K(SDL_SCANCODE_HOME)}},
    {{SE | K(SDL_SCANCODE_F)}, {SE | K(SDL_SCANCODE_F)}, {SE | K(SDL_SCANCODE_END)}},
    {{SE | K(SDL_SCANCODE_Z)}, {SE | K(SDL_SCANCODE_Z)}, {SE | K(SDL_SCANCODE_INSERT)}},
    {{SE | K(SDL_SCANCODE_X)}, {SE | K(SDL_SCANCODE_X)}, {SE | K(SDL_SCANCODE_PAGEUP)}},
    {{CE | SE | K(SDL_SCANCODE_HOME)}, {CE | SE | K(SDL_SCANCODE_HOME)}, {CE | SE | K(SDL_SCANCODE_BACKSPACE)}},
    {SAME(K(SDL_SCANCODE_PAUSE), 0)},
    {SAME(K(SDL_SCANCODE_F1), 0)},
    {SAME(K(SDL_SCANCODE_F2), 0)},
    {SAME(C | SE | K(SDL_SCANCODE_S), 0)},
    {SAME(C | SE | K(SDL_SCANCODE_L), 0)},
    {SAME(K(SDL_SCANCODE_F12), 0)},
    {SAME(CE | SE | K(SDL_SCANCODE_EQUALS), CE | SE | K(SDL_SCANCODE_KP_PLUS))},
    {SAME(CE | SE | K(SDL_SCANCODE_MINUS), CE | SE | K(SDL_SCANCODE_KP_MINUS))},
    {SAME(C | SE | K(SDL_SCANCODE_D), 0)},
    {SAME(CE | SE | K(SDL_SCANCODE_TAB), 0)},
    {SAME(CE | SE | K(SDL_SCANCODE_V), 0)},
    {SAME(CE | SE | K(SDL_SCANCODE_GRAVE), 0)},
    {SAME(CE | SE | K(SDL_SCANCODE_BACKSLASH), 0)},
    {{K(SDL_SCANCODE_R), CE | SE | K(SDL_SCANCODE_RIGHTBRACKET)},
     {K(SDL_SCANCODE_R), CE | SE | K(SDL_SCANCODE_RIGHTBRACKET)},
     {K(SDL_SCANCODE_C), CE | SE | K(SDL_SCANCODE_RIGHTBRACKET)}},
    {{S | K(SDL_SCANCODE_R), CE | SE | K(SDL_SCANCODE_LEFTBRACKET)},
     {S | K(SDL_SCANCODE_R), CE | SE | K(SDL_SCANCODE_LEFTBRACKET)},
     {S | K(SDL_SCANCODE_C), CE | SE | K(SDL_SCANCODE_LEFTBRACKET)}},
};
#undef SAME

// All the changeable state of the bindings. It is static and therefore starts zeroed, so no action
// is marked until a setter or an import marks it.
struct KeyBindingTables {
    // Working copy of kBuiltIn, written only by Keys_EnsureDefaults.
    KeyBinding schemes[KEY_SCHEME_COUNT][KEY_ACTION_COUNT][2];
    // An entry counts only while its mark is set; otherwise it may hold stale keys from an earlier
    // override.
    KeyBinding custom[KEY_ACTION_COUNT][2];
    // Nonzero where the action uses its custom pair. The mark covers both slots together.
    uint8_t marks[KEY_ACTION_COUNT];
    // Master switch: at 0 the custom pairs are ignored but kept, so turning it on again brings
    // them back.
    int32_t customOn;
    int32_t scheme;
    // Set once the schemes are filled in; before that the record holds no usable keys.
    int built;
};

KeyBindingTables s_keys;

bool ValidAction(int action) { return action >= 0 && action < KEY_ACTION_COUNT; }
uint32_t Rules(int action) { return (kActions[action].flags >> 16) & 0xFF; }
int Context(int action) { return int((kActions[action].flags >> 8) & 0xFF); }

bool Down(const uint8_t *keys, int a, int b) { return keys[a] || keys[b]; }

// Step 2 of matching: Alt or a GUI key held blocks actions not made for it.
bool ModifiersAllow(int action, const uint8_t *keys)
{
    if (Keys_AltHeld(keys) && !(Rules(action) & KEY_RULE_ALT_OK)) return false;
    if (Keys_GuiHeld(keys) && !(Rules(action) & KEY_RULE_GUI_OK)) return false;
    return true;
}

// The Ctrl and Shift tests of one binding against the held modifiers.
bool ModifiersFit(KeyBinding b, bool ctrl, bool shift)
{
    // Without the "either" flag the held state must equal the wanted one, so a plain F5 does not
    // fit while Ctrl is down. That keeps "go to bookmark 1" apart from Ctrl+F5, which stores it.
    if (!(b & KEY_CTRL_EITHER) && ((b & KEY_CTRL) != 0) != ctrl) return false;
    return (b & KEY_SHIFT_EITHER) || ((b & KEY_SHIFT) != 0) == shift;
}

// Only the low 24 bits count; anything above them is ignored.
bool SameBinding(KeyBinding a, KeyBinding b) { return (a & 0xFFFFFFu) == (b & 0xFFFFFFu); }

// True when one key press could satisfy both bindings. Z with Ctrl and Z without it do not clash,
// but an "either Ctrl" on one side overlaps both. Two empty bindings would also match here, so
// Keys_FindConflict turns empty ones away first.
bool Clash(KeyBinding a, KeyBinding b)
{
    if ((a & KEY_SCANCODE_MASK) != (b & KEY_SCANCODE_MASK)) return false;
    const bool ctrl = ((a | b) & KEY_CTRL_EITHER) || ((a & KEY_CTRL) == (b & KEY_CTRL));
    const bool shift = ((a | b) & KEY_SHIFT_EITHER) || ((a & KEY_SHIFT) == (b & KEY_SHIFT));
    return ctrl && shift;
}

int Pressed(int action, const uint8_t *keys, const uint8_t *previous)
{
    return Keys_IsPressed(action, keys, previous);
}

}  // namespace

// ---- Tables and overrides ----

void Keys_EnsureDefaults(void)
{
    // Runs its body once; a second pass would reset the scheme and switch the player chose.
    if (s_keys.built) return;
    for (int a = 0; a < KEY_ACTION_COUNT; ++a)
        for (int slot = 0; slot < 2; ++slot) {
            s_keys.schemes[0][a][slot] = kBuiltIn[a].standard[slot];
            s_keys.schemes[1][a][slot] = kBuiltIn[a].xvgr[slot];
            s_keys.schemes[2][a][slot] = kBuiltIn[a].grid[slot];
        }
    // Custom pairs are on from the start, which changes nothing while no action is marked.
    s_keys.customOn = 1;
    s_keys.scheme = 0;
    s_keys.built = 1;
}

const KeyAction *Keys_GetAction(int action) { return ValidAction(action) ? &kActions[action] : nullptr; }

// The pair in force now: the custom one if it is marked and switched on, else the current
// scheme's. The pointer leads into the shared record, so later setters can change what it shows,
// and after a scheme change it may still point into the old scheme.
const KeyBinding *Keys_GetPair(int action)
{
    Keys_EnsureDefaults();
    // An action out of range falls back to action 0, so the result is never null. Callers that
    // must tell the difference check the number themselves.
    if (!ValidAction(action)) action = 0;
    if (s_keys.customOn && s_keys.marks[action]) return s_keys.custom[action];
    return s_keys.schemes[s_keys.scheme][action];
}

KeyBinding Keys_GetBinding(int action, int slot)
{
    // Checked before Keys_GetPair, which would otherwise answer with the keys of action 0.
    if (!ValidAction(action) || slot < 0 || slot > 1) return 0;
    return Keys_GetPair(action)[slot];
}

// Reads a built-in scheme whatever the player has customised. An argument out of range gives 0,
// the same value as an empty slot.
KeyBinding Keys_GetSchemeBinding(int scheme, int action, int slot)
{
    Keys_EnsureDefaults();
    if (scheme < 0 || scheme >= KEY_SCHEME_COUNT || !ValidAction(action) || slot < 0 || slot > 1) return 0;
    return s_keys.schemes[scheme][action][slot];
}

int Keys_GetScheme(void)
{
    Keys_EnsureDefaults();
    return s_keys.scheme;
}

// An index out of range is ignored and the scheme stays. Marked actions keep their custom pair
// across the change, since that pair is a copy.
void Keys_SetScheme(int index)
{
    Keys_EnsureDefaults();
    if (index >= 0 && index < KEY_SCHEME_COUNT) s_keys.scheme = index;
}

int Keys_GetCustomOn(void)
{
    Keys_EnsureDefaults();
    return s_keys.customOn ? 1 : 0;
}

void Keys_SetCustomOn(int flag)
{
    Keys_EnsureDefaults();
    s_keys.customOn = flag ? 1 : 0;
}

// Stores one slot as given, without touching the master switch or dropping the mark when the
// result equals the scheme. Keys_SetCustom adds both.
void Keys_SetOverride(int action, int slot, KeyBinding binding)
{
    Keys_EnsureDefaults();
    if (!ValidAction(action) || slot < 0 || slot > 1) return;
    const KeyBinding *scheme = s_keys.schemes[s_keys.scheme][action];
    // The first override copies both slots from the scheme, so changing one leaves the other with
    // its usual key rather than an old or empty one. Later overrides must skip this, or they would
    // undo the first.
    if (!s_keys.marks[action]) {
        s_keys.custom[action][0] = scheme[0];
        s_keys.custom[action][1] = scheme[1];
        s_keys.marks[action] = 1;
    }
    s_keys.custom[action][slot] = binding;
}

void Keys_SetCustom(int action, int slot, KeyBinding binding)
{
    Keys_EnsureDefaults();
    if (!ValidAction(action) || slot < 0 || slot > 1) return;
    const KeyBinding *scheme = s_keys.schemes[s_keys.scheme][action];
    // Modifier flags without a key mean nothing. Reducing them to 0 lets an emptied slot compare
    // equal to an empty slot of the scheme.
    if ((binding & KEY_SCANCODE_MASK) == 0) binding = 0;
    Keys_SetOverride(action, slot, binding);
    // Turns on the whole custom set, so other marked actions take effect again as well.
    s_keys.customOn = 1;
    // Back at the scheme's own keys, the action stops being custom. In the standard scheme,
    // setting Move to another key and then back to M with either Shift removes the mark, and Move
    // follows later scheme changes again.
    if (SameBinding(s_keys.custom[action][0], scheme[0]) && SameBinding(s_keys.custom[action][1], scheme[1]))
        s_keys.marks[action] = 0;
}

void Keys_ClearCustom(int action)
{
    Keys_EnsureDefaults();
    // Only the mark goes; the old pair stays unused until the next override overwrites it from the
    // scheme.
    if (ValidAction(action)) s_keys.marks[action] = 0;
}

void Keys_ClearAllCustom(void)
{
    Keys_EnsureDefaults();
    std::memset(s_keys.marks, 0, sizeof s_keys.marks);
}

int Keys_IsCustom(int action)
{
    Keys_EnsureDefaults();
    return ValidAction(action) && s_keys.marks[action] ? 1 : 0;
}

// Counts marked actions, not slots, and does so even while the custom switch is off.
int Keys_CountCustom(void)
{
    Keys_EnsureDefaults();
    int n = 0;
    for (uint8_t mark : s_keys.marks) n += mark ? 1 : 0;
    return n;
}

int Keys_HasCustom(void) { return Keys_CountCustom() > 0; }

void Keys_ExportState(KeyBindingState *state)
{
    Keys_EnsureDefaults();
    if (!state) return;
    // Every byte, the padding after the last field too: two exports of one
    // state then compare equal byte for byte.
    std::memset(state, 0, sizeof *state);
    std::memcpy(state->custom, s_keys.custom, sizeof state->custom);
    std::memcpy(state->marks, s_keys.marks, sizeof state->marks);
    state->customOn = uint8_t(s_keys.customOn);
    state->scheme = uint8_t(s_keys.scheme);
}

void Keys_ImportState(const KeyBindingState *state)
{
    Keys_EnsureDefaults();
    // A null state or an unknown scheme is refused before anything is copied, so the current
    // bindings stay whole. The scheme must be in range because Keys_GetPair uses it as an index
    // unchecked.
    if (!state || state->scheme >= KEY_SCHEME_COUNT) return;
    std::memcpy(s_keys.custom, state->custom, sizeof s_keys.custom);
    std::memcpy(s_keys.marks, state->marks, sizeof s_keys.marks);
    // Any nonzero byte becomes 1, as Keys_SetCustomOn does.
    s_keys.customOn = state->customOn ? 1 : 0;
    s_keys.scheme = state->scheme;
}

// ---- Key states ----

int Keys_CtrlHeld(const uint8_t *keys) { return keys && Down(keys, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL); }
int Keys_ShiftHeld(const uint8_t *keys) { return keys && Down(keys, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT); }
int Keys_AltHeld(const uint8_t *keys) { return keys && Down(keys, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT); }
int Keys_GuiHeld(const uint8_t *keys) { return keys && Down(keys, SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI); }

// Returns the slot that matches, 0 before 1, or -1. With a previous frame the key must have gone
// down since then; with null it only has to be down. Keys_IsPressed and Keys_IsHeld are these two
// uses.
int Keys_MatchAction(int action, const uint8_t *keys, const uint8_t *previous)
{
    if (!ValidAction(action) || !keys || !ModifiersAllow(action, keys)) return -1;
    const bool ctrl = Keys_CtrlHeld(keys), shift = Keys_ShiftHeld(keys);
    const KeyBinding *pair = Keys_GetPair(action);
    for (int slot = 0; slot < 2; ++slot) {
        const uint32_t code = pair[slot] & KEY_SCANCODE_MASK;
        // Code 0 is an empty slot, and anything above 511 would read past the key array.
        if (code == 0 || code > 511 || !keys[code]) continue;
        // The edge belongs to the key, not to its modifiers: adding Ctrl while F5 is already held
        // does not count as pressing Ctrl+F5.
        if (previous && previous[code]) continue;
        if (ModifiersFit(pair[slot], ctrl, shift)) return slot;
    }
    return -1;
}

int Keys_IsHeld(int action, const uint8_t *keys) { return Keys_MatchAction(action, keys, nullptr) >= 0; }

int Keys_IsPressed(int action, const uint8_t *keys, const uint8_t *previous)
{
    // The null test matters: passed on, a null previous would turn "pressed" into "held" and
    // repeat the action every frame.
    return previous && Keys_MatchAction(action, keys, previous) >= 0;
}

// Clears the action's keys from the caller's array, so later questions to the same array no longer
// see them. Both slots are treated, but only where the modifiers fit: a plain Ctrl+F5 binding
// leaves F5 alone while Ctrl is up.
void Keys_ConsumeAction(int action, uint8_t *keys)
{
    if (!ValidAction(action) || !keys || !ModifiersAllow(action, keys)) return;
    // Read once before the loop, so clearing the first slot's key cannot alter the test for the
    // second.
    const bool ctrl = Keys_CtrlHeld(keys), shift = Keys_ShiftHeld(keys);
    const KeyBinding *pair = Keys_GetPair(action);
    for (int slot = 0; slot < 2; ++slot) {
        const uint32_t code = pair[slot] & KEY_SCANCODE_MASK;
        if (code >= 1 && code <= 511 && ModifiersFit(pair[slot], ctrl, shift)) keys[code] = 0;
    }
}

// ---- The key bindings screen ----

int Keys_IsBindable(int scancode)
{
    if (scancode <= 0 || scancode >= 512) return 0;
    // By SDL's numbering these are the digit row, Return and Escape (30 to 41), the keypad's Enter
    // (88) and the modifier keys themselves (224 to 231).
    if ((scancode >= 30 && scancode <= 41) || scancode == 88 || (scancode >= 224 && scancode <= 231)) return 0;
    const char *name = SDL_GetScancodeName(SDL_Scancode(scancode));
    // A key SDL has no name for is refused, since Keys_FormatBinding could not show it and
    // Keys_ParseBinding could not read it back.
    return name && name[0] ? 1 : 0;
}

// Called each frame while a row waits for its key: 0 means nothing yet, -1 a key that is refused,
// 1 a binding in out. Nothing is stored here.
int Keys_CaptureKey(int action, const uint8_t *keys, const uint8_t *previous, KeyBinding *out)
{
    if (!ValidAction(action) || !keys || !previous || !out) return 0;
    int code = 0;
    // Takes the lowest newly pressed scancode; SDL's keys begin at 4. Modifiers are passed over,
    // so pressing Ctrl alone keeps waiting for the key that goes with it.
    for (int sc = 4; sc < 512 && !code; ++sc)
        if (keys[sc] && !previous[sc] && !(sc >= 224 && sc <= 231)) code = sc;
    if (!code) return 0;
    // Alt has no flag in a binding, so a combination with it cannot be recorded.
    if (!Keys_IsBindable(code) || Keys_AltHeld(keys)) return -1;
    if (Keys_GuiHeld(keys) && !(Rules(action) & KEY_RULE_GUI_OK)) return -1;
    const bool ctrl = Keys_CtrlHeld(keys), shift = Keys_ShiftHeld(keys);
    for (int slot = 0; slot < 2; ++slot) {
        // If the press already satisfies the current scheme's binding, that binding is returned
        // exactly. Shift+M for Move in the standard scheme gives M with either Shift, not a strict
        // Shift+M, and so Keys_SetCustom can recognise the scheme's own key.
        const KeyBinding b = Keys_GetSchemeBinding(Keys_GetScheme(), action, slot);
        if (int(b & KEY_SCANCODE_MASK) == code && ModifiersFit(b, ctrl, shift)) {
            *out = b;
            return 1;
        }
    }
    KeyBinding b = KeyBinding(code);
    // Some actions accept the key with or without the modifier, whatever was held during capture.
    // For the rest the held state is recorded, and a modifier that was up must then stay up.
    if (Rules(action) & KEY_RULE_CAPTURE_CTRL_EITHER) b |= KEY_CTRL_EITHER;
    else if (ctrl) b |= KEY_CTRL;
    if (Rules(action) & KEY_RULE_CAPTURE_SHIFT_EITHER) b |= KEY_SHIFT_EITHER;
    else if (shift) b |= KEY_SHIFT;
    *out = b;
    return 1;
}

// Finds the first other action, in table order, whose active pair could fire on the same press; -1
// when there is none or the binding is empty. The action's own second slot is not compared.
int Keys_FindConflict(int action, KeyBinding binding, int *outSlot)
{
    if (!ValidAction(action) || (binding & KEY_SCANCODE_MASK) == 0) return -1;
    // Context 1 is the 3D camera, 2 turning a building, 3 raising. In the standard scheme R both
    // tilts the camera and turns a building, which is not reported; context 0 is compared with
    // every other.
    const int own = Context(action);
    for (int i = 0; i < KEY_ACTION_COUNT; ++i) {
        if (i == action) continue;
        const int other = Context(i);
        // The 3D camera may share keys with placing and raising.
        if (own != other && ((own == 1 && (other == 2 || other == 3)) || (other == 1 && (own == 2 || own == 3))))
            continue;
        const KeyBinding *pair = Keys_GetPair(i);
        for (int slot = 0; slot < 2; ++slot)
            if (Clash(pair[slot], binding)) {
                if (outSlot) *outSlot = slot;
                return i;
            }
    }
    return -1;
}

int Keys_ActionHasConflict(int action)
{
    if (!ValidAction(action)) return 0;
    const KeyBinding *pair = Keys_GetPair(action);
    // Copied out first; an empty slot passes through Keys_FindConflict as no conflict.
    const KeyBinding a = pair[0], b = pair[1];
    return Keys_FindConflict(action, a, nullptr) >= 0 || Keys_FindConflict(action, b, nullptr) >= 0;
}

// Writes the binding as text and returns the same buffer, empty for a binding without a key. An
// "either" modifier appears in brackets only when marked is set: the left arrow with both flags
// reads "(Ctrl)+(Shift)+Left", or just "Left".
char *Keys_FormatBinding(KeyBinding binding, int marked, char *buffer, int size)
{
    if (!buffer || size <= 0) return buffer;
    buffer[0] = 0;
    const uint32_t code = binding & KEY_SCANCODE_MASK;
    if (code == 0) return buffer;
    const char *ctrl = (binding & KEY_CTRL_EITHER) ? (marked ? "(Ctrl)+" : "") : (binding & KEY_CTRL) ? "Ctrl+" : "";
    const char *shift =
        (binding & KEY_SHIFT_EITHER) ? (marked ? "(Shift)+" : "") : (binding & KEY_SHIFT) ? "Shift+" : "";
    const char *name = code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(code)) : "";
    // A name too long for the buffer is cut, and the text still ends in a zero.
    std::snprintf(buffer, size_t(size), "%s%s%s", ctrl, shift, name ? name : "");
    return buffer;
}

// Reads the marked form of Keys_FormatBinding. Returns 0 with the binding in out, or -1; blank
// text succeeds with 0, an emptied slot. On failure out holds 0 too, so callers must look at the
// result to tell the two apart.
int Keys_ParseBinding(const char *text, KeyBinding *out)
{
    if (!text || !out) return -1;
    *out = 0;
    while (*text == ' ' || *text == '\t') ++text;
    char work[64];
    size_t n = 0;
    // Stops at 63 characters to leave room for the ending zero.
    while (text[n] && n < sizeof work - 1) {
        work[n] = text[n];
        ++n;
    }
    while (n > 0 && (work[n - 1] == ' ' || work[n - 1] == '\t' || work[n - 1] == '\r' || work[n - 1] == '\n')) --n;
    work[n] = 0;
    if (n == 0) return 0;
    static const struct {
        const char *prefix;
        KeyBinding bit;
    } kPrefixes[] = {{"(Ctrl)+", KEY_CTRL_EITHER}, {"(Shift)+", KEY_SHIFT_EITHER}, {"Ctrl+", KEY_CTRL}, {"Shift+", KEY_SHIFT}};
    KeyBinding bits = 0;
    const char *rest = work;
    // Repeats until a pass finds no prefix, so their order is free. "Shift+Ctrl+F5" loses "Shift+"
    // in the first pass, "Ctrl+" in the second, and the third ends the loop with "F5" left.
    for (bool found = true; found;) {
        found = false;
        for (const auto &p : kPrefixes) {
            const size_t len = std::strlen(p.prefix);
            if (Text_CompareNoCaseN(rest, p.prefix, len) == 0) {
                bits |= p.bit;
                rest += len;
                found = true;
            }
        }
    }
    // Modifiers without a key, such as "Ctrl+", are an error, unlike blank text.
    if (!rest[0]) return -1;
    const SDL_Scancode code = SDL_GetScancodeFromName(rest);
    if (code == SDL_SCANCODE_UNKNOWN || !Keys_IsBindable(int(code))) return -1;
    // With both forms given, "either" wins and the strict flag goes, so equal meanings have equal
    // bits for SameBinding.
    if (bits & KEY_CTRL_EITHER) bits &= ~KEY_CTRL;
    if (bits & KEY_SHIFT_EITHER) bits &= ~KEY_SHIFT;
    *out = KeyBinding(code) | bits;
    return 0;
}

// ---- The battle's questions ----

void Keys_ApplySpeedKeys(const uint8_t *keys, const uint8_t *previous)
{
    const int speed = Keys_SpeedKeyPressed(keys, previous);
    if (speed == 1) GameSpeed_Faster();
    else if (speed == 2) GameSpeed_Slower();
}

// 1 for faster, 2 for slower, 0 for neither; faster wins when both go down in one frame.
int Keys_SpeedKeyPressed(const uint8_t *keys, const uint8_t *previous)
{
    if (Pressed(KEY_SPEED_UP, keys, previous)) return 1;
    return Pressed(KEY_SPEED_DOWN, keys, previous) ? 2 : 0;
}

// Returns bookmark 0 to 3, or -1, in which case outStore is left untouched. Storing is asked
// before going, so it wins if custom keys make both fit.
int Keys_BookmarkPressed(const uint8_t *keys, const uint8_t *previous, int *outStore)
{
    for (int b = 0; b < 4; ++b) {
        if (Pressed(KEY_BOOKMARK_STORE1 + b, keys, previous)) {
            if (outStore) *outStore = 1;
            return b;
        }
        if (Pressed(KEY_BOOKMARK1 + b, keys, previous)) {
            if (outStore) *outStore = 0;
            return b;
        }
    }
    return -1;
}

int Keys_MoveHeld(const uint8_t *keys)
{
    if (!keys) return 0;
    uint8_t copy[512];
    std::memcpy(copy, keys, sizeof copy);
    // Clearing the GUI keys in a copy lets Move count as held while one of them is down, whatever
    // its rules say. The caller's array stays unchanged for other questions.
    copy[SDL_SCANCODE_LGUI] = copy[SDL_SCANCODE_RGUI] = 0;
    return Keys_IsHeld(KEY_MOVE, copy);
}

int Keys_OrderKeyPressed(const uint8_t *keys, const uint8_t *previous)
{
    // The result is the place in this list plus 1, not the action number: Patrol gives 4 and
    // Resurrect 11. Reordering the list changes the codes callers receive. Cloak is absent and has
    // its own question.
    static const int kOrder[] = {KEY_MOVE, KEY_ATTACK, KEY_GUARD, KEY_PATROL, KEY_LOAD, KEY_UNLOAD,
                                 KEY_HEAL, KEY_CLEAR,  KEY_STOP,  KEY_GATE,   KEY_RESURRECT};
    for (int i = 0; i < int(sizeof kOrder / sizeof kOrder[0]); ++i)
        if (Pressed(kOrder[i], keys, previous)) return i + 1;
    return 0;
}

int Keys_CloakPressed(const uint8_t *keys, const uint8_t *previous) { return Pressed(KEY_CLOAK, keys, previous); }

SelectKeyHit Keys_SelectKeyPressed(const uint8_t *keys, const uint8_t *previous)
{
    // In step with the actions from KEY_SELECT_BUILDERS on: KEY_SELECT_MAGIC is the fourth of them
    // and takes entry 3, "MAGIC".
    static const char *const kCategories[9] = {"BUILDER", "MELEE",     "FACTORY", "MAGIC", "MONARCH",
                                               "BOAT",    "BALLISTIC", "ATTACK",  "FLY"};
    for (int a = KEY_SELECT_SAME_TYPE; a <= KEY_SELECT_FLYERS; ++a) {
        if (!Pressed(a, keys, previous)) continue;
        // The first three selections answer 1 to 3 and need neither a category nor the Shift
        // state.
        if (a <= KEY_SELECT_ON_SCREEN) return SelectKeyHit{a - KEY_SELECT_SAME_TYPE + 1, nullptr, 0};
        // The categories share code 4 and are told apart by the name. Shift is passed along
        // because most of their bindings accept it either way; the built-in one for boats needs
        // Shift up, so there it reports 0.
        return SelectKeyHit{4, kCategories[a - KEY_SELECT_BUILDERS], Keys_ShiftHeld(keys)};
    }
    return SelectKeyHit{0, nullptr, 0};
}

// Weapon 0 to 2, or -1, since 0 is already the primary weapon.
int Keys_WeaponKeyPressed(const uint8_t *keys, const uint8_t *previous)
{
    for (int w = 0; w < 3; ++w)
        if (Pressed(KEY_WEAPON_PRIMARY + w, keys, previous)) return w;
    return -1;
}

void Keys_PanDirection(const uint8_t *keys, int *outDx, int *outDy)
{
    int dx = 0, dy = 0;
    if (keys) {
        // Opposite keys held together cancel out: 1 - 1 gives 0. Right and down are positive.
        dx = Keys_IsHeld(KEY_PAN_RIGHT, keys) - Keys_IsHeld(KEY_PAN_LEFT, keys);
        dy = Keys_IsHeld(KEY_PAN_DOWN, keys) - Keys_IsHeld(KEY_PAN_UP, keys);
    }
    if (outDx) *outDx = dx;
    if (outDy) *outDy = dy;
}

// The codes are fixed answers and do not follow the order of the tests. That order only decides
// which wins when several keys go down in one frame, with saving first.
int Keys_GameKeyPressed(const uint8_t *keys, const uint8_t *previous)
{
    if (Pressed(KEY_SAVE_GAME, keys, previous)) return 4;
    if (Pressed(KEY_LOAD_GAME, keys, previous)) return 5;
    if (Pressed(KEY_PAUSE, keys, previous)) return 1;
    if (Pressed(KEY_BRIEFING, keys, previous)) return 2;
    if (Pressed(KEY_CLEAR_CHAT, keys, previous)) return 3;
    return 0;
}

int Keys_MenuPressed(const uint8_t *keys, const uint8_t *previous) { return Pressed(KEY_MENU, keys, previous); }
int Keys_SelfDestructPressed(const uint8_t *keys, const uint8_t *previous)
{
    return Pressed(KEY_SELF_DESTRUCT, keys, previous);
}
int Keys_RadarPressed(const uint8_t *keys, const uint8_t *previous) { return Pressed(KEY_RADAR, keys, previous); }
int Keys_View3DPressed(const uint8_t *keys, const uint8_t *previous) { return Pressed(KEY_VIEW3D, keys, previous); }
int Keys_DamageBarsPressed(const uint8_t *keys, const uint8_t *previous)
{
    return Pressed(KEY_DAMAGE_BARS, keys, previous);
}
int Keys_RepeatCommandPressed(const uint8_t *keys, const uint8_t *previous)
{
    return Pressed(KEY_REPEAT_COMMAND, keys, previous);
}

int Keys_TurnBuildingPressed(const uint8_t *keys, const uint8_t *previous, int placing)
{
    // Outside placement the keys are not looked at, which leaves them to the 3D camera actions
    // that share them.
    if (!placing) return 0;
    if (Pressed(KEY_TURN_BUILDING, keys, previous)) return 1;
    // In the standard scheme R gives 1 and Shift+R gives -1; the plain binding requires Shift up,
    // so one press cannot mean both.
    return Pressed(KEY_TURN_BUILDING_BACK, keys, previous) ? -1 : 0;
}

// Steps through the seats set in the mask, where bit s stands for seat s and bit 0 is unused. It
// does not wrap: with mask 0x14 seat 2 leads to 4, 4 leads to 0, and 0 starts again at 2.
int Keys_NextSeatInMask(uint32_t mask, int seat)
{
    // Seat 8 starts the search at 9, so the loop does not run and the answer is 0. A seat outside
    // 1 to 8 begins at the first.
    const int from = seat >= 1 && seat <= 8 ? seat + 1 : 1;
    for (int s = from; s <= 8; ++s)
        if (mask & (1u << s)) return s;
    return 0;
}

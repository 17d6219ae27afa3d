/*
 * Keeps the cursor frames, portraits, weapon pictures and help texts the battle shows, and draws
 * the pointer and the build ghost. Cursor textures belong to one renderer: HUD_LoadCursors
 * compares the app's renderer generation with the stored one and reloads on a change, while
 * HUD_DrawCursor only reads what is cached. The choice of a cursor is separate from its drawing,
 * and works from a filled-in ClickContext alone. Pictures are decoded at the first request, and
 * failed ones are remembered so that a picture asked for every frame doesn't go to the disk each
 * time.
 */
#include "ingame/hud_cursors.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/appcontext.h"
#include "base/window_layer.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/kvt_open.h"
#include "data/palette.h"
#include "data/sprite.h"
#include "data/texture.h"
#include "data/vfs.h"
#include "gui/translate.h"
#include "ingame/hud_modes.h"
#include "units/picking.h"
#include "units/placement.h"
#include "units/selection.h"
#include "units/unit_defs.h"
#include "units/unit_drawing.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/world.h"

namespace {

// The hot spot is subtracted from the pointer position when drawing. The duration is in steps of
// 33 ms, kept within 0..1000 by the loader.
struct CursorFrame {
    GpuTexture *texture;
    int32_t width, height, hotX, hotY, duration;
};

// The first frameCount[id] entries of a row hold textures. A generation of -1 means no load has
// been tried for the present renderer.
struct CursorCache {
    int32_t frameCount[HUD_CURSOR_IDS];
    CursorFrame frames[HUD_CURSOR_IDS][HUD_CURSOR_FRAMES];
    int32_t generation = -1;
};

// The slot owns its pixels; type -1 marks a free slot.
struct Portrait {
    HudPicture picture;
    int32_t type = -1;
};

struct WeaponIcon {
    char name[40];
    HudPicture picture;
};

CursorCache s_cursors;
Portrait s_portraits[HUD_PORTRAIT_SLOTS];
// The slot to reuse next once all are taken. It goes round in order, so the picture loaded longest
// ago leaves first, however recently it was shown.
int s_evict;
// A ring of types without a picture. s_missCount counts every miss and keeps growing, so the
// filled part is the smaller of it and the ring's size.
int32_t s_misses[HUD_PORTRAIT_MISSES];
int s_missCount;
WeaponIcon s_icons[HUD_WEAPON_ICONS];
int s_iconCount;
char s_iconMisses[HUD_PORTRAIT_MISSES][40];
int s_iconMissCount;
HudGhostDrawer s_ghost;
AppContext *s_cursorApp;  // the app whose renderer holds the textures

TranslationTable s_missions;
// Each text starts as its own key, which stays as the fallback when no English text is found.
char s_help[3][48] = {"TRANSPORT_CARRYING_HELPTEXT", "CRYSTALBALL_VETHRITE_MESSAGE", "UNIT_COST_HELPTEXT"};
const char *const kHelpKeys[3] = {"TRANSPORT_CARRYING_HELPTEXT", "CRYSTALBALL_VETHRITE_MESSAGE", "UNIT_COST_HELPTEXT"};
int s_textsLoaded;

// Changes ASCII letters only, so the file names built from it don't depend on the locale.
void Lowered(char *out, size_t size, const char *name)
{
    Text_Copy(out, size, name);
    for (char *p = out; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
}

// Reads and decodes a JPEG through the data; the file bytes go in every case.
bool ReadJpeg(const char *path, HudPicture *out)
{
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (VFS_ReadFile(path, &bytes, &length) != 0 || !bytes) return false;
    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    const int ok = JPG_DecodeRGBA(bytes, length, &pixels, &w, &h);
    Mem_Free(bytes);
    // On failure *out stays untouched. On success the pixels belong to the caller, which frees
    // them with Mem_Free.
    if (ok != 0 || !pixels) return false;
    *out = HudPicture{pixels, w, h};
    return true;
}

}  // namespace

// ---- Cursors ----

void HUD_FreeCursors(AppContext *app)
{
    for (int id = 0; id < HUD_CURSOR_IDS; ++id) {
        for (int f = 0; f < s_cursors.frameCount[id]; ++f)
            if (s_cursors.frames[id][f].texture) GPU_DestroyTexture(app, s_cursors.frames[id][f].texture);
        s_cursors.frameCount[id] = 0;
    }
    // The generation is left alone here; the callers reset it when a reload is wanted.
    std::memset(s_cursors.frames, 0, sizeof s_cursors.frames);
}

// Resetting the generation makes the next HUD_LoadCursors load again although the renderer is
// still the same one. A second call in a row frees nothing, as the app is forgotten.
void HUD_ReleaseCursors(void)
{
    if (s_cursorApp) HUD_FreeCursors(s_cursorApp);
    s_cursorApp = nullptr;
    s_cursors.generation = -1;
}

// Stops at the first frame that can't be read, decoded or uploaded and keeps those before it. The
// count rises only after a frame is stored, so a partly loaded cursor is still drawable and has no
// gaps.
void HudCursor_LoadSequence(AppContext *app, const PxaFile *file, const uint32_t palette[256], int32_t sequenceOffset,
                            int cursorId)
{
    if (!file || cursorId < 0 || cursorId >= HUD_CURSOR_IDS || s_cursors.frameCount[cursorId] > 0) return;
    if (sequenceOffset < 0) return;
    const int n = std::min(Pxa_SequenceFrameCount(file, sequenceOffset), HUD_CURSOR_FRAMES);
    for (int i = 0; i < n; ++i) {
        PxaFrame frame{};
        if (Pxa_GetFrame(file, sequenceOffset, i, &frame) != 0) break;
        uint32_t *pixels = Pxa_DecodeFrameRGBA(file, &frame, palette);
        if (!pixels) break;
        GpuTexture *texture = GPU_UploadRGBA(app, pixels, frame.width, frame.height);
        Mem_Free(pixels);
        if (!texture) break;
        GPU_SetTextureScaleMode(texture, 0);
        GPU_SetTextureBlendMode(texture, 1);
        int duration = Pxa_FrameDuration(file, sequenceOffset, i);
        // A negative duration becomes the longest one, not the shortest; 1000 holds the frame for
        // 1001 steps, about 33 seconds.
        if (duration < 0 || duration > 1000) duration = 1000;
        s_cursors.frames[cursorId][i] = CursorFrame{texture, frame.width, frame.height, frame.xOffset, frame.yOffset,
                                                    duration};
        s_cursors.frameCount[cursorId] = i + 1;
    }
}

// Cheap to call repeatedly: with an unchanged generation it returns before touching a file.
void HUD_LoadCursors(AppContext *app)
{
    const int32_t generation = app ? app->rendererGeneration : 0;
    if (generation != s_cursors.generation) {
        HUD_FreeCursors(nullptr);  // the textures went with the old renderer
        s_cursors.generation = -1;
    }
    if (s_cursors.generation == generation) return;
    // Stored before the files are opened, so a failed load isn't tried again until the renderer
    // changes or HUD_ReleaseCursors runs. Until then HUD_DrawCursor returns 0.
    s_cursors.generation = generation;
    s_cursorApp = app;
    if (!app || !app->renderer) return;
    Palette palette{};
    PxaFile *file = nullptr;
    if (Palette_LoadPcx(&palette, "data/anims/cursors.pcx") != 0) return;
    if (Pxa_Open(&file, "data/anims/cursors.pxa") != 0) return;
    // RGBA32 names the byte order in memory, the same on little and big endian machines.
    SDL_PixelFormat *rgba = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA32);
    uint32_t mapped[256] = {};
    if (rgba) Palette_MapToFormat(&palette, rgba, mapped, 9);
    SDL_FreeFormat(rgba);
    // Each sequence is stored under its button's order id, so an armed mode can be passed straight
    // on as a cursor id: MOVE is order 1 and takes sequence 6. Buttons with -1 have no cursor of
    // their own.
    for (const OrderButtonDef &b : g_OrderButtons)
        if (b.cursorSequence >= 0 && uint32_t(b.cursorSequence) < file->sequenceCount)
            HudCursor_LoadSequence(app, file, mapped, Pxa_SequenceAt(file, b.cursorSequence), b.order);
    // The second name is tried when the file lacks the first. Raising and resurrecting show the
    // same sequence under two ids, each with its own textures.
    const struct {
        int id;
        const char *first, *second;
    } named[] = {{CURSOR_SELECT, "cursorselect", "select"},
                 {CURSOR_NORMAL, "cursornormal", "normal"},
                 {CURSOR_TOO_FAR, "cursortoofar", "toofar"},
                 {CURSOR_RAISE, "cursorrevive", nullptr},
                 {CURSOR_RESURRECT, "cursorrevive", nullptr}};
    for (const auto &n : named) {
        int32_t at = Pxa_FindSequence(file, n.first);
        if (at < 0 && n.second) at = Pxa_FindSequence(file, n.second);
        if (at >= 0) HudCursor_LoadSequence(app, file, mapped, at, n.id);
    }
    Pxa_Close(file);
}

// A frame lasts its duration plus one step, so a duration of 0 still shows and the total can't be
// 0 in the modulo. With durations 2 and 0 the frames last 3 and 1 steps, 4 in all: at 100 ms the
// step is 3, the sum 3 doesn't exceed it, the sum 4 does, and frame 1 is shown. At 140 ms step 4
// wraps to 0 and frame 0 returns.
int HUD_CursorFrameAt(const int32_t *durations, int count, uint32_t ms)
{
    if (!durations || count <= 1) return 0;
    uint32_t total = 0;
    for (int i = 0; i < count; ++i) total += uint32_t(std::clamp(durations[i], 0, 1000)) + 1;
    const uint32_t p = (ms / 33) % total;
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += uint32_t(std::clamp(durations[i], 0, 1000)) + 1;
        if (sum > p) return i;
    }
    return count - 1;
}

// The first rule that holds wins. Besides bare ground it also serves targets that call for no
// cursor of their own, such as an unfinished friendly one.
static int GroundRule(const ClickContext &c)
{
    if (c.raisePossible) return CURSOR_RAISE;
    if (c.canReclaim) return ORDER_MODE_CLEAR;
    if (c.ownMobileSelected) return ORDER_MODE_MOVE;
    return CURSOR_NORMAL;
}

// An armed mode decides before anything under the pointer. Order modes and cursor ids share one
// numbering, which is why a mode can be returned as it is.
int HUD_ChooseViewCursor(const ClickContext *context)
{
    if (!context) return CURSOR_NORMAL;
    const ClickContext &c = *context;
    switch (c.mode) {
    case ORDER_MODE_CLEAR: return c.raisePossible ? int(CURSOR_RAISE) : int(ORDER_MODE_CLEAR);
    // Too far needs an enemy target and armed units of which none can attack it: 3 armed and 0
    // able gives CURSOR_TOO_FAR, 3 armed and 1 able the attack cursor.
    case ORDER_MODE_ATTACK:
        return c.hasTarget && c.targetEnemy && c.armedCount > 0 && c.canAttackCount == 0 ? int(CURSOR_TOO_FAR)
                                                                                          : int(ORDER_MODE_ATTACK);
    case ORDER_MODE_LOAD: return c.hasTarget && c.cannotCarryTarget ? int(CURSOR_NORMAL) : int(ORDER_MODE_LOAD);
    case ORDER_MODE_NONE: break;
    default: return c.mode;
    }
    if (!c.hasTarget) return GroundRule(c);
    // 7 is the order id of the HEAL button, whose cursor is loaded under that number.
    if (c.canRepairTarget) return 7;
    if (!c.targetEnemy) return c.targetFinished ? CURSOR_SELECT : GroundRule(c);
    if (!c.hasSelection) return CURSOR_SELECT;
    if (c.canAttackCount > 0) return ORDER_MODE_ATTACK;
    if (c.armedCount > 0) return CURSOR_TOO_FAR;
    return GroundRule(c);
}

// Without a selection the minimap shows the normal cursor even while a mode is armed.
int HUD_ChooseMinimapCursor(const ClickContext *context)
{
    if (!context || !context->hasSelection) return CURSOR_NORMAL;
    return HUD_ChooseViewCursor(context);
}

// Returns 0 when the id has no frames, which lets HUD_DrawOrderCursor fall back to its cross. The
// frame comes from the SDL clock, so no animation state is kept between calls.
int HUD_DrawCursor(AppContext *app, int cursorId, int x, int y)
{
    if (!app || !app->renderer || cursorId < 0 || cursorId >= HUD_CURSOR_IDS) return 0;
    const int n = s_cursors.frameCount[cursorId];
    if (n <= 0) return 0;
    int32_t durations[HUD_CURSOR_FRAMES];
    for (int i = 0; i < n; ++i) durations[i] = s_cursors.frames[cursorId][i].duration;
    const CursorFrame &f = s_cursors.frames[cursorId][HUD_CursorFrameAt(durations, n, SDL_GetTicks())];
    // On the window layer: drawn on the renderer, the canvas put over the
    // window at present would cover it wherever the HUD stands.
    SDL_Rect dest{x - f.hotX, y - f.hotY, f.width, f.height};
    WindowLayer_Texture(app, GPU_GetSdlTexture(f.texture), &dest);
    return 1;
}

// NULL brings the classic model drawing back.
void HUD_SetGhostDrawer(HudGhostDrawer drawer) { s_ghost = drawer; }

// The build ghost: the 3D view's drawer while it is on, else the classic
// model drawing; red where the site is refused. It stands on the build grid,
// where a click there places the building, and is judged there.
void HUD_DrawOrderCursor(AppContext *app, int x, int y, int worldX, int worldZ)
{
    if (!app || !app->renderer) return;
    const int mode = HUD_GetOrderMode();
    if (mode == ORDER_MODE_NONE) return;
    if (mode == ORDER_MODE_BUILD) {
        const int type = HUD_GetBuildDef();
        GameWorld *world = World_Get();
        if (type < 0 || !world) return;
        int gx = 0, gz = 0;
        // The order matters: the ground point is snapped for the current rotation first, and the
        // site is then judged at the snapped point, so the colour answers for the place shown.
        Units_ScreenToGround(worldX, worldZ, &gx, &gz);
        const int rotation = HUD_GetBuildRotation();
        Units_SnapBuildPosition(type, rotation, &gx, &gz);
        const int placeable = Units_CanPlaceDefRotated(type, gx, gz, rotation, Fog_GetViewerSeat()) ? 1 : 0;
        int count = 0;
        const int32_t *sel = Units_GetSelection(&count);
        int32_t units = 0;
        const Unit *table = Units_GetTable(&units);
        // The ghost takes the first selected unit's colour, or 0 when nothing is selected or the
        // id lies outside the table.
        const int colour = sel && count > 0 && table && sel[0] >= 0 && sel[0] < units ? table[sel[0]].colour : 0;
        if (s_ghost) s_ghost(type, colour, gx, gz, placeable, rotation);
        else Units_DrawDefModelSnapped(app, world, type, colour, gx, gz, 140, placeable, rotation);
        return;
    }
    if (mode >= 1 && mode < HUD_CURSOR_IDS && HUD_DrawCursor(app, mode, x, y)) return;
    // The fallback cross: both arms are 17 pixels long, from 8 before the pointer to 8 after it.
    const SDL_Rect cross[2] = {{x - 8, y, 17, 1}, {x, y - 8, 1, 17}};
    WindowLayer_Fill(app, cross, 2, 240, 220, 90, 255);
}

// ---- Portraits and weapon pictures ----

const HudPicture *HUD_GetPortrait(int type)
{
    // Must come first: free slots carry type -1, so a negative type would match one of them.
    if (type < 0) return nullptr;
    for (const Portrait &p : s_portraits)
        if (p.type == type) return &p.picture;
    for (int i = 0; i < std::min(s_missCount, HUD_PORTRAIT_MISSES); ++i)
        if (s_misses[i] == type) return nullptr;
    const UnitDef *def = Units_GetDef(type);
    char name[40], path[96];
    HudPicture picture{};
    bool ok = false;
    if (def && def->unitname[0]) {
        Lowered(name, sizeof name, def->unitname);
        std::snprintf(path, sizeof path, "data/anims/buildpic/%s.jpg", name);
        ok = ReadJpeg(path, &picture);
    }
    if (!ok) {
        // The 33rd miss overwrites the first, and that type is then looked for on disk again.
        s_misses[s_missCount % HUD_PORTRAIT_MISSES] = type;
        ++s_missCount;
        return nullptr;
    }
    int slot = -1;
    for (int i = 0; i < HUD_PORTRAIT_SLOTS && slot < 0; ++i)
        if (s_portraits[i].type < 0) slot = i;
    if (slot < 0) {
        // The slot is refilled in place, so a pointer handed out earlier for it now shows another
        // unit. Callers should fetch the portrait anew, not keep it.
        slot = s_evict;
        Mem_Free(s_portraits[slot].picture.pixels);
        s_evict = (s_evict + 1) % HUD_PORTRAIT_SLOTS;
    }
    s_portraits[slot].picture = picture;
    s_portraits[slot].type = type;
    std::fprintf(stderr, "HUD: portrait cached %s (%dx%d)\n", path, picture.width, picture.height);
    return &s_portraits[slot].picture;
}

// The type check keeps -1 from being found in a free slot.
int HUD_PortraitSlotOf(int type)
{
    for (int i = 0; i < HUD_PORTRAIT_SLOTS; ++i)
        if (s_portraits[i].type == type && type >= 0) return i;
    return -1;
}

int HUD_PortraitMissCount(void) { return s_missCount; }

// The old miss entries stay in the ring, but a count of 0 hides them.
void HUD_ResetPortraits(void)
{
    for (Portrait &p : s_portraits) {
        Mem_Free(p.picture.pixels);
        p = Portrait{};
    }
    s_evict = 0;
    s_missCount = 0;
}

// Nothing is evicted here, so a returned pointer keeps its picture. Once all slots are taken, a
// new name gets NULL without a file being read.
const HudPicture *HUD_GetWeaponIcon(const char *name)
{
    if (!name || !name[0]) return nullptr;
    for (int i = 0; i < s_iconCount; ++i)
        if (Text_EqualNoCase(s_icons[i].name, name)) return &s_icons[i].picture;
    if (s_iconCount >= HUD_WEAPON_ICONS) return nullptr;
    for (int i = 0; i < std::min(s_iconMissCount, HUD_PORTRAIT_MISSES); ++i)
        if (Text_EqualNoCase(s_iconMisses[i], name)) return nullptr;
    char lowered[40], path[96];
    Lowered(lowered, sizeof lowered, name);
    std::snprintf(path, sizeof path, "data/anims/weaponpic/%s.jpg", lowered);
    HudPicture picture{};
    if (!ReadJpeg(path, &picture)) {
        std::fprintf(stderr, "HUD: weapon icon miss: %s\n", path);
        Text_Copy(s_iconMisses[s_iconMissCount % HUD_PORTRAIT_MISSES], 40, name);
        ++s_iconMissCount;
        return nullptr;
    }
    WeaponIcon &icon = s_icons[s_iconCount++];
    Text_Copy(icon.name, sizeof icon.name, name);
    icon.picture = picture;
    std::fprintf(stderr, "HUD: weapon icon cached %s (%dx%d)\n", path, picture.width, picture.height);
    return &icon.picture;
}

// ---- Texts ----

void HUD_LoadTexts(void)
{
    if (s_textsLoaded) return;
    // Set before loading, so missing files aren't tried again at each HUD_TranslateMission.
    s_textsLoaded = 1;
    Translate_Load(&s_missions, "english/translate/unitmissions.kvt");
    KvtReader *reader = Kvt_Open(TRANSLATE_MESSAGES_PATH);
    if (!reader) return;
    if (Kvt_Parse(reader) == 0)
        for (int i = 0; i < 3; ++i)
            if (Kvt_Enter(reader, kHelpKeys[i]) == 0) {
                const char *english = Kvt_GetString(reader, "English", "");
                // An empty translation keeps the key as the text.
                if (english && english[0]) Text_Copy(s_help[i], sizeof s_help[i], english);
                Kvt_Leave(reader);
            }
    Kvt_Close(reader);
}

// The result may be the caller's own pointer, so it lives no longer than the text passed in.
const char *HUD_TranslateMission(const char *text)
{
    if (!text) return nullptr;
    HUD_LoadTexts();
    const char *found = Translate_Find(&s_missions, text);
    return found ? found : text;
}

// Doesn't load anything itself: before HUD_LoadTexts it returns the bare key.
const char *HUD_HelpText(int which) { return which >= 0 && which < 3 ? s_help[which] : ""; }

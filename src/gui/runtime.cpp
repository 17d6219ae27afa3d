// GUI runtime: frame images, fonts, drawing and hit-testing of one dialog.
#include "gui/runtime.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "data/sprite.h"
#include "data/surface.h"
#include "data/vfs.h"

namespace {

// Text this far off is never visible (255 glyphs of any font are narrower),
// and drawing it would overflow the font's pen.
constexpr int64_t kTextFar = int64_t(1) << 28;

// Callers test their 64-bit position here before narrowing it to int, so the cast that follows
// cannot lose bits.
bool TextInReach(int64_t x, int64_t y)
{
    return x > -kTextFar && x < kTextFar && y > -kTextFar && y < kTextFar;
}

bool IsClickable(int type)
{
    switch (type) {
    case 4: case 5: case 12: case 14: case 15: case 17: case 18: return true;
    default: return false;
    }
}

// These types are drawn at their frame image's own size.
bool DrawnAtFrameSize(int type)
{
    return type == 4 || type == 12 || type == 14 || type == 17;
}

// A copy of name without one trailing ".pxa" (any case), cut to size.
void StripPxa(char *out, size_t size, const char *name)
{
    Text_Copy(out, size, name);
    if (Text_EndsWithNoCase(out, ".pxa"))
        out[strlen(out) - 4] = 0;
}

// Clears the pointers and sizes as well as freeing the pixels, so a second call finds nothing left
// to free. GUIRuntime_Free counts on this after GUIRuntime_DropRootFrames has already emptied the
// root.
void FreeStateImages(GUIWidgetState *state)
{
    for (int f = 0; f < GUI_MAX_FRAMES; f++) {
        Mem_FreeIfSet(state->pixels[f]);
        state->pixels[f] = nullptr;
        state->frameW[f] = state->frameH[f] = 0;
    }
}

// The clamp keeps loops and frame choices inside the fixed per-widget arrays, whatever count the
// dialog holds.
int FrameCountOf(const GUIWidget *widget)
{
    return std::clamp(widget->frameCount, 0, GUI_MAX_FRAMES);
}

// Enough for reading or changing the dialog's own data, such as a text. Whatever touches
// runtime->states needs ValidIndex instead.
bool InDialog(const GUIRuntime *runtime, int index)
{
    return runtime && runtime->dialog && index >= 0 && index < runtime->dialog->count;
}

// Widgets added to the dialog after the runtime was made have no state.
bool ValidIndex(const GUIRuntime *runtime, int index)
{
    return InDialog(runtime, index) && runtime->states && index < runtime->stateCount;
}

// The frame the idle widget shows (for its rectangle).
int IdleFrame(const GUIWidget *widget, int state)
{
    // A state that names an existing frame wins; -1 falls through to the type's default. With five
    // frames a toggle rests on frame 3, and another type with three frames rests on frame 2. With
    // no frames the answer is 0, whose pixels are null, so callers still have to test the image.
    int frames = FrameCountOf(widget);
    if (state >= 0 && state < frames)
        return state;
    if (widget->type == GUI_TYPE_TOGGLE)
        return frames >= 5 ? 3 : 0;
    return frames >= 3 ? 2 : 0;
}

// Both sides must be set for the widget's own size to count: a widget of 100 by 0 takes the size
// of its frame image.
void DrawnSize(const GUIWidget *widget, const GUIWidgetState *state, int frame, int *w, int *h)
{
    if (widget->w > 0 && widget->h > 0 && !DrawnAtFrameSize(widget->type)) {
        *w = widget->w;
        *h = widget->h;
    } else {
        *w = state->frameW[frame];
        *h = state->frameH[frame];
    }
}

// The diagnostic listing of a small weapon-icon frame's colours.
void PrintDistinct(const GUIWidget *widget, const uint32_t *pixels)
{
    // Reads exactly 32 * 32 pixels, so the caller checks the frame size first. Once 16 colours are
    // stored, further new ones are passed over, and the printed counts can then add up to less
    // than 1024.
    uint32_t values[16];
    int counts[16];
    int distinct = 0;
    for (int i = 0; i < 32 * 32; i++) {
        int k = 0;
        while (k < distinct && values[k] != pixels[i])
            k++;
        if (k < distinct) {
            counts[k]++;
        } else if (distinct < 16) {
            values[distinct] = pixels[i];
            counts[distinct++] = 1;
        }
    }
    fprintf(stderr, "GUI-distinct: %s frame=0  %d distinct values:\n", widget->name, distinct);
    for (int k = 0; k < distinct; k++)
        fprintf(stderr, "    0x%08x x %d\n", values[k], counts[k]);
}

// Calls change(index) for every widget of that name.
template <typename Change>
void ForEachNamed(GUIRuntime *runtime, const char *name, Change change)
{
    if (!runtime || !runtime->dialog || !name)
        return;
    for (int i = 0; i < runtime->dialog->count; i++)
        if (Text_EqualNoCase(runtime->dialog->widgets[i].name, name))
            change(i);
}

// Null means there is nothing to write: not a label, an empty text, or no font found. DrawLabel
// and GUIRuntime_GetTextRect both ask here, so they agree on which widgets have text.
Font *LabelFont(GUIRuntime *runtime, const GUIWidget *widget)
{
    if (widget->type != GUI_TYPE_LABEL || !widget->text[0])
        return nullptr;
    return GUIRuntime_FontFor(runtime, widget->fontName);
}

}  // namespace

// Counts newlines plus one: "a\nb" gives 2, and a null or empty text gives 1. GUIRuntime_PlaceText
// subtracts one from it to get the extra lines.
int GUIRuntime_LineCount(const char *text)
{
    int lines = 1;
    for (; text && *text; text++)
        lines += *text == '\n';
    return lines;
}

void GUIRuntime_DrawHelpLine(SDL_Surface *surface, const Font *font, const GUIRect &box, const char *text)
{
    if (!surface || !font || !text || !text[0])
        return;
    // Text of width 120 in a box of width 200 starts 40 pixels in. Text of width 260 starts 30
    // pixels left of the box and so overhangs both sides equally.
    const int64_t x = box.x + (int64_t(box.w) - Font_TextWidth(font, text)) / 2;
    if (!TextInReach(x, box.y) || box.h <= -kTextFar || box.h >= kTextFar)
        return;
    Font_DrawText(font, surface, int(x), Font_CentreY(font, box.y, box.h), text);
}

// ---- lifetime ----

void GUIRuntime_LoadWidgetFrames(GUIRuntime *runtime, const GUIWidget *widget, GUIWidgetState *state)
{
    // Wipes the state without freeing anything, so it must not own images when it comes in here. A
    // frame that fails at a later step keeps its null pixels and is not drawn, while the remaining
    // frames still load.
    memset(state, 0, sizeof *state);
    // -1 matches no frame, which leaves the choice to the widget's type and the pointer until
    // GUIRuntime_SetState names one.
    state->state = -1;
    state->fill = 1.0f;
    int frames = FrameCountOf(widget);
    for (int f = 0; f < frames; f++) {
        const GUIFrameRef &ref = widget->frames[f];
        if (!ref.artFile[0] || !ref.sequence[0])
            continue;
        GUIArtSlot *slot = GUIRuntime_LoadArt(runtime, ref.artFile);
        if (!slot || !slot->file)
            continue;
        PxaFrame frame;
        if (Pxa_GetFrame(slot->file, Pxa_FindSequence(slot->file, ref.sequence), ref.frameIndex, &frame) != 0)
            continue;
        char item[GUI_NAME_SIZE + 32];
        Text_Format(item, sizeof item, "frame %d of widget '%s'", f, widget->name);
        // The budget is asked before decoding, so a refused frame never has its pixels allocated.
        if (UI_ArtBudgetTake(&runtime->artBudget, frame.width, frame.height, item) != 0)
            continue;
        uint32_t *pixels = Pxa_DecodeFrameRGBA(slot->file, &frame, slot->palette);
        if (!pixels)
            continue;
        // From here the state owns the pixels, and FreeStateImages releases them.
        state->pixels[f] = pixels;
        state->frameW[f] = frame.width;
        state->frameH[f] = frame.height;
        state->offsetX[f] = frame.xOffset;
        state->offsetY[f] = frame.yOffset;
        if (frame.width == 32 && frame.height == 32 && ref.frameIndex == 0 && ref.sequence[0] == 'W')
            PrintDistinct(widget, pixels);
    }
}

GUIArtSlot *GUIRuntime_LoadArt(GUIRuntime *runtime, const char *name)
{
    if (!runtime || !name || !name[0])
        return nullptr;
    // A slot whose load failed is returned too, with a null file. That keeps a missing file from
    // being opened and logged again for each frame that names it, and it is why callers test
    // slot->file.
    for (int i = 0; i < runtime->artCount; i++)
        if (Text_EqualNoCase(runtime->artSlots[i].name, name))
            return &runtime->artSlots[i];
    if (runtime->artCount >= GUI_ART_SLOTS) {
        fprintf(stderr, "GUIRuntime: PXA slot overflow (>%d); skipping %s\n", GUI_ART_SLOTS, name);
        return nullptr;
    }
    // The slot is claimed and named before the load, so a failure is remembered under that name.
    // The returned pointer leads into the runtime itself and lasts as long as the runtime does.
    GUIArtSlot *slot = &runtime->artSlots[runtime->artCount++];
    Text_Copy(slot->name, sizeof slot->name, name);
    char base[128], pxaPath[192], pcxPath[192];
    StripPxa(base, sizeof base, name);
    Text_Format(pxaPath, sizeof pxaPath, "data/anims/%s.pxa", base);
    Text_Format(pcxPath, sizeof pcxPath, "data/anims/%s.pcx", base);
    if (UI_LoadPXAWithPalette(pxaPath, pcxPath, &slot->file, slot->palette) != 0) {
        slot->file = nullptr;
        fprintf(stderr, "GUIRuntime: failed to load %s\n", pxaPath);
    }
    return slot;
}

// Returns the slot and not the font, so that callers can tell a font tried and not found (a slot
// with a null font) from one never tried (no slot).
GUIFontSlot *GUIRuntime_FindFont(GUIRuntime *runtime, const char *fontName)
{
    if (!runtime || !fontName)
        return nullptr;
    for (int i = 0; i < runtime->fontCount; i++)
        if (Text_EqualNoCase(runtime->fontSlots[i].name, fontName))
            return &runtime->fontSlots[i];
    return nullptr;
}

Font *GUIRuntime_LoadFont(GUIRuntime *runtime, const char *fontName)
{
    if (!runtime || !fontName || !fontName[0])
        return nullptr;
    if (GUIFontSlot *cached = GUIRuntime_FindFont(runtime, fontName))
        return cached->font;
    if (runtime->fontCount >= GUI_FONT_SLOTS)
        return nullptr;
    // As with art, the slot is taken before the search, so a name without files is looked up on
    // disk once and afterwards answers null from the cache.
    GUIFontSlot *slot = &runtime->fontSlots[runtime->fontCount++];
    Text_Copy(slot->name, sizeof slot->name, fontName);
    slot->font = nullptr;
    char base[96];
    StripPxa(base, sizeof base, fontName);
    // For the name "x" this tries data/fonts/b_x and then data/fonts/x, and a candidate needs both
    // its .pxa and its .pcx. The first complete pair ends the search, even if Font_Load then
    // yields nothing.
    for (const char *prefix : {"b_", ""}) {
        char pxaPath[192], pcxPath[192], name[192];
        Text_Format(pxaPath, sizeof pxaPath, "data/fonts/%s%s.pxa", prefix, base);
        Text_Format(pcxPath, sizeof pcxPath, "data/fonts/%s%s.pcx", prefix, base);
        if (VFS_Exists(pxaPath) != 0 || VFS_Exists(pcxPath) != 0)
            continue;
        Text_Format(name, sizeof name, "data/fonts/%s%s", prefix, base);
        slot->font = Font_Load(name, UI_GetPixelFormat());
        break;
    }
    return slot->font;
}

// Looks in the slots and loads nothing itself, so drawing and measuring through it do not open
// font files. The slots are filled by GUIRuntime_LoadFont, which GUIRuntime_Create calls.
Font *GUIRuntime_FontFor(GUIRuntime *runtime, const char *fontName)
{
    if (!runtime || !fontName || !fontName[0])
        return nullptr;
    // A name already tried answers with what it found: a font whose files are
    // missing stays missing, and its text is not drawn.
    GUIFontSlot *cached = GUIRuntime_FindFont(runtime, fontName);
    if (cached)
        return cached->font;
    // A name never loaded (all slots were taken) uses the standard font it resembles.
    const char *standard = GUI_FONT_PLAIN;
    char lower[GUI_NAME_SIZE];
    Text_Copy(lower, sizeof lower, fontName);
    // strstr minds the case, so the copy is folded first: a name containing "100B" then still
    // picks the bold font.
    for (char *c = lower; *c; c++)
        *c = char(Text_FoldChar((unsigned char)*c));
    if (strstr(lower, "100b"))
        standard = GUI_FONT_BOLD;
    else if (strstr(lower, "lombardic"))
        standard = GUI_FONT_LOMBARDIC;
    cached = GUIRuntime_FindFont(runtime, standard);
    return cached ? cached->font : nullptr;
}

// Returns -1 when the dialog does not load and -2 when the runtime cannot be made. Both leave
// *dialog empty and *outRuntime null. On success the caller has two things to release, the runtime
// and the dialog, and the dialog must stay in place while the runtime is used.
int GUIRuntime_Open(GUIDialog *dialog, const char *path, GUIRuntime **outRuntime)
{
    if (!dialog || !outRuntime) return -1;
    *outRuntime = nullptr;
    if (GUIDialog_Load(dialog, path) != 0) {
        *dialog = {};
        return -1;
    }
    *outRuntime = GUIRuntime_Create(dialog);
    if (!*outRuntime) {
        GUIDialog_Free(dialog);
        *dialog = {};
        return -2;
    }
    return 0;
}

GUIRuntime *GUIRuntime_Create(GUIDialog *dialog)
{
    if (!dialog)
        return nullptr;
    GUIRuntime *runtime = static_cast<GUIRuntime *>(Mem_Calloc(1, sizeof(GUIRuntime)));
    if (!runtime)
        return nullptr;
    // The pointer is kept, not a copy: later text changes go into the caller's dialog, and
    // GUIRuntime_Free does not release it.
    runtime->dialog = dialog;
    runtime->hoverIndex = -1;
    UI_ArtBudgetInit(&runtime->artBudget, "GUIRuntime", dialog->path);
    GUIRuntime_LoadWidgetFrames(runtime, &dialog->root, &runtime->rootState);
    if (dialog->count > 0) {
        runtime->states = static_cast<GUIWidgetState *>(Mem_Calloc(size_t(dialog->count), sizeof(GUIWidgetState)));
        if (!runtime->states) {
            // GUIRuntime_Free copes with a half-built runtime because Mem_Calloc zeroed it: null
            // states and zero slot counts are simply skipped.
            GUIRuntime_Free(runtime);
            return nullptr;
        }
        runtime->stateCount = dialog->count;
        for (int i = 0; i < dialog->count; i++) {
            GUIRuntime_LoadWidgetFrames(runtime, &dialog->widgets[i], &runtime->states[i]);
            // Has to come after GUIRuntime_LoadWidgetFrames, which zeroes the whole state and
            // would make an inactive widget visible again.
            runtime->states[i].hidden = dialog->widgets[i].active ? 0 : 1;
        }
    }
    // The standard fonts go first so that they get slots before the widgets' fonts can use them
    // up. GUIRuntime_FontFor falls back on these three when a name has no slot.
    for (const char *standard : {GUI_FONT_PLAIN, GUI_FONT_BOLD, GUI_FONT_LOMBARDIC})
        GUIRuntime_LoadFont(runtime, standard);
    for (int i = 0; i < dialog->count; i++)
        GUIRuntime_LoadFont(runtime, dialog->widgets[i].fontName);
    return runtime;
}

void GUIRuntime_Free(GUIRuntime *runtime)
{
    if (!runtime)
        return;
    FreeStateImages(&runtime->rootState);
    if (runtime->states) {
        for (int i = 0; i < runtime->stateCount; i++)
            FreeStateImages(&runtime->states[i]);
        Mem_Free(runtime->states);
    }
    for (int i = 0; i < runtime->artCount; i++)
        Pxa_Close(runtime->artSlots[i].file);
    for (int i = 0; i < runtime->fontCount; i++)
        if (runtime->fontSlots[i].font)
            Font_Free(runtime->fontSlots[i].font);
    Mem_Free(runtime);
}

// GUIRuntime_DrawOn skips a root without pixels, so after this the widgets are drawn with no
// background of their own.
void GUIRuntime_DropRootFrames(GUIRuntime *runtime)
{
    if (runtime)
        FreeStateImages(&runtime->rootState);
}

// ---- queries ----

int GUIRuntime_WidgetCount(const GUIRuntime *runtime)
{
    return runtime && runtime->dialog ? runtime->dialog->count : 0;
}

GUIWidget *GUIRuntime_GetWidget(GUIRuntime *runtime, int index)
{
    return InDialog(runtime, index) ? &runtime->dialog->widgets[index] : nullptr;
}

GUIWidget *GUIRuntime_FindWidget(GUIRuntime *runtime, const char *name)
{
    return runtime ? GUIDialog_FindWidget(runtime->dialog, name) : nullptr;
}

int GUIRuntime_HoverIndex(const GUIRuntime *runtime)
{
    return runtime ? runtime->hoverIndex : -1;
}

// With nothing hovered the index is -1, which GUIRuntime_GetWidget turns into null.
GUIWidget *GUIRuntime_GetHovered(GUIRuntime *runtime)
{
    return runtime ? GUIRuntime_GetWidget(runtime, runtime->hoverIndex) : nullptr;
}

int GUIRuntime_IsHidden(const GUIRuntime *runtime, int index)
{
    // An index without a state answers 0, the same as a visible widget.
    return ValidIndex(runtime, index) && runtime->states[index].hidden ? 1 : 0;
}

// Answers 1 when at least one widget bears the name and all of those are hidden. If two share a
// name and one is showing, the result is 0, and an unknown name gives 0 as well.
int GUIRuntime_IsHiddenByName(const GUIRuntime *runtime, const char *name)
{
    if (!runtime || !runtime->dialog || !name || !runtime->states)
        return 0;
    int named = 0;
    for (int i = 0; i < runtime->dialog->count && i < runtime->stateCount; i++) {
        if (!Text_EqualNoCase(runtime->dialog->widgets[i].name, name))
            continue;
        named++;
        if (!runtime->states[i].hidden)
            return 0;
    }
    return named > 0 ? 1 : 0;
}

Font *GUIRuntime_WidgetFont(GUIRuntime *runtime, const char *widgetName)
{
    GUIWidget *widget = GUIRuntime_FindWidget(runtime, widgetName);
    return widget ? GUIRuntime_FontFor(runtime, widget->fontName) : nullptr;
}

int GUIRuntime_TextWidth(GUIRuntime *runtime, const char *widgetName, const char *text)
{
    Font *font = GUIRuntime_WidgetFont(runtime, widgetName);
    return font && text ? Font_TextWidth(font, text) : 0;
}

int GUIRuntime_AlignText(const GUIWidget *widget, const Font *font, const char *text, int x)
{
    if (!widget || !font || !text || !text[0] || widget->w <= 0)
        return x;
    const int64_t width = Font_TextWidth(font, text);
    // In a widget 100 wide, text of width 40 starts at x when left-aligned, at x + 60 when
    // right-aligned and at x + 30 otherwise. Left wins if both flags are set, and centring is what
    // a widget without flags gets.
    if (widget->textFlags & GUI_TEXT_LEFT)
        return x;
    if (widget->textFlags & GUI_TEXT_RIGHT)
        return GUIDialog_ClampCoord(int64_t(x) + widget->w - width);
    return GUIDialog_ClampCoord(x + (widget->w - width) / 2);
}

int GUIRuntime_GetFrameRect(GUIRuntime *runtime, int index, GUIRect *out)
{
    if (!ValidIndex(runtime, index) || !out)
        return -1;
    const GUIWidget *widget = &runtime->dialog->widgets[index];
    const GUIWidgetState *state = &runtime->states[index];
    // The idle frame is used so that the rectangle stays put while the widget is hovered or
    // pressed. Hidden widgets are measured too, unlike in GUIRuntime_GetTextRect.
    int frame = IdleFrame(widget, state->state);
    if (!state->pixels[frame] || state->frameW[frame] <= 0 || state->frameH[frame] <= 0)
        return -1;
    // The frame's offset is subtracted as in drawing: a widget at 50 with an offset of 5 has its
    // left edge at 45 plus the origin.
    out->x = GUIDialog_ClampCoord(int64_t(runtime->originX) + widget->x - state->offsetX[frame]);
    out->y = GUIDialog_ClampCoord(int64_t(runtime->originY) + widget->y - state->offsetY[frame]);
    DrawnSize(widget, state, frame, &out->w, &out->h);
    return 0;
}

// Returns the y of the first line. With height 40, baseline 12, line height 15 and two lines, c is
// 40 - 12 - 15 = 13: bottom text moves down by 13, centred text by 6, and top text stays at y. A
// widget without a height also leaves y alone.
int64_t GUIRuntime_PlaceText(const GUIWidget *widget, const Font *font, int64_t y)
{
    if (widget->h > 0 && !(widget->textFlags & GUI_TEXT_TOP)) {
        int64_t c = int64_t(widget->h) - Font_Baseline(font) -
                    int64_t(Font_LineHeight(font)) * (GUIRuntime_LineCount(widget->text) - 1);
        y += (widget->textFlags & GUI_TEXT_BOTTOM) ? c : c / 2;
    }
    return y;
}

int GUIRuntime_GetTextRect(GUIRuntime *runtime, int index, GUIRect *out)
{
    if (!ValidIndex(runtime, index) || !out || runtime->states[index].hidden)
        return -1;
    const GUIWidget *widget = &runtime->dialog->widgets[index];
    Font *font = LabelFont(runtime, widget);
    if (!font)
        return -1;
    const int x = GUIDialog_ClampCoord(int64_t(runtime->originX) + widget->x);
    const int64_t top = GUIRuntime_PlaceText(widget, font, int64_t(runtime->originY) + widget->y);
    int inkTop = 0, inkBottom = 0;
    // If the font cannot report its ink, the rectangle gets height 0 at the top of the text, and
    // the call still succeeds.
    if (Font_InkExtent(font, widget->text, &inkTop, &inkBottom) != 0)
        inkTop = inkBottom = 0;
    out->x = GUIRuntime_AlignText(widget, font, widget->text, x);
    out->y = GUIDialog_ClampCoord(top + inkTop);
    out->w = Font_TextWidth(font, widget->text);
    out->h = inkBottom - inkTop;
    return 0;
}

// ---- changes ----

void GUIRuntime_SetOrigin(GUIRuntime *runtime, int x, int y)
{
    if (!runtime)
        return;
    // Widget positions are relative to this point and are added up at each draw and hit test, so a
    // move takes effect on the next call. Those sums are done in 64 bits because the values are
    // stored here unchecked.
    runtime->originX = x;
    runtime->originY = y;
}

// Writes into the dialog's own widget, cut to GUI_TEXT_SIZE. No runtime state is involved, so this
// also works for widgets added after the runtime was made.
void GUIRuntime_SetText(GUIRuntime *runtime, int index, const char *text)
{
    if (InDialog(runtime, index))
        Text_Copy(runtime->dialog->widgets[index].text, GUI_TEXT_SIZE, text);
}

void GUIRuntime_SetTextByName(GUIRuntime *runtime, const char *name, const char *text)
{
    ForEachNamed(runtime, name, [&](int i) { GUIRuntime_SetText(runtime, i, text); });
}

// Fills each line with as many words as fit. With limit 100, a space of 5 and words of 40, 50 and
// 30, the first two make 40 + 5 + 50 = 95, and the third would make 130 and so starts a new line.
// Output that does not fit in size is cut, and the result is terminated whenever out has room for
// anything.
void GUIRuntime_WrapText(const Font *font, const char *text, int64_t limit, char *out, size_t size)
{
    if (!out || !size)
        return;
    out[0] = 0;
    if (!font || !text)
        return;
    // Widths in 64 bits: a widget may be nearly as wide as the int range.
    const int64_t space = Font_TextWidth(font, " ");
    size_t length = 0;
    // One byte is held back for the terminator, so length may reach room but must not pass it.
    const size_t room = size - 1;
    int64_t lineWidth = 0;
    bool lineEmpty = true;
    const char *p = text;
    while (length < room) {
        // Runs of spaces are skipped here and a single one is written between words, so repeated,
        // leading and trailing spaces disappear.
        while (*p == ' ')
            p++;
        char word[GUI_TEXT_SIZE];
        size_t wordLength = 0;
        while (p[wordLength] && p[wordLength] != ' ' && wordLength < sizeof word - 1) {
            word[wordLength] = p[wordLength];
            wordLength++;
        }
        word[wordLength] = 0;
        if (wordLength == 0)
            break;
        p += wordLength;
        const int64_t wordWidth = Font_TextWidth(font, word);
        if (!lineEmpty) {
            // A word wider than the limit makes this true on any line already begun, so it starts
            // on a fresh line before it is broken up below.
            if (space + wordWidth + lineWidth > limit) {
                out[length++] = '\n';
                lineWidth = 0;
                lineEmpty = true;
            } else {
                out[length++] = ' ';
                lineWidth += space;
            }
        }
        if (wordWidth <= limit) {
            // The separator just written may have used the last free byte, so the room is tested
            // again for each character.
            for (size_t i = 0; i < wordLength && length < room; i++)
                out[length++] = word[i];
            lineWidth += wordWidth;
            lineEmpty = false;
            continue;
        }
        // A word wider than the box is broken between characters.
        for (size_t i = 0; i < wordLength && length < room; i++) {
            char one[2] = {word[i], 0};
            const int64_t charWidth = Font_TextWidth(font, one);
            // The first character of a line is taken even if it alone exceeds the limit; breaking
            // before it would just produce empty lines.
            if (!lineEmpty && lineWidth + charWidth > limit) {
                // A newline needs room for itself and for the character written right after it.
                // With a single byte left it is dropped, since otherwise that character would land
                // on the terminator's place and the terminator past the buffer.
                if (length + 2 <= room)
                    out[length++] = '\n';
                lineWidth = 0;
                lineEmpty = true;
            }
            out[length++] = word[i];
            lineWidth += charWidth;
            lineEmpty = false;
        }
    }
    out[length] = 0;
}

void GUIRuntime_SetTextWrapped(GUIRuntime *runtime, const char *name, const char *text)
{
    GUIWidget *widget = GUIRuntime_FindWidget(runtime, name);
    Font *font = widget ? GUIRuntime_FontFor(runtime, widget->fontName) : nullptr;
    // Without a font or a width there is nothing to wrap against, so the text is set as it came.
    // This also lets an empty text clear the widget.
    if (!widget || !font || !text || !text[0] || widget->w <= 0) {
        GUIRuntime_SetTextByName(runtime, name, text);
        return;
    }
    char out[GUI_TEXT_SIZE];
    // Wrapped once, with the font and width of the widget that was found; other widgets of the
    // same name receive the same line breaks.
    GUIRuntime_WrapText(font, text, widget->w, out, sizeof out);
    GUIRuntime_SetTextByName(runtime, name, out);
}

void GUIRuntime_SetVisible(GUIRuntime *runtime, int index, int visible)
{
    if (ValidIndex(runtime, index))
        runtime->states[index].hidden = visible ? 0 : 1;
}

void GUIRuntime_SetVisibleByName(GUIRuntime *runtime, const char *name, int visible)
{
    ForEachNamed(runtime, name, [&](int i) { GUIRuntime_SetVisible(runtime, i, visible); });
}

void GUIRuntime_SetState(GUIRuntime *runtime, int index, int value)
{
    // Not checked here: GUIRuntime_SelectFrame and IdleFrame ignore a value that names no frame,
    // so -1 hands the choice back to them.
    if (ValidIndex(runtime, index))
        runtime->states[index].state = value;
}

void GUIRuntime_SetStateByName(GUIRuntime *runtime, const char *name, int value)
{
    ForEachNamed(runtime, name, [&](int i) { GUIRuntime_SetState(runtime, i, value); });
}

void GUIRuntime_SetFill(GUIRuntime *runtime, int index, float fraction)
{
    // The share of the drawn width that is shown, counted from the left. GUIRuntime_DrawWidgetOn
    // does not apply it while it lays tiled copies.
    if (ValidIndex(runtime, index))
        runtime->states[index].fill = std::clamp(fraction, 0.0f, 1.0f);
}

void GUIRuntime_SetTiled(GUIRuntime *runtime, int index, int tiled)
{
    if (ValidIndex(runtime, index))
        runtime->states[index].tiled = tiled ? 1 : 0;
}

// ---- drawing ----

int GUIRuntime_SelectFrame(const GUIWidget *widget, int state, int hovered, int pressed)
{
    int frames = FrameCountOf(widget);
    // A frame forced by GUIRuntime_SetState wins over hovering and pressing.
    if (state >= 0 && state < frames)
        return state;
    // Past this test there are at least two frames, so the cases below may return 1 without
    // checking.
    if (frames <= 1)
        return 0;
    switch (widget->type) {
    case 4: case 17:
        if (pressed)
            return 1;
        return frames >= 3 ? 2 : 0;
    case 5:
        // With five or more frames this type shows frame 3 whether hovered or not; with two to
        // four, hovering switches between 0 and 1.
        if (frames >= 5)
            return 3;
        return hovered ? 1 : 0;
    default:
        return frames >= 3 ? 2 : 0;
    }
}

void GUIRuntime_BlitScaled(SDL_Surface *surface, const GUIRect *rect, const uint32_t *pixels, int srcW, int srcH,
                           int columnLimit)
{
    // A limit of 0 draws nothing, which is how a fill of 0 leaves the widget without its image.
    if (!rect || columnLimit == 0)
        return;
    // A negative limit draws every column.
    const SDL_Rect dest = {rect->x, rect->y, rect->w, rect->h};
    Surface_BlitPixelsScaledColumns(surface, &dest, pixels, srcW, srcH, columnLimit < 0 ? rect->w : columnLimit);
}

void GUIRuntime_DrawTextLines(SDL_Surface *surface, const GUIWidget *widget, const Font *font, int64_t x, int64_t y)
{
    const char *p = widget->text;
    while (*p) {
        const char *end = strchr(p, '\n');
        size_t length = end ? size_t(end - p) : strlen(p);
        char line[GUI_TEXT_SIZE];
        // The size passed includes the terminator, so the copy stops before the newline: for
        // "ab\ncd" the length is 2, the size 3 and the line "ab".
        Text_Copy(line, std::min(length + 1, sizeof line), p);
        int64_t lineX = x;
        // Alignment is worked out for each line from the widget's left edge, so lines of different
        // widths are each centred or right-aligned by themselves.
        if (widget->w > 0 && line[0] && !(widget->textFlags & GUI_TEXT_LEFT)) {
            const int64_t width = Font_TextWidth(font, line);
            lineX = (widget->textFlags & GUI_TEXT_RIGHT) ? x + widget->w - width : x + (widget->w - width) / 2;
        }
        if (TextInReach(lineX, y))
            Font_DrawText(font, surface, int(lineX), int(y), line);
        // Runs for empty and out-of-reach lines too, so the lines after them keep their places.
        y += Font_LineHeight(font);
        if (!end)
            break;
        p = end + 1;
    }
}

namespace {

void DrawLabel(GUIRuntime *runtime, SDL_Surface *surface, const GUIWidget *widget)
{
    Font *font = LabelFont(runtime, widget);
    if (!font)
        return;
    const int64_t x = int64_t(runtime->originX) + widget->x;
    const int64_t top = GUIRuntime_PlaceText(widget, font, int64_t(runtime->originY) + widget->y);
    GUIRuntime_DrawTextLines(surface, widget, font, x, top);
}

}  // namespace

void GUIRuntime_DrawWidgetOn(GUIRuntime *runtime, SDL_Surface *surface, int index)
{
    if (!ValidIndex(runtime, index) || !surface || runtime->states[index].hidden)
        return;
    const GUIWidget *widget = &runtime->dialog->widgets[index];
    const GUIWidgetState *state = &runtime->states[index];
    const int64_t X = int64_t(runtime->originX) + widget->x;
    const int64_t Y = int64_t(runtime->originY) + widget->y;
    const bool hovered = index == runtime->hoverIndex;
    // Hover and button come from the latest GUIRuntime_ClickEx call, so that call has to precede
    // drawing for the frame to match the pointer. The pressed look needs both the button down and
    // the pointer on this widget.
    const int frame = GUIRuntime_SelectFrame(widget, state->state, hovered, hovered && runtime->button);
    // A missing image skips just the picture; the label below is still drawn.
    if (frame >= 0 && frame < GUI_MAX_FRAMES && state->pixels[frame]) {
        const uint32_t *pixels = state->pixels[frame];
        const int fw = state->frameW[frame], fh = state->frameH[frame];
        int dw = 0, dh = 0;
        DrawnSize(widget, state, frame, &dw, &dh);
        const int64_t left = X - state->offsetX[frame], top = Y - state->offsetY[frame];
        if (state->tiled && fw > 0 && fw < dw) {
            // Copies wholly left of the surface are skipped, and laying stops
            // at its right edge.
            int64_t covered = left < 0 ? -left / fw * fw : 0;
            // With copies 32 wide and left at -100, covered starts at 96 and the first copy lands
            // at -4. This start and the stop at the surface's edge keep left + covered small
            // enough for the cast to int.
            for (; covered < dw && left + covered < surface->w; covered += fw) {
                GUIRect copy = {int(left + covered), GUIDialog_ClampCoord(top), fw, fh};
                // The last copy is cut to what remains: a width of 100 filled with copies of 32
                // ends with one showing 4 columns.
                GUIRuntime_BlitScaled(surface, &copy, pixels, fw, fh, int(std::min<int64_t>(fw, dw - covered)));
            }
        } else {
            GUIRect rect = {GUIDialog_ClampCoord(left), GUIDialog_ClampCoord(top), dw, dh};
            int limit = -1;
            // Rounded to the nearest column: a fill of 0.25 on a width of 50 gives 12.5 + 0.5, so
            // 13 columns. A full widget keeps the limit of -1 and is drawn whole.
            if (state->fill < 1.0f)
                limit = int(std::max(state->fill, 0.0f) * float(dw) + 0.5f);
            GUIRuntime_BlitScaled(surface, &rect, pixels, fw, fh, limit);
        }
    }
    DrawLabel(runtime, surface, widget);
}

void GUIRuntime_DrawOn(GUIRuntime *runtime, SDL_Surface *surface)
{
    if (!runtime || !runtime->dialog || !surface)
        return;
    const GUIWidget *root = &runtime->dialog->root;
    const GUIWidgetState *rs = &runtime->rootState;
    // The root's first frame goes down before the widgets as their background. The widgets then
    // follow in dialog order, so a later one covers an earlier one where they overlap.
    if (rs->pixels[0])
        Surface_BlitPixels(surface, GUIDialog_ClampCoord(int64_t(runtime->originX) + root->x - rs->offsetX[0]),
                           GUIDialog_ClampCoord(int64_t(runtime->originY) + root->y - rs->offsetY[0]), rs->pixels[0],
                           rs->frameW[0], rs->frameH[0]);
    for (int i = 0; i < runtime->dialog->count; i++)
        GUIRuntime_DrawWidgetOn(runtime, surface, i);
}

void GUIRuntime_Draw(GUIRuntime *runtime)
{
    GUIRuntime_DrawOn(runtime, UI_GetCanvasSurface());
}

void GUIRuntime_DrawWidget(GUIRuntime *runtime, int index)
{
    GUIRuntime_DrawWidgetOn(runtime, UI_GetCanvasSurface(), index);
}

// Draws the label without the frame image, for text that has to go on top of something drawn over
// the widget.
void GUIRuntime_DrawWidgetText(GUIRuntime *runtime, int index)
{
    SDL_Surface *surface = UI_GetCanvasSurface();
    if (ValidIndex(runtime, index) && surface && !runtime->states[index].hidden)
        DrawLabel(runtime, surface, &runtime->dialog->widgets[index]);
}

// ---- input ----

int GUIRuntime_ClickEx(GUIRuntime *runtime, int x, int y, int buttonDown, char *outName, size_t nameSize,
                       int *outIndex)
{
    // Both outputs are reset before any early return, so a call without a click leaves an empty
    // name and index -1.
    if (outName && nameSize)
        outName[0] = 0;
    if (outIndex)
        *outIndex = -1;
    if (!runtime || !runtime->dialog)
        return 0;
    runtime->button = buttonDown ? 1 : 0;
    runtime->hoverIndex = -1;
    int64_t bestArea = 0;
    for (int i = 0; i < runtime->dialog->count; i++) {
        const GUIWidget &w = runtime->dialog->widgets[i];
        if (!IsClickable(w.type) || i >= runtime->stateCount || runtime->states[i].hidden)
            continue;
        const int64_t left = int64_t(runtime->originX) + w.x, top = int64_t(runtime->originY) + w.y;
        // The right and bottom edges are outside: left 10 and width 20 cover 10 to 29. The test
        // uses the widget's own size, not its image's, so a widget with zero width or height is
        // never hit.
        if (x < left || x >= left + w.w || y < top || y >= top + w.h)
            continue;
        int64_t area = int64_t(w.w) * w.h;
        // The smallest widget under the pointer wins, so a button of 80 by 20 (1600) is found on a
        // panel of 200 by 100 (20000). Equal areas go to the later widget, which is also the one
        // drawn on top.
        if (runtime->hoverIndex < 0 || area <= bestArea) {
            runtime->hoverIndex = i;
            bestArea = area;
        }
    }
    int clicked = 0;
    // A click is the change from down to up between two calls, credited to the widget under the
    // pointer at the release. The point passed in on that call therefore has to be the release's.
    if (!runtime->button && runtime->lastButton && runtime->hoverIndex >= 0) {
        Text_Copy(outName, nameSize, runtime->dialog->widgets[runtime->hoverIndex].name);
        if (outIndex)
            *outIndex = runtime->hoverIndex;
        clicked = 1;
    }
    // Stored after the test above, which needs the previous call's value. Each call uses up the
    // change of button, so a second call in the same frame would see no click.
    runtime->lastButton = runtime->button;
    return clicked;
}

int GUIRuntime_Click(GUIRuntime *runtime, int x, int y, int buttonDown, char *outName, size_t nameSize)
{
    return GUIRuntime_ClickEx(runtime, x, y, buttonDown, outName, nameSize, nullptr);
}

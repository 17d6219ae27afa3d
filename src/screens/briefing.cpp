/*
 * Shows a text panel of up to eight lines over the current screen and closes it on a fresh click
 * or on request. Briefing_ReadText can fetch the text from a mission's file; Briefing_Open places
 * the titles, then wraps the text into the lines left over. The wrapper hands each finished line
 * to a callback, which fills the panel and says when it is full. Briefing_Frame must then run
 * every frame to place, draw and close the panel. One static state holds it all, so only one panel
 * exists at a time.
 */
#include "screens/briefing.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/text.h"
#include "data/vfs.h"
#include "gui/dialog.h"
#include "gui/runtime.h"
#include "ingame/hud.h"

namespace {

constexpr const char *kBriefingGui = "data/guis/briefing.gui";
constexpr int kLines = 8;

struct BriefingState {
    GUIDialog dialog;
    GUIRuntime *runtime;
    int loaded;
    int shown;
    int lineCount;
    // Kept beside the widgets' own text, so Briefing_LineText still answers when the dialog lacks
    // a LineN widget.
    char lines[kLines][BRIEFING_LINE_CHARS + 1];
    int lastButton;
};

BriefingState s_brief;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One wrapping run: words gather in line until the next does not fit. Once emit returns 0, stopped
// stays set and the remaining text is dropped.
struct Wrapper {
    int maxChars;
    int wrapWidth;
    WrapMeasure measure;
    void *measureContext;
    WrapEmit emit;
    void *emitContext;
    char line[BRIEFING_LINE_CHARS + 1];
    int length;
    int stopped;
};

// An empty line is never emitted, so blank lines in the text take up no row.
void Flush(Wrapper &w)
{
    if (w.length == 0 || w.stopped) return;
    w.line[w.length] = 0;
    if (!w.emit(w.emitContext, w.line)) w.stopped = 1;
    w.length = 0;
}

// Needs n <= maxChars, which keeps the copy inside line. With maxChars 10, "hello" plus "you"
// makes 5 + 1 + 3 = 9 and joins; "all" would make 13, so the line goes out first.
void AddWord(Wrapper &w, const char *word, int n)
{
    if (w.stopped) return;
    if (w.length > 0) {
        // The character test comes first because it also bounds what is copied into trial.
        bool fits = w.length + 1 + n <= w.maxChars;
        if (fits && w.wrapWidth > 0 && w.measure) {
            char trial[2 * BRIEFING_LINE_CHARS + 2];
            std::memcpy(trial, w.line, size_t(w.length));
            trial[w.length] = ' ';
            std::memcpy(trial + w.length + 1, word, size_t(n));
            trial[w.length + 1 + n] = 0;
            // Width is tested only when joining words; a single word wider than wrapWidth still
            // gets a line of its own.
            fits = w.measure(w.measureContext, trial) <= w.wrapWidth;
        }
        if (!fits) {
            Flush(w);
            if (w.stopped) return;
        } else {
            w.line[w.length++] = ' ';
        }
    }
    std::memcpy(w.line + w.length, word, size_t(n));
    w.length += n;
}

void WrapParagraph(Wrapper &w, const char *p, const char *end)
{
    while (p < end && !w.stopped) {
        while (p < end && IsBlank(*p)) ++p;
        const char *start = p;
        while (p < end && !IsBlank(*p)) ++p;
        // Cuts an overlong word into pieces: 23 letters at maxChars 10 become 10, 10 and 3, and
        // the next word may join the last piece.
        for (const char *piece = start; piece < p && !w.stopped; piece += w.maxChars) {
            const int n = int(p - piece < w.maxChars ? p - piece : w.maxChars);
            AddWord(w, piece, n);
        }
    }
    Flush(w);
}

int MeasureLine2(void *context, const char *text)
{
    return GUIRuntime_TextWidth(static_cast<GUIRuntime *>(context), "Line2", text);
}

// Returns 0 as soon as the last row is filled, which stops the wrapper before it builds a line
// with nowhere to go.
int TakeLine(void *, const char *line)
{
    if (s_brief.lineCount >= kLines) return 0;
    const int index = s_brief.lineCount++;
    Text_Copy(s_brief.lines[index], sizeof s_brief.lines[index], line);
    char name[16];
    Text_Format(name, sizeof name, "Line%d", index);
    if (GUIWidget *widget = GUIRuntime_FindWidget(s_brief.runtime, name)) {
        widget->textFlags = (widget->textFlags & ~(GUI_TEXT_LEFT | GUI_TEXT_RIGHT)) | GUI_TEXT_LEFT;
        GUIRuntime_SetTextByName(s_brief.runtime, name, line);
    }
    return s_brief.lineCount < kLines;
}

// An empty title uses no row, so what follows moves up. Two titles leave six rows for the text,
// starting at Line2.
void AddTitle(const char *title)
{
    if (!title || !title[0] || s_brief.lineCount >= kLines) return;
    const int index = s_brief.lineCount++;
    Text_Copy(s_brief.lines[index], sizeof s_brief.lines[index], title);
    char name[16];
    Text_Format(name, sizeof name, "Line%d", index);
    if (GUIWidget *widget = GUIRuntime_FindWidget(s_brief.runtime, name)) {
        widget->textFlags &= ~(GUI_TEXT_LEFT | GUI_TEXT_RIGHT);
        GUIRuntime_SetTextByName(s_brief.runtime, name, s_brief.lines[index]);
    }
}

void Centre()
{
    int ax = 0, ay = 0, aw = 640, ah = 480;
    HUD_GetScreenArea(&ax, &ay, &aw, &ah);
    int x = 0, y = 0;
    GUIDialog_CentreIn(&s_brief.dialog, ax, ay, aw, ah, &x, &y);
    GUIRuntime_SetOrigin(s_brief.runtime, x, y);
}

}  // namespace

void Briefing_Wrap(const char *text, int maxChars, int wrapWidth, WrapMeasure measure, void *measureContext,
                   WrapEmit emit, void *emitContext)
{
    if (!text || !emit) return;
    Wrapper w{};
    // The lower bound keeps the piece loop in WrapParagraph advancing; the upper one keeps a line
    // within its buffer.
    w.maxChars = maxChars < 1 ? 1 : maxChars > BRIEFING_LINE_CHARS ? BRIEFING_LINE_CHARS : maxChars;
    w.wrapWidth = wrapWidth;
    w.measure = measure;
    w.measureContext = measureContext;
    w.emit = emit;
    w.emitContext = emitContext;
    const char *p = text;
    while (*p && !w.stopped) {
        const char *end = p;
        while (*end && *end != '\r' && *end != '\n') ++end;
        WrapParagraph(w, p, end);
        // Each CR or LF ends a paragraph. A CR LF pair yields an extra empty one, which emits
        // nothing.
        p = *end ? end + 1 : end;
    }
}

// Returns 1 only if text remains after trimming. A file longer than the buffer is cut to size - 1
// bytes, and out is terminated even on failure if it has any room.
int Briefing_ReadText(const char *missionName, char *out, size_t size)
{
    if (out && size) out[0] = 0;
    if (!missionName || !missionName[0] || !out || size < 2) return 0;
    char path[160];
    if (Text_Format(path, sizeof path, "missions/missions/%s.txt", missionName) < 0) return 0;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if (VFS_ReadFile(path, &data, &length) != 0 || !data) return 0;
    size_t n = length < size - 1 ? size_t(length) : size - 1;
    std::memcpy(out, data, n);
    out[n] = 0;
    Mem_Free(data);
    // Bytes after a stray zero are not text.
    n = std::strlen(out);
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t' || out[n - 1] == '\r' || out[n - 1] == '\n')) --n;
    out[n] = 0;
    return n > 0 ? 1 : 0;
}

int Briefing_Open(const char *firstTitle, const char *secondTitle, const char *text)
{
    Briefing_Close();
    if (!text || !text[0]) return -1;
    if (GUIRuntime_Open(&s_brief.dialog, kBriefingGui, &s_brief.runtime) != 0) {
        s_brief = BriefingState{};
        return -1;
    }
    s_brief.loaded = 1;
    for (int i = 0; i < kLines; ++i) {
        char name[16];
        Text_Format(name, sizeof name, "Line%d", i);
        GUIRuntime_SetTextByName(s_brief.runtime, name, "");
    }
    AddTitle(firstTitle);
    AddTitle(secondTitle);
    const GUIWidget *line2 = GUIRuntime_FindWidget(s_brief.runtime, "Line2");
    // Every row is wrapped to the width of Line2; without that widget the width is 0 and only the
    // character limit applies.
    const int wrapWidth = line2 ? line2->w : 0;
    char copy[BRIEFING_TEXT_SIZE];
    Text_Copy(copy, sizeof copy, text);
    if (s_brief.lineCount < kLines)
        Briefing_Wrap(copy, BRIEFING_LINE_CHARS, wrapWidth, MeasureLine2, s_brief.runtime, TakeLine, nullptr);
    s_brief.shown = 1;
    Centre();
    s_brief.lastButton = 1;  // the click that opened it must not close it
    return 0;
}

// Returns 1 just on the frame that closes the panel, 0 while it stays open or when none is shown.
// A press anywhere counts, but only after a release: button states 1, 1, 0, 1 close it on the
// fourth frame.
int Briefing_Frame(int x, int y, int buttonDown, int closeRequested)
{
    if (!s_brief.shown) return 0;
    // Repeated every frame so the panel follows a change of the screen area.
    Centre();
    GUIRuntime_Click(s_brief.runtime, x, y, buttonDown, nullptr, 0);
    GUIRuntime_Draw(s_brief.runtime);
    const int pressed = buttonDown && !s_brief.lastButton;
    s_brief.lastButton = buttonDown ? 1 : 0;
    if (!pressed && !closeRequested) return 0;
    Briefing_Close();
    return 1;
}

int Briefing_IsShown(void) { return s_brief.shown; }

void Briefing_Close(void)
{
    if (s_brief.runtime) GUIRuntime_Free(s_brief.runtime);
    if (s_brief.loaded || s_brief.dialog.widgets) GUIDialog_Free(&s_brief.dialog);
    s_brief = BriefingState{};
}

// The pointer leads into the shared state, so its text lasts only until the panel closes or is
// opened again.
const char *Briefing_LineText(int index)
{
    return s_brief.shown && index >= 0 && index < s_brief.lineCount ? s_brief.lines[index] : "";
}

// .gui reader, widget lookup and option rows.
#include "gui/dialog.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/text.h"
#include "data/vfs.h"

namespace {

// Turns the bytes of a .gui file into a GUIDialog and works out layout on the result. One cursor
// passes from the widget readers down to the number and string readers; its first error makes
// later reads do nothing, so callers test it after a group of reads. The loader reads the root,
// then appends widgets until the data ends or one cannot be used, keeping those before it.
// Inserting an option row appends to the same growable array, so widget pointers taken earlier may
// no longer hold.
bool IsGuiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void SkipSpace(GUITokenCursor *cursor)
{
    while (cursor->pos < cursor->end && IsGuiSpace(cursor->data[cursor->pos]))
        cursor->pos++;
}

void SkipNumbers(GUITokenCursor *cursor, int count)
{
    for (int i = 0; i < count && !cursor->error; i++)
        GUIDialog_ReadNumber(cursor);
}

void SkipString(GUITokenCursor *cursor, int failCode)
{
    char scratch[1];
    GUIDialog_ReadString(cursor, scratch, sizeof scratch, failCode);
}

// One frame record: a skipped number and an art string; with an art name,
// its sequence, frame index and a skipped number follow.
void ReadFrameRecord(GUITokenCursor *cursor, GUIWidget *widget)
{
    GUIFrameRef frame = {};
    GUIDialog_ReadNumber(cursor);
    int32_t length = GUIDialog_ReadString(cursor, frame.artFile, sizeof frame.artFile, GUI_ERR_STRING_END);
    if (cursor->error)
        return;
    // Without an art name three plain numbers follow instead of a string and two numbers; they
    // must be consumed for the next record to start in the right place.
    if (length <= 0) {
        SkipNumbers(cursor, 3);
        return;
    }
    GUIDialog_ReadString(cursor, frame.sequence, sizeof frame.sequence, GUI_ERR_STRING_END);
    frame.frameIndex = GUIDialog_ReadNumber(cursor);
    GUIDialog_ReadNumber(cursor);
    // Records past GUI_MAX_FRAMES are read but not stored, which keeps the cursor in step with the
    // file.
    if (!cursor->error && widget->frameCount < GUI_MAX_FRAMES)
        widget->frames[widget->frameCount++] = frame;
}

// The first record with a non-empty string supplies both text and flags; later ones are only
// consumed. textSet carries that choice across the calls for one widget.
void ReadTextRecord(GUITokenCursor *cursor, GUIWidget *widget, bool *textSet)
{
    char text[GUI_TEXT_SIZE];
    GUIDialog_ReadNumber(cursor);
    int32_t flags = GUIDialog_ReadNumber(cursor);
    int32_t length = GUIDialog_ReadString(cursor, text, sizeof text, GUI_ERR_TEXT_END);
    if (!cursor->error && length > 0 && !*textSet) {
        memcpy(widget->text, text, sizeof text);
        widget->textFlags = flags;
        *textSet = true;
    }
}

// Keeps the first non-empty name. An empty widget->sound means none was found yet, so the widget
// must be zeroed before reading.
void ReadSoundRecord(GUITokenCursor *cursor, GUIWidget *widget)
{
    char sound[GUI_NAME_SIZE];
    GUIDialog_ReadNumber(cursor);
    GUIDialog_ReadString(cursor, sound, sizeof sound, GUI_ERR_STRING_END);
    if (!cursor->error && sound[0] && !widget->sound[0])
        memcpy(widget->sound, sound, sizeof sound);
}

// Up to 40 bytes from the stop position, terminated, for the messages.
void NextBytes(const GUITokenCursor *cursor, char out[41])
{
    if (cursor->pos >= cursor->end) {
        strcpy(out, "<eof>");
        return;
    }
    size_t n = std::min<size_t>(40, cursor->end - cursor->pos);
    memcpy(out, cursor->data + cursor->pos, n);
    out[n] = 0;
}

// Prints the sentence to standard error and keeps it for the caller.
void Report(char *err, size_t errSize, const char *format, ...) __attribute__((format(printf, 3, 4)));
void Report(char *err, size_t errSize, const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    Text_FormatV(line, sizeof line, format, args);
    va_end(args);
    fprintf(stderr, "%s\n", line);
    Text_Copy(err, errSize, line);
}

int GrowWidgets(GUIDialog *dialog, int32_t needed)
{
    return Mem_Grow(dialog->widgets, dialog->capacity, needed, 16);
}

}  // namespace

int32_t GUIDialog_ClampCoord(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int GUIDialog_TypeAccepted(int type)
{
    return (type >= 1 && type <= 19) || type == GUI_TYPE_VERSIONED;
}

// On failure the result is 0, which is also a valid value, so only cursor->error tells them apart.
// The position stays at the start of the bad token, where the loader's message quotes from.
int32_t GUIDialog_ReadNumber(GUITokenCursor *cursor)
{
    if (cursor->error)
        return 0;
    SkipSpace(cursor);
    if (cursor->pos >= cursor->end) {
        cursor->error = GUI_ERR_END;
        return 0;
    }
    size_t p = cursor->pos;
    bool negative = false;
    if (cursor->data[p] == '+' || cursor->data[p] == '-') {
        negative = cursor->data[p] == '-';
        p++;
    }
    if (p >= cursor->end || cursor->data[p] < '0' || cursor->data[p] > '9') {
        cursor->error = GUI_ERR_NOT_NUMBER;
        return 0;
    }
    int64_t value = 0;
    // The negative side reaches one further: -2147483648 is read exactly, while 2147483648 becomes
    // 2147483647.
    const int64_t limit = negative ? -int64_t(INT32_MIN) : INT32_MAX;
    for (; p < cursor->end && cursor->data[p] >= '0' && cursor->data[p] <= '9'; p++) {
        value = value * 10 + (cursor->data[p] - '0');
        if (value > limit)
            value = limit;  // saturate, keep consuming digits
    }
    cursor->pos = p;
    return int32_t(negative ? -value : value);
}

// A string is stored as its length, one optional space and that many raw bytes: "5 Hello" gives
// Hello. A length of 0 or below has no bytes, and only the number is consumed.
int32_t GUIDialog_ReadString(GUITokenCursor *cursor, char *out, size_t outSize, int failCode)
{
    if (outSize)
        out[0] = 0;
    int32_t length = GUIDialog_ReadNumber(cursor);
    if (cursor->error || length <= 0)
        return cursor->error ? 0 : length;
    if (cursor->pos < cursor->end && cursor->data[cursor->pos] == ' ')
        cursor->pos++;
    // Comparing with what is left, rather than adding the length to pos, cannot overflow; pos
    // never exceeds end, so the subtraction does not wrap.
    if (size_t(length) > cursor->end - cursor->pos) {
        cursor->error = failCode;
        return 0;
    }
    if (outSize) {
        size_t n = std::min<size_t>(size_t(length), outSize - 1);
        memcpy(out, cursor->data + cursor->pos, n);
        out[n] = 0;
    }
    cursor->pos += size_t(length);
    return length;
}

// Order alone gives the tokens their meaning, and the numbers in the comments below count them.
// One read too many or too few would shift the later fields.
void GUIDialog_ReadWidget(GUITokenCursor *cursor, GUIWidget *widget)
{
    GUIDialog_ReadNumber(cursor);  // 1
    widget->x = GUIDialog_ReadNumber(cursor);
    widget->y = GUIDialog_ReadNumber(cursor);
    widget->w = GUIDialog_ReadNumber(cursor);
    widget->h = GUIDialog_ReadNumber(cursor);
    widget->active = GUIDialog_ReadNumber(cursor) != 0 ? 1 : 0;
    SkipNumbers(cursor, 9);  // 7 to 15
    SkipString(cursor, GUI_ERR_SKIPPED_END);
    SkipString(cursor, GUI_ERR_SKIPPED_END);
    GUIDialog_ReadNumber(cursor);  // 18
    GUIDialog_ReadString(cursor, widget->fontName, sizeof widget->fontName, GUI_ERR_STRING_END);
    GUIDialog_ReadString(cursor, widget->name, sizeof widget->name, GUI_ERR_STRING_END);
    SkipNumbers(cursor, 2);  // 21, 22
    if (cursor->error)
        return;

    // Counts come from the file: every record consumes tokens, so a huge
    // count ends at the data's end with an error.
    int32_t frames = GUIDialog_ReadNumber(cursor);
    for (int32_t i = 0; i < frames && !cursor->error; i++)
        ReadFrameRecord(cursor, widget);
    int32_t texts = GUIDialog_ReadNumber(cursor);
    bool textSet = false;
    for (int32_t i = 0; i < texts && !cursor->error; i++)
        ReadTextRecord(cursor, widget, &textSet);
    GUIDialog_ReadNumber(cursor);  // 25
    // The file has one sound record per frame record, so this uses the count read, not
    // widget->frameCount, which stops at 16: with 20 frames, 20 sounds must be consumed.
    for (int32_t i = 0; i < frames && !cursor->error; i++)
        ReadSoundRecord(cursor, widget);
    SkipNumbers(cursor, 2);  // 27, 28
    GUIDialog_ReadString(cursor, widget->help, sizeof widget->help, GUI_ERR_STRING_END);
    GUIDialog_ReadNumber(cursor);  // 30
}

void GUIDialog_ReadFullWidget(GUITokenCursor *cursor, GUIWidget *widget)
{
    widget->type = GUIDialog_ReadNumber(cursor);
    int32_t version = GUIDialog_ReadNumber(cursor);
    if (cursor->error)
        return;
    if (widget->type == GUI_TYPE_VERSIONED) {
        SkipNumbers(cursor, version >= 3 ? 2 : version == 2 ? 1 : 0);
        SkipString(cursor, GUI_ERR_STRING_END);
        SkipNumbers(cursor, 21);
    } else {
        // An unknown type is read as if it had one number, so the loader can still name the widget
        // when it turns it down.
        SkipNumbers(cursor, GUIDialog_TypeNumberCount(widget->type));
    }
    GUIDialog_ReadWidget(cursor, widget);
}

// Fails on a null dialog, empty input, a damaged root or a failed allocation. A bad widget after
// the root only ends the loop: the result is still 0, and the message is the sign of it.
int GUIDialog_LoadMemory(GUIDialog *dialog, const char *path, const uint8_t *bytes, size_t length, char *err,
                         size_t errSize)
{
    Text_Clear(err, errSize);
    if (!dialog)
        return -1;
    if (!path)
        path = "";
    if (!bytes || length == 0) {
        Report(err, errSize, "GUIDialog_Load: cannot read %s", path);
        return -1;
    }
    memset(dialog, 0, sizeof *dialog);
    GUITokenCursor cursor = {reinterpret_cast<const char *>(bytes), 0, length, GUI_ERR_NONE};
    GUIDialog_ReadFullWidget(&cursor, &dialog->root);
    if (cursor.error) {
        Report(err, errSize, "GUIDialog_Load: failed to parse root widget");
        return -1;
    }
    // A load that fails keeps nothing: callers may forget the dialog.
    if (GrowWidgets(dialog, 16) != 0) {
        GUIDialog_Free(dialog);
        return -1;
    }

    for (;;) {
        // Trailing white space must be passed before the end test, or it would be parsed as a
        // widget and reported as damaged.
        SkipSpace(&cursor);
        if (cursor.pos >= cursor.end)
            break;
        if (dialog->count == dialog->capacity && GrowWidgets(dialog, dialog->count + 1) != 0) {
            GUIDialog_Free(dialog);
            return -1;
        }
        GUIWidget *widget = &dialog->widgets[dialog->count];
        // The readers rely on zeroed fields: frameCount is the index to append at, and an empty
        // sound means not set yet.
        memset(widget, 0, sizeof *widget);
        size_t start = cursor.pos;
        GUIDialog_ReadFullWidget(&cursor, widget);
        char next[41];
        if (cursor.error) {
            NextBytes(&cursor, next);
            Report(err, errSize,
                   "GUIDialog_Load: widget #%d (started at offset %ld, stopped at %ld, type=%d name='%s', "
                   "next='%.40s'): err=%d",
                   dialog->count, long(start), long(cursor.pos), widget->type, widget->name, next, cursor.error);
            break;
        }
        if (!GUIDialog_TypeAccepted(widget->type)) {
            NextBytes(&cursor, next);
            Report(err, errSize,
                   "GUIDialog_Load: widget #%d has unknown type %d (offset %ld, name='%s', next='%.40s') — stopping",
                   dialog->count, widget->type, long(start), widget->name, next);
            break;
        }
        dialog->count++;
    }
    Text_Copy(dialog->path, sizeof dialog->path, path);
    return 0;
}

int GUIDialog_Load(GUIDialog *dialog, const char *path, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    if (!dialog)
        return -1;
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (!path || VFS_ReadFile(path, &bytes, &length) != 0 || !bytes || length == 0) {
        if (bytes)
            VFS_FreeData(bytes);
        Report(err, errSize, "GUIDialog_Load: cannot read %s", path ? path : "");
        return -1;
    }
    // The parser copies what it keeps into the dialog, so the file block can be released whatever
    // the result.
    int result = GUIDialog_LoadMemory(dialog, path, bytes, length, err, errSize);
    VFS_FreeData(bytes);
    return result;
}

GUIWidget *GUIDialog_FindWidget(GUIDialog *dialog, const char *name)
{
    if (!dialog || !name)
        return nullptr;
    for (int i = 0; i < dialog->count; i++)
        if (Text_EqualNoCase(dialog->widgets[i].name, name))
            return &dialog->widgets[i];
    return nullptr;
}

void GUIDialog_Free(GUIDialog *dialog)
{
    if (!dialog)
        return;
    Mem_FreeIfSet(dialog->widgets);
    memset(dialog, 0, sizeof *dialog);
}

void GUIDialog_CentreIn(const GUIDialog *dialog, int rectX, int rectY, int rectW, int rectH, int *outX, int *outY)
{
    if (!dialog)
        return;
    // Gives an origin, not the root's position: the root's own offset is taken off because widget
    // coordinates include it. A root at 20 of width 200 in a rectangle at 0 of width 640 gives
    // (640 - 200) / 2 + 0 - 20 = 200.
    auto centre = [](int64_t rootAt, int64_t rootSize, int64_t rectAt, int64_t rectSize) {
        return GUIDialog_ClampCoord((rectSize - rootSize) / 2 + rectAt - rootAt);
    };
    if (outX)
        *outX = centre(dialog->root.x, dialog->root.w, rectX, rectW);
    if (outY)
        *outY = centre(dialog->root.y, dialog->root.h, rectY, rectH);
}

// Copies the lowest matching toggle, and its label if it has one, to one row further down. When a
// widget below is in the way, the existing rows are first moved closer together.
int GUIDialog_InsertOptionRow(GUIDialog *dialog, const char *const *optionNames, int nameCount, const char *newName,
                              const char *labelText, const char *helpText)
{
    if (!dialog || !optionNames || !newName || dialog->count <= 0 || !dialog->widgets)
        return -1;
    constexpr int kMaxRows = 16;
    int rows[kMaxRows];
    int n = 0;
    for (int i = 0; i < dialog->count && n < kMaxRows; i++) {
        const GUIWidget &w = dialog->widgets[i];
        if (w.type != GUI_TYPE_TOGGLE || !w.active)
            continue;
        for (int k = 0; k < nameCount; k++) {
            if (optionNames[k] && Text_EqualNoCase(w.name, optionNames[k])) {
                rows[n++] = i;
                break;
            }
        }
    }
    if (n == 0)
        return -1;
    GUIWidget *widgets = dialog->widgets;
    std::stable_sort(rows, rows + n, [widgets](int a, int b) { return widgets[a].y < widgets[b].y; });

    // Geometry sums in 64 bits (see GUIDialog_ClampCoord).
    int labels[kMaxRows];
    // Pairs each row with the nearest active label at its left, whose right edge may reach 4 past
    // the toggle's left edge. A row at y 100 of height 20 has its centre at 110, so a label
    // centred at 106 qualifies and one at 128 does not. -1 means none.
    for (int r = 0; r < n; r++) {
        const GUIWidget &row = widgets[rows[r]];
        const int64_t rowCentre = int64_t(row.y) + row.h / 2;
        labels[r] = -1;
        int64_t best = INT64_MAX;
        for (int i = 0; i < dialog->count; i++) {
            const GUIWidget &w = widgets[i];
            if (w.type != GUI_TYPE_LABEL || !w.active || int64_t(w.x) + w.w > int64_t(row.x) + 4)
                continue;
            const int64_t distance = std::llabs(int64_t(w.y) + w.h / 2 - rowCentre);
            if (distance <= 8 && distance < best) {
                best = distance;
                labels[r] = i;
            }
        }
    }

    const int64_t top = widgets[rows[0]].y;
    const GUIWidget &last = widgets[rows[n - 1]];
    const int lastLabel = labels[n - 1];
    // Rows at 100, 130 and 160 give (160 - 100) / 2 = 30, the average step. A single row has no
    // step to measure, so its height plus 9 serves.
    int64_t pitch = n > 1 ? (last.y - top) / (n - 1) : int64_t(last.h) + 9;

    const int64_t right = int64_t(last.x) + last.w;
    const int64_t left = lastLabel >= 0 ? widgets[lastLabel].x : last.x;
    const int64_t lastBottom = int64_t(last.y) + last.h;
    bool haveFloor = false;
    int64_t floorY = 0;
    // Finds the highest active widget that starts at or below the last row's bottom and overlaps
    // the span from the label's left to the toggle's right. Widgets taller than three steps are
    // ignored.
    for (int i = 0; i < dialog->count; i++) {
        const GUIWidget &w = widgets[i];
        if (!w.active || w.h > 3 * pitch || w.y < lastBottom)
            continue;
        if (!(w.x < right && int64_t(w.x) + w.w > left))
            continue;
        if (!haveFloor || w.y < floorY) {
            floorY = w.y;
            haveFloor = true;
        }
    }

    if (haveFloor && lastBottom + pitch > floorY - 2) {
        // Solves top + n * pitch + height <= floorY - 2, which puts the new row's bottom at least
        // 2 above the obstacle. With rows at 100, 130 and 160, height 20 and floorY 200, the old
        // step would end at 210, past 198; the new step is 78 / 3 = 26 and the added row spans 178
        // to 198.
        int64_t packed = (floorY - last.h - top - 2) / n;
        // A step below the row height would make rows overlap. Nothing has been moved yet at this
        // point.
        if (packed < last.h)
            return -1;
        pitch = packed;
        for (int r = 0; r < n; r++) {
            const int64_t moveBy = top + r * pitch - widgets[rows[r]].y;
            widgets[rows[r]].y = GUIDialog_ClampCoord(widgets[rows[r]].y + moveBy);
            if (labels[r] >= 0)
                widgets[labels[r]].y = GUIDialog_ClampCoord(widgets[labels[r]].y + moveBy);
        }
    }

    // The copies are taken after packing, so they carry the final positions, and before growing,
    // since growth may move the array and leave widgets and last dangling.
    GUIWidget rowCopy = widgets[rows[n - 1]];
    GUIWidget labelCopy = {};
    if (lastLabel >= 0)
        labelCopy = widgets[lastLabel];
    // Room for both entries is secured at once, so a toggle is not added without its label for
    // lack of memory.
    if (GrowWidgets(dialog, dialog->count + 2) != 0)
        return -1;

    rowCopy.y = GUIDialog_ClampCoord(rowCopy.y + pitch);
    Text_Copy(rowCopy.name, sizeof rowCopy.name, newName);
    Text_Copy(rowCopy.help, sizeof rowCopy.help, helpText);
    dialog->widgets[dialog->count++] = rowCopy;
    if (lastLabel >= 0) {
        labelCopy.y = GUIDialog_ClampCoord(labelCopy.y + pitch);
        Text_Format(labelCopy.name, sizeof labelCopy.name, "%sText", newName);
        Text_Copy(labelCopy.text, sizeof labelCopy.text, labelText);
        Text_Copy(labelCopy.help, sizeof labelCopy.help, helpText);
        dialog->widgets[dialog->count++] = labelCopy;
    }
    return 0;
}

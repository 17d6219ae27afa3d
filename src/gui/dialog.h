// .gui dialog files: one root widget (the dialog's background panel) and a
// flat list of typed widgets in file order. A dialog holds layout and texts
// only; images, fonts and input state live in the runtime made from it.
//
// .gui files can come from mods, so the reader checks every length and count
// against the data and stops at the first damaged token.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int GUI_MAX_FRAMES = 16;
constexpr int GUI_NAME_SIZE = 64;
constexpr int GUI_TEXT_SIZE = 512;
constexpr int GUI_HELP_SIZE = 128;
constexpr int GUI_PATH_SIZE = 128;

// Text alignment bits of GUIWidget.textFlags; neither of a pair centres.
enum {
    GUI_TEXT_LEFT = 1,
    GUI_TEXT_RIGHT = 2,
    GUI_TEXT_TOP = 4,
    GUI_TEXT_BOTTOM = 8,
};

// Widget types the runtime treats specially.
enum {
    GUI_TYPE_BUTTON = 4,
    GUI_TYPE_TOGGLE = 5,
    GUI_TYPE_LABEL = 19,
    GUI_TYPE_REFUSED = 20,
    GUI_TYPE_VERSIONED = 21,
};

// Reader error codes (carried in the loader's message).
enum {
    GUI_ERR_NONE = 0,
    GUI_ERR_END = 1,           // the data ended where a token was expected
    GUI_ERR_NOT_NUMBER = 2,    // no number where one was expected
    GUI_ERR_STRING_END = 3,    // a string runs past the end of the data
    GUI_ERR_TEXT_END = 5,      // the string of a text record runs past the end
    GUI_ERR_SKIPPED_END = 6,   // one of the two skipped strings runs past the end
};

struct GUIFrameRef {
    char artFile[GUI_NAME_SIZE];   // a PXA file under "data/anims"
    char sequence[GUI_NAME_SIZE];  // a sequence name in that file
    int32_t frameIndex;
};

struct GUIWidget {
    int32_t type;
    int32_t x, y;  // top-left in dialog coordinates
    int32_t w, h;
    int32_t active;  // 0: starts hidden
    char name[GUI_NAME_SIZE];
    char fontName[GUI_NAME_SIZE];
    char text[GUI_TEXT_SIZE];
    int32_t textFlags;
    char help[GUI_HELP_SIZE];
    char sound[GUI_NAME_SIZE];  // played by screens when the widget is clicked
    int32_t frameCount;
    GUIFrameRef frames[GUI_MAX_FRAMES];
};

struct GUIDialog {
    char path[GUI_PATH_SIZE];
    GUIWidget root;        // never counted, never returned by a lookup
    GUIWidget *widgets;    // allocator block
    int32_t count;
    int32_t capacity;
};

// Where reading stands in a .gui file's bytes.
struct GUITokenCursor {
    const char *data;
    size_t pos;
    size_t end;
    int error;  // GUI_ERR_*; the first error stops reading
};

// Number of type-specific numbers after the version for a widget type
// (type 21 is versioned and handled apart). Inline so that the data kit's
// writer shares the table without linking the engine.
inline int GUIDialog_TypeNumberCount(int type)
{
    switch (type) {
    case 1: case 2: return 0;
    case 5: return 2;
    case 12: return 6;
    case 14: case 18: return 3;
    case 15: return 10;
    case 16: return 5;
    default: return 1;  // 3, 4, 6-11, 13, 17, 19, 20 and unknown types
    }
}
// 1 when a widget of this type is accepted after the root.
int GUIDialog_TypeAccepted(int type);

// Reads the file through the VFS. 0 or -1. Sentences go to standard error and
// into err (also the one of a widget that stopped loading early, which still
// gives 0). On -1 after the file was read the dialog may hold a widget array,
// which GUIDialog_Free releases. A record still holding an array must be
// freed first.
int GUIDialog_Load(GUIDialog *dialog, const char *path, char *err = nullptr, size_t errSize = 0);
// The same over bytes already in memory.
int GUIDialog_LoadMemory(GUIDialog *dialog, const char *path, const uint8_t *bytes, size_t length,
                         char *err = nullptr, size_t errSize = 0);

// Token readers (exposed for the tests).
int32_t GUIDialog_ReadNumber(GUITokenCursor *cursor);
// Reads a string token into out (cut to outSize - 1, terminated); the returned
// value is the length L as stored (0 or below: empty). failCode is the error
// set when the bytes run past the end.
int32_t GUIDialog_ReadString(GUITokenCursor *cursor, char *out, size_t outSize, int failCode);
// Reads one widget's common block into the record.
void GUIDialog_ReadWidget(GUITokenCursor *cursor, GUIWidget *widget);
// Reads one whole widget: type, version, type-specific numbers, common block.
void GUIDialog_ReadFullWidget(GUITokenCursor *cursor, GUIWidget *widget);

// Layout and screen positions add file numbers (which saturate at the 32-bit
// limits) to each other or to an origin: they are summed in 64 bits and kept
// in the int range by this. A position clamped from beyond that range is
// still off every canvas, so nothing drawn or hit moves on screen by it.
int32_t GUIDialog_ClampCoord(int64_t value);

GUIWidget *GUIDialog_FindWidget(GUIDialog *dialog, const char *name);
void GUIDialog_Free(GUIDialog *dialog);
int GUIDialog_InsertOptionRow(GUIDialog *dialog, const char *const *optionNames, int nameCount, const char *newName,
                              const char *labelText, const char *helpText);
void GUIDialog_CentreIn(const GUIDialog *dialog, int rectX, int rectY, int rectW, int rectH, int *outX, int *outY);

// The battle message log (a short ring of timed lines drawn over the
// battle) and the one-line chat input.
#pragma once
#include <cstdint>

struct AppContext;

constexpr int MESSAGE_RING = 30;           // at most 29 live entries
constexpr int MESSAGE_TEXT_MAX = 297;
constexpr int CHAT_TEXT_MAX = 256;
constexpr int MESSAGE_WRAP_LINES = 64;
constexpr int MESSAGE_WRAP_CHARS = 159;

enum : int { MESSAGE_SELF_DESTRUCT = 1, MESSAGE_SYSTEM = 2, MESSAGE_ADDRESSED = 4, MESSAGE_CHAT = 8 };
constexpr int MESSAGE_NO_PLAYER = 10;

struct MessageEntry {
    char text[300];
    int32_t time;      // milliseconds when added
    uint8_t player;    // 1..8 coloured by that player, 10 none
    uint8_t kind;      // MESSAGE_*
    int16_t nameLength;  // leading characters drawn as the sender's name
};

struct WrappedLine {
    char text[MESSAGE_WRAP_CHARS + 1];
    int32_t entry;     // index from the oldest live entry
    int32_t first;     // the entry's first line
    int32_t nameChars;
};

// kind: MESSAGE_*; player 1..8 colours the line, 10 none.
void Messages_Add(const char *text, int kind, int player, uint32_t timeMs);
// 1 when added; nameLength leading characters form the sender's name.
int Messages_AddNamed(const char *text, int kind, int player, uint32_t timeMs, int nameLength);
void Messages_Clear(void);
// Once a frame before drawing: at most the oldest expired entry leaves.
void Messages_Expire(uint32_t nowMs);
uint32_t Messages_Now(void);
int Messages_LiveCount(void);
// n-th live entry from the oldest, or NULL.
const MessageEntry *Messages_GetEntry(int n);
// The wrapped lines for a canvas width and overlay scale (quarters).
void Messages_Layout(int canvasWidth, int scale);
void Messages_WrapEntry(const char *text, int nameLength, int entryIndex, int width, int *lineCount);
const WrappedLine *Messages_GetLines(int *count);
// Expires the log and draws it and the open chat line (the frame draws the
// clock itself). top is the first canvas row the log may use, below the
// texts drawn over the view (0 with none): the log moves down only as far as
// it must to start there, and shows fewer lines, so it still ends above the
// chat line.
void Messages_Draw(AppContext *app, int top);

// Hands one chat line to the match; 0 when it went out.
using ChatSendFn = int (*)(void *context, int senderSlot, const char *name, const char *text);

int Chat_Init(void);  // 0, or -1 when the overlay font did not load
void Chat_Shutdown(void);
void Chat_SetIdentity(int player, const char *name);
void Chat_SetSender(ChatSendFn send, void *context);
int Chat_GetOwnPlayer(void);
int Chat_IsOpen(void);
void Chat_Open(void);
void Chat_Close(void);
void Chat_InsertText(const char *typed);
void Chat_Backspace(void);
void Chat_DeleteAtCaret(void);
void Chat_CaretLeft(void);
void Chat_CaretRight(void);
void Chat_CaretHome(void);
void Chat_CaretEnd(void);
const char *Chat_GetText(int *caret);
// The accept key: 1 when a line was sent.
int Chat_SubmitLine(uint32_t timeMs);
void Chat_Submit(const char *line, uint32_t timeMs);
// The RepeatCommand key: sends "+" and the last accepted power code again
// where cheats are allowed; 1 when it did.
int PowerCode_Repeat(uint32_t timeMs);
// A line received in a match: "Name: text" with the name in the name style
// (the text alone without a name); senderSlot 0..7 gives the seat's colours,
// any other slot (a watcher, the server) none.
void Chat_AddIncomingNamed(const char *name, const char *text, int senderSlot, uint32_t timeMs);
void Chat_DrawInputLine(AppContext *app);

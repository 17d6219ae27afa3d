/*
 * Keeps the battle's message log and the one-line chat input. Messages go into a fixed ring;
 * Messages_Expire retires old ones, and Messages_Layout wraps the newest into s_lines, which
 * Messages_GetLines hands out. A submitted chat line goes through Chat_Submit, which runs it as a
 * power code if it starts with a plus sign, passes it to the sender callback and then logs it as
 * the player's own. The state is static and shared by these functions: Chat_Init sets it up once
 * and Chat_Shutdown drops it.
 */
#include "ingame/messages.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "ingame/ingame_links.h"
#include "ingame/overlay.h"
#include "ingame/power_codes.h"
#include "world/lineup.h"
#include "world/world.h"

namespace {

// The caret stays within 0 to length, and text keeps its terminating zero after each edit.
struct ChatInput {
    int open;
    char text[CHAT_TEXT_MAX + 1];
    int length;
    int caret;
};

// head is the next slot to write and tail the oldest live entry. Equal values mean empty, so one
// slot stays unused. With head 2 and tail 28 the live count is (2 - 28 + 30) % 30 = 4.
struct MessageLog {
    MessageEntry entries[MESSAGE_RING];
    int head, tail;
};

ChatInput s_chat;
MessageLog s_log;
WrappedLine s_lines[MESSAGE_WRAP_LINES];
int s_lineCount;
uint32_t s_now;
int s_ownPlayer = 1;
char s_ownName[16] = "Player";
ChatSendFn s_send;
void *s_sendContext;
int s_initDone;

int ScrollSeconds() { return std::clamp(InGame_Links().getSettingInt("TextScrollTime", 5), 0, 20); }
int MaxTextLines() { return InGame_Links().getSettingInt("MaxTextLines", 8); }

// SDL is left alone while its video part is not initialised, so the chat line can open and close
// without it.
void TextInput(bool on)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (on) SDL_StartTextInput();
    else SDL_StopTextInput();
}

}  // namespace

// ---- The log ----

int Messages_LiveCount(void) { return (s_log.head - s_log.tail + MESSAGE_RING) % MESSAGE_RING; }

// Stores nothing and returns 0 for an empty text or when the player's line limit is zero or less.
// A full ring gives up its oldest entry to make room.
int Messages_AddNamed(const char *text, int kind, int player, uint32_t timeMs, int nameLength)
{
    if (!text || !text[0] || MaxTextLines() <= 0) return 0;
    if (Messages_LiveCount() == MESSAGE_RING - 1) s_log.tail = (s_log.tail + 1) % MESSAGE_RING;
    MessageEntry &e = s_log.entries[s_log.head];
    // Clearing the entry also supplies the terminator: at most 297 of its 300 text bytes are
    // copied in below.
    e = MessageEntry{};
    const size_t length = strnlen(text, MESSAGE_TEXT_MAX);
    std::memcpy(e.text, text, length);
    e.time = int32_t(timeMs);
    e.player = uint8_t(player);
    e.kind = uint8_t(kind);
    // A name length that would cover the whole stored text, or more, is dropped to 0.
    e.nameLength = int16_t(nameLength > 0 && size_t(nameLength) < length ? nameLength : 0);
    s_log.head = (s_log.head + 1) % MESSAGE_RING;
    return 1;
}

void Messages_Add(const char *text, int kind, int player, uint32_t timeMs)
{
    Messages_AddNamed(text, kind, player, timeMs, 0);
}

void Messages_Clear(void)
{
    s_log = MessageLog{};
    Chat_Close();
    s_lineCount = 0;
}

// One call removes at most one entry, so a batch of equally old lines leaves over several calls.
void Messages_Expire(uint32_t nowMs)
{
    s_now = nowMs;
    if (Messages_LiveCount() == 0) return;
    // The unsigned subtraction read as signed stays right when the millisecond counter wraps past
    // zero.
    const int64_t age = int64_t(int32_t(nowMs - uint32_t(s_log.entries[s_log.tail].time)));
    // The extra second comes on top of the setting: at 5 seconds an entry goes once its age
    // exceeds 6000 ms.
    if (age > int64_t(ScrollSeconds()) * 1000 + 1000) s_log.tail = (s_log.tail + 1) % MESSAGE_RING;
}

uint32_t Messages_Now(void) { return s_now; }

const MessageEntry *Messages_GetEntry(int n)
{
    if (n < 0 || n >= Messages_LiveCount()) return nullptr;
    return &s_log.entries[(s_log.tail + n) % MESSAGE_RING];
}

// Appends the wrapped pieces of one text to s_lines from *lineCount on, and stops when that array
// is full. Each piece ends at the width limit or at MESSAGE_WRAP_CHARS, whichever comes first.
void Messages_WrapEntry(const char *text, int nameLength, int entryIndex, int width, int *lineCount)
{
    if (!text || !text[0] || !lineCount) return;
    const int length = int(strnlen(text, MESSAGE_TEXT_MAX));
    const int limit = std::max(width, 16);
    int offset = 0;
    while (*lineCount < MESSAGE_WRAP_LINES && offset < length) {
        int walked = 0, run = 0, lastSpace = -1;
        while (offset + walked < length && walked < MESSAGE_WRAP_CHARS) {
            const int advance = MsgOverlay_CharAdvance(text, length, offset + walked, nameLength);
            if (run + advance > limit) break;
            if (text[offset + walked] == ' ') lastSpace = walked;
            run += advance;
            ++walked;
        }
        int take = walked;
        // Text remains, so break at the last space that fitted. A space at position 0 does not
        // count, as it would give an empty line.
        if (offset + walked < length && lastSpace > 0) take = lastSpace;
        // One character is taken even when it is wider than the limit; otherwise the loop would
        // not advance.
        take = std::max(take, 1);
        WrappedLine &line = s_lines[(*lineCount)++];
        std::memcpy(line.text, text + offset, size_t(take));
        line.text[take] = 0;
        line.entry = entryIndex;
        line.first = offset == 0;
        // The part of the name that falls on this line: with a name of 7 and lines of 5, the first
        // line gets 5 and the second 2.
        line.nameChars = std::max(0, std::min(take, nameLength - offset));
        offset += take;
        while (offset < length && text[offset] == ' ') ++offset;
    }
}

void Messages_Layout(int canvasWidth, int scale)
{
    s_lineCount = 0;
    MsgOverlay_MeasureFont(0);
    MsgOverlay_MeasureFont(1);
    const int n = MaxTextLines();
    if (n <= 0 || scale <= 0) return;
    const int want = std::min(n, 20);
    const bool chatOnly = InGame_Links().getSettingInt("ChatLevel", 1) == 0;
    int chosen[20];
    int count = 0;
    // Walks from the newest entry back, so the limit cuts off the oldest; the loop after it goes
    // backwards through the choice to wrap in order of age.
    for (int i = Messages_LiveCount() - 1; i >= 0 && count < want; --i) {
        const MessageEntry *e = Messages_GetEntry(i);
        if (chatOnly && e->kind != MESSAGE_CHAT && e->kind != MESSAGE_SYSTEM) continue;
        chosen[count++] = i;
    }
    for (int c = count - 1; c >= 0; --c) {
        const MessageEntry *e = Messages_GetEntry(chosen[c]);
        const int indent = (e->player >= 1 && e->player <= 8 ? 31 : 10) * scale / 4;
        const int64_t h = int64_t(canvasWidth) - indent;
        // The room is 4 * (h - 138) / scale, capped at 560. On a 640 canvas at scale 4 a player's
        // line has indent 31 and h 609, which gives (2436 - 552) / 4 = 471.
        const int64_t width = 140 * scale < h - 138 ? 560 : (4 * h - 552) / scale;
        Messages_WrapEntry(e->text, e->nameLength, chosen[c], int(std::clamp<int64_t>(width, -1, 1 << 20)), &s_lineCount);
    }
}

const WrappedLine *Messages_GetLines(int *count)
{
    if (count) *count = s_lineCount;
    return s_lines;
}

// ---- The chat line ----

int Chat_Init(void)
{
    // A repeated call keeps the log, identity and sender and goes on to the logos and fonts;
    // Chat_Shutdown makes the next call a first one again.
    if (!s_initDone) {
        s_chat = ChatInput{};
        s_log = MessageLog{};
        s_lineCount = 0;
        s_ownPlayer = 1;
        Text_Copy(s_ownName, sizeof s_ownName, "Player");
        s_send = nullptr;
        s_sendContext = nullptr;
        s_initDone = 1;
    }
    SDL_Surface *canvas = UI_GetCanvasSurface();
    MsgOverlay_LoadLogos();
    return MsgOverlay_LoadFonts(canvas ? canvas->format : nullptr);
}

void Chat_Shutdown(void)
{
    MsgOverlay_FreeFonts();
    MsgOverlay_UnloadLogos();
    s_chat = ChatInput{};
    s_log = MessageLog{};
    s_lineCount = 0;
    s_send = nullptr;
    s_sendContext = nullptr;
    s_initDone = 0;
}

void Chat_SetIdentity(int player, const char *name)
{
    s_ownPlayer = player;
    if (name && name[0]) Text_Copy(s_ownName, sizeof s_ownName, name);
}

void Chat_SetSender(ChatSendFn send, void *context)
{
    s_send = send;
    s_sendContext = context;
}

int Chat_GetOwnPlayer(void) { return s_ownPlayer; }
int Chat_IsOpen(void) { return s_chat.open; }

void Chat_Open(void)
{
    s_chat = ChatInput{};
    s_chat.open = 1;
    TextInput(true);
}

void Chat_Close(void)
{
    // Read before the wipe below, so that text input is stopped only if this chat line had started
    // it.
    const bool wasOpen = s_chat.open != 0;
    s_chat = ChatInput{};
    if (wasOpen) TextInput(false);
}

// Bytes outside printable ASCII are skipped one by one, so nothing of a multi-byte UTF-8 character
// gets in. Typing past CHAT_TEXT_MAX is ignored.
void Chat_InsertText(const char *typed)
{
    if (!s_chat.open || !typed) return;
    for (const char *p = typed; *p && s_chat.length < CHAT_TEXT_MAX; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c > 0x7E) continue;
        std::memmove(s_chat.text + s_chat.caret + 1, s_chat.text + s_chat.caret, size_t(s_chat.length - s_chat.caret));
        s_chat.text[s_chat.caret++] = char(c);
        s_chat.text[++s_chat.length] = 0;
    }
}

void Chat_Backspace(void)
{
    if (!s_chat.open || s_chat.caret <= 0) return;
    // The count includes the terminator: in "abc" with the caret at 2, two bytes move and leave
    // "ac".
    std::memmove(s_chat.text + s_chat.caret - 1, s_chat.text + s_chat.caret, size_t(s_chat.length - s_chat.caret + 1));
    --s_chat.caret;
    --s_chat.length;
}

void Chat_DeleteAtCaret(void)
{
    if (!s_chat.open || s_chat.caret >= s_chat.length) return;
    std::memmove(s_chat.text + s_chat.caret, s_chat.text + s_chat.caret + 1, size_t(s_chat.length - s_chat.caret));
    --s_chat.length;
}

void Chat_CaretLeft(void)
{
    if (s_chat.open && s_chat.caret > 0) --s_chat.caret;
}
void Chat_CaretRight(void)
{
    if (s_chat.open && s_chat.caret < s_chat.length) ++s_chat.caret;
}
void Chat_CaretHome(void)
{
    if (s_chat.open) s_chat.caret = 0;
}
void Chat_CaretEnd(void)
{
    if (s_chat.open) s_chat.caret = s_chat.length;
}

const char *Chat_GetText(int *caret)
{
    if (caret) *caret = s_chat.caret;
    return s_chat.text;
}

// The order on the log is the player's own line, then the power code's reply, then the notice of a
// failed send. A line with a plus sign is sent and logged like any other.
void Chat_Submit(const char *line, uint32_t timeMs)
{
    if (!line) return;
    char reply[80] = "";
    if (line[0] == '+') {
        PowerCodeCall call;
        const char *name = PowerCode_Name(PowerCode_Parse(line + 1, &call));
        const int result = PowerCode_Run(line + 1);
        if (result == POWER_CODE_OFF) Text_Copy(reply, sizeof reply, "Power codes are off in this game.");
        else if (result == POWER_CODE_NOT_IN) std::snprintf(reply, sizeof reply, "+%s is not in yet.", name);
        else if (result == POWER_CODE_MATCH_ONLY)
            std::snprintf(reply, sizeof reply, "+%s works only outside a match.", name);
    }
    int sendFailed = 0;
    if (s_send) {
        char text[CHAT_TEXT_MAX + 1];
        Text_Copy(text, sizeof text, line);
        // 255 stands for a sender without one of the seats 1 to 8.
        const int slot = s_ownPlayer >= 1 && s_ownPlayer <= 8 ? s_ownPlayer - 1 : 255;
        sendFailed = s_send(s_sendContext, slot, s_ownName, text) != 0;
    }
    char own[MESSAGE_TEXT_MAX + 1];
    std::snprintf(own, sizeof own, "%s: %s", s_ownName, line);
    // The added 1 takes the colon into the name part.
    Messages_AddNamed(own, MESSAGE_ADDRESSED, s_ownPlayer, timeMs, int(std::strlen(s_ownName)) + 1);
    if (reply[0]) Messages_Add(reply, MESSAGE_SYSTEM, MESSAGE_NO_PLAYER, timeMs);
    if (sendFailed) Messages_Add("That line did not reach the other players.", MESSAGE_SYSTEM, MESSAGE_NO_PLAYER, timeMs);
}

int PowerCode_Repeat(uint32_t timeMs)
{
    const GameWorld *world = World_Get();
    const char *last = PowerCode_GetLast();
    if (!world || !world->lineup.cheatCodesAllowed || !last[0]) return 0;
    char line[MESSAGE_TEXT_MAX + 1];
    std::snprintf(line, sizeof line, "+%s", last);
    Chat_Submit(line, timeMs);
    return 1;
}

int Chat_SubmitLine(uint32_t timeMs)
{
    if (!s_chat.open) return 0;
    const char *p = s_chat.text;
    while (*p == ' ' || *p == '\t') ++p;
    char line[CHAT_TEXT_MAX + 1];
    // The copy must come before Chat_Close, which wipes the buffer p points into.
    Text_Copy(line, sizeof line, p);
    Chat_Close();
    if (!line[0]) return 0;
    Chat_Submit(line, timeMs);
    return 1;
}

// The name is cut to 16 characters. With a name, a null text still gives a "Name: " line; without
// one, Messages_Add drops it.
void Chat_AddIncomingNamed(const char *name, const char *text, int senderSlot, uint32_t timeMs)
{
    const int player = senderSlot >= 0 && senderSlot <= 7 ? senderSlot + 1 : MESSAGE_NO_PLAYER;
    char shortName[17] = "";
    if (name) Text_Copy(shortName, sizeof shortName, name);
    if (!shortName[0]) {
        Messages_Add(text, MESSAGE_CHAT, player, timeMs);
        return;
    }
    char line[MESSAGE_TEXT_MAX + 1];
    std::snprintf(line, sizeof line, "%s: %s", shortName, text ? text : "");
    Messages_AddNamed(line, MESSAGE_CHAT, player, timeMs, int(std::strlen(shortName)) + 1);
}


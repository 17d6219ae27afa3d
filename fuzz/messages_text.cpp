// The battle message log's text path. Input: lines of text (other players'
// chat and data texts), each starting with two control bytes: the first
// picks the kind, player and name length, the second the canvas width and
// overlay scale. Each line is added, typed into the chat line and sent, and
// the log is laid out and wrapped after every line.
#include <cstdint>
#include <string>

#include "ingame/messages.h"
#include "support/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Chat_Shutdown();
    Chat_SetIdentity(3, "Fuzzer");
    size_t at = 0;
    uint32_t time = 1000;
    while (at + 2 <= size) {
        const uint8_t control = data[at], shape = data[at + 1];
        at += 2;
        size_t end = at;
        while (end < size && data[end] != '\n') ++end;
        const std::string text(reinterpret_cast<const char *>(data + at), end - at);
        at = end + 1;
        const int kinds[4] = {1, 2, 4, 8};
        Messages_AddNamed(text.c_str(), kinds[control & 3], (control >> 2) & 15, time, control >> 4);
        if (control & 0x80) {
            Chat_Open();
            Chat_InsertText(text.c_str());
            Chat_CaretHome();
            Chat_DeleteAtCaret();
            Chat_SubmitLine(time);
        }
        Chat_AddIncomingNamed(text.c_str(), text.c_str(), shape & 15, time);
        Messages_Layout(int(shape) * 16 - 200, 1 + (shape & 31));
        int count = 0;
        Messages_WrapEntry(text.c_str(), control, 0, int(shape) - 40, &count);
        Messages_Expire(time);
        time += 977u * shape;
    }
    Messages_Clear();
    return 0;
}

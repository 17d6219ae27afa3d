// A mission's briefing text. Input: the text file itself, read as the game
// reads "missions/missions/<name>.txt", then wrapped both ways: into the
// briefing panel's lines (159 characters) and the game information page's
// (95), each under a width limit picked from the first byte.
#include <cstdint>
#include <cstring>

#include "screens/briefing.h"
#include "support/fuzz_game.h"

namespace {

int Measure(void *, const char *text) { return int(std::strlen(text)) * 7; }

int Take(void *context, const char *line)
{
    // Every line fits its panel.
    if (std::strlen(line) > BRIEFING_LINE_CHARS) __builtin_trap();
    ++*static_cast<int *>(context);
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    FuzzGame_Put("missions/missions/fuzz.txt", data, size);
    static char text[BRIEFING_TEXT_SIZE];
    if (Briefing_ReadText("fuzz", text, sizeof text)) {
        const int width = size ? int(data[0]) * 4 : 0;
        int lines = 0;
        Briefing_Wrap(text, BRIEFING_LINE_CHARS, width, Measure, nullptr, Take, &lines);
        Briefing_Wrap(text, GAMEINFO_LINE_CHARS, width, Measure, nullptr, Take, &lines);
        Briefing_Wrap(text, 1, 0, nullptr, nullptr, Take, &lines);
    }
    FuzzGame_Clear();
    return 0;
}

// The mission briefing: a panel of eight lines over the running battle,
// with the mission's titles and its briefing text wrapped into the lines.
// The battle opens it at a mission's start and on the briefing key.
#pragma once
#include <cstddef>

// Longest line of the briefing panel, and of the game information page.
constexpr int BRIEFING_LINE_CHARS = 159;
constexpr int GAMEINFO_LINE_CHARS = 95;
constexpr int BRIEFING_TEXT_SIZE = 2048;

// Measures a text in pixels (for the wrap width).
using WrapMeasure = int (*)(void *context, const char *text);
// Takes one wrapped line; 0 stops the wrapping.
using WrapEmit = int (*)(void *context, const char *line);

// Splits text into paragraphs at CR and LF (empty ones skipped) and each
// into lines of words joined by single blanks: a line ends before the word
// that would make it longer than maxChars (at most 159) or wider than
// wrapWidth (0: no width limit, or no measure); the first word of a line is
// always taken, and a word longer than maxChars goes in pieces of maxChars.
void Briefing_Wrap(const char *text, int maxChars, int wrapWidth, WrapMeasure measure, void *measureContext,
                   WrapEmit emit, void *emitContext);

// 1 with the text of "missions/missions/<mission>.txt", trailing blanks, tabs
// and line ends removed; 0 when it is missing or holds only those.
int Briefing_ReadText(const char *missionName, char *out, size_t size);
// -1 when the text is empty or the dialog cannot be made.
int Briefing_Open(const char *firstTitle, const char *secondTitle, const char *text);
// One frame over the battle (x, y on the canvas); 1 when it closed.
int Briefing_Frame(int x, int y, int buttonDown, int closeRequested);
int Briefing_IsShown(void);
void Briefing_Close(void);
// The text of line widget i (0..7) of the open briefing; "" when none.
const char *Briefing_LineText(int index);  // for tests

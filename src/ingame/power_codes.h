// Power codes typed after "+" in the chat line.
#pragma once
#include <cstddef>

// Runs the code (the text after "+"): 0 accepted, 3 codes are off in this
// game, 4 not in yet, 5 only outside a match. outName gets the code's name.
int PowerCode_Run(const char *text, char *outName, size_t nameSize);
// The last accepted code ("" none).
const char *PowerCode_GetLast(void);
void PowerCode_ForgetLast(void);

// Kit writer for the cursor set: "cursors.pxa" with the 20 cursor sequences
// and its palette, at both places the engine reads them.
#pragma once
#include <cstdint>
#include <vector>

#include "datakit/kit_files.h"
#include "datakit/pxa.h"

// The cursor sequence names in kind order.
extern const char *const g_KitCursorNames[20];

// A 16 x 16 arrow (hot spot at its tip) or, for centred kinds, a cross with
// the hot spot in the middle, drawn in the given palette index.
KitPxaFrame Kit_CursorFrame(int kind, int frame, uint8_t colour);
// All 20 kinds; the hourglass (kind 1) has frameCount frames, the others one.
std::vector<KitPxaSequence> Kit_CursorSequences(int hourglassFrames = 4);
// anims/cursors.pxa and palettes/cursors.pcx, plus data/anims/cursors.pxa and
// data/anims/cursors.pcx for the battle's cursor table (that copy has 23
// sequences: the 20 kinds and three more).
void Kit_AddCursorSet(KitFileList &files);

/*
 * Draws the cursor pictures pixel by pixel and packs them into sequence files with their palette.
 * Kit_CursorFrame draws one picture, Kit_CursorSequences calls it for each kind, and
 * Kit_AddCursorSet writes the result to two places. A kind is simply an index, shared by the name
 * table, the colour table and the shape choice, so these must change together.
 */
#include "datakit/cursor.h"

#include <cstdlib>
#include <string>

#include "datakit/pcx.h"

const char *const g_KitCursorNames[20] = {
    "cursornormal", "cursorhourglass", "cursorgrn",    "cursorred",    "cursorfindsite",
    "cursorselect", "cursormove",      "cursorunload", "cursorload",   "cursorreclamate",
    "cursorrevive", "cursorteleport",  "cursorpickup", "cursorpatrol", "cursorrepair",
    "cursordefend", "cursorcapture",   "cursortoofar", "cursorairstrike", "cursorattack"};

KitPxaFrame Kit_CursorFrame(int kind, int frame, uint8_t colour)
{
    constexpr int kSize = 16;
    KitPxaFrame f;
    f.width = f.height = kSize;
    f.transparentIndex = KIT_PAL_TRANSPARENT;
    f.format = KIT_PXA_RLE;
    f.indices.assign(kSize * kSize, KIT_PAL_TRANSPARENT);
    f.duration = 3;
    // Drops pixels outside the square, so the shapes below need no bounds checks of their own.
    auto put = [&](int x, int y, uint8_t v) {
        if (x >= 0 && x < kSize && y >= 0 && y < kSize)
            f.indices[(size_t)y * kSize + x] = v;
    };
    // Kinds 0, 1 and 5 get the arrow; the rest get the cross.
    bool centred = kind >= 2 && kind != 5;
    if (!centred) {
        // An arrow: a filled triangle with a dark outline, tip at (0, 0).
        for (int y = 0; y < 12; y++)
            for (int x = 0; x <= y * 2 / 3; x++)
                put(x, y, (x == 0 || x == y * 2 / 3 || y == 11) ? KIT_PAL_DARK : colour);
        // The shaft starts on row 10, over the triangle's last two rows, and steps right every
        // second row. It has to be drawn after the triangle to show there.
        for (int y = 10; y < 15; y++) {
            put(3 + (y - 10) / 2, y, KIT_PAL_DARK);
            put(4 + (y - 10) / 2, y, colour);
        }
        if (kind == 1) {  // the hourglass turns: a dot that walks round the tip
            static const int dx[4] = {10, 12, 10, 8}, dy[4] = {2, 4, 6, 4};
            // The four positions repeat, so a frame count that is a multiple of four loops without
            // a jump.
            put(dx[frame % 4], dy[frame % 4], KIT_PAL_WHITE);
            put(dx[frame % 4] + 1, dy[frame % 4], KIT_PAL_WHITE);
        }
    } else {
        // A cross with a gap in the middle, hot spot in the centre.
        for (int i = 0; i < kSize; i++)
            if (std::abs(i - 8) > 1) {
                put(i, 8, colour);
                put(8, i, colour);
            }
        f.xOffset = f.yOffset = 8;
    }
    return f;
}

std::vector<KitPxaSequence> Kit_CursorSequences(int hourglassFrames)
{
    static const uint8_t colours[20] = {KIT_PAL_WHITE, KIT_PAL_WHITE, KIT_PAL_GREEN, KIT_PAL_RED,    KIT_PAL_YELLOW,
                                        KIT_PAL_GOLD,  KIT_PAL_GREEN, KIT_PAL_BLUE,  KIT_PAL_BLUE,   KIT_PAL_YELLOW,
                                        KIT_PAL_GREEN, KIT_PAL_BLUE,  KIT_PAL_GOLD,  KIT_PAL_YELLOW, KIT_PAL_GREEN,
                                        KIT_PAL_BLUE,  KIT_PAL_GOLD,  KIT_PAL_RED,   KIT_PAL_RED,    KIT_PAL_RED};
    std::vector<KitPxaSequence> sequences;
    for (int k = 0; k < 20; k++) {
        KitPxaSequence s;
        s.name = g_KitCursorNames[k];
        // The count is used as given: zero leaves the hourglass sequence without frames.
        int frames = k == 1 ? hourglassFrames : 1;
        for (int i = 0; i < frames; i++)
            s.frames.push_back(Kit_CursorFrame(k, i, colours[k]));
        sequences.push_back(std::move(s));
    }
    return sequences;
}

void Kit_AddCursorSet(KitFileList &files)
{
    std::vector<uint8_t> pxa = Kit_WritePxa(Kit_CursorSequences());
    std::vector<uint8_t> pcx = Kit_WritePcxPalette(Kit_DefaultPalette());
    files.push_back({"anims/cursors.pxa", pxa});
    files.push_back({"palettes/cursors.pcx", pcx});
    // The battle's cursor table indexes sequences up to 22: its copy has
    // three more after the 20 kinds.
    std::vector<KitPxaSequence> battle = Kit_CursorSequences();
    // Fills indices 20, 21 and 22 with plain gold arrows, each under its own name.
    for (int k = 20; k < 23; k++) battle.push_back({"cursorextra" + std::to_string(k), {Kit_CursorFrame(0, 0, KIT_PAL_GOLD)}});
    files.push_back({"data/anims/cursors.pxa", Kit_WritePxa(battle)});
    files.push_back({"data/anims/cursors.pcx", pcx});
}

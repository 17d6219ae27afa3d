// The 16-unit occupancy grid of a battle.
// Stand-in until the occupancy module is built: only the teardown call.
#pragma once
#include <cstdint>

struct GameWorld;

// Yard bytes of a footprint from its yardmap text, w x h cells row by row,
// in a new block the caller frees with Mem_Free; NULL when w or h is not
// positive or no memory is left. With the mobile flag every cell is 0x29;
// otherwise an empty text gives 0x2F everywhere, and the letters
// . y Y o w f S O c C fill the cells in order (other characters are
// skipped); after the text the last letter repeats, or 0x2F follows when the
// text ended in a skipped character.
uint8_t *YardMap_Parse(const char *text, int mobile, int w, int h);

// Frees the occupancy cells and zeroes the grid's width and height.
void Occupancy_Free(GameWorld *world);

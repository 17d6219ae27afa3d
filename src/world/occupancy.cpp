// Stand-in until the occupancy module is built.
#include "world/occupancy.h"

#include <cstring>

#include "core/mem.h"
#include "world/world.h"

void Occupancy_Free(GameWorld *world)
{
    if (!world) return;
    Mem_FreeIfSet(world->occupancyCells);
    world->occupancyCells = nullptr;
    world->occupancyWidth = world->occupancyHeight = 0;
}

static int YardByte(char c)
{
    switch (c) {
    case '.': return 0x00;
    case 'y': return 0x29;
    case 'Y': return 0x31;
    case 'o': return 0x2F;
    case 'w': return 0x37;
    case 'f': return 0x6F;
    case 'S': return 0x8F;
    case 'O': return 0x2B;
    case 'c': return 0x2D;
    case 'C': return 0x35;
    default: return -1;
    }
}

uint8_t *YardMap_Parse(const char *text, int mobile, int w, int h)
{
    if (w <= 0 || h <= 0) return nullptr;
    size_t cells = size_t(w) * size_t(h);
    uint8_t *bytes = static_cast<uint8_t *>(Mem_Alloc(cells));
    if (!bytes) return nullptr;
    if (mobile || !text || !text[0]) {
        memset(bytes, mobile ? 0x29 : 0x2F, cells);
        return bytes;
    }
    size_t n = 0;
    int last = -1;  // byte of the last character when it was a letter
    for (const char *p = text; *p; ++p) {
        last = YardByte(*p);
        if (last >= 0 && n < cells) bytes[n++] = uint8_t(last);
    }
    memset(bytes + n, last >= 0 ? last : 0x2F, cells - n);
    return bytes;
}

/*
 * Turns the tail of a PCX file into 256 four-byte entries, and such entries into 32-bit pixels or
 * a table of key-colour flags. The file loaders read everything through the VFS, copy out what
 * they need and free the buffer whether or not the contents were accepted. The conversions leave
 * the source palette unchanged, so one palette can serve several surface formats.
 */
#include "data/palette.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "data/vfs.h"

int Palette_ParsePcx(Palette *out, const uint8_t *data, uint32_t length)
{
    // The 256-colour tail: a marker byte 12, then 256 RGB triples.
    if (!out || !data || length <= 768 || data[length - 769] != 12)
        return -1;
    // The tail is found from the end of the file, so the picture data before it is not examined:
    // in 1000 bytes the marker is at 231 and the triples fill 232 to 999.
    const uint8_t *rgb = data + length - 768;
    for (int i = 0; i < 256; i++) {
        out->entries[i][0] = rgb[i * 3 + 0];
        out->entries[i][1] = rgb[i * 3 + 1];
        out->entries[i][2] = rgb[i * 3 + 2];
        out->entries[i][3] = 0;
    }
    return 0;
}

namespace {
// Reads a palette file whole; a file that cannot be read is reported.
bool ReadPaletteFile(const char *path, uint8_t **data, uint32_t *length)
{
    if (VFS_ReadFile(path, data, length) == 0)
        return true;
    fprintf(stderr, "Error opening %s\n", path);
    return false;
}
}  // namespace

int Palette_LoadPcx(Palette *out, const char *path)
{
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if (!out || !path || !ReadPaletteFile(path, &data, &length))
        return -1;
    int rc = Palette_ParsePcx(out, data, length);
    VFS_FreeData(data);
    return rc;
}

int Palette_LoadRaw(uint8_t out[1024], const char *path)
{
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if (!out || !path || !ReadPaletteFile(path, &data, &length))
        return -1;
    int rc = -1;
    if (length == 1024) {
        memcpy(out, data, 1024);
        rc = 0;
    }
    VFS_FreeData(data);
    return rc;
}

void Palette_GreyRamp(Palette *out)
{
    if (!out)
        return;
    for (int i = 0; i < 256; i++) {
        out->entries[i][0] = out->entries[i][1] = out->entries[i][2] = (uint8_t)i;
        out->entries[i][3] = 0;
    }
}

void Palette_ToArgb(const Palette *pal, uint32_t outPixels[256], uint8_t outKey[256])
{
    if (!pal)
        return;
    for (int i = 0; i < 256; i++) {
        const uint8_t *e = pal->entries[i];
        // Red lands in the lowest byte, so (255, 0, 0) becomes 0xFF0000FF.
        if (outPixels)
            outPixels[i] = (uint32_t)e[0] | ((uint32_t)e[1] << 8) | ((uint32_t)e[2] << 16) | 0xFF000000u;
        if (outKey)
            outKey[i] = (e[0] == PALETTE_KEY_RED && e[1] == PALETTE_KEY_GREEN && e[2] == PALETTE_KEY_BLUE) ? 1 : 0;
    }
}

void Palette_MapToFormat(const Palette *pal, const SDL_PixelFormat *format, uint32_t out[256], int transparentIndex)
{
    if (!pal || !format || !out)
        return;
    for (int i = 0; i < 256; i++) {
        const uint8_t *e = pal->entries[i];
        out[i] = SDL_MapRGBA(format, e[0], e[1], e[2], 255);
    }
    // Runs after the loop so that it replaces the opaque value; an index such as -1 or 256 leaves
    // all entries opaque.
    if (transparentIndex >= 0 && transparentIndex < 256)
        out[transparentIndex] = SDL_MapRGBA(format, 0, 0, 0, 0);
}

int Palette_MaskIndex(int index, const uint8_t table[256])
{
    // Only the lookup wraps to 8 bits: index 300 tests table[44], yet comes back as 300 when that
    // entry is clear.
    if (table && table[index & 255])
        return 256;
    return index;
}

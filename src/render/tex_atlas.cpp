// Texture atlases: loading, packing, bands, textures, palettes and trimming.
#include "render/tex_atlas.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "base/appcontext.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/palette.h"
#include "data/sprite.h"
#include "data/texture.h"
#include "data/vfs.h"
#include "render/gl3d.h"
#include "render/model_depth.h"
#include "units/obj3d.h"
#include "units/render_facts.h"
#include "world/sides.h"
#include "world/world.h"

namespace {

// A file of more sequences than this is not a model texture file; what one
// decode may hold is bounded by the page it must fit on.
constexpr int kMaxSequences = 4096;
// One frame of each sequence counts against this, so a file whose first frames alone overfill a
// page is dropped before the packer runs. Animation strips are not counted here; the packer
// catches those.
constexpr int64_t kMaxDecodedPixels = int64_t(TEXATLAS_PAGE_SIDE) * TEXATLAS_PAGE_SIDE;

// Everything the atlases own between TexAtlas_LoadAll and TexAtlas_FreeAll. The link between the
// lists is by index: an entry holds its group's position and a one-based animation number, so
// groups and animations must not be reordered once entries exist.
struct AtlasState {
    std::vector<TexAtlasGroup> groups;
    std::vector<TexAtlasEntry> entries;
    std::vector<TexAtlasAnim> anims;
    // A fixed array because groups and callers keep pointers into it; storage that moves when it
    // grows would leave them dangling.
    TexAtlasPalette palettes[TEXATLAS_MAX_PALETTES];
    int paletteCount = 0;
    TexAtlasPalette battle;
    AppContext *app = nullptr;
    int gpu = 0;
    int loaded = 0;
    int trimmed = 0;
    // Holds each uploaded texture once, although a shared one fills every colour slot of its
    // group. TexAtlas_FreeAll destroys from this list and so never destroys a texture twice.
    std::vector<GpuTexture *> made;
    double gpuMegabytes = 0;
    // The last answer of TexAtlas_GpuShadeTextures, kept so that repeated draws with the same
    // texture skip the search through the groups.
    const GpuTexture *lastTexture = nullptr;
    GL3DTexture *lastIndex = nullptr, *lastRamp = nullptr;
};

AtlasState g;
// Kept outside the state that TexAtlas_FreeAll resets, so the choice outlives a reload. Only
// TexAtlas_LoadAll reads it.
int g_GpuOption = 1;

// Entry names and lookup keys both pass through here, which makes lookups ignore case. A null name
// becomes an empty string.
void LowerName(char *out, size_t size, const char *name)
{
    Text_Copy(out, size, name ? name : "");
    for (char *p = out; *p; p++) *p = char(Text_FoldChar(*p));
}

// Rolls the list back to a length noted earlier. The duration arrays are released by hand because
// the vector only drops the pointers to them.
void DropAnimsFrom(size_t first)
{
    for (size_t i = first; i < g.anims.size(); i++) Mem_FreeIfSet(g.anims[i].durations);
    // The minimum keeps resize from growing the list with blank animations when first lies past
    // the end.
    g.anims.resize(std::min(first, g.anims.size()));
}

// Releases the CPU side only; textures are freed elsewhere. The pointers are cleared so that a
// second call finds nothing to free.
void FreeGroup(TexAtlasGroup &grp)
{
    Mem_FreeIfSet(grp.page);
    Mem_FreeIfSet(grp.placements);
    Mem_FreeIfSet(grp.teamFlags);
    grp.page = nullptr;
    grp.placements = nullptr;
    grp.teamFlags = nullptr;
}

// Finds the group and the first colour slot that hold the texture, or returns -1. For a shared
// texture that is slot 0, which serves as well as any other because all its slots carry the same
// index texture.
int GroupOfTexture(const GpuTexture *texture, int *outSlot)
{
    // Colour slots not yet built are null, so a null texture would otherwise match the first of
    // them.
    if (!texture) return -1;
    for (size_t i = 0; i < g.groups.size(); i++)
        for (int n = 0; n < TEXATLAS_TEAM_COLOURS; n++)
            if (g.groups[i].textures[n] == texture) {
                if (outSlot) *outSlot = n;
                return int(i);
            }
    return -1;
}

// Decodes one frame of the sequence at offset into 16-bit indices (256
// for key colours); NULL for a frame that cannot be read or is 0 or over
// 512 pixels a side.
uint16_t *DecodeFrame16(const PxaFile *file, int32_t offset, int frame, const TexAtlasPalette *palette, int *w,
                        int *h)
{
    PxaFrame fr;
    if (Pxa_GetFrame(file, offset, frame, &fr) != 0) return nullptr;
    if (fr.width == 0 || fr.height == 0 || fr.width > TEXATLAS_MAX_SEQUENCE_SIDE ||
        fr.height > TEXATLAS_MAX_SEQUENCE_SIDE)
        return nullptr;
    uint8_t *indices = Pxa_DecodeFrame(file, &fr);
    if (!indices) return nullptr;
    size_t n = size_t(fr.width) * fr.height;
    auto *out = static_cast<uint16_t *>(Mem_Alloc(n * sizeof(uint16_t)));
    // The key colour is lifted out of the 8-bit range here, so later steps can tell transparent
    // texels by testing for 256 or more without knowing the palette's key.
    if (out)
        for (size_t i = 0; i < n; i++) out[i] = uint16_t(Palette_MaskIndex(indices[i], palette->key));
    Mem_Free(indices);
    *w = fr.width;
    *h = fr.height;
    return out;
}

// Turns animated sequences into strips; their widths become strip widths.
// Frames decode straight from each sequence's own place in the file.
int BuildAnimations(const char *path, const TexAtlasPalette *palette, TexAtlasSequence *seqs, int count,
                    const uint8_t *team, int32_t *animIndex)
{
    // Opened when the first sequence that needs a strip turns up, then reused for the rest, so a
    // file without animations is not opened again.
    PxaFile *file = nullptr;
    for (int i = 0; i < count; i++) {
        animIndex[i] = 0;
        TexAtlasSequence &s = seqs[i];
        // Team sequences keep their frames apart because those are colours, not moments in time. A
        // strip must also fit one page row: on a page 1024 wide, 20 frames of 64 pixels need 1280,
        // so that sequence stays still on the frame already decoded.
        if (team[i] || s.frameCount < 2 || int64_t(s.frameCount) * s.width > TEXATLAS_PAGE_SIDE) continue;
        if (!file && Pxa_Open(&file, path) != 0) return -1;
        TexAtlasAnim a{};
        a.frameCount = s.frameCount;
        // Kept as a fraction of the page width, so that frame number times this value is directly
        // a texture offset.
        a.frameWidth = float(s.width) / TEXATLAS_PAGE_SIDE;
        a.durations = static_cast<uint16_t *>(Mem_Alloc(size_t(s.frameCount) * sizeof(uint16_t)));
        const int stripW = s.width * s.frameCount;
        auto *strip = static_cast<uint16_t *>(Mem_Alloc(size_t(stripW) * s.height * sizeof(uint16_t)));
        if (!a.durations || !strip) {
            Mem_FreeIfSet(a.durations);
            Mem_FreeIfSet(strip);
            Pxa_Close(file);
            return -1;
        }
        for (int k = 0; k < s.frameCount; k++) a.durations[k] = uint16_t(Pxa_FrameDuration(file, s.fileOffset, k));
        // Fills every cell of the strip with the first frame. A later frame that cannot be
        // decoded, or has another size, then shows the first frame instead of uninitialised
        // memory.
        for (int y = 0; y < s.height; y++)
            for (int k = 0; k < s.frameCount; k++)
                memcpy(strip + size_t(y) * stripW + size_t(k) * s.width, s.pixels + size_t(y) * s.width,
                       size_t(s.width) * sizeof(uint16_t));
        for (int k = 1; k < s.frameCount; k++) {
            int w = 0, h = 0;
            uint16_t *px = DecodeFrame16(file, s.fileOffset, k, palette, &w, &h);
            if (px && w == s.width && h == s.height)
                for (int y = 0; y < h; y++)
                    memcpy(strip + size_t(y) * stripW + size_t(k) * w, px + size_t(y) * w, size_t(w) * sizeof(uint16_t));
            Mem_FreeIfSet(px);
        }
        // The strip takes the place of the single frame and is released by TexAtlas_FreeSequences.
        // The sequence's width stays that of one frame; TexAtlas_BuildGroup multiplies by the
        // frame count when it packs.
        Mem_Free(s.pixels);
        s.pixels = strip;
        g.anims.push_back(a);
        // Taken after the push, so numbers start at 1 and 0 is left to mean no animation.
        animIndex[i] = int32_t(g.anims.size());
    }
    Pxa_Close(file);
    return 0;
}

// Expands the index page into colours, one full copy per band stacked downwards, each copy lit by
// its own shade row. Drawing at another light level is then only a shift of the vertical texture
// coordinate.
GpuTexture *UploadBands(AppContext *app, const TexAtlasGroup &grp, const uint16_t *page)
{
    const size_t texels = size_t(TEXATLAS_PAGE_SIDE) * grp.textureHeight;
    auto *pixels = static_cast<uint32_t *>(Mem_Alloc(texels * sizeof(uint32_t)));
    if (!pixels) return nullptr;
    const size_t bandTexels = size_t(TEXATLAS_PAGE_SIDE) * grp.rows;
    for (int k = 0; k < grp.bands; k++) {
        // Band 0 takes shade row 15 and each further band the next row, so band 3 uses row 18.
        // TexAtlas_BuildBandInfo maps rows to bands by the same rule, and the two must change
        // together.
        const uint32_t *shade = grp.palette->shade[std::min(k + 15, TEXATLAS_SHADE_ROWS - 1)];
        uint32_t *out = pixels + k * bandTexels;
        for (size_t p = 0; p < bandTexels; p++) out[p] = page[p] >= 256 ? 0u : shade[page[p]];
    }
    GpuTexture *t = GPU_UploadRGBA(app, pixels, TEXATLAS_PAGE_SIDE, grp.textureHeight);
    Mem_Free(pixels);
    if (!t) return nullptr;
    GPU_SetTextureScaleMode(t, 0);
    GPU_SetTextureBlendMode(t, GPU_BLEND_ALPHA);
    // Registered at once, so that TexAtlas_FreeAll destroys it whatever the caller does with it.
    g.made.push_back(t);
    // A row counts as 4096 bytes, which is 1024 texels of four bytes. This running total is only
    // used for the log.
    g.gpuMegabytes += double(grp.textureHeight) * 4096.0 / (1024.0 * 1024.0);
    return t;
}

// Uploads the indices themselves for shading on the GPU, where the ramp texture supplies the
// colour. One copy of the page is enough, since no bands are baked in.
GL3DTexture *UploadIndexTexture(const TexAtlasGroup &grp, const uint16_t *page)
{
    const size_t texels = size_t(TEXATLAS_PAGE_SIDE) * grp.rows;
    auto *bytes = static_cast<uint8_t *>(Mem_Alloc(texels * 2));
    if (!bytes) return nullptr;
    for (size_t p = 0; p < texels; p++) {
        // A key texel of 256 is cut to 0 in the first byte, the same as a real index 0; the second
        // byte, 0 or 255, keeps the two apart.
        bytes[2 * p] = uint8_t(page[p] & 0xFF);
        bytes[2 * p + 1] = page[p] >= 256 ? 0 : 255;
    }
    GL3DTexture *t = GL3D_CreateTextureLA(bytes, TEXATLAS_PAGE_SIDE, grp.rows);
    Mem_Free(bytes);
    if (t) g.gpuMegabytes += double(grp.rows) * TEXATLAS_PAGE_SIDE * 2 / (1024.0 * 1024.0);
    return t;
}

// A copy of the page where every team sequence shows its frame n.
uint16_t *TeamIndexImage(const TexAtlasGroup &grp, int n)
{
    const size_t texels = size_t(TEXATLAS_PAGE_SIDE) * grp.rows;
    auto *page = static_cast<uint16_t *>(Mem_Alloc(texels * sizeof(uint16_t)));
    if (!page) return nullptr;
    // Starting from the shared page keeps the sequences without team colours, and any that fail
    // the checks below, at their first look.
    memcpy(page, grp.page, texels * sizeof(uint16_t));
    TexAtlasSequence *seqs = nullptr;
    int count = 0;
    // Decoded without strict, so a sequence with too few frames yields its frame 0 rather than
    // being left out, which would shift the ones after it.
    if (TexAtlas_DecodeSequences(grp.name, grp.palette, n, 0, &seqs, &count) == 0) {
        for (int i = 0; i < count && i < grp.entryCount; i++) {
            const TexAtlasPlacement &pl = grp.placements[i];
            // Sequences and placements are paired by position in the file. The size test keeps a
            // frame of another size from spilling over its neighbours on the page.
            if (!grp.teamFlags[i] || seqs[i].width != pl.width || seqs[i].height != pl.height) continue;
            for (int y = 0; y < pl.height; y++)
                memcpy(page + size_t(pl.y + y) * TEXATLAS_PAGE_SIDE + pl.x, seqs[i].pixels + size_t(y) * pl.width,
                       size_t(pl.width) * sizeof(uint16_t));
        }
        TexAtlas_FreeSequences(seqs, count);
    }
    return page;
}

// Builds the texture of one team colour. If the colour upload fails, the slot stays null and a
// later TexAtlas_GetTexture tries again; a failed index texture is accepted and stored as null,
// and TexAtlas_GpuShadeTextures then reports 0 for it.
int MakeTeamTexture(TexAtlasGroup &grp, int n)
{
    uint16_t *page = TeamIndexImage(grp, n);
    if (!page) return -1;
    GpuTexture *t = UploadBands(g.app, grp, page);
    GL3DTexture *index = nullptr;
    if (t && g.gpu) index = UploadIndexTexture(grp, page);
    Mem_Free(page);
    if (!t) return -1;
    grp.textures[n] = t;
    grp.indexTextures[n] = index;
    return 0;
}

// Without team sequences all colours look alike, so one upload fills every slot and later requests
// for other colours cost nothing.
int MakeSharedTexture(TexAtlasGroup &grp)
{
    GpuTexture *t = UploadBands(g.app, grp, grp.page);
    if (!t) return -1;
    GL3DTexture *index = g.gpu ? UploadIndexTexture(grp, grp.page) : nullptr;
    for (int n = 0; n < TEXATLAS_TEAM_COLOURS; n++) {
        grp.textures[n] = t;
        grp.indexTextures[n] = index;
    }
    return 0;
}

// Walks siblings in a loop and children by recursion, so the recursion is only as deep as the
// model's hierarchy.
void NoteNodeShadeUse(const Q3MNode *node, int row)
{
    for (; node; node = node->nextSibling) {
        for (int k = 0; k < node->primCount; k++)
            if (node->prims[k].texture[0]) TexAtlas_NoteShadeUse(node->prims[k].texture, row);
        NoteNodeShadeUse(node->firstChild, row);
    }
}

int AtlasGroupForTexture(GpuTexture *texture, TexAtlasBandInfo *out) { return TexAtlas_GroupForTexture(texture, out); }

// The mesh baker colours untextured vertices from the plain colours and
// lights their faces from the shade rows of the same palette.
const uint32_t *AtlasPaletteColors(const char *name)
{
    const TexAtlasPalette *p = TexAtlas_LoadPalette(name);
    return p ? p->colours : nullptr;
}

// Recognises the palette by the address of its colours, not their content, so the caller must pass
// the very pointer that AtlasPaletteColors returned. A copy of the table gives null.
const uint32_t *AtlasPaletteShadeRows(const uint32_t *colours)
{
    for (int i = 0; i < g.paletteCount; i++)
        if (g.palettes[i].loaded && g.palettes[i].colours == colours) return g.palettes[i].shade[0];
    return nullptr;
}

}  // namespace

// The neutral answer for textures that belong to no atlas: one band, no offset and full brightness
// at every shade row.
void TexAtlas_DefaultBandInfo(TexAtlasBandInfo *out)
{
    *out = {};
    out->bandCount = 1;
    for (int r = 0; r < TEXATLAS_SHADE_ROWS; r++) out->brightness[r] = 255;
}

// Takes effect at the next TexAtlas_LoadAll; atlases already loaded keep their mode. The
// VGR_GPU_SHADING variable overrides it.
void TexAtlas_SetGpuShadingOption(int asked) { g_GpuOption = asked ? 1 : 0; }

void TexAtlas_Register()
{
    // The initialiser is positional, so the order must follow the fields of MeshAtlasCalls. The
    // table is static so that its address stays valid after this function returns.
    static const MeshAtlasCalls calls = {TexAtlas_GetTexture,    AtlasGroupForTexture,    TexAtlas_FindAnim,
                                         AtlasPaletteColors,     AtlasPaletteShadeRows,   TexAtlas_NoteShadeUse,
                                         Units_NoteModelShadeUse, TexAtlas_NeedsBandTrim, TexAtlas_TrimShadeBands};
    Mesh_SetAtlasCalls(&calls);
    Obj3D_SetTextureLookup(TexAtlas_GetTexture);
    Units_SetModelDepthQuery(Units_ModelDepthAvailable);
}

int TexAtlas_IsLoaded() { return g.loaded; }
int TexAtlas_GpuShading() { return g.gpu; }

// Looks for a ramp file with the palette's own base name first, then for the ramp of the side
// whose prefix starts the name. Returns 0 with out filled, or -1 with out untouched.
int TexAtlas_LoadShadeRamp(const char *name, uint8_t out[TEXATLAS_SHADE_ROWS][256])
{
    auto tryName = [&](const char *n) {
        size_t len = n ? strlen(n) : 0;
        // The last four characters must be a dot and a three-letter extension, which is swapped
        // for shd: a name like abc.pcx leads to data/palettes/abc.shd.
        if (len < 4 || n[len - 4] != '.') return -1;
        char path[128];
        if (Text_Format(path, sizeof path, "data/palettes/%.*s.shd", int(len - 4), n) < 0) return -1;
        uint8_t *bytes = nullptr;
        uint32_t length = 0;
        if (VFS_ReadFile(path, &bytes, &length) != 0) return -1;
        int rc = -1;
        // A shorter file is refused, since the copy would read past its end. Bytes beyond the ramp
        // are ignored.
        if (length >= uint32_t(TEXATLAS_RAMP_BYTES)) {
            memcpy(out, bytes, TEXATLAS_RAMP_BYTES);
            rc = 0;
        }
        Mem_Free(bytes);
        return rc;
    };
    if (!name) return -1;
    if (tryName(name) == 0) return 0;
    char prefix[8];
    size_t k = 0;
    // Takes the letters before the first underscore or dot, at most 7 to leave room for the
    // terminator: abc_tex.pcx gives abc.
    while (name[k] && name[k] != '_' && name[k] != '.' && k < 7) {
        prefix[k] = name[k];
        k++;
    }
    prefix[k] = 0;
    int side = prefix[0] ? Sides_FindByPrefix(prefix) : -1;
    const SideRecord *rec = side >= 0 ? Sides_Get(side) : nullptr;
    // If the side's palette is the name just tried, a second attempt would only repeat the
    // failure.
    if (!rec || !rec->palette[0] || Text_EqualNoCase(rec->palette, name)) return -1;
    return tryName(rec->palette);
}

// Turns the ramp's palette indices into ready colours, row by row. The plain colours must be
// filled in first. Without a ramp all rows equal the plain colours, so readers of the table need
// no special case.
void TexAtlas_BuildShadeTable(TexAtlasPalette *palette, const char *name)
{
    palette->hasRamp = name && TexAtlas_LoadShadeRamp(name, palette->ramp) == 0 ? 1 : 0;
    for (int r = 0; r < TEXATLAS_SHADE_ROWS; r++)
        for (int c = 0; c < 256; c++) palette->shade[r][c] = palette->colours[palette->hasRamp ? palette->ramp[r][c] : c];
}

// Returns the cached palette or loads it into the next free slot. Null means an empty name, a
// failed load or a full table. The pointer leads into the fixed table, so the caller does not free
// it.
TexAtlasPalette *TexAtlas_LoadPalette(const char *name)
{
    if (!name || !name[0]) return nullptr;
    // A name that failed keeps its slot with loaded at 0, so its file is not tried again and the
    // message appears once.
    for (int i = 0; i < g.paletteCount; i++)
        if (strcmp(g.palettes[i].name, name) == 0) return g.palettes[i].loaded ? &g.palettes[i] : nullptr;
    if (g.paletteCount >= TEXATLAS_MAX_PALETTES) return nullptr;
    TexAtlasPalette &slot = g.palettes[g.paletteCount++];
    slot = {};
    Text_Copy(slot.name, sizeof slot.name, name);
    char path[96];
    Text_Format(path, sizeof path, "data/palettes/%s", slot.name);
    Palette pal;
    if (Palette_LoadPcx(&pal, path) != 0) {
        fprintf(stderr, "TexAtlas: palette load failed: %s\n", path);
        return nullptr;
    }
    Palette_ToArgb(&pal, slot.colours, slot.key);
    TexAtlas_BuildShadeTable(&slot, slot.name);
    slot.loaded = 1;
    fprintf(stderr, "TexAtlas: loaded palette %s%s\n", slot.name, slot.hasRamp ? " with its shade ramp" : "");
    return &slot;
}

void TexAtlas_ForgetPalettes()
{
    for (int i = 0; i < g.paletteCount; i++)
        if (g.palettes[i].rampTexture) GL3D_FreeTexture(g.palettes[i].rampTexture);
    g.paletteCount = 0;
}

// Despite the name this returns the shade rows, not the plain colours; without a ramp the two hold
// the same values.
const uint32_t (*TexAtlas_PaletteColors(const char *name))[256]
{
    TexAtlasPalette *p = TexAtlas_LoadPalette(name);
    return p ? p->shade : nullptr;
}

// Works out which band each shade row draws from and how much to dim it. With 4 bands, row 20
// wants band 5, gets the last one, 3, which is drawn with row 18, and its brightness makes up the
// difference between rows 20 and 18.
void TexAtlas_BuildBandInfo(const uint32_t colours[256], const uint8_t (*ramp)[256], int bands, float bandHeight,
                            TexAtlasBandInfo *out)
{
    TexAtlas_DefaultBandInfo(out);
    out->bandCount = uint8_t(std::max(bands, 1));
    out->bandHeight = bandHeight;
    if (!ramp) return;
    // The weights add up to 256, so results are 256 times a 0 to 255 brightness. The sums below
    // skip colours under 2048, which is brightness 8, because near-black entries say little about
    // how a row dims.
    auto luma = [](uint32_t c) { return 77u * (c & 0xFF) + 150u * ((c >> 8) & 0xFF) + 29u * ((c >> 16) & 0xFF); };
    uint64_t L[TEXATLAS_SHADE_ROWS] = {};
    for (int r = 0; r < TEXATLAS_SHADE_ROWS; r++)
        for (int c = 0; c < 256; c++)
            if (luma(colours[c]) >= 2048) L[r] += luma(colours[ramp[r][c]]);
    for (int r = 0; r < TEXATLAS_SHADE_ROWS; r++) {
        int band = std::min(std::max(r - 15, 0), std::max(bands, 1) - 1);
        int own = std::min(15 + band, TEXATLAS_SHADE_ROWS - 1);
        out->band[r] = uint8_t(band);
        if (L[own] == 0) {
            out->brightness[r] = 255;
        } else {
            // The added half of the divisor rounds to nearest: sums of 50 for the row and 100 for
            // the band's own row give 25600 / 200 = 128. Rows brighter than their band are capped
            // at 255.
            uint64_t b = (255 * L[r] * 2 + L[own]) / (2 * L[own]);
            out->brightness[r] = uint8_t(std::min<uint64_t>(b, 255));
        }
    }
}

// Places rectangles left to right on shelves, tallest first, and returns the rows used, or -1 if
// one does not fit. Sizes 64x64 and 32x16 share a shelf at x 0 and 64 and use 64 rows. Results are
// stored at the input's positions, not in sorted order.
int TexAtlas_PackShelves(const int32_t *widths, const int32_t *heights, int count, TexAtlasPlacement *out)
{
    std::vector<int> order(size_t(std::max(count, 0)));
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps equal heights in file order, so the same file gives the same layout
    // each time.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return heights[a] > heights[b]; });
    int x = 0, y = 0, shelf = 0;
    for (int i : order) {
        const int w = widths[i], h = heights[i];
        if (w > TEXATLAS_PAGE_SIDE || h > TEXATLAS_PAGE_SIDE || w < 0 || h < 0) return -1;
        if (x + w > TEXATLAS_PAGE_SIDE) {
            y += shelf;
            x = 0;
            shelf = 0;  // a new shelf is as tall as its first sequence
        }
        if (y + h > TEXATLAS_PAGE_SIDE) return -1;
        out[i] = {x, y, w, h};
        x += w;
        shelf = std::max(shelf, h);
    }
    return y + shelf;
}

void TexAtlas_FreeSequences(TexAtlasSequence *sequences, int count)
{
    if (!sequences) return;
    for (int i = 0; i < count; i++) Mem_FreeIfSet(sequences[i].pixels);
    Mem_Free(sequences);
}

// Decodes one chosen frame of each readable, named sequence. Returns 0 with a list the caller
// frees by TexAtlas_FreeSequences, -1 if the file cannot be opened or memory runs out, and -2 if
// the pixels exceed one page. The list may be empty on success.
int TexAtlas_DecodeSequences(const char *path, const TexAtlasPalette *palette, int frame, int strict,
                             TexAtlasSequence **out, int *outCount)
{
    *out = nullptr;
    *outCount = 0;
    PxaFile *file = nullptr;
    if (Pxa_Open(&file, path) != 0) return -1;
    const int total = int(std::min<uint32_t>(file->sequenceCount, kMaxSequences));
    if (file->sequenceCount > uint32_t(kMaxSequences))
        fprintf(stderr, "TexAtlas: %s holds %u sequences, only the first %d are read\n", path, file->sequenceCount,
                kMaxSequences);
    auto *seqs = static_cast<TexAtlasSequence *>(Mem_Calloc(size_t(std::max(total, 1)), sizeof(TexAtlasSequence)));
    if (!seqs) {
        Pxa_Close(file);
        return -1;
    }
    int n = 0;
    int64_t pixels = 0;
    for (int i = 0; i < total; i++) {
        int32_t offset = Pxa_SequenceAt(file, i);
        if (offset < 0) continue;
        const char *name = reinterpret_cast<const char *>(file->data + offset + 8);
        if (!name[0]) continue;
        int frames = Pxa_SequenceFrameCount(file, offset);
        int f = frame;
        // A frame the sequence lacks makes strict callers skip the sequence, while others get its
        // frame 0.
        if (f < 0 || f >= frames) {
            if (strict) continue;
            f = 0;
        }
        int w = 0, h = 0;
        uint16_t *px = DecodeFrame16(file, offset, f, palette, &w, &h);
        if (!px) continue;
        pixels += int64_t(w) * h;
        if (pixels > kMaxDecodedPixels) {
            // More than one page can hold: the file cannot fit anyway.
            Mem_Free(px);
            fprintf(stderr, "TexAtlas: %s holds more pixels than one %dx%d page\n", path, TEXATLAS_PAGE_SIDE,
                    TEXATLAS_PAGE_SIDE);
            TexAtlas_FreeSequences(seqs, n);
            Pxa_Close(file);
            return -2;
        }
        TexAtlasSequence &s = seqs[n++];
        // At most 31 bytes are copied, and the scan is bounded by the field size because a full
        // name field may have no terminator. The zeroed record supplies one.
        memcpy(s.name, name, std::min<size_t>(31, strnlen(name, PXA_SEQUENCE_NAME_SIZE)));
        s.width = w;
        s.height = h;
        s.frameCount = frames;
        s.fileOffset = offset;
        s.pixels = px;
    }
    Pxa_Close(file);
    *out = seqs;
    *outCount = n;
    return 0;
}

// Builds one file into a group and its entries. Returns 0 when built, 1 when there is nothing to
// build and -1 on failure. Nothing is added to groups or entries until every step that can fail
// has passed.
int TexAtlas_BuildGroup(const char *path)
{
    TexAtlasPalette *palette = nullptr;
    // The side's texture palette comes first, then the file's own one unless that is gameart.pcx.
    // If neither loads, the battle palette serves, which has no ramp and so leads to a single
    // band.
    if (const char *side = Pxa_SideTexturePalette(path)) palette = TexAtlas_LoadPalette(side);
    if (!palette) {
        const char *own = Pxa_PaletteFor(path);
        if (own && strcmp(own, "gameart.pcx") != 0) palette = TexAtlas_LoadPalette(own);
    }
    if (!palette) palette = &g.battle;

    TexAtlasSequence *seqs = nullptr;
    int count = 0;
    int dec = TexAtlas_DecodeSequences(path, palette, 0, 0, &seqs, &count);
    if (dec == -1 || (dec == 0 && count == 0)) {
        TexAtlas_FreeSequences(seqs, count);
        return 1;  // nothing to build
    }
    // The mark to roll back to: BuildAnimations may have added some animations before it fails,
    // and the packer can still reject the file afterwards.
    const size_t animsBefore = g.anims.size();
    std::vector<uint8_t> team(size_t(std::max(count, 1)));
    std::vector<int32_t> animIndex(size_t(std::max(count, 1))), widths(size_t(std::max(count, 1))),
        heights(size_t(std::max(count, 1)));
    std::vector<TexAtlasPlacement> places(size_t(std::max(count, 1)));
    char base[64];
    {
        const char *slash = strrchr(path, '/');
        LowerName(base, 63, slash ? slash + 1 : path);
    }
    const bool logo = strstr(base, "logo") != nullptr;
    // Many-framed sequences count as team colours only in files whose base name contains logo. In
    // such a file a sequence of 10 frames is a colour set, while one of 4 frames is still played
    // as an animation.
    for (int i = 0; i < count; i++) team[size_t(i)] = logo && seqs[i].frameCount >= 10;

    int rows = -1;
    if (dec == 0 && BuildAnimations(path, palette, seqs, count, team.data(), animIndex.data()) != 0) {
        DropAnimsFrom(animsBefore);
        TexAtlas_FreeSequences(seqs, count);
        return -1;
    }
    if (dec == 0) {
        for (int i = 0; i < count; i++) {
            widths[size_t(i)] = animIndex[size_t(i)] ? seqs[i].width * seqs[i].frameCount : seqs[i].width;
            heights[size_t(i)] = seqs[i].height;
        }
        rows = TexAtlas_PackShelves(widths.data(), heights.data(), count, places.data());
    }
    // Also reached when decoding returned -2, since rows is then still -1.
    if (rows < 1) {
        fprintf(stderr, "TexAtlas: %s didn't fit in %dx%d atlas (%d entries) \xe2\x80\x94 skipped\n", path,
                TEXATLAS_PAGE_SIDE, TEXATLAS_PAGE_SIDE, count);
        DropAnimsFrom(animsBefore);
        TexAtlas_FreeSequences(seqs, count);
        return -1;
    }

    TexAtlasGroup grp{};
    grp.rows = rows;
    grp.page = static_cast<uint16_t *>(Mem_Alloc(size_t(rows) * TEXATLAS_PAGE_SIDE * sizeof(uint16_t)));
    grp.placements = static_cast<TexAtlasPlacement *>(Mem_Calloc(size_t(count), sizeof(TexAtlasPlacement)));
    grp.teamFlags = static_cast<uint8_t *>(Mem_Calloc(size_t(count), 1));
    const size_t entriesBefore = g.entries.size();
    if (!grp.page || !grp.placements || !grp.teamFlags) {
        FreeGroup(grp);
        DropAnimsFrom(animsBefore);
        TexAtlas_FreeSequences(seqs, count);
        return -1;
    }
    // Gaps between placements must read as transparent, and the allocation does not clear them.
    std::fill(grp.page, grp.page + size_t(rows) * TEXATLAS_PAGE_SIDE, TEXATLAS_CLEAR_INDEX);
    for (int i = 0; i < count; i++) {
        const TexAtlasPlacement &pl = places[size_t(i)];
        for (int y = 0; y < pl.height; y++)
            memcpy(grp.page + size_t(pl.y + y) * TEXATLAS_PAGE_SIDE + pl.x, seqs[i].pixels + size_t(y) * pl.width,
                   size_t(pl.width) * sizeof(uint16_t));
    }
    // Bands are limited so that the stacked copies stay within 4096 rows: a page of 512 rows
    // allows 4096 / 512 = 8, or fewer if TEXATLAS_MAX_BANDS is lower. Without a ramp all bands
    // would look the same, so one is enough.
    const int b = palette->hasRamp ? std::min(4096 / rows, TEXATLAS_MAX_BANDS) : 1;
    grp.bands = g.gpu ? 1 : b;
    grp.textureHeight = rows * grp.bands;
    // The row table is built for b bands even when the GPU shades. The next line then cuts the
    // count to the bands really stored, which makes TexAtlas_BandOffset return 0 in that mode.
    TexAtlas_BuildBandInfo(palette->colours, palette->hasRamp ? palette->ramp : nullptr, b,
                           float(rows) / float(grp.textureHeight), &grp.bandInfo);
    grp.bandInfo.bandCount = uint8_t(grp.bands);
    grp.palette = palette;
    Text_Copy(grp.name, sizeof grp.name, path);
    grp.entryCount = count;
    for (int i = 0; i < count; i++) {
        grp.placements[i] = places[size_t(i)];
        grp.teamFlags[i] = team[size_t(i)];
        // One team sequence is enough to give the whole group a separate texture for each colour.
        if (team[size_t(i)]) grp.teamColour = 1;
    }
    if (getenv("VGR_TC_TRACE"))
        fprintf(stderr, "atlas %s: team_color=%d entries=%d rows=%d bands=%d\n", path, grp.teamColour, count, rows,
                grp.bands);
    const int groupIndex = int(g.groups.size());
    for (int i = 0; i < count; i++) {
        const TexAtlasPlacement &pl = places[size_t(i)];
        TexAtlasEntry e{};
        LowerName(e.name, sizeof e.name, seqs[i].name);
        e.group = groupIndex;
        e.left = float(pl.x) / TEXATLAS_PAGE_SIDE;
        // Divided by the height of all bands together, so the region lies in the first copy and a
        // band offset moves it down to another.
        e.top = float(pl.y) / float(grp.textureHeight);
        // Uses the width of one frame, not of the strip, so an animated entry shows its first
        // frame until an offset from TexAtlas_AnimOffset is added.
        e.right = float(pl.x + seqs[i].width) / TEXATLAS_PAGE_SIDE;
        e.bottom = float(pl.y + pl.height) / float(grp.textureHeight);
        e.anim = animIndex[size_t(i)];
        g.entries.push_back(e);
    }
    (void)entriesBefore;
    // The copy in the list now owns the page, placements and flags, so the local group must not be
    // freed.
    g.groups.push_back(grp);
    TexAtlas_FreeSequences(seqs, count);
    return 0;
}

int TexAtlas_LoadAll(AppContext *app)
{
    if (!app) return -1;
    if (g.loaded) return 0;
    g.app = app;
    int asked = g_GpuOption;
    if (const char *env = getenv("VGR_GPU_SHADING")) {
        char *end = nullptr;
        long v = strtol(env, &end, 10);
        // Only a value that reads as the number 0 turns GPU shading off. A word such as off has no
        // digits for strtol to read and therefore turns it on.
        asked = (end != env && v == 0) ? 0 : 1;
    }
    // Decided before any group is built, because the number of bands and the texture heights
    // depend on it.
    g.gpu = asked && app->renderer && Units_CanDrawModelDepth(app) &&
                    GL3D_PrepareClassicPrograms(app->renderer) == 0
                ? 1
                : 0;
    // With GPU shading there are no baked bands to cut, so trimming counts as done from the start.
    g.trimmed = g.gpu;
    GameWorld *world = World_Get();
    if (!world) {
        fprintf(stderr, "TexAtlas_LoadAll: no GameWorld palette available\n");
        return -1;
    }
    g.battle = {};
    Palette_ToArgb(&world->terrainPalette, g.battle.colours, g.battle.key);
    TexAtlas_BuildShadeTable(&g.battle, nullptr);
    g.battle.loaded = 1;

    char **names = nullptr;
    int files = 0;
    VFS_ListFiles("textures/*.pxa", &names, &files);
    if (files == 0) {
        fprintf(stderr, "TexAtlas_LoadAll: no textures/*.pxa found\n");
        return -1;
    }
    int built = 0;
    for (int i = 0; i < files; i++) {
        if (TexAtlas_BuildGroup(names[i]) == 0) built++;
        Mem_Free(names[i]);
    }
    Mem_Free(names);
    // TexAtlas_FindEntry searches by halves and needs this order. The stable sort keeps equal
    // names in load order, so the first one loaded wins.
    std::stable_sort(g.entries.begin(), g.entries.end(),
                     [](const TexAtlasEntry &a, const TexAtlasEntry &b) { return strcmp(a.name, b.name) < 0; });
    g.loaded = 1;
    fprintf(stderr,
            "TexAtlas_LoadAll: %d/%d PXAs built, %d entries registered, %d groups, %.1f MB a colour, %d played by "
            "time, %s shading\n",
            built, files, int(g.entries.size()), int(g.groups.size()), TexAtlas_MegabytesPerColour(),
            int(g.anims.size()), g.gpu ? "GPU" : "band");
    return built == 0 ? -1 : 0;
}

// Releases all textures and CPU data and returns the state to unloaded, so TexAtlas_LoadAll can
// run again. Loaded palettes stay cached; only their ramp textures go. A null app falls back to
// the one given at load.
void TexAtlas_FreeAll(AppContext *app)
{
    AppContext *owner = app ? app : g.app;
    for (GpuTexture *t : g.made) GPU_DestroyTexture(owner, t);
    g.made.clear();
    for (TexAtlasGroup &grp : g.groups) {
        for (int n = 0; n < TEXATLAS_TEAM_COLOURS; n++) {
            GL3DTexture *t = grp.indexTextures[n];
            if (!t) continue;
            // Clears all later slots that share this texture before it is freed, so the loop
            // cannot free it again.
            for (int m = n; m < TEXATLAS_TEAM_COLOURS; m++)
                if (grp.indexTextures[m] == t) grp.indexTextures[m] = nullptr;
            GL3D_FreeTexture(t);
        }
        FreeGroup(grp);
    }
    for (int i = 0; i < g.paletteCount; i++)
        if (g.palettes[i].rampTexture) {
            GL3D_FreeTexture(g.palettes[i].rampTexture);
            g.palettes[i].rampTexture = nullptr;
        }
    if (g.battle.rampTexture) GL3D_FreeTexture(g.battle.rampTexture);
    g.battle = {};
    g.groups.clear();
    g.entries.clear();
    DropAnimsFrom(0);
    g.loaded = g.trimmed = g.gpu = 0;
    g.gpuMegabytes = 0;
    g.app = nullptr;
    // The cached pointers must go with the textures, since a new texture could get the same
    // address and be matched to freed ones.
    g.lastTexture = nullptr;
    g.lastIndex = g.lastRamp = nullptr;
}

// The pointer leads into the entry list and is good until the atlases are freed. Before loading
// finishes the list is unsorted, hence the test of loaded.
const TexAtlasEntry *TexAtlas_FindEntry(const char *name)
{
    if (!g.loaded || !name) return nullptr;
    char key[32];
    LowerName(key, sizeof key, name);
    auto it = std::lower_bound(g.entries.begin(), g.entries.end(), key,
                               [](const TexAtlasEntry &e, const char *k) { return strcmp(e.name, k) < 0; });
    if (it == g.entries.end() || strcmp(it->name, key) != 0) return nullptr;
    return &*it;
}

int TexAtlas_FindAnim(const char *name)
{
    const TexAtlasEntry *e = TexAtlas_FindEntry(name);
    return e ? e->anim : 0;
}

// Numbers start at 1; 0 for a still texture, or a number past the end, gives no offset.
float TexAtlas_AnimOffset(int anim)
{
    if (anim < 1 || size_t(anim) > g.anims.size()) return 0.0f;
    return g.anims[size_t(anim - 1)].offset;
}

// Computes each animation's offset once per tick, so everything drawn with it in between shows the
// same frame. Frame 3 of a strip whose frames are 0.0625 wide gives 0.1875.
void TexAtlas_TickAnims(uint32_t clock)
{
    for (TexAtlasAnim &a : g.anims)
        a.offset = float(Math_WeightedPick(a.durations, a.frameCount, clock)) * a.frameWidth;
}

// Returns the texture holding the named sequence and, if asked, its region as left, top, width and
// height. Textures are built on first request, so colours that nobody asks for take no GPU memory.
// A colour out of range counts as 0.
GpuTexture *TexAtlas_GetTexture(const char *name, int colour, float outRegion[4])
{
    const TexAtlasEntry *e = TexAtlas_FindEntry(name);
    if (!e) return nullptr;
    // Written before the texture is built, so the region may be filled even when null is returned.
    if (outRegion) {
        outRegion[0] = e->left;
        outRegion[1] = e->top;
        outRegion[2] = e->right - e->left;
        outRegion[3] = e->bottom - e->top;
    }
    const int n = colour >= 0 && colour < TEXATLAS_TEAM_COLOURS ? colour : 0;
    TexAtlasGroup &grp = g.groups[size_t(e->group)];
    if (grp.textures[n]) return grp.textures[n];
    if (!g.app || !grp.page) return nullptr;
    const int rc = grp.teamColour ? MakeTeamTexture(grp, n) : MakeSharedTexture(grp);
    if (rc != 0) return nullptr;
    fprintf(stderr, "TexAtlas: %.1f MB of atlases on the GPU\n", g.gpuMegabytes);
    return grp.textures[n];
}

// Returns 0 when the texture is an atlas and -1 when it is not, never the group's index. The band
// info is filled in either case.
int TexAtlas_GroupForTexture(const GpuTexture *texture, TexAtlasBandInfo *out)
{
    int gi = GroupOfTexture(texture, nullptr);
    if (gi < 0) {
        TexAtlas_DefaultBandInfo(out);
        return -1;
    }
    *out = g.groups[size_t(gi)].bandInfo;
    return 0;
}

// How far to move the vertical coordinate for a shade row. With 4 bands of height 0.25, row 17
// lies in band 2 and gives 0.5.
float TexAtlas_BandOffset(const TexAtlasBandInfo *info, int shadeRow)
{
    if (!info) return 0.0f;
    const int row = std::clamp(shadeRow, 0, TEXATLAS_SHADE_ROWS - 1);
    const int count = std::max<int>(info->bandCount, 1);
    // The band table is not rewritten when bands are trimmed, so a band beyond the count is held
    // to the last one here.
    return float(std::min<int>(info->band[row], count - 1)) * info->bandHeight;
}

// Returns 1 only when both the index and the ramp texture exist; on 0 the caller cannot shade this
// texture on the GPU.
int TexAtlas_GpuShadeTextures(const GpuTexture *texture, GL3DTexture **outIndex, GL3DTexture **outRamp)
{
    *outIndex = nullptr;
    *outRamp = nullptr;
    if (!g.gpu || !texture) return 0;
    if (texture == g.lastTexture) {
        *outIndex = g.lastIndex;
        *outRamp = g.lastRamp;
        return g.lastIndex && g.lastRamp ? 1 : 0;
    }
    int slot = 0;
    int gi = GroupOfTexture(texture, &slot);
    if (gi < 0) return 0;
    TexAtlasGroup &grp = g.groups[size_t(gi)];
    GL3DTexture *index = grp.indexTextures[slot];
    // The ramp is created on first use and belongs to the palette, so all groups with that palette
    // share it.
    if (!grp.palette->rampTexture) grp.palette->rampTexture = GL3D_CreateRampTexture(grp.palette->shade);
    g.lastTexture = texture;
    g.lastIndex = index;
    g.lastRamp = grp.palette->rampTexture;
    *outIndex = g.lastIndex;
    *outRamp = g.lastRamp;
    return index && g.lastRamp ? 1 : 0;
}

// Records the highest row a texture is drawn with, which TexAtlas_TrimShadeBands reads to decide
// how many bands to keep. Notes made after the trim change nothing.
void TexAtlas_NoteShadeUse(const char *name, int shadeRow)
{
    const TexAtlasEntry *e = TexAtlas_FindEntry(name);
    if (!e) return;
    TexAtlasGroup &grp = g.groups[size_t(e->group)];
    grp.highestShadeRow = std::max(grp.highestShadeRow, shadeRow);
}

int TexAtlas_NeedsBandTrim() { return g.loaded && !g.gpu && !g.trimmed ? 1 : 0; }

// Cuts each group to the bands its noted rows need, which saves memory before anything is
// uploaded. It must run after the shade use is noted and before the first texture is built, and it
// does its work at most once per load.
void TexAtlas_TrimShadeBands()
{
    if (!g.loaded || g.gpu || g.trimmed) return;
    g.trimmed = 1;
    // Entry regions and offsets are fractions of the texture height, so changing that height under
    // a texture already uploaded would make them point at the wrong rows.
    for (const TexAtlasGroup &grp : g.groups)
        for (GpuTexture *t : grp.textures)
            if (t) return;  // textures already carry their bands
    for (size_t gi = 0; gi < g.groups.size(); gi++) {
        TexAtlasGroup &grp = g.groups[gi];
        const int a = grp.bands, u = grp.highestShadeRow;
        // Band 0 is row 15, so a highest row of 20 needs bands 0 to 5, which is 20 - 14 = 6. Lower
        // rows all draw from band 0 and need just that one.
        const int b = u >= 15 ? std::min(u - 14, a) : 1;
        if (b >= a) continue;
        // The same pixel rows are a larger share of a shorter texture: going from 8 bands to 2
        // multiplies the coordinates by 4.
        const float scale = float(a) / float(b);
        for (TexAtlasEntry &e : g.entries)
            if (e.group == int(gi)) {
                e.top *= scale;
                e.bottom *= scale;
            }
        grp.bands = b;
        grp.textureHeight = b * grp.rows;
        grp.bandInfo.bandCount = uint8_t(b);
        grp.bandInfo.bandHeight = float(grp.rows) / float(grp.textureHeight);
    }
    fprintf(stderr, "TexAtlas: copies kept to the levels used, %.1f MB a colour; atlases by copies:",
            TexAtlas_MegabytesPerColour());
    for (int bands = 1; bands <= TEXATLAS_MAX_BANDS; bands++) {
        int n = 0;
        for (const TexAtlasGroup &grp : g.groups) n += grp.bands == bands;
        if (n) fprintf(stderr, " %d at %d", n, bands);
    }
    fprintf(stderr, "\n");
}

// Loads the model only to walk its textures and frees it again. A model that cannot be loaded is
// passed over, and its textures get no note.
void Units_NoteModelShadeUse(const char *modelName, int shadeRow)
{
    if (!modelName || !modelName[0]) return;
    char lower[32], path[64];
    LowerName(lower, sizeof lower, modelName);
    Text_Format(path, sizeof path, "objects3d/%s.q3m", lower);
    Q3MModel *model = nullptr;
    if (Obj3D_Load(&model, path) != 0) return;
    NoteNodeShadeUse(model->root, shadeRow);
    Obj3D_Free(model);
}

// Computed from the sizes, whether or not the textures exist yet: four bytes a texel, plus two for
// the index page under GPU shading, on rows of 1024. A texture 4096 rows high comes to 16 MB.
double TexAtlas_MegabytesPerColour()
{
    double bytes = 0;
    for (const TexAtlasGroup &grp : g.groups)
        bytes += (double(grp.textureHeight) * 4 + (g.gpu ? double(grp.rows) * 2 : 0)) * 1024;
    return bytes / (1024.0 * 1024.0);
}

int TexAtlas_GroupCount() { return int(g.groups.size()); }
const TexAtlasGroup *TexAtlas_Group(int index)
{
    return index >= 0 && size_t(index) < g.groups.size() ? &g.groups[size_t(index)] : nullptr;
}
int TexAtlas_EntryCount() { return int(g.entries.size()); }
const TexAtlasEntry *TexAtlas_Entry(int index)
{
    return index >= 0 && size_t(index) < g.entries.size() ? &g.entries[size_t(index)] : nullptr;
}
// Ties the release of the atlases to a world step, so no direct call is needed here.
// TexAtlas_FreeAll copes with running when nothing is loaded.
WORLD_STEP_REGISTRAR(kAtlasStep, WORLD_STEP_TEX_ATLAS_FREE, [](GameWorld *, AppContext *app) {
    TexAtlas_FreeAll(app);
});

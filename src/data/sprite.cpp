/*
 * Reads sprite files held whole in memory and turns their frames into palette indices or 32-bit
 * pixels. An open call checks only the size and version; sequence and frame offsets are checked
 * when a lookup uses them. Callers go from a sequence offset to a parsed frame header, then hand
 * that header to a decoder. Indexed decoding fills a picture with the transparent index, then
 * writes raw, run-length or pasted sub-frame data over it, recursing under one shared budget.
 * Further helpers choose a palette file from the sprite's name and make weighted random picks.
 */
#include "data/sprite.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/palette.h"
#include "data/vfs.h"

namespace {

// True when count bytes from offset lie inside the file.
inline bool Fits(const PxaFile *file, uint64_t offset, uint64_t count)
{
    // Subtracting instead of adding means a huge count cannot wrap around; the first test keeps
    // the subtraction from going below zero. An offset equal to the length passes only with a
    // count of 0.
    return offset <= file->length && count <= file->length - offset;
}

// The caller must already have checked that the whole header fits in the file. Bytes 12 to 15 are
// skipped, and dataOffset is copied unchecked, so decoders test it themselves.
void ParseFrameHeader(const PxaFile *file, uint32_t offset, PxaFrame *out)
{
    const uint8_t *p = file->data + offset;
    out->width = Bytes_GetU16(p + 0);
    out->height = Bytes_GetU16(p + 2);
    out->xOffset = (int16_t)Bytes_GetU16(p + 4);
    out->yOffset = (int16_t)Bytes_GetU16(p + 6);
    out->transparentIndex = p[8];
    out->format = p[9];
    out->subFrameCount = (int16_t)Bytes_GetU16(p + 10);
    out->dataOffset = Bytes_GetU32(p + 16);
    out->headerOffset = offset;
}

// For sub-frames the reason travels up as a return value and only Pxa_DecodeFrame prints it, so a
// refused picture gives one line, naming the outermost frame's offset.
void ReportDamage(const PxaFile *file, uint32_t headerOffset, const char *why)
{
    fprintf(stderr, "Pxa: damaged frame at offset %u in %s: %s\n", headerOffset, file->path, why);
}

// Sequences whose table entries lie inside the file.
uint32_t UsableSequenceCount(const PxaFile *file)
{
    // Pxa_OpenMemory refuses files under 12 bytes, so this cannot wrap. A 30-byte file has room
    // for (30 - 12) / 4 = 4 entries; the two spare bytes are ignored.
    uint32_t fit = (file->length - 12) / 4;
    return file->sequenceCount < fit ? file->sequenceCount : fit;
}

// What one decode may spend on sub-frames, so that a small damaged file
// cannot make it work for minutes.
struct DecodeBudget {
    // Both counters are shared by every nesting level and are not given back when a sub-frame is
    // finished.
    int subFramesLeft;
    uint64_t pixelsLeft;
};

// Decodes one frame's indices into out (width x height, already filled with
// its transparent index); its data offset lies inside the file. Whatever lies
// past the end of the file stays background: files cut short keep what they
// hold. Returns NULL, or why the frame is refused (a limit above was broken).
const char *DecodeInto(const PxaFile *file, const PxaFrame *frame, uint8_t *out, int depth, DecodeBudget *budget);

// Needs dataOffset below the file length, or the subtraction wraps; Pxa_DecodeFrame and
// DecodeComposed both test this first. A 10 x 10 frame with 60 bytes left gets its first six rows.
void DecodeRaw(const PxaFile *file, const PxaFrame *frame, uint8_t *out)
{
    uint64_t count = (uint64_t)frame->width * frame->height;
    uint64_t left = file->length - frame->dataOffset;
    memcpy(out, file->data + frame->dataOffset, (size_t)(count < left ? count : left));
}

// Each row is a 16-bit byte count followed by that many bytes of tokens. An odd token skips t >> 1
// pixels, leaving background. Otherwise the count is (t >> 2) + 1, and bit 1 chooses between
// repeating one byte and copying literal bytes. So 0x07 skips 3 pixels, 0x0E repeats the next byte
// 4 times and 0x08 copies the next 3 bytes.
void DecodeRle(const PxaFile *file, const PxaFrame *frame, uint8_t *out)
{
    const int width = frame->width;
    uint64_t pos = frame->dataOffset;
    for (int row = 0; row < frame->height; row++) {
        // A row cut off by the end of the file ends the picture there.
        if (!Fits(file, pos, 2))
            return;
        uint32_t n = Bytes_GetU16(file->data + pos);
        pos += 2;
        if (!Fits(file, pos, n))
            return;
        const uint8_t *tok = file->data + pos;
        const uint8_t *end = tok + n;
        uint8_t *dst = out + (size_t)row * width;
        int x = 0;
        while (tok < end) {
            uint8_t t = *tok++;
            if (t & 1) {
                x += t >> 1;
                continue;
            }
            // A run cut off by the end of its row keeps the pixels it has and
            // ends the row; the next row still starts after this row's bytes.
            int count = (t >> 2) + 1;
            bool repeat = (t & 3) != 0;
            if (repeat && tok >= end)
                break;
            // A literal run is limited to the bytes left in its row, which also keeps tok from
            // passing end below.
            int have = repeat ? count : (int)(end - tok < count ? end - tok : count);
            // x keeps counting past the right edge while the width test drops the writes, so an
            // overlong row cannot spill into the next one.
            for (int i = 0; i < have; i++, x++)
                if (x < width)
                    dst[x] = repeat ? *tok : tok[i];
            tok += repeat ? 1 : have;
        }
        // Moves by the declared row size, not by what the tokens used, so a row that stopped early
        // does not shift the rows after it.
        pos += n;
    }
}

// The frame's data is a table of 32-bit offsets to sub-frame headers. Sub-frames are pasted in
// table order, so later ones cover earlier ones. Entries that are empty or point outside the file
// are skipped, while a broken limit refuses the whole picture.
const char *DecodeComposed(const PxaFile *file, const PxaFrame *frame, uint8_t *out, int depth, DecodeBudget *budget)
{
    uint32_t count = (uint32_t)frame->subFrameCount;
    if (!Fits(file, frame->dataOffset, (uint64_t)count * 4))
        return nullptr;  // no sub-frames to show: the frame stays background
    // The outermost frame has depth 0, so composed frames are accepted at depths 0 to 7. A plain
    // frame may still sit at depth 8, since only this function tests the depth.
    if (depth >= PXA_MAX_NESTING)
        return "sub-frames nest too deeply (or contain their own frame)";
    for (uint32_t i = 0; i < count; i++) {
        uint32_t headerOffset = Bytes_GetU32(file->data + frame->dataOffset + i * 4);
        if (!Fits(file, headerOffset, PXA_FRAME_HEADER_SIZE))
            continue;
        // Charged before the sub-frame is examined, so empty ones count too. With a budget of
        // 4096, the 4097th is refused.
        if (--budget->subFramesLeft < 0)
            return "too many sub-frames";
        PxaFrame sub;
        ParseFrameHeader(file, headerOffset, &sub);
        uint64_t area = (uint64_t)sub.width * sub.height;
        // Besides skipping empty pictures, this guarantees the data offset that DecodeRaw and
        // DecodeComposed rely on in the recursive call.
        if (area == 0 || sub.dataOffset >= file->length)
            continue;
        if (area > PXA_MAX_FRAME_PIXELS || area > budget->pixelsLeft)
            return "sub-frame is implausibly large";
        budget->pixelsLeft -= area;
        uint8_t *pixels = (uint8_t *)Mem_Alloc((size_t)area);
        if (!pixels)
            return "out of memory";
        // Uses the sub-frame's own transparent index, so pixels its data never reaches are left
        // out by the paste below.
        memset(pixels, sub.transparentIndex, (size_t)area);
        const char *why = DecodeInto(file, &sub, pixels, depth + 1, budget);
        if (why) {
            Mem_Free(pixels);
            return why;
        }
        // Sub-frame pixel (k, j) lands at (frame x + k - sub x, frame y + j - sub y).
        int dx = frame->xOffset - sub.xOffset;
        int dy = frame->yOffset - sub.yOffset;
        // Lines up the two hot spots: with frame xOffset 20 and sub-frame xOffset 5, dx is 15 and
        // sub-frame column 0 lands in column 15. Either difference may be negative, hence the
        // tests on both sides.
        for (int j = 0; j < sub.height; j++) {
            int y = dy + j;
            if (y < 0 || y >= frame->height)
                continue;
            const uint8_t *src = pixels + (size_t)j * sub.width;
            uint8_t *dst = out + (size_t)y * frame->width;
            for (int k = 0; k < sub.width; k++) {
                int x = dx + k;
                if (x >= 0 && x < frame->width && src[k] != sub.transparentIndex)
                    dst[x] = src[k];
            }
        }
        Mem_Free(pixels);
    }
    return nullptr;
}

// A positive sub-frame count takes precedence over the format; zero and negative counts both mean
// a plain frame.
const char *DecodeInto(const PxaFile *file, const PxaFrame *frame, uint8_t *out, int depth, DecodeBudget *budget)
{
    if (frame->subFrameCount > 0)
        return DecodeComposed(file, frame, out, depth, budget);
    if (frame->format == PXA_FORMAT_RAW)
        DecodeRaw(file, frame, out);
    else
        DecodeRle(file, frame, out);
    return nullptr;
}

int SequenceNameEquals(const uint8_t *stored, const char *name)
{
    // The stored name is at most 32 bytes and may lack its terminator.
    size_t n = 0;
    // The lengths must agree before the text is compared; otherwise a name that is only the
    // beginning of the other, such as "walk" and "walkfast", would match.
    while (n < PXA_SEQUENCE_NAME_SIZE && stored[n])
        n++;
    if (strlen(name) != n)
        return 0;
    return Text_CompareNoCaseN((const char *)stored, name, n) == 0;
}

}  // namespace

int Pxa_OpenMemory(PxaFile **out, uint8_t *data, uint32_t length, const char *name)
{
    if (out)
        *out = nullptr;
    if (!name)
        name = "(memory)";
    if (!out || !data || length < 12) {
        fprintf(stderr, "Unable to read pxa file at: %s\n", name);
        // data may be NULL on this path, unlike the later failures, which free it directly.
        Mem_FreeIfSet(data);
        return -1;
    }
    if (Bytes_GetU32(data) != PXA_VERSION) {
        fprintf(stderr, "Invalid pxa file version at: %s\n", name);
        Mem_Free(data);
        return -1;
    }
    PxaFile *file = (PxaFile *)Mem_Calloc(1, sizeof(PxaFile));
    if (!file) {
        fprintf(stderr, "Unable to allocate memory for pxa struct at: %s\n", name);
        Mem_Free(data);
        return -1;
    }
    file->data = data;
    file->length = length;
    // Kept as the file states it; UsableSequenceCount limits it at each use.
    file->sequenceCount = Bytes_GetU32(data + 4);
    Text_Copy(file->path, sizeof file->path, name);
    *out = file;
    return 0;
}

int Pxa_Open(PxaFile **out, const char *path)
{
    if (out)
        *out = nullptr;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if (!path || VFS_ReadFile(path, &data, &length) != 0) {
        fprintf(stderr, "Unable to read pxa file at: %s\n", path ? path : "(null)");
        return -1;
    }
    // A NULL out is caught only here, after the read, and Pxa_OpenMemory then frees the data.
    return Pxa_OpenMemory(out, data, length, path);
}

void Pxa_Close(PxaFile *file)
{
    if (file)
        Mem_FreeWithData(file);
}

int32_t Pxa_SequenceAt(const PxaFile *file, int index)
{
    if (!file || index < 0 || (uint32_t)index >= UsableSequenceCount(file))
        return -1;
    // The offset table starts at byte 12, so index 2 is read from byte 20. Only the sequence
    // header is checked here; Pxa_GetFrame checks the frame table entry by entry.
    uint32_t offset = Bytes_GetU32(file->data + 12 + (size_t)index * 4);
    if (!Fits(file, offset, PXA_SEQUENCE_HEADER_SIZE))
        return -1;
    return (int32_t)offset;
}

int32_t Pxa_FindSequence(const PxaFile *file, const char *name)
{
    if (!file || !name)
        return -1;
    uint32_t count = UsableSequenceCount(file);
    for (uint32_t i = 0; i < count; i++) {
        int32_t offset = Pxa_SequenceAt(file, (int)i);
        // The name fills bytes 8 to 39 of the 40-byte header that Pxa_SequenceAt has already
        // checked. A bad table entry is passed over without ending the search.
        if (offset >= 0 && SequenceNameEquals(file->data + offset + 8, name))
            return offset;
    }
    return -1;
}

int Pxa_SequenceFrameCount(const PxaFile *file, int32_t sequenceOffset)
{
    // Negative offsets are rejected before the cast, so the -1 of a failed lookup can be passed
    // straight in and gives 0 frames, which makes Pxa_GetFrame fail too.
    if (!file || sequenceOffset < 0 || !Fits(file, (uint32_t)sequenceOffset, PXA_SEQUENCE_HEADER_SIZE))
        return 0;
    return Bytes_GetU16(file->data + sequenceOffset);
}

int Pxa_GetFrame(const PxaFile *file, int32_t sequenceOffset, int frameIndex, PxaFrame *out)
{
    if (!file || !out || frameIndex < 0 || frameIndex >= Pxa_SequenceFrameCount(file, sequenceOffset))
        return -1;
    // Table entries are 8 bytes: the frame header's offset, then the duration. For a sequence at
    // 100, frame 3 has its entry at 100 + 40 + 24 = 164 and its duration at 168.
    uint64_t entry = (uint64_t)sequenceOffset + PXA_SEQUENCE_HEADER_SIZE + (uint64_t)frameIndex * 8;
    if (!Fits(file, entry, 8)) {
        ReportDamage(file, (uint32_t)sequenceOffset, "frame table runs past the end of the file");
        return -1;
    }
    uint32_t headerOffset = Bytes_GetU32(file->data + entry);
    if (!Fits(file, headerOffset, PXA_FRAME_HEADER_SIZE)) {
        ReportDamage(file, headerOffset, "frame header lies outside the file");
        return -1;
    }
    ParseFrameHeader(file, headerOffset, out);
    return 0;
}

int Pxa_FrameDuration(const PxaFile *file, int32_t sequenceOffset, int frameIndex)
{
    if (!file || sequenceOffset < 0 || frameIndex < 0)
        return 0;
    uint64_t field = (uint64_t)sequenceOffset + PXA_SEQUENCE_HEADER_SIZE + (uint64_t)frameIndex * 8 + 4;
    if (!Fits(file, field, 4))
        return 0;
    uint32_t d = Bytes_GetU32(file->data + field);
    // Limited before the conversion, so a large stored value cannot come out as a negative int.
    return d >= 65536 ? 65535 : (int)d;
}

uint8_t *Pxa_DecodeFrame(const PxaFile *file, const PxaFrame *frame)
{
    if (!file || !frame)
        return nullptr;
    // Widened before multiplying, because two 16-bit sides can exceed a signed int: 65535 x 65535
    // is over four thousand million.
    uint64_t area = (uint64_t)frame->width * frame->height;
    if (area == 0)
        return nullptr;
    if (area > PXA_MAX_FRAME_PIXELS) {
        ReportDamage(file, frame->headerOffset, "frame is implausibly large");
        return nullptr;
    }
    if (frame->dataOffset >= file->length)
        return nullptr;
    uint8_t *out = (uint8_t *)Mem_Alloc((size_t)area);
    if (!out)
        return nullptr;
    // This fill is the background the decoders depend on: they write only the pixels they have
    // data for.
    memset(out, frame->transparentIndex, (size_t)area);
    // All sub-frames together may cover four times the largest frame area; the outer frame's own
    // area is not charged.
    DecodeBudget budget{PXA_MAX_SUBFRAMES_PER_DECODE, 4ull * PXA_MAX_FRAME_PIXELS};
    const char *why = DecodeInto(file, frame, out, 0, &budget);
    if (why) {
        ReportDamage(file, frame->headerOffset, why);
        Mem_Free(out);
        return nullptr;
    }
    return out;
}

uint32_t *Pxa_DecodeFrameRGBA(const PxaFile *file, const PxaFrame *frame, const uint32_t palette[256])
{
    if (!palette)
        return nullptr;
    uint8_t *indices = Pxa_DecodeFrame(file, frame);
    if (!indices)
        return nullptr;
    size_t area = (size_t)frame->width * frame->height;
    uint32_t *out = (uint32_t *)Mem_Alloc(area * 4);
    if (out) {
        // Build the lookup once: the transparent index and the key pixel read 0.
        uint32_t lut[256];
        for (int i = 0; i < 256; i++)
            lut[i] = palette[i] == PALETTE_KEY_PIXEL ? 0 : palette[i];
        // Must follow the loop, which would otherwise put the palette's colour back in this entry.
        lut[frame->transparentIndex] = 0;
        for (size_t i = 0; i < area; i++)
            out[i] = lut[indices[i]];
    }
    // Also reached when the output allocation failed; out is then NULL and the indices are still
    // released.
    Mem_Free(indices);
    return out;
}

// Reads two bytes per pixel straight from the file, without using the transparent index or
// sub-frame count. Unlike the indexed decoders it keeps no partial picture: data that does not fit
// completely gives NULL.
uint32_t *Pxa_DecodeFrame16(const PxaFile *file, const PxaFrame *frame)
{
    if (!file || !frame)
        return nullptr;
    if (frame->format != PXA_FORMAT_ARGB4444 && frame->format != PXA_FORMAT_ARGB1555)
        return nullptr;
    uint64_t area = (uint64_t)frame->width * frame->height;
    if (area == 0)
        return nullptr;
    if (area > PXA_MAX_FRAME_PIXELS) {
        ReportDamage(file, frame->headerOffset, "frame is implausibly large");
        return nullptr;
    }
    if (!Fits(file, frame->dataOffset, area * 2))
        return nullptr;
    uint32_t *out = (uint32_t *)Mem_Alloc((size_t)area * 4);
    if (!out)
        return nullptr;
    const uint8_t *src = file->data + frame->dataOffset;
    for (size_t i = 0; i < area; i++) {
        uint32_t v = Bytes_GetU16(src + i * 2);
        uint32_t r, g, b, a;
        if (v == 0) {
            out[i] = 0;
            continue;
        }
        if (frame->format == PXA_FORMAT_ARGB4444) {
            // Multiplying by 17 stretches 0..15 to exactly 0..255. For example, 0xF80C gives alpha
            // 255, red 136, green 0 and blue 204, packed below as 0xFFCC0088.
            a = ((v >> 12) & 15) * 17;
            r = ((v >> 8) & 15) * 17;
            g = ((v >> 4) & 15) * 17;
            b = (v & 15) * 17;
        } else {
            // One bit gives alpha 0 or 255, and 31 maps to 255: 0xC000 has red 16, which becomes
            // 16 * 255 / 31 = 131. A nonzero value with the top bit clear keeps its colour bits
            // with alpha 0.
            a = (v & 0x8000) ? 255 : 0;
            r = ((v >> 10) & 31) * 255 / 31;
            g = ((v >> 5) & 31) * 255 / 31;
            b = (v & 31) * 255 / 31;
        }
        out[i] = r | (g << 8) | (b << 16) | (a << 24);
    }
    return out;
}

namespace {

// The sprite file's bare name up to its first '.', at most 63 characters.
void SpriteBaseName(const char *path, char out[64])
{
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    size_t n = 0;
    // Stops at the first dot, so "art/logos.big.pxa" gives "logos". The limit of 63 leaves room
    // for the terminator.
    while (base[n] && base[n] != '.' && n < 63) {
        out[n] = base[n];
        n++;
    }
    out[n] = 0;
}

// The list must end with a null pointer, which is what stops the loop.
bool InList(const char *name, const char *const *list)
{
    for (; *list; list++)
        if (Text_EqualNoCase(name, *list))
            return true;
    return false;
}

}  // namespace

// The first matching rule wins: whole names, then prefixes, then endings, then font words, then
// the general palette. "slvshadow" therefore gets the "slv" palette, not fx.pcx. NULL also results
// from a NULL path. The returned strings are static and must not be freed.
const char *Pxa_PaletteFor(const char *spritePath)
{
    static const char *const ownPalette[] = {
        "singlemachine", "bohgirl", "multiknight", "mainscreen", "mainmenu", "mainmenuconflict",
        "singleplayerwin", "singleplayerlose", "singleplaywin", "battlescreens", nullptr};
    static const char *const fx[] = {"smoke",          "radiated", "nobuild", "transportfx", "deathmagic",
                                     "activity_fires", "minifire", "oldfx",   nullptr};
    static const char *const cursors[] = {"cursors", "cursors_tex", nullptr};
    static const char *const logos[] = {"colorlogos", "colorlogos2", "teamlogos", "logos", nullptr};
    static const char *const gui[] = {
        "commongui", "commongui_french", "commongui_german", "gui", "buildbuttons", "scrollbars", "modalbuttons",
        "actionbuttons", "igcommonbuttons", "buildpic", "metamap_font", "font48", "f2menu", "battlemenu",
        "battlemenuoptions", "multiplayerexitmenu", "singleplayerexitmenu", "knighterrant", "strategicpoint",
        "main_console", nullptr};
    static const struct {
        const char *prefix;
        const char *palette;
    } prefixes[] = {{"slv", "selvane_features.pcx"}, {"tsl", "thessel_features.pcx"},
                    {"gvd", "gulvard_features.pcx"}, {"obr", "ombrith_features.pcx"},
                    {"ixt", "ixtra_features.pcx"},   {"npc", "npc_textures.pcx"},
                    {"mon", "mon_textures.pcx"}};
    // Matched exactly as written, in both of these cases.
    static const char *const fontWords[] = {"font", "Font", "times", "Times", "lombardic", "Lombardic"};

    if (!spritePath)
        return nullptr;
    char name[64];
    SpriteBaseName(spritePath, name);
    if (InList(name, ownPalette))
        return nullptr;
    if (InList(name, fx))
        return "fx.pcx";
    if (InList(name, cursors))
        return "cursors.pcx";
    if (InList(name, logos))
        return "colorlogos.pcx";
    if (InList(name, gui))
        return "guipal.pcx";
    for (const auto &p : prefixes)
        if (Text_StartsWithNoCase(name, p.prefix))
            return p.palette;
    if (Text_EndsWithNoCase(name, "bipal"))
        return "guipal.pcx";
    if (Text_EndsWithNoCase(name, "shadow") || Text_EndsWithNoCase(name, "shadows"))
        return "fx.pcx";
    // The word may stand anywhere in the name, but case counts: "bigFont" matches, while "bigFONT"
    // falls through to gameart.pcx.
    for (const char *word : fontWords)
        if (strstr(name, word))
            return "guipal.pcx";
    return "gameart.pcx";
}

// Has its own prefix table, which differs from the one in Pxa_PaletteFor: "prn" appears only here,
// "npc" and "mon" only there. There is no fallback palette.
const char *Pxa_SideTexturePalette(const char *spritePath)
{
    static const struct {
        const char *prefix;
        const char *palette;
    } sides[] = {{"slv", "slv_textures.pcx"}, {"tsl", "tsl_textures.pcx"}, {"gvd", "gvd_textures.pcx"},
                 {"obr", "obr_textures.pcx"}, {"ixt", "ixt_textures.pcx"}, {"prn", "prn_textures.pcx"}};
    if (!spritePath)
        return nullptr;
    char name[64];
    SpriteBaseName(spritePath, name);
    for (const auto &s : sides)
        if (Text_StartsWithNoCase(name, s.prefix))
            return s.palette;
    return nullptr;
}

int Math_WeightedPick(const uint16_t *weights, int count, uint32_t randomValue)
{
    if (!weights || count < 2)
        return 0;
    // Summed in 64 bits: a long table of large weights must not wrap (or
    // reach a sum of 0) in 32.
    uint64_t sum = 0;
    for (int i = 0; i < count; i++)
        sum += weights[i] < 2 ? 1u : weights[i];
    // Each weight adds at least 1, so the sum is never 0 here. With weights 0, 3 and 5 the sum is
    // 1 + 3 + 5 = 9; a random value of 13 leaves 4, which passes 1 and 3 and picks index 2.
    uint64_t r = randomValue % sum;
    for (int i = 0; i < count; i++) {
        // Must raise small weights exactly as the summing loop does, or the shares would no longer
        // add up to sum.
        uint64_t w = weights[i] < 2 ? 1u : weights[i];
        if (r < w)
            return i;
        r -= w;
    }
    return count - 1;
}

/*
 * Builds model textures, shade ramps, side palettes and box models in memory, as file bytes or
 * node trees. Pixels are palette indices, so a ramp or a team colour fits just the palette it was
 * worked out from. KitTex_AddSide gathers the files of one side under its prefix and makes its
 * palette file and ramp from the same palette; the other builders return single fixtures, some of
 * them damaged on purpose.
 */
#include "datakit/textures.h"

#include <algorithm>

#include "datakit/pxa.h"

float KitShd_RowScale(int row) { return float(row + 1) / 16.0f; }

std::vector<uint8_t> KitShd_Ramp(const KitPalette &pal)
{
    std::vector<uint8_t> out(KIT_SHADE_RAMP_BYTES);
    for (int r = 0; r < KIT_SHADE_ROWS; r++)
        for (int c = 0; c < 256; c++) {
            // Row 15 has scale 16 / 16 and is copied without a search, so a colour that occurs
            // twice in the palette keeps its own index. The transparent and key entries keep
            // theirs in every row, or shading would turn them into ordinary colours.
            if (r == 15 || c == KIT_PAL_TRANSPARENT || c == KIT_PAL_KEY) {
                out[size_t(r) * 256 + size_t(c)] = uint8_t(c);
                continue;
            }
            const float s = KitShd_RowScale(r);
            // Rows above 15 brighten, up to twice the colour in row 31: 200 would become 400, so
            // it is held at 255 to fit a byte.
            auto ch = [&](int k) { return uint8_t(std::min(255.0f, float(pal.rgb[c][k]) * s)); };
            out[size_t(r) * 256 + size_t(c)] = Kit_PaletteNearest(pal, ch(0), ch(1), ch(2));
        }
    return out;
}

std::vector<uint8_t> KitShd_Damaged(const KitPalette &pal, KitShdDamage kind)
{
    std::vector<uint8_t> out = KitShd_Ramp(pal);
    switch (kind) {
    // Drops the last byte of row 31, leaving 8191 of 8192.
    case KitShdDamage::CutShort: out.resize(KIT_SHADE_RAMP_BYTES - 1); break;
    }
    return out;
}

std::vector<uint8_t> KitTex_Models(const std::vector<std::string> &extra)
{
    KitPxaSequence plain{KIT_TEX_PLAIN, {Kit_PxaSolidFrame(32, 32, KIT_TEX_PLAIN_INDEX)}};
    KitPxaSequence anim{KIT_TEX_ANIM, {}};
    const uint8_t colours[3] = {KIT_PAL_RED, KIT_PAL_GREEN, KIT_PAL_BLUE};
    const uint32_t durations[3] = {2, 4, 6};
    for (int k = 0; k < 3; k++) {
        KitPxaFrame f = Kit_PxaSolidFrame(16, 16, colours[k]);
        f.duration = durations[k];
        anim.frames.push_back(f);
    }
    std::vector<KitPxaSequence> seqs = {plain, anim};
    // These names must equal the ones the models carry, since a texture is found by its sequence
    // name.
    for (const std::string &name : extra) seqs.push_back({name, {Kit_PxaSolidFrame(32, 32, KIT_PAL_GOLD)}});
    return Kit_WritePxa(seqs);
}

std::vector<uint8_t> KitTex_TeamLogo()
{
    KitPxaSequence logo{KIT_TEX_LOGO, {}};
    for (int n = 0; n < 10; n++) logo.frames.push_back(Kit_PxaSolidFrame(16, 8, uint8_t(16 + n)));
    return Kit_WritePxa({logo});
}

const uint8_t KIT_TEAM_RGB[10][3] = {{176, 176, 255}, {255, 51, 51}, {255, 255, 255}, {64, 255, 113},
                                     {89, 89, 255},   {206, 10, 206}, {255, 225, 0},   {127, 127, 127},
                                     {255, 140, 0},   {157, 122, 70}};

uint8_t KitTex_TeamIndex(int colour)
{
    // C++ keeps the sign of a remainder, so 10 is added before the second one: -1 gives 9, and 12
    // gives 2.
    const uint8_t *c = KIT_TEAM_RGB[((colour % 10) + 10) % 10];
    return Kit_PaletteNearest(Kit_DefaultPalette(), c[0], c[1], c[2]);
}

std::vector<uint8_t> KitTex_DemoTeamLogo()
{
    KitPxaSequence logo{KIT_TEX_LOGO, {}};
    for (int n = 0; n < 10; n++) logo.frames.push_back(Kit_PxaSolidFrame(16, 8, KitTex_TeamIndex(n)));
    return Kit_WritePxa({logo});
}

KitQ3mNode KitQ3m_TeamUnitModel(int32_t size, const std::string &texture)
{
    // Needs the turret to be the root's first child. Changing texture names leaves the shape and
    // the selection prim as they were.
    KitQ3mNode model = KitQ3m_UnitModel(size, texture);
    // The turret's top and four walls (its ground quad is the selection prim).
    for (size_t p = 1; p < model.children[0].prims.size(); ++p) model.children[0].prims[p].texture = KIT_TEX_LOGO;
    return model;
}

std::vector<uint8_t> KitTex_Pile()
{
    std::vector<KitPxaSequence> seqs;
    for (int i = 0; i < 10; i++)
        seqs.push_back({"pile" + std::to_string(i), {Kit_PxaSolidFrame(300, 300, uint8_t(20 + i))}});
    return Kit_WritePxa(seqs);
}

std::vector<uint8_t> KitTex_TooWide()
{
    return Kit_WritePxa({{"wide", {Kit_PxaSolidFrame(513, 8, KIT_PAL_WHITE)}}});
}

std::vector<uint8_t> KitTex_Damaged()
{
    KitPxaLayout layout;
    std::vector<uint8_t> bytes =
        Kit_WritePxa({{KIT_TEX_PLAIN, {Kit_PxaSolidFrame(32, 32, KIT_TEX_PLAIN_INDEX)}}}, &layout);
    // Keeps five bytes of the frame header, at the place the writer reported through layout.
    bytes.resize(layout.frameHeaderOffsets[0][0] + 5);
    return bytes;
}

void KitTex_AddSide(KitFileList &files, const std::string &prefix, const std::vector<std::string> &extra)
{
    const KitPalette pal = Kit_DefaultPalette();
    files.push_back({"textures/" + prefix + "_models.pxa", KitTex_Models(extra)});
    files.push_back({"textures/" + prefix + "_logo.pxa", KitTex_DemoTeamLogo()});
    files.push_back({"data/palettes/" + prefix + "_textures.pcx", Kit_WritePcxPalette(pal)});
    // The ramp holds indices into the palette written just above, so both must come from the same
    // pal.
    files.push_back({"data/palettes/" + prefix + "_textures.shd", KitShd_Ramp(pal)});
}

KitQ3mNode KitQ3m_ViewBox(const std::string &name, int32_t hx, int32_t hy, int32_t hz, const std::string &topTexture,
                          int32_t colour)
{
    KitQ3mNode n = KitQ3m_Box(name, hx, hy, hz, topTexture, colour);
    // Cleared because the erase below moves the remaining prims down by one, and an old index
    // would then name a wrong prim.
    n.selectionPrim = -1;
    n.prims.erase(n.prims.begin());  // no ground quad
    return n;
}

KitQ3mNode KitQ3m_TwoPieceCube(int half, const std::string &texture)
{
    const int32_t u = 65536;
    KitQ3mNode body = KitQ3m_ViewBox("body", half * u, half * u / 2, half * u, texture, KIT_PAL_GREEN);
    KitQ3mNode lid = KitQ3m_ViewBox("lid", half * u / 2, half * u / 4, half * u / 2, "", KIT_PAL_RED);
    // The body is half units tall and stands on its origin, so this sets the lid on its top: with
    // half 16 the lid spans heights 16 to 24.
    lid.y = half * u;
    body.children.push_back(std::move(lid));
    return body;
}

KitQ3mNode KitQ3m_ShipHull(int half)
{
    const int32_t u = 65536;
    KitQ3mNode hull = KitQ3m_ViewBox("hull", half * u, half * u / 2, half * u, "", KIT_PAL_GOLD);
    // Sinks the box by half its height: with half 16 it reaches from -8 to 8.
    hull.y = -half * u / 2;
    KitQ3mNode root;
    root.name = "ship";
    root.children.push_back(std::move(hull));
    return root;
}

KitQ3mNode KitQ3m_CutBuilding(int half)
{
    const int32_t u = 65536;
    // With half 16 the hall is 64 x 16 x 16 and the tower 16 x 32 x 64 (x, height, z), so they
    // cross in the middle.
    KitQ3mNode hall = KitQ3m_ViewBox("hall", 2 * half * u, half * u / 2, half * u / 2, "", KIT_PAL_BLUE);
    KitQ3mNode tower = KitQ3m_ViewBox("tower", half * u / 2, half * u, 2 * half * u, "", KIT_PAL_YELLOW);
    hall.children.push_back(std::move(tower));
    return hall;
}

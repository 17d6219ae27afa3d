// Kit writers for model textures: shade ramps (".shd": 32 rows of 256
// palette indices), the texture PXA files under "textures/" that the kit's
// models name, side texture palettes, and the model fixtures the classic
// rasteriser is tested on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/kit_files.h"
#include "datakit/pcx.h"
#include "datakit/q3m.h"

constexpr int KIT_SHADE_ROWS = 32;
constexpr int KIT_SHADE_RAMP_BYTES = KIT_SHADE_ROWS * 256;

// Row r maps colour c to the palette colour nearest to c scaled by
// (r + 1) / 16 (row 15 is the palette itself).
std::vector<uint8_t> KitShd_Ramp(const KitPalette &pal);
// The ramp's scale of row r.
float KitShd_RowScale(int row);

enum class KitShdDamage {
    CutShort,  // one byte short of the 32 rows
};
std::vector<uint8_t> KitShd_Damaged(const KitPalette &pal, KitShdDamage kind);

// Texture names of the kit's model files.
constexpr const char *KIT_TEX_PLAIN = "kit_plain";   // 32 x 32, one index
constexpr const char *KIT_TEX_ANIM = "kit_anim";     // 3 frames of 16 x 16, durations 2, 4, 6
constexpr const char *KIT_TEX_LOGO = "kit_logo";     // 10 frames of 16 x 8, frame n filled with index 16 + n
constexpr uint8_t KIT_TEX_PLAIN_INDEX = KIT_PAL_CREAM;

// "textures/<prefix>_models.pxa": the plain and animated textures, and a
// plain 32 x 32 one for each extra name.
std::vector<uint8_t> KitTex_Models(const std::vector<std::string> &extra = {});
// "textures/<prefix>_logo.pxa": the 10-frame team sequence.
std::vector<uint8_t> KitTex_TeamLogo();
// The lobby's ten seat colours (red, green, blue), in the order of its
// colour table, and the default palette's index nearest to each: what the
// demo paints a seat's badge and its units' team parts with.
extern const uint8_t KIT_TEAM_RGB[10][3];
uint8_t KitTex_TeamIndex(int colour);
// The demo's team sequence: frame n filled with KitTex_TeamIndex(n).
std::vector<uint8_t> KitTex_DemoTeamLogo();
// Ten sequences of 300 x 300: four shelves, 1200 rows, do not fit.
std::vector<uint8_t> KitTex_Pile();
// One sequence of 513 x 8: too wide to read, so the file builds nothing.
std::vector<uint8_t> KitTex_TooWide();
// A plain texture file cut inside its frame's header: nothing reads.
std::vector<uint8_t> KitTex_Damaged();

// Every texture file of a side's models (the team sequence the demo's), its
// texture palette and ramp ("data/palettes/<prefix>_textures.pcx" and
// ".shd"), for the demo folder.
void KitTex_AddSide(KitFileList &files, const std::string &prefix, const std::vector<std::string> &extra = {});

// Q3M fixtures, wound so that outward faces face the classic view.
// A two-piece cube of half size `half` world units: piece "body" (a
// palette-coloured box with a textured top) and piece "lid" on it (a box in
// colour KIT_PAL_RED); the script of the tests hides or un-shades pieces.
KitQ3mNode KitQ3m_TwoPieceCube(int half, const std::string &texture);
// A ship hull: a box `half` world units tall (and 2 x half wide and deep)
// whose keel lies half / 2 below the origin, so that it crosses the sea.
KitQ3mNode KitQ3m_ShipHull(int half);
// A building of two boxes that cut through each other: "hall" (long in x)
// and "tower" (long in z), both palette-coloured.
KitQ3mNode KitQ3m_CutBuilding(int half);
// KitQ3m_UnitModel with its turret wearing the team sequence (KIT_TEX_LOGO),
// so each seat's units show its colour.
KitQ3mNode KitQ3m_TeamUnitModel(int32_t size, const std::string &texture);
// The box of KitQ3m_Box without its ground quad (no selection prim).
KitQ3mNode KitQ3m_ViewBox(const std::string &name, int32_t hx, int32_t hy, int32_t hz, const std::string &topTexture,
                          int32_t colour);

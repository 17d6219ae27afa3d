/*
 * Turns character grids and a few formulas into finished art: palette-indexed frames for order
 * buttons, scroll bars and the crystal ball, and JPEG pictures for units and signs. The grids
 * share one rasteriser, Draw, which hands ink pixels to a callback; the callback decides the
 * colour and does the clipping, so the same grid serves both output kinds. For a unit, text fields
 * are read from its definition, a silhouette and side colour are chosen from them, and background,
 * outline, figure and caption are painted in that order, later layers covering earlier ones. The
 * glyph tables are constants that callers hold by reference or pointer.
 */
#include "datakit/hud_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include "core/text.h"
#include "datakit/gui.h"
#include "datakit/jpeg.h"
#include "datakit/pcx.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

// The longest row decides, so a shorter row would still be centred within the same box. A glyph
// without rows gives 0.
int KitGlyph::Width() const
{
    int w = 0;
    for (const char *r : rows) w = std::max(w, int(std::strlen(r)));
    return w;
}

namespace {

using Put = std::function<void(int x, int y)>;

// Calls put for the ink pixels alone, scale x scale times per '#', with (x0, y0) as the grid's top
// left corner. Nothing is clipped here and the coordinates may be negative or beyond the picture,
// so put has to do its own bounds check.
void Draw(const KitGlyph &g, int x0, int y0, int scale, const Put &put)
{
    // A row ends at its terminating zero and not at Width(), so rows of unequal length are never
    // read past their end.
    for (int y = 0; y < g.Height(); ++y)
        for (int x = 0; g.rows[size_t(y)][x]; ++x)
            if (g.rows[size_t(y)][x] == '#')
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx) put(x0 + x * scale + sx, y0 + y * scale + sy);
}

// ---- Order buttons (16 x 12) ----

const KitGlyph kMove{{
    "........#.......", "........##......", "........###.....", "........####....",
    "#############...", "##############..", "##############..", "#############...",
    "........####....", "........###.....", "........##......", "........#.......",
}};
const KitGlyph kAttack{{
    ".............##.", "............###.", "...........###..", "..........###...",
    ".........###....", "..#.....###.....", "..##...###......", "...##.###.......",
    "....####........", "....###.........", "...##.##........", "..##...#........",
}};
const KitGlyph kGuard{{
    "..############..", "..#..........#..", "..#....##....#..", "..#....##....#..",
    "..#..######..#..", "..#....##....#..", "...#...##...#...", "...#........#...",
    "....#......#....", ".....#....#.....", "......#..#......", ".......##.......",
}};
const KitGlyph kPatrol{{
    "...........#....", "...........##...", "..############..", "..#############.",
    "..############..", "...........##...", "....#...........", "...##...........",
    "..############..", ".#############..", "..############..", "...##...........",
}};
const KitGlyph kStop{{
    "................", "...##########...", "...##########...", "...##########...",
    "...##########...", "...##########...", "...##########...", "...##########...",
    "...##########...", "...##########...", "...##########...", "................",
}};
const KitGlyph kLoad{{
    ".......##.......", ".......##.......", ".......##.......", "....########....",
    ".....######.....", "......####......", ".......##.......", "#..............#",
    "#..............#", "#..............#", "################", "................",
}};
const KitGlyph kUnload{{
    ".......##.......", "......####......", ".....######.....", "....########....",
    ".......##.......", ".......##.......", ".......##.......", "#..............#",
    "#..............#", "#..............#", "################", "................",
}};
const KitGlyph kHeal{{
    "......####......", "......####......", "......####......", "......####......",
    "################", "################", "################", "################",
    "......####......", "......####......", "......####......", "......####......",
}};
// A shovel: clearing wrecks and stones away.
const KitGlyph kClear{{
    "..............##", ".............##.", "............##..", "...........##...",
    "..........##....", ".........##.....", "...#####.#......", "..#######.......",
    "..#######.......", "..######........", "..#####.........", "...###..........",
}};
// Stances: crossed swords, a wall with its gate, a flag of truce.
const KitGlyph kOffensive{{
    "##............##", ".##..........##.", "..##........##..", "...##......##...",
    "....##....##....", ".....##..##.....", "......####......", ".......##.......",
    "......####......", ".##..##..##..##.", "..###......###..", ".#..#......#..#.",
}};
const KitGlyph kDefensive{{
    "................", "##..###..###..##", "##..###..###..##", "################",
    "################", "################", "#####......#####", "#####......#####",
    "#####......#####", "#####......#####", "################", "................",
}};
const KitGlyph kPassive{{
    "..#.............", "..##########....", "..##########....", "..##########....",
    "..##########....", "..#.............", "..#.............", "..#.............",
    "..#.............", "..#.............", "..#.............", ".###............",
}};
// The weapon slots: one, two and three arrows.
const KitGlyph kWeapon1{{
    "................", "................", "................", "............#...",
    "............##..", "###############.", "###############.", "............##..",
    "............#...", "................", "................", "................",
}};
const KitGlyph kWeapon2{{
    "................", "............#...", "............##..", "###############.",
    "............##..", "............#...", "............#...", "............##..",
    "###############.", "............##..", "............#...", "................",
}};
const KitGlyph kWeapon3{{
    "............#...", "###############.", "............#...", "................",
    "............#...", "###############.", "............#...", "................",
    "............#...", "###############.", "............#...", "................",
}};
// Cloaking: an open eye (struck through to cloak).
const KitGlyph kEye{{
    "................", ".....######.....", "...##......##...", "..#....##....#..",
    ".#....####....#.", "#....######....#", "#....######....#", ".#....####....#.",
    "..#....##....#..", "...##......##...", ".....######.....", "................",
}};
// On and off: the power sign (struck through for off).
const KitGlyph kPower{{
    ".......##.......", "...#...##...#...", "..##...##...##..", ".##....##....##.",
    ".#.....##.....#.", "##.....##.....##", "##............##", "##............##",
    ".#............#.", ".##..........##.", "..###......###..", "....########....",
}};

// ---- Lobby signs (10 x 10) ----

const KitGlyph kMinus{{
    "..........", "..........", "..........", "..........", "##########",
    "##########", "..........", "..........", "..........", "..........",
}};
const KitGlyph kPlus{{
    "....##....", "....##....", "....##....", "....##....", "##########",
    "##########", "....##....", "....##....", "....##....", "....##....",
}};
const KitGlyph kUp{{
    "..........", "....##....", "...####...", "..######..", ".########.",
    "##########", "..........", "..........", "..........", "..........",
}};
const KitGlyph kDown{{
    "..........", "..........", "..........", "..........", "##########",
    ".########.", "..######..", "...####...", "....##....", "..........",
}};

// ---- Unit silhouettes (16 x 16) ----

const KitGlyph kMonarch{{
    "....#..##..#....", "....#.####.#....", "....########....", ".....######.....",
    ".....######.....", "......####......", "...##########...", "..############..",
    "..#.########.#..", "..#.########.#..", "..#.########.#..", "....########....",
    "....###..###....", "....###..###....", "....###..###....", "...####..####...",
}};
const KitGlyph kBuilder{{
    "...........####.", "....###....####.", "...#####....##..", "...#####....##..",
    "....###.....##..", "..#######..##...", ".#########.##...", ".#.#####.###....",
    ".#.#####........", ".#.#####........", "...#####........", "...##.##........",
    "...##.##........", "...##.##........", "...##.##........", "..###.###.......",
}};
const KitGlyph kSwordsman{{
    "..............#.", ".....###.....#..", "....#####...#...", "....#####..#....",
    ".....###..#.....", "...#######.#....", "..#########.....", ".#.#####..#.....",
    ".#.#####........", ".#.#####........", "...#####........", "...##.##........",
    "...##.##........", "...##.##........", "...##.##........", "..###.###.......",
}};
const KitGlyph kPikeman{{
    ".............#..", ".....###....###.", "....#####...###.", "....#####....#..",
    ".....###.....#..", "...#######...#..", "..############..", ".#.#####.....#..",
    ".#.#####.....#..", ".#.#####.....#..", "...#####.....#..", "...##.##.....#..",
    "...##.##.....#..", "...##.##.....#..", "...##.##.....#..", "..###.###....#..",
}};
const KitGlyph kArcher{{
    "..........##....", ".....###....#...", "....#####....#..", "....#####....#..",
    ".....###.....#..", "...#######....#.", "..##############", ".#.#####......#.",
    ".#.#####.....#..", ".#.#####.....#..", "...#####....#...", "...##.##...#....",
    "...##.##..##....", "...##.##........", "...##.##........", "..###.###.......",
}};
const KitGlyph kRider{{
    "......###.......", "......###.......", ".......#........", "......####......",
    ".....######.....", ".....######..##.", "..##########.###", ".##############.",
    "#.############..", "..###########...", "..##.......##...", "..##.......##...",
    "..##.......##...", "..##.......##...", ".###......###...", "................",
}};
const KitGlyph kFlier{{
    "................", "................", "#..............#", "##.....##.....##",
    "###...####...###", "####.######.####", "################", ".##############.",
    "..############..", "...####..####...", "....##....##....", ".......##.......",
    "......####......", "................", "................", "................",
}};
const KitGlyph kHauler{{
    "................", "................", "....########....", "....#......#....",
    "....#......#....", "################", "################", "################",
    "################", "################", ".##############.", "................",
    "..###......###..", ".#####....#####.", "..###......###..", "................",
}};
const KitGlyph kWell{{
    "......####......", "....########....", "..############..", "################",
    "...#........#...", "...#........#...", "...#...##...#...", "...#...##...#...",
    ".##############.", ".#............#.", ".##############.", ".##############.",
    ".##############.", ".##############.", ".##############.", "................",
}};
const KitGlyph kBarracks{{
    "......#.........", "......####......", "......###.......", "......#.........",
    ".....#####......", "....#######.....", "...#########....", "..###########...",
    ".#############..", ".#...........#..", ".#.##.....##.#..", ".#.##.###.##.#..",
    ".#.....###...#..", ".#.....###...#..", ".#############..", "................",
}};
const KitGlyph kTower{{
    "..##.......##...", "...##.....##....", "....##...##.....", ".....#####......",
    ".......#........", "......###.......", "......###.......", "......###.......",
    ".....#####......", ".....#####......", ".....#####......", "....#######.....",
    "....#######.....", "...#########....", "..###########...", "................",
}};
const KitGlyph kHouse{{
    "................", ".......##.......", "......####......", ".....######.....",
    "....########....", "...##########...", "..############..", ".##############.",
    "..#..........#..", "..#.##....##.#..", "..#.##....##.#..", "..#....##....#..",
    "..#....##....#..", "..#....##....#..", "..############..", "................",
}};

// A key's value in a unit definition's UNITINFO section (the kit's layout:
// one key a line), or empty.
std::string Field(const std::string &text, const char *key)
{
    int depth = 0;
    size_t at = 0;
    const size_t keyLength = std::strlen(key);
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        line = line.substr(first);
        if (line[0] == '{') ++depth;
        else if (line[0] == '}') {
            // Keys after this closing brace belong to other sections and must not be picked up.
            // Leaving a nested block brings depth from 2 to 1, so the search goes on there.
            if (--depth == 0) break;  // the end of UNITINFO
        } else if (depth == 1 && line.size() > keyLength && line[keyLength] == '=' &&
                   Text_StartsWithNoCase(line.c_str(), key)) {
            // For "name=Archer;" and the key "name", keyLength is 4 and semi is 11, so 6
            // characters are taken from position 5: "Archer". Without a semicolon the value runs
            // to the end of the line.
            const size_t semi = line.find(';');
            return line.substr(keyLength + 1, (semi == std::string::npos ? line.size() : semi) - keyLength - 1);
        }
    }
    return "";
}

// Tests for a whole word, with word given in capitals since just the text is raised to upper case.
// The spaces put around both keep "BUILDER" from matching inside "SHIPBUILDER" and let the first
// and last words match too. Only spaces separate words.
bool HasWord(const std::string &text, const char *word)
{
    std::string upper;
    for (char c : text) upper += char(c >= 'a' && c <= 'z' ? c - 32 : c);
    return (" " + upper + " ").find(std::string(" ") + word + " ") != std::string::npos;
}

// The first test that holds wins, so the order is part of the rule: a flying transport is drawn as
// a flier, and a structure that is also a BUILDER gets a building. The result refers to a constant
// of this file and stays valid after the call.
const KitGlyph &Silhouette(const std::string &uvd)
{
    const std::string category = Field(uvd, "category"), name = Field(uvd, "name");
    if (HasWord(category, "MONARCH")) return kMonarch;
    if (Field(uvd, "canfly") == "1") return kFlier;
    if (Field(uvd, "cantransport") == "1") return kHauler;
    if (HasWord(category, "STRUCTURE")) {
        if (HasWord(category, "ECONOMY")) return kWell;
        if (HasWord(category, "FACTORY")) return kBarracks;
        // Having a value at all is what counts here, so "radardistance=0;" also gives the tower.
        if (!Field(uvd, "radardistance").empty()) return kTower;
        return kHouse;
    }
    if (HasWord(category, "BUILDER")) return kBuilder;
    // Riders and pikemen are told by a word in their display name, the others by category. These
    // two come before RANGED, so a ranged unit with "Rider" in its name is still shown mounted.
    if (HasWord(name, "RIDER")) return kRider;
    if (HasWord(name, "PIKEMAN")) return kPikeman;
    if (HasWord(category, "RANGED")) return kArcher;
    return kSwordsman;
}

// Each side's own colour, so that a side's pictures read as one set.
void SideColour(const std::string &side, uint8_t rgb[3])
{
    static const struct {
        const char *side;
        uint8_t rgb[3];
    } kSides[] = {{"SEL", {84, 150, 230}}, {"GVD", {222, 84, 60}}, {"OBR", {176, 110, 214}}, {"IXT", {96, 196, 104}}};
    // Side names match without regard to case. An unknown or missing side falls through to the
    // gold below, so rgb is filled on every path.
    for (const auto &s : kSides)
        if (Text_EqualNoCase(side.c_str(), s.side)) {
            std::memcpy(rgb, s.rgb, 3);
            return;
        }
    rgb[0] = 220, rgb[1] = 180, rgb[2] = 80;
}

}  // namespace

// The border is painted first and the glyph and stroke go through set, which refuses the outermost
// pixels. A glyph too large for the box is therefore cut off at the border and can't overwrite it.
KitPxaFrame KitGlyph_BoxFrame(const KitGlyph &glyph, int width, int height, uint8_t fill, uint8_t border, uint8_t ink,
                              bool struck)
{
    KitPxaFrame frame = Kit_PxaSolidFrame(width, height, fill);
    auto set = [&](int x, int y, uint8_t index) {
        if (x > 0 && y > 0 && x < width - 1 && y < height - 1) frame.indices[size_t(y) * width + x] = index;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1) frame.indices[size_t(y) * width + x] = border;
    // Centres the glyph: 16 x 12 ink in a 32 x 20 box starts at (8, 4). When the spare space is
    // odd, the extra pixel falls on the right or the bottom.
    const int gx = (width - glyph.Width()) / 2, gy = (height - glyph.Height()) / 2;
    Draw(glyph, gx, gy, 1, [&](int x, int y) { set(x, y, ink); });
    if (struck) {
        // A stroke from the lower left to the upper right, with a clear
        // pixel on each side so that it reads over the glyph.
        const int gw = glyph.Width(), gh = glyph.Height();
        // The stroke runs one row past the glyph at either end. For a 16 x 12 glyph, i goes from 0
        // to 13, from (gx, gy + 12) to (gx + 16, gy - 1). Dividing by gh + 1 also keeps an empty
        // glyph from dividing by zero.
        for (int i = 0; i <= gh + 1; ++i) {
            // The column sometimes jumps by two (for 16 x 12, i = 4 gives 4 and i = 5 gives 6),
            // and the two-pixel-wide ink closes that gap. This has to follow Draw, as the clear
            // pixels beside the stroke erase glyph ink.
            const int x = gx + i * gw / (gh + 1), y = gy + gh - i;
            set(x - 1, y, fill), set(x + 2, y, fill);
            set(x, y, ink), set(x + 1, y, ink);
        }
    }
    return frame;
}

// The ground is laid over the whole picture first, which also sets alpha to 255 throughout; the
// ink then replaces part of it. Ink that falls outside the picture is dropped by put.
std::vector<uint8_t> KitGlyph_Picture(const KitGlyph &glyph, int width, int height, const uint8_t back[3],
                                      const uint8_t ink[3])
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    auto put = [&](int x, int y, const uint8_t c[3]) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t *p = &rgba[(size_t(y) * width + x) * 4];
        p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) put(x, y, back);
    Draw(glyph, (width - glyph.Width()) / 2, (height - glyph.Height()) / 2, 1, [&](int x, int y) { put(x, y, ink); });
    return Kit_EncodeJpeg(rgba.data(), width, height);
}

// The table is built on the first call and shared by later ones, so the returned reference and the
// glyph pointers in it stay valid. A pair of opposite states shares one glyph, and the struck flag
// alone tells the two apart: Cloaked and Inactive carry the stroke.
const std::vector<KitOrderButton> &KitHud_OrderButtons()
{
    static const std::vector<KitOrderButton> buttons = {
        {"MOVE", "Move", &kMove},
        {"ATTACK", "Attack", &kAttack},
        {"GUARD", "Guard", &kGuard},
        {"PATROL", "Patrol", &kPatrol},
        {"STOP", "Stop", &kStop},
        {"LOAD", "Load", &kLoad},
        {"UNLOAD", "Unload", &kUnload},
        {"HEAL", "Heal and repair", &kHeal},
        {"CLEAR", "Clear away", &kClear},
        {"Offensive", "Fire at will: attack any enemy in reach", &kOffensive},
        {"Defensive", "Return fire: hold your ground, attack enemies in reach", &kDefensive},
        {"Passive", "Hold fire: attack only when ordered", &kPassive},
        {"PrimaryWeapon", "First weapon", &kWeapon1},
        {"SecondaryWeapon", "Second weapon", &kWeapon2},
        {"SpecialWeapon", "Third weapon", &kWeapon3},
        {"Cloaked", "Cloak", &kEye, true},
        {"Uncloaked", "Uncloak", &kEye},
        {"Active", "Turn on", &kPower},
        {"Inactive", "Turn off", &kPower, true},
    };
    return buttons;
}

// The widget name is kept as it is, case included: "MOVE" gives "order_MOVE" and "Cloaked" gives
// "order_Cloaked". Whoever stores the frames and whoever refers to them must both go through this
// function.
std::string KitHud_OrderSequence(const char *widget) { return std::string("order_") + widget; }

const KitGlyph &KitGlyph_Minus() { return kMinus; }
const KitGlyph &KitGlyph_Plus() { return kPlus; }
const KitGlyph &KitGlyph_Up() { return kUp; }
const KitGlyph &KitGlyph_Down() { return kDown; }

// Lets stb_easy_font lay the text out as rectangles and fills those into a bit mask. Empty text
// gives a height of 0 and an empty mask, so callers can loop over the result without a special
// case. Both out pointers are written unconditionally and must not be null.
std::vector<bool> KitText_QuadMask(const std::string &text, int *width, int *height)
{
    // The library writes raw 16-byte vertices of three floats and four colour bytes, so this
    // layout must not change.
    struct Vertex {
        float x, y, z;
        unsigned char colour[4];
    };
    // Room for 512 rectangles; the library stops writing when the buffer is full, so a very long
    // text loses its end. Being static, the buffer is shared between calls, which therefore must
    // not run at the same time.
    static Vertex quads[4 * 512];
    // The library takes a writable, zero-terminated char pointer, hence the copy with its own
    // terminator.
    std::vector<char> chars(text.begin(), text.end());
    chars.push_back('\0');
    const int count = stb_easy_font_print(0, 0, chars.data(), nullptr, quads, sizeof quads);
    *width = stb_easy_font_width(chars.data());
    *height = 0;
    // Corner 0 of a rectangle is its top left and corner 2 its bottom right, so the largest
    // corner-2 y is the height. That makes the mask tall enough for the fill below, which checks x
    // against the width but needs no check on y.
    for (int q = 0; q < count; ++q) *height = std::max(*height, int(quads[q * 4 + 2].y));
    std::vector<bool> mask(size_t(*width) * *height);
    for (int q = 0; q < count; ++q) {
        const Vertex *v = &quads[q * 4];
        for (int y = int(v[0].y); y < int(v[2].y); ++y)
            for (int x = int(v[0].x); x < int(v[2].x) && x < *width; ++x) mask[size_t(y) * *width + x] = true;
    }
    return mask;
}

// The layers go down in a fixed order: ground and strip, outline, figure, caption. A definition
// without usable fields still gives a picture, with the swordsman as figure, the fallback colour
// and no caption.
std::vector<uint8_t> KitHud_BuildPictureOf(const std::string &uvdText)
{
    // The strip takes rows 34 to 47, which leaves 34 rows for the figure.
    constexpr int w = 64, h = 48, kStrip = 14;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    auto put = [&](int x, int y, const uint8_t c[3]) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t *p = &rgba[(size_t(y) * w + x) * 4];
        p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    };
    // Dusk behind the figure, darker towards the strip.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The subtractions can't wrap below zero: at the last row, y = 47, the values are 52 -
            // 23 = 29, 46 - 23 = 23 and 38 - 15 = 23.
            const uint8_t sky[3] = {uint8_t(52 - y / 2), uint8_t(46 - y / 2), uint8_t(38 - y / 3)};
            const uint8_t strip[3] = {16, 12, 8};
            put(x, y, y >= h - kStrip ? strip : sky);
        }
    // The silhouette at twice its size, outlined so that it stands out.
    const KitGlyph &figure = Silhouette(uvdText);
    uint8_t side[3];
    SideColour(Field(uvdText, "side"), side);
    const uint8_t outline[3] = {8, 6, 4};
    // A 16 x 16 silhouette doubles to 32 x 32, so fx is 16 and the figure covers rows 1 to 32. Its
    // outline reaches rows 0 to 33 and just clears the strip at row 34; a taller grid would run
    // into it.
    const int fx = (w - 2 * figure.Width()) / 2, fy = 1;
    // Stamping the dark figure at nine offsets, one pixel out in every direction, leaves a rim
    // once the coloured figure covers the middle. It has to come first, or it would hide the
    // figure.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            Draw(figure, fx + dx, fy + dy, 2, [&](int x, int y) { put(x, y, outline); });
    Draw(figure, fx, fy, 2, [&](int x, int y) {
        // Lighter along the top of each ink run, as if lit from above.
        const uint8_t lit[3] = {uint8_t(std::min(255, side[0] + 40)), uint8_t(std::min(255, side[1] + 40)),
                                uint8_t(std::min(255, side[2] + 40))};
        // The lit rows are 0, 2, 4 and 6 of the figure, the upper half of each of the grid's first
        // four doubled rows; the rest has the plain side colour. The lit channels are capped at
        // 255 because a bright one would wrap in a byte: 230 + 40 is 270.
        put(x, y, (y - fy) % 2 == 0 && (y - fy) < 8 ? lit : side);
    });
    // The name, on the strip.
    std::string name = Field(uvdText, "name");
    if (name.empty()) name = Field(uvdText, "unitname");
    int textW = 0, textH = 0;
    const std::vector<bool> letters = KitText_QuadMask(name, &textW, &textH);
    // A caption too wide for the picture starts at column 1 and loses its end, not its beginning:
    // for textW = 80 the centred start would be -8. The text begins at row 37, and put drops what
    // passes the right or bottom edge.
    const int left = std::max(1, (w - textW) / 2), top = h - kStrip + 3;
    const uint8_t ink[3] = {250, 240, 200};
    for (int y = 0; y < textH; ++y)
        for (int x = 0; x < textW; ++x)
            if (letters[size_t(y) * textW + x]) put(left + x, top + y, ink);
    return Kit_EncodeJpeg(rgba.data(), w, h);
}

// Appends to the list it reads. A picture already there is kept, so supplied art must be in the
// list before this call, and a second call adds nothing for the same units.
void KitHud_AddBuildPictures(KitFileList &files)
{
    // The paths are folded to one case, so a picture already present under different capitals is
    // recognised.
    std::set<std::string> have;
    for (const KitFile &f : files) {
        std::string lower;
        for (char c : f.path) lower += char(Text_FoldChar(c));
        have.insert(lower);
    }
    // The count is taken before the loop because the list grows inside it; the pictures added at
    // the end are not to be visited.
    const size_t count = files.size();
    for (size_t i = 0; i < count; ++i) {
        // A copy, since push_back may move the list's elements and leave a reference dangling.
        const std::string path = files[i].path;
        if (path.rfind("units/", 0) != 0 || !Text_EndsWithNoCase(path.c_str(), ".uvd")) continue;
        std::string lower;
        // Strips the 6 characters of "units/" and the 4 of ".uvd", hence size - 10:
        // "units/Abc.uvd" has 13 characters and leaves the 3 of "Abc", which are then folded.
        for (char c : path.substr(6, path.size() - 10)) lower += char(Text_FoldChar(c));
        const std::string picture = "data/anims/buildpic/" + lower + ".jpg";
        if (have.count(picture)) continue;
        // Recorded at once, so that two definitions whose paths differ only in case don't yield
        // the same picture twice.
        have.insert(picture);
        files.push_back({picture, KitHud_BuildPictureOf(std::string(files[i].data.begin(), files[i].data.end()))});
    }
}

// ---- Scroll bars and sliders ----

KitPxaFrame KitGlyph_TrackFrame(int width, int height, uint8_t fill, uint8_t border, uint8_t groove)
{
    // The groove is written without a bounds check, so the track must be at least two pixels
    // across. One of six pixels or fewer in length simply gets no groove.
    KitPxaFrame frame = Kit_GuiBoxFrame(width, height, fill, border);
    // Two pixels of groove down the middle of the long side, stopping short
    // of the ends, so that the track reads as a rail and not as a button.
    const bool upright = height > width;
    // Working in along and across lets one loop serve both directions. A 16 x 100 track is upright
    // with across = 16 and mid = 7, so the groove fills columns 7 and 8 from row 3 to row 96. A
    // square counts as lying.
    const int length = upright ? height : width, across = upright ? width : height;
    const int mid = (across - 2) / 2;
    for (int along = 3; along < length - 3; ++along)
        for (int t = mid; t < mid + 2; ++t) {
            const int x = upright ? t : along, y = upright ? along : t;
            frame.indices[size_t(y) * width + x] = groove;
        }
    return frame;
}

// The direction is passed in and not taken from the shape, because a thumb may be square or wider
// than it is long. Grip pixels are written unchecked, so the thumb must be at least 7 pixels long
// in the direction it moves.
KitPxaFrame KitGlyph_ThumbFrame(int width, int height, bool movesDown, uint8_t fill, uint8_t border, uint8_t grip)
{
    KitPxaFrame frame = Kit_GuiBoxFrame(width, height, fill, border);
    // Three grip lines across the way it moves, two pixels apart.
    const int length = movesDown ? height : width, across = movesDown ? width : height;
    // Centres the three lines: for a length of 16, first is 5 and they fall on 5, 8 and 11, with
    // two clear pixels between neighbours.
    const int first = length / 2 - 3;
    for (int k = 0; k < 3; ++k)
        for (int t = 3; t < across - 3; ++t) {
            const int along = first + 3 * k;
            const int x = movesDown ? t : along, y = movesDown ? along : t;
            frame.indices[size_t(y) * width + x] = grip;
        }
    return frame;
}

// The size is part of the name, as in "Track16x100", so that tracks of different sizes can sit
// side by side. A widget must ask with the exact size the art was made for.
std::string KitGlyph_TrackSequence(int width, int height)
{
    return "Track" + std::to_string(width) + "x" + std::to_string(height);
}

std::string KitGlyph_ThumbSequence(int width, int height)
{
    return "Thumb" + std::to_string(width) + "x" + std::to_string(height);
}

std::vector<KitPxaSequence> KitGlyph_ScrollArt(int trackW, int trackH, int thumbW, int thumbH)
{
    // The track's shape settles the direction for both pictures, so the thumb's grip always agrees
    // with the track it runs on.
    const bool down = trackH > trackW;
    const uint8_t rail = 232 + 2, groove = 232 + 8;
    // Three frames each, as the kit's buttons have: a widget names frames 0
    // to 2 and a track draws its frame 2.
    const KitPxaFrame track = KitGlyph_TrackFrame(trackW, trackH, rail, KIT_PAL_GOLD, groove);
    return {{KitGlyph_TrackSequence(trackW, trackH), {track, track, track}},
            {KitGlyph_ThumbSequence(thumbW, thumbH),
             {KitGlyph_ThumbFrame(thumbW, thumbH, down, KIT_PAL_GOLD, KIT_PAL_CREAM, KIT_PAL_DARK),
              KitGlyph_ThumbFrame(thumbW, thumbH, down, KIT_PAL_CREAM, KIT_PAL_GOLD, KIT_PAL_DARK),
              KitGlyph_ThumbFrame(thumbW, thumbH, down, KIT_PAL_GOLD, KIT_PAL_CREAM, KIT_PAL_DARK)}}};
}

// Works in pixel centres (x + 0.5) and floats, then maps each colour to the nearest entry of the
// default palette. Frames differ solely in the height of the liquid. A frame count below 1 is
// treated as 1.
std::vector<KitPxaFrame> KitHud_CrystalBallFrames(int width, int height, int frames)
{
    const KitPalette pal = Kit_DefaultPalette();
    auto colour = [&pal](int r, int g, int b) {
        return Kit_PaletteNearest(pal, uint8_t(std::clamp(r, 0, 255)), uint8_t(std::clamp(g, 0, 255)),
                                  uint8_t(std::clamp(b, 0, 255)));
    };
    // The ball fills the frame above a stand three rows high.
    const int stand = std::max(2, height / 10);
    // For 28 x 30 the stand is 3 rows, the radius min(28, 27) / 2 - 0.5 = 13 and the centre (14,
    // 13.5), so the ball spans 0.5 to 26.5 and rests on the stand at row 27. The lower limit keeps
    // the radius positive in tiny frames, as it is divided by below.
    const float radius = std::max(2.0f, std::min(width, height - stand) / 2.0f - 0.5f);
    const float cx = width / 2.0f, cy = radius + 0.5f;
    std::vector<KitPxaFrame> out;
    for (int n = 0; n < std::max(1, frames); ++n) {
        // Five frames give 0, 0.25, 0.5, 0.75 and 1. A single frame is shown full, which also
        // avoids dividing zero by zero.
        const float full = frames > 1 ? float(n) / float(frames - 1) : 1.0f;
        // The liquid's surface row: below the ball when empty, at its top when full.
        const float surface = cy + radius - full * 2.0f * radius;
        // Starts out wholly transparent, so pixels skipped below, outside both ball and stand,
        // need no writing.
        KitPxaFrame f = Kit_PxaSolidFrame(width, height, KIT_PAL_TRANSPARENT, KIT_PXA_RLE);
        f.transparentIndex = KIT_PAL_TRANSPARENT;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t &p = f.indices[size_t(y) * width + x];
                const float dx = x + 0.5f - cx, dy = y + 0.5f - cy, d = std::sqrt(dx * dx + dy * dy);
                if (y >= height - stand) {
                    // The stand: a gold foot, narrower at the top.
                    const float half = radius * (0.45f + 0.25f * float(y - (height - stand)) / float(stand));
                    if (std::fabs(x + 0.5f - cx) <= half) p = colour(200 - 30 * (y - (height - stand)), 150, 60);
                    continue;
                }
                if (d > radius) continue;
                // Lit from the upper left: brighter there, darker at the lower right.
                const float light = std::clamp(0.6f - (dx + dy) / (3.0f * radius), 0.1f, 1.0f);
                // The rim is tested before the liquid, so the outer 1.2 pixels stay gold at any
                // fill level.
                if (d > radius - 1.2f) p = colour(int(120 + 110 * light), int(90 + 80 * light), 40);  // the rim
                else if (y + 0.5f >= surface)
                    p = y + 0.5f < surface + 1.5f ? colour(190, 250, 255)  // the liquid's bright surface
                                                  : colour(int(40 + 60 * light), int(150 + 90 * light), int(170 + 80 * light));
                else p = colour(int(20 + 40 * light), int(24 + 40 * light), int(60 + 80 * light));  // the empty glass
                // A glint on the glass.
                const float gx = dx + radius * 0.42f, gy = dy + radius * 0.42f;
                if (gx * gx + gy * gy < radius * radius * 0.04f) p = KIT_PAL_WHITE;
            }
        out.push_back(std::move(f));
    }
    return out;
}

// The demo as a new player meets it, through the real program: the main
// menu's captions lead where they say at the window's own shape, each seat's
// colour shows on its units and its buildings, and the minimap and the
// full-screen radar show the map's water where it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datakit/main_menu_kit.h"
#include "datakit/pcx.h"
#include "datakit/textures.h"
#include "datakit/trq.h"
#include "datakit/view_art.h"
#include "ingame/hud.h"
#include "ingame/keys.h"
#include "render/classic_view.h"
#include "render/minimap.h"
#include "screens/battle_setup.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/lineup.h"
#include "world/sides.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

void KitColour(uint8_t index, uint8_t *r, uint8_t *g, uint8_t *b)
{
    KitPalette pal = Kit_DefaultPalette();
    *r = pal.rgb[index][0];
    *g = pal.rgb[index][1];
    *b = pal.rgb[index][2];
}

// Saves what the canvas shows as <build>/walk/<name>.bmp, to look at.
FrontendWalk &Snapshot(FrontendWalk &walk, const std::string &name)
{
    return walk.Probe("snapshot " + name, [name](SDL_Surface *canvas, std::string &) {
        SDL_SaveBMP(canvas, (std::string(QV_BINARY_DIR) + "/walk/" + name + ".bmp").c_str());
        return true;
    });
}

struct Found {
    int x = -1, y = -1;  // the caption's ink centre on the canvas
};

// Finds a choice's caption on the canvas: the caption ink inside its button,
// wherever the menu's page sits on the canvas (its middle).
FrontendWalk &FindCaption(FrontendWalk &walk, int choice, Found *found)
{
    return walk.Probe("the caption of choice " + std::to_string(choice), [choice, found](SDL_Surface *canvas,
                                                                                        std::string &why) {
        const KitMenuPlace p = KitMenu_Place(choice);
        const int ox = (canvas->w - 640) / 2, oy = (canvas->h - 480) / 2;
        uint8_t ir, ig, ib;
        KitColour(KIT_MENU_CAPTION_INK, &ir, &ig, &ib);
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (int y = p.y + 2; y < p.y + p.h - 2; ++y)
            for (int x = p.x + 2; x < p.x + p.w - 2; ++x) {
                uint8_t r, g, b;
                FrontendWalk::Pixel(canvas, ox + x, oy + y, &r, &g, &b);
                if (std::abs(r - ir) + std::abs(g - ig) + std::abs(b - ib) > 24) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        if (x1 < 0) {
            why = "no caption ink inside the button at (" + std::to_string(ox + p.x) + ", " + std::to_string(oy + p.y) +
                  ")";
            return false;
        }
        found->x = ox + (x0 + x1) / 2;
        found->y = oy + (y0 + y1) / 2;
        return true;
    });
}

// Clicks where a Found was found (worked out when the step runs).
FrontendWalk &ClickFound(FrontendWalk &walk, const Found *found)
{
    walk.Then("point at the caption", [found](FrontendWalk &w, std::string &) {
        w.PointAt(found->x, found->y);
        return 1;
    });
    walk.Then("press", [](FrontendWalk &w, std::string &) {
        w.ButtonNow(true);
        return 1;
    });
    walk.Frames(1);
    return walk.Then("release", [](FrontendWalk &w, std::string &) {
        w.ButtonNow(false);
        return 1;
    });
}

int Distance(const uint8_t a[3], const uint8_t b[3])
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// What the demo's art paints seat colour c with.
void TeamRgb(int colour, uint8_t out[3]) { KitColour(KitTex_TeamIndex(colour), &out[0], &out[1], &out[2]); }

// Pixels within 40 of a point that show exactly colour c (the classic view
// draws a flat, unlit texture at its palette colour).
int CountColour(SDL_Surface *frame, int cx, int cy, const uint8_t c[3])
{
    int n = 0;
    for (int y = cy - 40; y <= cy + 40; ++y)
        for (int x = cx - 40; x <= cx + 40; ++x) {
            uint8_t p[3];
            FrontendWalk::Pixel(frame, x, y, &p[0], &p[1], &p[2]);
            n += Distance(p, c) <= 6;
        }
    return n;
}

// The slot of the first alive unit of a seat, or -1.
int FirstUnitOf(int seat)
{
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    for (int32_t i = 0; i < count; ++i)
        if (table[i].owner == seat && table[i].hp > 0) return i;
    return -1;
}

// For each seat: the view centred on its unit (the slot `unitOf` gives when
// the step runs), and in the presented frame, near that unit, the seat's
// colour and no other seat's.
void ExpectEachSeatsColourOn(FrontendWalk &walk, int seats, const std::string &what,
                             std::function<int(int seat)> unitOf, const std::string &snapshot)
{
    for (int seat = 1; seat <= seats; ++seat) {
        auto at = std::make_shared<std::pair<int, int>>(-1, -1);
        walk.Then("the view on seat " + std::to_string(seat) + "'s " + what, [seat, at, unitOf](FrontendWalk &,
                                                                                              std::string &why) {
            GameWorld *world = World_Get();
            int32_t count = 0;
            const Unit *table = Units_GetTable(&count);
            const int slot = unitOf(seat);
            CanvasRect view{};
            if (!world || slot < 0 || slot >= count || !HUD_GetViewRect(&view)) {
                why = "no unit or view";
                return -1;
            }
            const Unit *u = &table[slot];
            world->cameraX = ClassicView_ClampScroll(u->x - world->viewWidth / 2, world->mapWidth, world->viewWidth);
            world->cameraZ = ClassicView_ClampScroll(u->z - world->viewHeight / 2, world->mapHeight, world->viewHeight);
            at->first = view.x + (u->x - world->cameraX);
            at->second = view.y + (u->z - world->cameraZ);
            return 1;
        });
        walk.Frames(3);
        walk.Then("seat " + std::to_string(seat) + "'s colour, and no other seat's, on its " + what,
                  [seat, seats, at, snapshot](FrontendWalk &w, std::string &why) {
                      SDL_Surface *frame = ReadPresentedFrame(w.App());
                      if (!frame) {
                          why = SDL_GetError();
                          return -1;
                      }
                      const std::string shot = snapshot + std::to_string(seat) + ".bmp";
                      SDL_SaveBMP(frame, (std::string(QV_BINARY_DIR) + "/walk/" + shot).c_str());
                      const BattleLineup &lineup = World_Get()->lineup;
                      std::vector<int> counts(size_t(seats), 0);
                      for (int s = 0; s < seats; ++s) {
                          uint8_t c[3];
                          TeamRgb(lineup.slots[s].colour, c);
                          counts[size_t(s)] = CountColour(frame, at->first, at->second, c);
                      }
                      SDL_FreeSurface(frame);
                      bool ok = counts[size_t(seat - 1)] >= 6;
                      for (int s = 0; s < seats; ++s) ok = ok && (s == seat - 1 || counts[size_t(s)] == 0);
                      why = "pixels of seats' colours near (" + std::to_string(at->first) + ", " +
                            std::to_string(at->second) + "):";
                      for (int s = 0; s < seats; ++s) why += " " + std::to_string(counts[size_t(s)]);
                      return ok ? 1 : -1;
                  });
    }
}

// From the main menu to the lobby with `seats` seats: more computer players
// by their name buttons (rows 2 and on).
FrontendWalk &LobbyWithSeats(FrontendWalk &walk, int seats)
{
    constexpr int kMachineX = 121, kMachineY = 298;
    walk.WaitScreen(SCREEN_MAIN_MENU).Click(kMachineX, kMachineY).WaitScreen(SCREEN_SKIRMISH_LOBBY);
    for (int row = 2; row < seats; ++row) walk.Click(128, 61 + 22 * row + 10).Frames(2);
    return walk;
}

// The lobby's Play, a battle run 30 ticks, and everything in sight.
FrontendWalk &PlayInSight(FrontendWalk &walk)
{
    constexpr int kPlayX = 524, kPlayY = 428;
    walk.Click(kPlayX, kPlayY).WaitScreen(SCREEN_IN_GAME, 60).Then("the battle runs", BattleReaches(30), 60);
    return walk.Then("everything in sight", [](FrontendWalk &, std::string &) {
        Fog_SetRevealAll(1);
        return 1;
    });
}

struct MenuCase {
    int choice;
    ScreenId screen;  // where its caption leads
};

}  // namespace

// At the default 1280x720 window the menu keeps its 4:3 page (the canvas
// takes the window's shape) and each captioned button leads where it says;
// Exit ends the program.
class MenuCaption : public testing::TestWithParam<MenuCase> {};

std::string ChoiceName(const testing::TestParamInfo<MenuCase> &info)
{
    static const char *const names[] = {"Skirmish", "Campaign", "Multiplayer", "Credits", "Options", "Exit"};
    return names[info.param.choice];
}

TEST_P(MenuCaption, LeadsToItsScreenAtTheWindowsShape)
{
    const MenuCase c = GetParam();
    FrontendWalk walk;
    Found found;
    walk.WaitScreen(SCREEN_MAIN_MENU)
        .Probe("the canvas has the window's shape", [](SDL_Surface *canvas, std::string &why) {
            why = "canvas " + std::to_string(canvas->w) + "x" + std::to_string(canvas->h);
            return canvas->h == 480 && std::abs(canvas->w * 720 - 1280 * canvas->h) <= 720;
        });
    if (c.choice == 0) Snapshot(walk, "menu_1280x720");
    FindCaption(walk, c.choice, &found);
    ClickFound(walk, &found);
    if (c.screen != SCREEN_EXIT) walk.WaitScreen(c.screen).CloseWindow();
    ExpectPassed(walk.Run({"--width", "1280", "--height", "720"}));
}

INSTANTIATE_TEST_SUITE_P(FrontendDemoLook, MenuCaption,
                         testing::Values(MenuCase{0, SCREEN_SKIRMISH_LOBBY}, MenuCase{1, SCREEN_MOVIE},  // the intro first
                                         MenuCase{2, SCREEN_SELECT_GAME}, MenuCase{3, SCREEN_MOVIE},
                                         MenuCase{4, SCREEN_OPTIONS}, MenuCase{5, SCREEN_EXIT}),
                         ChoiceName);

// The lobby gives each of four seats its own visible badge colour, and in the
// battle each seat's units wear that colour in the classic view.
TEST(FrontendDemoLook, EachSeatsLobbyColourShowsOnItsUnitsInTheClassicView)
{
    constexpr int kSeats = 4;
    FrontendWalk walk;
    LobbyWithSeats(walk, kSeats);
    Snapshot(walk, "lobby_four_seats");
    walk.Probe("four distinct, visible badges in the lineup's colours", [](SDL_Surface *canvas, std::string &why) {
        const BattleLineup *lineup = BattleSetup_EditLineup();
        const uint8_t rowBackground[3] = {28, 20, 12};
        uint8_t seen[kSeats][3];
        for (int row = 0; row < kSeats; ++row) {
            if (lineup->slots[row].kind == LINEUP_EMPTY) {
                why = "row " + std::to_string(row) + " is empty";
                return false;
            }
            FrontendWalk::Pixel(canvas, 301, 61 + 22 * row + 10, &seen[row][0], &seen[row][1], &seen[row][2]);
            uint8_t want[3];
            TeamRgb(lineup->slots[row].colour, want);
            if (Distance(seen[row], want) > 6 || Distance(seen[row], rowBackground) < 150) {
                why = "row " + std::to_string(row) + " badge (" + std::to_string(seen[row][0]) + ", " +
                      std::to_string(seen[row][1]) + ", " + std::to_string(seen[row][2]) + ")";
                return false;
            }
            for (int other = 0; other < row; ++other)
                if (Distance(seen[row], seen[other]) < 90) {
                    why = "rows " + std::to_string(other) + " and " + std::to_string(row) + " look alike";
                    return false;
                }
        }
        return true;
    });
    PlayInSight(walk);
    ExpectEachSeatsColourOn(walk, kSeats, "first unit", FirstUnitOf, "classic_seat");
    walk.CloseWindow();
    ExpectPassed(walk.Run());
}

namespace {

// A point on the map at least `clear` world units from every alive unit, every
// feature (a seat's colour may be white, as some scenery is) and the points
// taken before, searched in rings around (x, z).
bool ClearSpotNear(const GameWorld *world, int x, int z, int clear, const std::vector<std::pair<int, int>> &taken,
                   int *outX, int *outZ)
{
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    for (int ring = 1; ring <= 8; ++ring)
        for (int k = 0; k < 8; ++k) {
            static const int dir[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
            const int px = x + dir[k][0] * ring * 64, pz = z + dir[k][1] * ring * 64;
            if (px < 96 || pz < 96 || px > world->mapWidth - 96 || pz > world->mapHeight - 96) continue;
            bool free = true;
            for (int32_t i = 0; i < count && free; ++i)
                free = table[i].state != 1 || std::abs(table[i].x - px) >= clear || std::abs(table[i].z - pz) >= clear;
            for (int32_t i = 0; i < world->featureCount && free; ++i)
                free = std::abs(world->features[i].x - px) >= clear || std::abs(world->features[i].z - pz) >= clear;
            for (const auto &t : taken)
                free = free && (std::abs(t.first - px) >= clear || std::abs(t.second - pz) >= clear);
            if (free) {
                *outX = px;
                *outZ = pz;
                return true;
            }
        }
    return false;
}

// The side's mana well: the well whose definition names that side (a unit's
// name need not start with its side's prefix: the second side's are VRN...).
int SideWell(const char *prefix)
{
    for (int d = 0; d < Units_GetDefCount(); ++d) {
        const UnitDef *def = Units_GetDef(d);
        const std::string name = def ? def->unitname : "";
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "WELL") == 0 && std::string(def->side) == prefix)
            return d;
    }
    return -1;
}

}  // namespace

// Each seat plays another of the demo's four sides, and its mana well, the
// well of its side, stands in the seat's colour in the classic view, away
// from every other unit.
TEST(FrontendDemoLook, EachSeatsManaWellShowsItsColourInTheClassicView)
{
    constexpr int kSeats = 4;
    auto wells = std::make_shared<std::vector<int>>(kSeats + 1, -1);
    FrontendWalk walk;
    LobbyWithSeats(walk, kSeats);
    // Seats 3 and 4 step on to the third and fourth side by their side buttons.
    for (int row = 2; row < kSeats; ++row)
        for (int click = 0; click < row; ++click) walk.Click(240, 61 + 22 * row + 10).Frames(2);
    walk.Then("four seats of four sides", Check([](std::string &why) {
                  const BattleLineup *lineup = BattleSetup_EditLineup();
                  bool distinct = true;
                  for (int a = 0; a < kSeats; ++a) {
                      why += " " + std::to_string(lineup->slots[a].side);
                      for (int b = 0; b < a; ++b) distinct = distinct && lineup->slots[a].side != lineup->slots[b].side;
                  }
                  return distinct;
              }));
    PlayInSight(walk);
    walk.Then("each seat raises its side's mana well", [wells](FrontendWalk &, std::string &why) {
        GameWorld *world = World_Get();
        std::vector<std::pair<int, int>> taken;
        for (int seat = 1; seat <= kSeats; ++seat) {
            const LineupSlot &slot = world->lineup.slots[seat - 1];
            const SideRecord *side = Sides_Get(slot.side);
            const int def = side ? SideWell(side->namePrefix) : -1;
            const int first = FirstUnitOf(seat);
            int32_t count = 0;
            const Unit *table = Units_GetTable(&count);
            int x = 0, z = 0;
            if (def < 0 || first < 0 || !ClearSpotNear(world, table[first].x, table[first].z, 160, taken, &x, &z)) {
                why = "no well or no room for seat " + std::to_string(seat);
                return -1;
            }
            taken.push_back({x, z});
            (*wells)[size_t(seat)] = Units_Spawn(def, seat, unsigned(slot.colour), x, z);
            if ((*wells)[size_t(seat)] < 0) {
                why = "seat " + std::to_string(seat) + "'s well did not spawn";
                return -1;
            }
        }
        return 1;
    });
    ExpectEachSeatsColourOn(walk, kSeats, "mana well", [wells](int seat) { return (*wells)[size_t(seat)]; },
                            "well_seat");
    walk.CloseWindow();
    ExpectPassed(walk.Run());
}

namespace {

struct MinimapSamples {
    int water = 0, land = 0;  // samples checked of each
    std::string wrong;        // the first sample that shows the other
};

// The minimap picture as the frame shows it, sampled every third pixel. A
// sample whose picture texels (the 2 x 2 a linear filter blends) lie all over
// water, or all over land, must show the kit's water colour, or clearly not.
// Water is where the battle's ground lies below the sea at the texel's centre.
// Samples under unit marks (within `unitMargin`), the view frame and the
// pointer are left out.
MinimapSamples SampleMinimap(AppContext *app, SDL_Surface *frame, int unitMargin, int pointerX, int pointerY)
{
    MinimapSamples out;
    GameWorld *w = World_Get();
    SDL_Rect pic{};
    if (!w || !Minimap_GetPictureRect(app, &pic) || w->mapWidth <= 0 || w->mapHeight <= 0) {
        out.wrong = "no minimap picture";
        return out;
    }
    const int bw = w->terrainMap.minimapBgWidth, bh = w->terrainMap.minimapBgHeight;
    auto texelWater = [&](int tx, int tz) {
        tx = std::clamp(tx, 0, bw - 1);
        tz = std::clamp(tz, 0, bh - 1);
        const int x = int(int64_t(2 * tx + 1) * w->mapWidth / (2 * bw));
        const int z = int(int64_t(2 * tz + 1) * w->mapHeight / (2 * bh));
        return w->seaLevel > 0 && Terrain_GetHeight(w, x, z) < w->seaLevel;
    };
    // The view frame's edges and the unit marks, in window pixels.
    const int fx = pic.x + int(int64_t(pic.w) * w->cameraX / w->mapWidth);
    const int fz = pic.y + int(int64_t(pic.h) * w->cameraZ / w->mapHeight);
    const int fw = std::max(8, int(int64_t(pic.w) * w->viewWidth / w->mapWidth));
    const int fh = std::max(8, int(int64_t(pic.h) * w->viewHeight / w->mapHeight));
    std::vector<std::pair<int, int>> marks;
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    for (int32_t i = 0; i < count; ++i)
        if (table[i].state == 1)
            marks.push_back({pic.x + int(int64_t(pic.w) * table[i].x / w->mapWidth),
                             pic.y + int(int64_t(pic.h) * table[i].z / w->mapHeight)});
    // The selected unit's build squares, with their captions below, stand
    // over the full-screen radar.
    const SDL_Rect menu = BuildSquaresArea();
    uint8_t water[3];
    KitColour(KitTrq_MinimapIndex(KitMinimapGround::Water), &water[0], &water[1], &water[2]);
    for (int sy = pic.y + 1; sy < pic.y + pic.h - 1; sy += 3)
        for (int sx = pic.x + 1; sx < pic.x + pic.w - 1; sx += 3) {
            const double u = (sx + 0.5 - pic.x) * bw / pic.w - 0.5, v = (sy + 0.5 - pic.y) * bh / pic.h - 0.5;
            const int tx = int(std::floor(u)), tz = int(std::floor(v));
            const bool wet = texelWater(tx, tz);
            if (texelWater(tx + 1, tz) != wet || texelWater(tx, tz + 1) != wet || texelWater(tx + 1, tz + 1) != wet)
                continue;
            if (std::abs(sx - fx) <= 1 || std::abs(sx - (fx + fw - 1)) <= 1 || std::abs(sy - fz) <= 1 ||
                std::abs(sy - (fz + fh - 1)) <= 1)
                continue;
            if (std::abs(sx - pointerX) <= 40 && std::abs(sy - pointerY) <= 40) continue;
            const SDL_Point at{sx, sy};
            if (SDL_PointInRect(&at, &menu)) continue;
            bool marked = false;
            for (const auto &m : marks)
                marked = marked || (std::abs(sx - m.first) <= unitMargin && std::abs(sy - m.second) <= unitMargin);
            if (marked) continue;
            uint8_t p[3];
            FrontendWalk::Pixel(frame, sx, sy, &p[0], &p[1], &p[2]);
            const bool looksWet = Distance(p, water) <= 6;
            (wet ? out.water : out.land)++;
            if (out.wrong.empty() && (wet ? !looksWet : Distance(p, water) <= 100))
                out.wrong = std::string(wet ? "water" : "land") + " at window (" + std::to_string(sx) + ", " +
                            std::to_string(sy) + ") shows (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) +
                            ", " + std::to_string(p[2]) + ")";
        }
    return out;
}

// The frame's minimap shows water exactly where the map's is, over at least
// 20 samples of water and 20 of land (a player sees both): 1, else -1.
int MinimapWaterWhereTheMapsIs(FrontendWalk &walk, std::string &why, int unitMargin, const std::string &snapshot,
                               std::pair<int, int> pointer)
{
    SDL_Surface *frame = ReadPresentedFrame(walk.App());
    if (!frame) {
        why = SDL_GetError();
        return -1;
    }
    SDL_SaveBMP(frame, (std::string(QV_BINARY_DIR) + "/walk/" + snapshot + ".bmp").c_str());
    const MinimapSamples s = SampleMinimap(walk.App(), frame, unitMargin, pointer.first, pointer.second);
    SDL_FreeSurface(frame);
    why = s.wrong.empty() ? "water samples " + std::to_string(s.water) + ", land samples " + std::to_string(s.land)
                          : s.wrong;
    return s.wrong.empty() && s.water >= 20 && s.land >= 20 ? 1 : -1;
}

}  // namespace

// On a map with water, the HUD's minimap and the full-screen radar (the
// Radar key) both show the kit's water colour over every part of the map
// that lies below the sea, and nowhere else.
class MinimapWater : public testing::TestWithParam<const char *> {};

TEST_P(MinimapWater, LiesWhereTheMapsWaterIs)
{
    const std::string map = GetParam();
    std::string name;
    for (char c : map)
        if (c != ' ') name += c;
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_IN_GAME, 60).Then("the battle runs", BattleReaches(30), 60);
    walk.Then("everything in sight", [](FrontendWalk &, std::string &) {
        Fog_SetRevealAll(1);
        return 1;
    });
    // The pointer rests in the battle view's lower right corner (the Radar
    // key acts while it is in the window).
    auto pointer = std::make_shared<std::pair<int, int>>(0, 0);
    walk.Then("the pointer in the battle view", [pointer](FrontendWalk &w, std::string &why) {
        CanvasRect view{};
        if (!HUD_GetViewWindowRect(w.App(), &view)) {
            why = "no battle view";
            return -1;
        }
        *pointer = {view.x + view.w - 20, view.y + view.h - 20};
        w.PointAtWindow(pointer->first, pointer->second);
        return 1;
    });
    walk.Frames(3);
    walk.Then("the HUD's minimap", [pointer, name](FrontendWalk &w, std::string &why) {
        return MinimapWaterWhereTheMapsIs(w, why, 3, "minimap_" + name, *pointer);
    });
    PressBoundKey(walk, KEY_RADAR, "the Radar key", 1);
    walk.Then("the radar covers the battle view", Until([] { return Minimap_IsBlipMode() != 0; }));
    walk.Frames(3);
    walk.Then("the full-screen radar", [pointer, name](FrontendWalk &w, std::string &why) {
        // A blip is drawn at the battle view's scale of the canvas.
        CanvasRect window{}, canvas{};
        const int scale = HUD_GetViewWindowRect(w.App(), &window) && HUD_GetViewRect(&canvas) && canvas.w > 0
                              ? (window.w + canvas.w - 1) / canvas.w
                              : 1;
        return MinimapWaterWhereTheMapsIs(w, why, KIT_BLIP_SIZE * scale + 2, "radar_" + name, *pointer);
    });
    walk.CloseWindow();
    ExpectPassed(walk.Run({"--skirmish", "--map", map, "--seed", "7"}));
}

// A river across the middle, and a mere between the starts.
INSTANTIATE_TEST_SUITE_P(FrontendDemoLook, MinimapWater, testing::Values("TwinFords", "Mirrow Fen"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             std::string name;
                             for (const char *c = info.param; *c; ++c)
                                 if (*c != ' ') name += *c;
                             return name;
                         });

// The demo as a new player meets it, through the real program: the main
// menu's captions lead where they say at the window's own shape, and each
// seat's colour shows on its units in both battle views.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "datakit/main_menu_kit.h"
#include "datakit/pcx.h"
#include "datakit/textures.h"
#include "ingame/hud.h"
#include "render/classic_view.h"
#include "screens/battle_setup.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/lineup.h"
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

// The first alive unit of a seat.
const Unit *FirstUnitOf(int seat)
{
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    for (int32_t i = 0; i < count; ++i)
        if (table[i].owner == seat && table[i].hp > 0) return &table[i];
    return nullptr;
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
    constexpr int kMachineX = 121, kMachineY = 298, kPlayX = 524, kPlayY = 428;
    constexpr int kSeats = 4;
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU).Click(kMachineX, kMachineY).WaitScreen(SCREEN_SKIRMISH_LOBBY);
    // Two more computer players, by their name buttons (rows 2 and 3).
    for (int row = 2; row < kSeats; ++row) walk.Click(128, 61 + 22 * row + 10).Frames(2);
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
    walk.Click(kPlayX, kPlayY).WaitScreen(SCREEN_IN_GAME, 60).Then("the battle runs", BattleReaches(30), 60);
    walk.Then("everything in sight", [](FrontendWalk &, std::string &) {
        Fog_SetRevealAll(1);
        return 1;
    });
    for (int seat = 1; seat <= kSeats; ++seat) {
        auto at = std::make_shared<std::pair<int, int>>(-1, -1);
        walk.Then("the view on seat " + std::to_string(seat) + "'s first unit", [seat, at](FrontendWalk &, std::string &why) {
            GameWorld *world = World_Get();
            const Unit *u = FirstUnitOf(seat);
            CanvasRect view{};
            if (!world || !u || !HUD_GetViewRect(&view)) {
                why = "no unit or view";
                return -1;
            }
            world->cameraX = ClassicView_ClampScroll(u->x - world->viewWidth / 2, world->mapWidth, world->viewWidth);
            world->cameraZ = ClassicView_ClampScroll(u->z - world->viewHeight / 2, world->mapHeight, world->viewHeight);
            at->first = view.x + (u->x - world->cameraX);
            at->second = view.y + (u->z - world->cameraZ);
            return 1;
        });
        walk.Frames(3);
        walk.Then("seat " + std::to_string(seat) + "'s colour, and no other seat's, on its unit",
                  [seat, at](FrontendWalk &w, std::string &why) {
                      SDL_Surface *frame = ReadPresentedFrame(w.App());
                      if (!frame) {
                          why = SDL_GetError();
                          return -1;
                      }
                      if (seat == 1) SDL_SaveBMP(frame, (std::string(QV_BINARY_DIR) + "/walk/classic_seat1.bmp").c_str());
                      const BattleLineup &lineup = World_Get()->lineup;
                      int counts[kSeats];
                      for (int s = 0; s < kSeats; ++s) {
                          uint8_t c[3];
                          TeamRgb(lineup.slots[s].colour, c);
                          counts[s] = CountColour(frame, at->first, at->second, c);
                      }
                      SDL_FreeSurface(frame);
                      bool ok = counts[seat - 1] >= 6;
                      for (int s = 0; s < kSeats; ++s) ok = ok && (s == seat - 1 || counts[s] == 0);
                      why = "pixels of seats' colours near (" + std::to_string(at->first) + ", " +
                            std::to_string(at->second) + "):";
                      for (int s = 0; s < kSeats; ++s) why += " " + std::to_string(counts[s]);
                      return ok ? 1 : -1;
                  });
    }
    walk.CloseWindow();
    ExpectPassed(walk.Run());
}

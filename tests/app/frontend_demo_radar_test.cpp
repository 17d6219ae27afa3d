// The demo's full-screen radar through the real program: every blip wears its
// seat's colour, as the minimap's dots do, and each kind of unit has a blip
// of its own shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datakit/pcx.h"
#include "datakit/radar_pictures.h"
#include "datakit/textures.h"
#include "ingame/hud.h"
#include "ingame/keys.h"
#include "render/minimap.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/lineup.h"
#include "world/world.h"

namespace {

constexpr int kSeats = 2;

// What the demo paints seat colour c with.
void TeamRgb(int colour, uint8_t out[3])
{
    const KitPalette pal = Kit_DefaultPalette();
    const uint8_t index = KitTex_TeamIndex(colour);
    for (int c = 0; c < 3; ++c) out[c] = pal.rgb[index][c];
}

int Distance(const uint8_t a[3], const uint8_t b[3])
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

struct Blip {
    int seat = 0, kind = 0, slot = -1;
};

struct RadarState {
    SDL_Rect pic{};
    double scale = 1;  // window pixels to a blip's pixel
    int reach = 1;     // the scale rounded up
    std::pair<int, int> pointer{0, 0};
    std::vector<Blip> blips;
};

// Where a unit's blip is centred on the radar picture.
SDL_Point BlipCentre(const SDL_Rect &pic, const GameWorld *w, const Unit &u)
{
    return {pic.x + int(int64_t(pic.w) * u.x / w->mapWidth), pic.y + int(int64_t(pic.h) * u.z / w->mapHeight)};
}

// A square of `half` window pixels each way around a point.
SDL_Rect Around(SDL_Point p, int half) { return {p.x - half, p.y - half, 2 * half + 1, 2 * half + 1}; }

// What is drawn over the radar and could hide a blip: the selected unit's
// build squares with their captions, the view frame and the pointer.
std::vector<SDL_Rect> Covered(const GameWorld *w, const RadarState &s)
{
    std::vector<SDL_Rect> out;
    int items = 0;
    const BuildMenuItem *item = HUD_GetBuildMenuItems(&items);
    for (int i = 0; i < items; ++i) out.push_back({item[i].wx - 2, item[i].wy - 2, item[i].ww + 4, item[i].wh + 24});
    const SDL_Rect &p = s.pic;
    out.push_back({p.x + int(int64_t(p.w) * w->cameraX / w->mapWidth) - 2,
                   p.y + int(int64_t(p.h) * w->cameraZ / w->mapHeight) - 2,
                   std::max(8, int(int64_t(p.w) * w->viewWidth / w->mapWidth)) + 4,
                   std::max(8, int(int64_t(p.h) * w->viewHeight / w->mapHeight)) + 4});
    out.push_back(Around({s.pointer.first, s.pointer.second}, 40));
    return out;
}

// For each seat, one unit of each blip kind the demo has, spawned where its
// blip stands clear of every other blip and of what is drawn over the radar.
int SpawnEachKind(RadarState &s, std::string &why)
{
    GameWorld *w = World_Get();
    if (!w || w->mapWidth <= 0 || w->mapHeight <= 0) {
        why = "no world";
        return -1;
    }
    std::vector<int> defOfKind(MINIMAP_BLIP_KINDS, -1);
    for (int d = 0; d < Units_GetDefCount(); ++d) {
        const int kind = Minimap_BlipKind(Units_GetDef(d));
        if (defOfKind[size_t(kind)] < 0) defOfKind[size_t(kind)] = d;
    }
    if (defOfKind[0] < 0 || defOfKind[1] < 0 || defOfKind[3] < 0) {
        why = "the demo lacks a ground unit, a building or a building that builds";
        return -1;
    }
    const int half = KIT_BLIP_SIZE * s.reach / 2 + 2, apart = 2 * half + 6;
    const std::vector<SDL_Rect> covered = Covered(w, s);
    std::vector<SDL_Point> taken;
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    for (int32_t i = 0; i < count; ++i)
        if (table[i].state == UNIT_ALIVE) taken.push_back(BlipCentre(s.pic, w, table[i]));
    // Candidates row by row over the picture, kept off its border.
    std::vector<SDL_Point> spots;
    for (int y = s.pic.y + apart; y < s.pic.y + s.pic.h - apart; y += apart)
        for (int x = s.pic.x + apart; x < s.pic.x + s.pic.w - apart; x += apart) spots.push_back({x, y});
    size_t next = 0;
    for (int seat = 1; seat <= kSeats; ++seat)
        for (int kind = 0; kind < MINIMAP_BLIP_KINDS; ++kind) {
            if (defOfKind[size_t(kind)] < 0) continue;
            bool placed = false;
            while (!placed && next < spots.size()) {
                const SDL_Point p = spots[next++];
                const SDL_Rect box = Around(p, half);
                bool clear = true;
                for (const SDL_Rect &c : covered) clear = clear && !SDL_HasIntersection(&box, &c);
                for (const SDL_Point &t : taken)
                    clear = clear && (std::abs(t.x - p.x) >= apart || std::abs(t.y - p.y) >= apart);
                if (!clear) continue;
                const int x = int(int64_t(w->mapWidth) * (p.x - s.pic.x) / s.pic.w);
                const int z = int(int64_t(w->mapHeight) * (p.y - s.pic.y) / s.pic.h);
                const int slot =
                    Units_Spawn(defOfKind[size_t(kind)], seat, unsigned(w->lineup.slots[seat - 1].colour), x, z);
                if (slot < 0) {
                    why = "a unit of kind " + std::to_string(kind) + " did not spawn for seat " + std::to_string(seat);
                    return -1;
                }
                taken.push_back(p);
                s.blips.push_back({seat, kind, slot});
                placed = true;
            }
            if (!placed) {
                why =
                    "no clear place on the radar for seat " + std::to_string(seat) + "'s kind " + std::to_string(kind);
                return -1;
            }
        }
    return 1;
}

// A blip's pixels in its seat's colour, cropped to their bounds: what shape
// the player sees.
struct Shape {
    int w = 0, h = 0;
    std::vector<bool> ink;
    bool operator==(const Shape &o) const { return w == o.w && h == o.h && ink == o.ink; }
};

// Each blip: at least a small patch of its seat's colour, none of the other
// seat's; and a seat's blips of different kinds differ in shape.
int BlipsWearTheirSeatsColours(FrontendWalk &walk, const RadarState &s, const std::string &snapshot, std::string &why)
{
    SDL_Surface *frame = ReadPresentedFrame(walk.App());
    if (!frame) {
        why = SDL_GetError();
        return -1;
    }
    SDL_SaveBMP(frame, (std::string(QV_BINARY_DIR) + "/walk/" + snapshot + ".bmp").c_str());
    GameWorld *w = World_Get();
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    uint8_t colour[kSeats + 1][3];
    for (int seat = 1; seat <= kSeats; ++seat) TeamRgb(w->lineup.slots[seat - 1].colour, colour[seat]);
    const int half = KIT_BLIP_SIZE * s.reach / 2 + 2;
    const int least = int(10 * s.scale * s.scale);  // the smallest blip's inside is 13 pixels
    std::vector<Shape> shapes;
    int result = 1;
    for (const Blip &b : s.blips) {
        const SDL_Point c = BlipCentre(s.pic, w, table[b.slot]);
        int own = 0, other = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (int y = c.y - half; y <= c.y + half; ++y)
            for (int x = c.x - half; x <= c.x + half; ++x) {
                uint8_t p[3];
                FrontendWalk::Pixel(frame, x, y, &p[0], &p[1], &p[2]);
                for (int seat = 1; seat <= kSeats; ++seat) {
                    if (Distance(p, colour[seat]) > 6) continue;
                    if (seat != b.seat) {
                        ++other;
                        continue;
                    }
                    ++own;
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
            }
        Shape shape;
        if (own > 0) {
            shape.w = x1 - x0 + 1;
            shape.h = y1 - y0 + 1;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    uint8_t p[3];
                    FrontendWalk::Pixel(frame, x, y, &p[0], &p[1], &p[2]);
                    shape.ink.push_back(Distance(p, colour[b.seat]) <= 6);
                }
        }
        for (size_t k = 0; k < shapes.size(); ++k)
            if (s.blips[k].seat == b.seat && shapes[k] == shape && result > 0) {
                why = "seat " + std::to_string(b.seat) + "'s blips of kinds " + std::to_string(s.blips[k].kind) +
                      " and " + std::to_string(b.kind) + " look alike";
                result = -1;
            }
        shapes.push_back(shape);
        if ((own < least || other > 0) && result > 0) {
            why = "seat " + std::to_string(b.seat) + "'s blip of kind " + std::to_string(b.kind) + " at (" +
                  std::to_string(c.x) + ", " + std::to_string(c.y) + ") shows " + std::to_string(own) +
                  " pixels of its colour (at least " + std::to_string(least) + " wanted) and " + std::to_string(other) +
                  " of the other seat's";
            result = -1;
        }
    }
    SDL_FreeSurface(frame);
    return result;
}

struct WindowCase {
    const char *name;
    std::vector<std::string> args;  // the window's size and scale mode
};

}  // namespace

// Two seats of different colours, a unit of every kind the demo has for
// each, everything in sight: on the full-screen radar each blip shows its
// seat's colour and not the other's, in its kind's own shape, at each
// window shape and scale.
class FrontendDemoRadar : public testing::TestWithParam<WindowCase> {};

TEST_P(FrontendDemoRadar, EachSeatsBlipsWearItsColourInTheirKindsShape)
{
    auto state = std::make_shared<RadarState>();
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_IN_GAME, 60).Then("the battle runs", BattleReaches(30), 60);
    walk.Then("two seats of two colours", Check([](std::string &why) {
                  const BattleLineup &lineup = World_Get()->lineup;
                  uint8_t a[3], b[3];
                  TeamRgb(lineup.slots[0].colour, a);
                  TeamRgb(lineup.slots[1].colour, b);
                  why = "colours " + std::to_string(lineup.slots[0].colour) + " and " +
                        std::to_string(lineup.slots[1].colour);
                  return lineup.slots[0].kind != LINEUP_EMPTY && lineup.slots[1].kind != LINEUP_EMPTY &&
                         Distance(a, b) > 90;
              }));
    walk.Then("everything in sight", [](FrontendWalk &, std::string &) {
        Fog_SetRevealAll(1);
        return 1;
    });
    // The Radar key acts while the pointer is in the battle view.
    walk.Then("the pointer in the battle view", [state](FrontendWalk &w, std::string &why) {
        CanvasRect view{};
        if (!HUD_GetViewWindowRect(w.App(), &view)) {
            why = "no battle view";
            return -1;
        }
        state->pointer = {view.x + view.w - 20, view.y + view.h - 20};
        w.PointAtWindow(state->pointer.first, state->pointer.second);
        return 1;
    });
    walk.Frames(2);
    PressBoundKey(walk, KEY_RADAR, "the Radar key", 1);
    walk.Then("the radar covers the battle view", Until([] { return Minimap_IsBlipMode() != 0; }));
    walk.Frames(2);
    walk.Then("a unit of each kind for each seat", [state](FrontendWalk &w, std::string &why) {
        CanvasRect window{}, canvas{};
        if (!Minimap_GetPictureRect(w.App(), &state->pic) || !HUD_GetViewWindowRect(w.App(), &window) ||
            !HUD_GetViewRect(&canvas) || canvas.w <= 0) {
            why = "no radar picture";
            return -1;
        }
        state->scale = double(window.w) / canvas.w;
        state->reach = (window.w + canvas.w - 1) / canvas.w;
        return SpawnEachKind(*state, why);
    });
    walk.Frames(3);
    walk.Then("each blip in its seat's colour and its kind's shape",
              [state, shot = "radar_blips_" + std::string(GetParam().name)](FrontendWalk &w, std::string &why) {
                  return BlipsWearTheirSeatsColours(w, *state, shot, why);
              });
    walk.CloseWindow();
    std::vector<std::string> args = {"--skirmish", "--seed", "7"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    ExpectPassed(walk.Run(args));
}

INSTANTIATE_TEST_SUITE_P(Windows, FrontendDemoRadar,
                         testing::Values(WindowCase{"Default", {}},
                                         WindowCase{"Wide", {"--width", "1280", "--height", "720"}},
                                         WindowCase{"Fit", {"--scale", "fit", "--width", "1280", "--height", "960"}}),
                         [](const testing::TestParamInfo<WindowCase> &info) { return info.param.name; });

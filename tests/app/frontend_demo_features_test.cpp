// The demo's scenery as a player sees it, through the real program: in the
// classic view a tree, a rock and a wall each stand on their cells in a
// colour of their own, far from each other's and from every seat's colour,
// so that none of them can be taken for another or for a unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datakit/pcx.h"
#include "datakit/textures.h"
#include "ingame/hud.h"
#include "render/classic_view.h"
#include "render/world_pass.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/world.h"

namespace {

using Rgb = std::array<int, 3>;

int Distance(const Rgb &a, const Rgb &b) { return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]); }

std::string Text(const Rgb &c)
{
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

// What the demo paints each of the lobby's ten seat colours with.
std::vector<Rgb> SeatColours()
{
    const KitPalette pal = Kit_DefaultPalette();
    std::vector<Rgb> out;
    for (int c = 0; c < 10; ++c) {
        const uint8_t i = KitTex_TeamIndex(c);
        out.push_back({pal.rgb[i][0], pal.rgb[i][1], pal.rgb[i][2]});
    }
    return out;
}

// How far apart two colours must be to be told apart at a glance (the
// lobby's badges are held to the same).
constexpr int kApart = 90;

// One kind of scenery as the frame shows it.
struct Seen {
    std::string kind;
    Rgb colour{};   // the colour most of its picture shows
    int pixels = 0; // canvas pixels of that colour over its footprint
    int rise = 0;   // how far that colour reaches above its foot, canvas pixels
    int height = 0; // the definition's height
};

// The feature of this definition that stands farthest from every unit with
// open ground in front of it (LookAt compares it with the ground there), or -1.
int LoneFeature(GameWorld *world, const std::string &kind)
{
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    int best = -1;
    long bestGap = -1;
    for (int i = 0; i < world->featureCount; ++i) {
        const FeatureInstance &f = world->features[i];
        const FeatureDef *def = Features_GetDef(f.definition);
        if (!def || kind != def->name || f.state != 0) continue;
        bool open = true;
        for (int j = 0; j < world->featureCount && open; ++j)
            open = j == i || std::abs(world->features[j].x - f.x) > 48 || world->features[j].z <= f.z + 8 ||
                   world->features[j].z > f.z + 128;
        if (!open) continue;
        long gap = 1L << 30;
        for (int32_t u = 0; u < count; ++u)
            if (table[u].state == 1)
                gap = std::min(gap, long(std::max(std::abs(table[u].x - f.x), std::abs(table[u].z - f.z))));
        if (gap > bestGap) bestGap = gap, best = i;
    }
    return best;
}

// The colour most of the feature's picture shows in the presented frame:
// over its footprint's width, from well above its foot down to its cell's
// front edge, the colour found there most often beyond what the same box of
// ground just below shows (the ground's own colours cancel out).
bool LookAt(AppContext *app, GameWorld *world, int index, Seen *seen, std::string &why)
{
    CanvasRect view{}, window{};
    int sx = 0, sy = 0, w = 1, h = 1;
    if (!HUD_GetViewRect(&view) || !HUD_GetViewWindowRect(app, &window) || view.w <= 0 || view.h <= 0 ||
        !Features_ScreenPosition(world, index, &sx, &sy)) {
        why = "no view, or the " + seen->kind + " is not on it";
        return false;
    }
    Features_GetFootprint(world, index, &w, &h);
    const int top = sy - 40, bottom = sy + 8 * h, below = bottom - top + 8;
    if (sx - 8 * w < 0 || sx + 8 * w > view.w || top < 0 || bottom + below > view.h) {
        why = "the " + seen->kind + " at (" + std::to_string(sx) + ", " + std::to_string(sy) + ") is too near the edge";
        return false;
    }
    SDL_Surface *frame = ReadPresentedFrame(app);
    if (!frame) {
        why = SDL_GetError();
        return false;
    }
    SDL_SaveBMP(frame, (std::string(QV_BINARY_DIR) + "/walk/feature_" + seen->kind + ".bmp").c_str());
    // Canvas to window pixels: the view may be drawn scaled.
    auto colourAt = [&](int cx, int cy) {
        uint8_t r, g, b;
        FrontendWalk::Pixel(frame, window.x + int((cx + 0.5) * window.w / view.w),
                            window.y + int((cy + 0.5) * window.h / view.h), &r, &g, &b);
        return r << 16 | g << 8 | b;
    };
    struct Count {
        int inside = 0, ground = 0, rise = 0;
    };
    std::map<int, Count> counts;
    for (int cy = top; cy < bottom; ++cy)
        for (int cx = sx - 8 * w; cx < sx + 8 * w; ++cx) {
            Count &c = counts[colourAt(cx, cy)];
            c.inside++;
            c.rise = std::max(c.rise, sy - cy);
            counts[colourAt(cx, cy + below)].ground++;
        }
    SDL_FreeSurface(frame);
    int best = -1, bestScore = 0;
    for (const auto &c : counts)
        if (c.second.inside - c.second.ground > bestScore) best = c.first, bestScore = c.second.inside - c.second.ground;
    if (best < 0) {
        why = "the " + seen->kind + "'s box shows nothing the ground below does not";
        return false;
    }
    seen->colour = {best >> 16 & 255, best >> 8 & 255, best & 255};
    seen->pixels = bestScore;
    seen->rise = counts[best].rise;
    seen->height = Features_GetDef(world->features[index].definition)->height;
    return true;
}

}  // namespace

// On Twin Fords, with everything in sight, the view centred on a tree, then a
// rock, then a wall: each shows one colour over much of its footprint (a
// picture, not a dot), reaching up from its foot as a thing of its height
// stands, and the three colours lie far from each other and from every
// colour a seat can wear.
TEST(FrontendDemoFeatures, TreeRockAndWallEachShowAColourOfTheirOwn)
{
    static const char *const kinds[] = {"tree01", "rock01", "wall01"};
    auto seen = std::make_shared<std::vector<Seen>>();
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_IN_GAME, 60).Then("the battle runs", BattleReaches(30), 60);
    walk.Then("everything in sight, the pointer in the view's corner", [](FrontendWalk &w, std::string &why) {
        Fog_SetRevealAll(1);
        CanvasRect window{};
        if (!HUD_GetViewWindowRect(w.App(), &window)) {
            why = "no battle view";
            return -1;
        }
        w.PointAt(window.x + window.w - 4, window.y + window.h - 4);
        return 1;
    });
    for (const char *kind : kinds) {
        auto index = std::make_shared<int>(-1);
        walk.Then(std::string("the view on a ") + kind, [kind, index](FrontendWalk &, std::string &why) {
            GameWorld *world = World_Get();
            *index = world ? LoneFeature(world, kind) : -1;
            if (*index < 0) {
                why = std::string("the map has no ") + kind;
                return -1;
            }
            const FeatureInstance &f = world->features[*index];
            world->cameraX = ClassicView_ClampScroll(f.x - world->viewWidth / 2, world->mapWidth, world->viewWidth);
            world->cameraZ = ClassicView_ClampScroll(f.z - world->viewHeight / 2, world->mapHeight, world->viewHeight);
            return 1;
        });
        walk.Frames(3);
        walk.Then(std::string("the ") + kind + " as drawn", [kind, index, seen](FrontendWalk &w, std::string &why) {
            Seen s;
            s.kind = kind;
            if (!LookAt(w.App(), World_Get(), *index, &s, why)) return -1;
            seen->push_back(s);
            return 1;
        });
    }
    // The walk runs in a child: the colours are judged there, as a step.
    walk.Then("three colours far apart and from every seat's", [seen](FrontendWalk &, std::string &why) {
        const std::vector<Rgb> seats = SeatColours();
        bool ok = seen->size() == 3;
        for (size_t a = 0; a < seen->size(); ++a) {
            const Seen &s = (*seen)[a];
            why += "\n" + s.kind + " shows " + Text(s.colour) + " over " + std::to_string(s.pixels) + " pixels, " +
                   std::to_string(s.rise) + " above its foot:";
            if (s.pixels < 40) ok = false, why += " too few pixels;";
            // At least three fifths of its drawn height (half a pixel a unit up).
            if (s.rise < s.height * 3 / 10) ok = false, why += " not tall enough;";
            for (size_t c = 0; c < seats.size(); ++c)
                if (Distance(s.colour, seats[c]) < kApart)
                    ok = false, why += " near seat colour " + std::to_string(c) + " " + Text(seats[c]) + ";";
            for (size_t b = 0; b < a; ++b)
                if (Distance(s.colour, (*seen)[b].colour) < kApart) ok = false, why += " near the " + (*seen)[b].kind + ";";
        }
        return ok ? 1 : -1;
    });
    walk.CloseWindow();
    ExpectPassed(walk.Run({"--skirmish", "--map", "TwinFords", "--seed", "7"}));
}

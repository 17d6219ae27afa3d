// What the demo folder shows and plays in the running program: each side's
// build sparkles wear that side's colours in battle, and the music is tunes
// that play on, not a blip that gives way to the next every second.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <string>

#include "datakit/sides.h"
#include "support/frontend_walk.h"
#include "units/fx_anim.h"

namespace {

using Rgb = std::array<int, 3>;

// A demo side's own colour: its model palette's black is half its tint.
Rgb SideTint(const std::string &prefix)
{
    const KitPalette pal = KitSide_ModelPalette(prefix);
    return {pal.rgb[0][0] * 2, pal.rgb[0][1] * 2, pal.rgb[0][2] * 2};
}

int Distance2(const Rgb &a, const Rgb &b)
{
    int d = 0;
    for (int c = 0; c < 3; ++c) d += (a[c] - b[c]) * (a[c] - b[c]);
    return d;
}

// The mean colour of the opaque pixels of the art's frames as the program
// decodes them for drawing (in the battle's palette); false without any.
bool MeanColour(const char *art, Rgb *out, std::string &why)
{
    FxAnimFrames frames{};
    if (FxAnim_GetFrames(FxAnim_Register(art, art), &frames) <= 0) {
        why = std::string(art) + " has no frames";
        return false;
    }
    long sum[3] = {0, 0, 0}, n = 0;
    const size_t pixels = size_t(frames.frameCount) * frames.cellWidth * frames.cellHeight;
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t p = frames.strip[i];
        if ((p >> 24) == 0) continue;
        for (int c = 0; c < 3; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
        ++n;
    }
    if (n == 0) {
        why = std::string(art) + " has no opaque pixel";
        return false;
    }
    *out = {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
    return true;
}

// In battle: every build sparkle the construction code may pick is nearer its
// own side's colour than any other side's.
int SparklesWearTheirSidesColours(FrontendWalk &, std::string &why)
{
    // The construction code's four arts (it picks one by a unit's side
    // prefix) and the demo side whose colours each wears.
    const struct {
        const char *name, *sidePrefix;
    } arts[] = {{"selvanebuild", "SEL"}, {"gulvardbuild", "VRN"}, {"ombrithbuild", "OBR"}, {"ixtrabuild", "IXT"}};
    for (const auto &art : arts) {
        Rgb mean{};
        if (!MeanColour(art.name, &mean, why)) return -1;
        const int own = Distance2(mean, SideTint(art.sidePrefix));
        for (const auto &other : arts) {
            if (&other == &art || Distance2(mean, SideTint(other.sidePrefix)) > own) continue;
            why = std::string(art.name) + " shows (" + std::to_string(mean[0]) + ", " + std::to_string(mean[1]) + ", " +
                  std::to_string(mean[2]) + "), no nearer " + art.sidePrefix + "'s colour than " + other.sidePrefix + "'s";
            return -1;
        }
    }
    return 1;
}

}  // namespace

TEST(DemoEffects, EachSidesBuildSparklesWearItsColours)
{
    FrontendWalk w;
    w.WaitScreen(SCREEN_IN_GAME, 60).Then("the sparkles wear their sides' colours", SparklesWearTheirSidesColours).CloseWindow();
    const WalkResult r = w.Run({"--skirmish"});
    EXPECT_TRUE(r.passed) << r.failure << "\n" << r.err.substr(0, 4000);
}

TEST(DemoEffects, TheMenuMusicPlaysOnRatherThanChangingEverySecond)
{
    FrontendWalk w;
    w.WaitScreen(SCREEN_MAIN_MENU)
        .Then("three seconds of music", [start = 0u](FrontendWalk &, std::string &) mutable {
            if (!start) start = SDL_GetTicks();
            return SDL_GetTicks() - start >= 3000 ? 1 : 0;
        })
        .CloseWindow();
    const WalkResult r = w.Run();
    ASSERT_TRUE(r.passed) << r.failure << "\n" << r.err.substr(0, 4000);
    size_t started = 0;
    for (size_t at = r.err.find("Music: playing"); at != std::string::npos; at = r.err.find("Music: playing", at + 1))
        ++started;
    EXPECT_EQ(started, 1u) << "tracks started in the menu's first seconds:\n" << r.err.substr(0, 4000);
}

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
#include "units/particles.h"
#include "units/unit_table.h"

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
    } arts[] = {{"selvanebuild", "SEL"}, {"gulvardbuild", "GVD"}, {"ombrithbuild", "OBR"}, {"ixtrabuild", "IXT"}};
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

// The build art (one of the construction code's four) a particle shows, or
// nullptr when it shows something else.
const char *BuildArt(const Particle &p)
{
    const FxAnim *a = p.anim >= 0 ? FxAnim_Get(p.anim) : nullptr;
    if (!a) return nullptr;
    for (const char *art : {"selvanebuild", "gulvardbuild", "ombrithbuild", "ixtrabuild"})
        if (std::string(a->file) == art) return art;
    return nullptr;
}

// In battle, the computer's side (Vornhold, seat 2) raises its base: the
// sparkles its builders and buildings give off show the second side's art
// (and so its colours), never another side's.
int TheSecondSideBuildsInItsOwnSparkles(FrontendWalk &, std::string &why)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    const ParticleTable *t = Particles_Table();
    int seen = 0;
    for (int i = 0; i < t->count && i < PARTICLE_MAX; ++i) {
        const Particle &p = t->slots[i];
        const char *art = p.inUse ? BuildArt(p) : nullptr;
        if (!art || p.unitSlot < 0 || p.unitSlot >= count || units[p.unitSlot].owner != 2) continue;
        if (std::string(art) != "gulvardbuild") {
            why = std::string("seat 2's unit ") + std::to_string(p.unitSlot) + " sparkles with " + art;
            return -1;
        }
        ++seen;
    }
    why = "no build sparkle on a seat 2 unit yet";
    return seen > 0 ? 1 : 0;
}

}  // namespace

TEST(DemoEffects, TheSecondSideBuildsInItsOwnSparkles)
{
    FrontendWalk w;
    w.WaitScreen(SCREEN_IN_GAME, 60)
        .Then("seat 2 builds in gulvardbuild sparkles", TheSecondSideBuildsInItsOwnSparkles, 120)
        .CloseWindow();
    const WalkResult r = w.Run({"--skirmish", "--fast"}, 240);
    EXPECT_TRUE(r.passed) << r.failure << "\n" << r.err.substr(0, 4000);
}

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

// The demo's scenery as a player sees it, through the real program: in the
// classic view each kind of feature on a map stands on its cells as a
// picture in a colour of its own, far from the others' and from every seat's
// colour, so that none can be taken for another or for a unit; every map,
// chapter and mission the demo offers places only features whose pictures
// the views find; and the pointer resting on each kind of feature a battle
// places reads a name a player can read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/loading.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/kvt_open.h"
#include "data/palette.h"
#include "data/vfs.h"
#include "datakit/pcx.h"
#include "datakit/textures.h"
#include "ingame/hud.h"
#include "render/classic_view.h"
#include "render/world_pass.h"
#include "screens/briefing.h"
#include "screens/drawn_text.h"
#include "screens/story.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "units/feature_sprite.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/lineup.h"
#include "world/maplist.h"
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
    Rgb colour{};    // the colour most of its picture shows
    int pixels = 0;       // canvas pixels of that colour over its footprint
    int footColours = 0;  // colours in the 8 x 8 square about its foot
    int rise = 0;         // how far that colour reaches above its foot, canvas pixels
    int height = 0;       // the definition's height
};

// How far the feature stands from the nearest live unit, in world units
// along the farther axis.
long GapFromUnits(const FeatureInstance &f)
{
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    long gap = 1L << 30;
    for (int32_t u = 0; u < count; ++u)
        if (table[u].state == 1)
            gap = std::min(gap, long(std::max(std::abs(table[u].x - f.x), std::abs(table[u].z - f.z))));
    return gap;
}

// The feature of this definition that stands farthest from every unit with
// open ground in front of it (LookAt compares it with the ground there) and
// far enough from the map's top and bottom edges for the view to show both,
// or -1.
int LoneFeature(GameWorld *world, const std::string &kind)
{
    int best = -1;
    long bestGap = -1;
    for (int i = 0; i < world->featureCount; ++i) {
        const FeatureInstance &f = world->features[i];
        const FeatureDef *def = Features_GetDef(f.definition);
        if (!def || kind != def->name || f.state != 0) continue;
        int w = 1, h = 1;
        Features_GetFootprint(world, i, &w, &h);
        if (f.z < 96 || f.z + 80 + 16 * h > world->mapHeight) continue;
        bool open = true;
        for (int j = 0; j < world->featureCount && open; ++j)
            open = j == i || std::abs(world->features[j].x - f.x) > 48 || world->features[j].z <= f.z + 8 ||
                   world->features[j].z > f.z + 128;
        if (!open) continue;
        const long gap = GapFromUnits(f);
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
    // Where a feature without a picture shows a plain square.
    std::set<int> foot;
    for (int cy = sy - 4; cy < sy + 4; ++cy)
        for (int cx = sx - 4; cx < sx + 4; ++cx) foot.insert(colourAt(cx, cy));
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
    seen->footColours = int(foot.size());
    seen->rise = counts[best].rise;
    seen->height = Features_GetDef(world->features[index].definition)->height;
    return true;
}

}  // namespace

// A map and the kinds of feature it places.
struct Scenery {
    const char *map;
    std::vector<std::string> kinds;
};

class FeaturesSeen : public testing::TestWithParam<Scenery> {};

// With everything in sight, the view centred on each kind in turn: each
// shows one colour over much of its footprint (a picture, not a dot) and
// more than one in the square about its foot (not the plain square of a
// feature without a picture), reaching up from its foot as a thing of its
// height stands, and the colours lie far from each other and from every
// colour a seat can wear.
TEST_P(FeaturesSeen, EachKindShowsAColourOfItsOwn)
{
    const Scenery scenery = GetParam();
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
        w.PointAtWindow(window.x + window.w - 4, window.y + window.h - 4);
        return 1;
    });
    for (const std::string &kind : scenery.kinds) {
        auto index = std::make_shared<int>(-1);
        walk.Then("the view on a " + kind, [kind, index](FrontendWalk &, std::string &why) {
            GameWorld *world = World_Get();
            *index = world ? LoneFeature(world, kind) : -1;
            if (*index < 0) {
                why = "the map has no " + kind;
                return -1;
            }
            const FeatureInstance &f = world->features[*index];
            world->cameraX = ClassicView_ClampScroll(f.x - world->viewWidth / 2, world->mapWidth, world->viewWidth);
            world->cameraZ = ClassicView_ClampScroll(f.z - world->viewHeight / 2, world->mapHeight, world->viewHeight);
            return 1;
        });
        walk.Frames(3);
        walk.Then("the " + kind + " as drawn", [kind, index, seen](FrontendWalk &w, std::string &why) {
            Seen s;
            s.kind = kind;
            if (!LookAt(w.App(), World_Get(), *index, &s, why)) return -1;
            seen->push_back(s);
            return 1;
        });
    }
    // The walk runs in a child: the colours are judged there, as a step.
    const size_t kinds = scenery.kinds.size();
    walk.Then("colours far apart and from every seat's", [seen, kinds](FrontendWalk &, std::string &why) {
        const std::vector<Rgb> seats = SeatColours();
        bool ok = seen->size() == kinds;
        for (size_t a = 0; a < seen->size(); ++a) {
            const Seen &s = (*seen)[a];
            why += "\n" + s.kind + " shows " + Text(s.colour) + " over " + std::to_string(s.pixels) + " pixels, " +
                   std::to_string(s.rise) + " above its foot, " + std::to_string(s.footColours) +
                   " colours about its foot:";
            if (s.pixels < 40) ok = false, why += " too few pixels;";
            if (s.footColours < 2) ok = false, why += " a plain square;";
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
    ExpectPassed(walk.Run({"--skirmish", "--map", scenery.map, "--seed", "7"}));
}

// Twin Fords' tree, rock and wall; Thornmoor's trees, rocks and sacred ground.
INSTANTIATE_TEST_SUITE_P(FrontendDemoFeatures, FeaturesSeen,
                         testing::Values(Scenery{"TwinFords", {"tree01", "rock01", "wall01"}},
                                         Scenery{"Thornmoor", {"kit_tree", "kit_rock", "kit_shrine"}}),
                         [](const testing::TestParamInfo<Scenery> &info) { return std::string(info.param.map); });

namespace {

// A battle the demo offers that places features, and whether the program
// starts it as a mission ("--mission <name>.mqh") or a skirmish ("--map").
struct Offer {
    const char *name;
    bool mission;
};
void PrintTo(const Offer &o, std::ostream *os) { *os << o.name; }

const Offer kOffers[] = {
    {"Greenvale", false},  {"TwinFords", false},        {"Ironmarch", false}, {"Thornmoor", false},
    {"Mirrow Fen", false}, {"Gulvardian Plain", false}, {"Pale Mere", false}, {"Cinder Ring", false},
    {"ironmission", true}, {"hollows2", true},        {"hollows3", true},
};

std::string Folded(const std::string &name)
{
    std::string out;
    for (char c : name) out += char(Text_FoldChar(c));
    return out;
}

// The names of every battle the demo offers, as the program finds them: the
// skirmish lobby's maps, the campaign books' chapters and the missions a
// command line's --mission starts.
std::vector<std::string> OfferedBattles()
{
    std::vector<std::string> names;
    auto add = [&names](const std::string &name) {
        for (const std::string &n : names)
            if (Text_EqualNoCase(n.c_str(), name.c_str())) return;
        names.push_back(name);
    };
    MapListEntry *maps = nullptr;
    int count = 0;
    if (Maps_List(&maps, &count) == 0)
        for (int i = 0; i < count; ++i) add(maps[i].name);
    Mem_Free(maps);
    Story_ForgetBooks();
    for (int b = 0; b < Story_BookCount(); ++b)
        for (int c = 0; c < Story_Book(b)->chapterCount; ++c) add(Story_Book(b)->chapters[c].mapName);
    char **missions = nullptr;
    if (VFS_ListFiles("missions/missions/*.mqh", &missions, &count) == 0) {
        for (int i = 0; i < count; ++i) {
            std::string path = missions[i];
            Mem_Free(missions[i]);
            const size_t slash = path.rfind('/');
            add(path.substr(slash + 1, path.size() - slash - 5));
        }
        Mem_Free(missions);
    }
    return names;
}

// The terrain world a battle's header names, as the skirmish lobby reads it.
std::string TerrainWorld(const std::string &name)
{
    std::string world;
    char path[256];
    KvtReader *r = Maps_GetPartPath(name.c_str(), "mqh", path, sizeof path) == 0 ? Kvt_Open(path) : nullptr;
    if (r && Kvt_Parse(r) == 0 && Kvt_Enter(r, "GlobalHeader") == 0) {
        for (const char *c = Kvt_GetString(r, "dominion", ""); *c; ++c) world += char(Text_FoldChar(*c));
        Kvt_Leave(r);
    }
    if (r) Kvt_Close(r);
    return world;
}

// What a definition's pictures lack, through the lookups the classic and
// the 3D view make: its own frames, and those of its dying, burning and
// flame sequences where it names them ("" when nothing).
std::string MissingPictures(const FeatureDef *def, const uint32_t palette[256])
{
    FeatureSpriteFrame frame;
    if (!FeatureSprite_GetFramePixels(def, palette, 0, &frame) || frame.width < 1 || frame.height < 1)
        return "its own picture";
    const struct {
        int kind;
        const char *sequence, *what;
    } states[] = {{FEATURE_SPRITE_DIE, def->dieSequence, "its dying"},
                  {FEATURE_SPRITE_BURN, def->burnSequence, "its burning"},
                  {FEATURE_SPRITE_BACK_FLAME, def->backFlameSequence, "its back flame"},
                  {FEATURE_SPRITE_FRONT_FLAME, def->frontFlameSequence, "its front flame"}};
    for (const auto &s : states)
        if (s.sequence[0] && !FeatureSprite_GetStateFramePixels(def, s.kind, palette, 0, &frame)) return s.what;
    return "";
}

}  // namespace

// Every battle the demo offers, loaded as a battle loads up to its features,
// places only features with a definition, and every kind it places, with
// what a standing one turns into when it falls or burns, has the pictures
// both views look up.
TEST(FrontendDemoFeatures, EveryOfferedBattlePlacesOnlyFeaturesWithPictures)
{
    VFS_SetModList(nullptr, 0);
    VFS_SetReceivedMapDir(nullptr);
    ASSERT_EQ(VFS_Init(Walk_DemoFolder().c_str()), 0);
    const std::vector<std::string> battles = OfferedBattles();
    std::set<std::string> placed;  // the kinds of every battle, and what they turn into
    std::set<std::string> withFeatures;  // the battles that place any
    for (const std::string &name : battles) {
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        Text_Copy(lineup.mapName, sizeof lineup.mapName, name.c_str());
        ASSERT_EQ(World_Create(nullptr, &lineup, name.c_str(), TerrainWorld(name).c_str()), 0) << name;
        Loading_ResetState();
        while (Loading_GetProgress()->step <= 2 && !Loading_GetProgress()->noWorld) Loading_RunStep(nullptr);
        GameWorld *w = World_Get();
        ASSERT_TRUE(w && w->terrainMap.width > 0) << name << " has no terrain";
        uint32_t palette[256];
        Palette_ToArgb(&w->featurePalette, palette, nullptr);
        std::vector<int> kinds;
        std::string wrong;
        for (int i = 0; i < w->featureCount; ++i) {
            const FeatureInstance &f = w->features[i];
            if (f.definition < 0) {
                const TRQMap &m = w->terrainMap;
                wrong += "\n the feature at (" + std::to_string(f.cellX) + ", " + std::to_string(f.cellZ) + ") named " +
                         (f.nameSlot < m.featureNameCount ? m.featureNames[f.nameSlot] : "nothing") +
                         " has no definition";
            } else if (std::find(kinds.begin(), kinds.end(), f.definition) == kinds.end()) {
                kinds.push_back(f.definition);
            }
        }
        for (size_t k = 0; k < kinds.size(); ++k) {
            const FeatureDef *def = Features_GetDef(kinds[k]);
            const std::string missing = MissingPictures(def, palette);
            if (!missing.empty()) wrong += "\n " + std::string(def->name) + " lacks " + missing;
            const FeatureAnimSet *set = Features_GetAnimSet(kinds[k]);
            for (int next : {set->deadDef, set->burntDef})
                if (next >= 0 && std::find(kinds.begin(), kinds.end(), next) == kinds.end()) kinds.push_back(next);
        }
        for (int k : kinds) placed.insert(Features_GetDef(k)->name);
        if (!kinds.empty()) withFeatures.insert(Folded(name));
        EXPECT_EQ(wrong, "") << name;
        World_Destroy(nullptr);
    }
    VFS_Shutdown();
    std::string all;
    for (const std::string &kind : placed) all += " " + kind;
    // The lobby's maps, the chapters and the missions, and the kinds they place.
    for (const char *name :
         {"Ironmarch", "Thornmoor", "TwinFords", "Mirrow Fen", "hollows1", "hollows2", "hollows3", "kitmission"})
        EXPECT_TRUE(std::any_of(battles.begin(), battles.end(),
                                [name](const std::string &b) { return Text_EqualNoCase(b.c_str(), name); }))
            << name << " not offered";
    for (const char *kind : {"tree01", "tree01_dead", "tree01_burnt", "rock01", "wall01", "wall01_rubble", "kit_tree",
                             "kit_rock", "kit_shrine", "campfire01"})
        EXPECT_EQ(placed.count(kind), 1u) << kind << " not among" << all;
    // The walks that hover the features go through every battle that places any.
    std::set<std::string> walked;
    for (const Offer &o : kOffers) walked.insert(Folded(o.name));
    EXPECT_EQ(walked, withFeatures);
}

// ---- What the pointer reads on the scenery ----

namespace {

// What keeps a name from reading as a name ("" when nothing): a player
// reads words, not a data key.
std::string NameFault(const std::string &name)
{
    if (name.empty()) return "it reads nothing";
    if (name.find("kit_") != std::string::npos) return "it reads a data key";
    if (!std::isupper(static_cast<unsigned char>(name[0]))) return "it does not start with a capital";
    for (char c : name)
        if (c == '_' || std::isdigit(static_cast<unsigned char>(c))) return "it reads a data key";
    return "";
}

// The standing feature of that definition where the pointer finds it alone:
// the one farthest from every live unit and every feature of another
// definition; -1 when none stands.
int HoverTarget(GameWorld *world, int def)
{
    int best = -1;
    long bestGap = -1;
    for (int i = 0; i < world->featureCount; ++i) {
        const FeatureInstance &f = world->features[i];
        if (f.definition != def || f.state != FEATURE_STANDING) continue;
        long gap = GapFromUnits(f);
        for (int j = 0; j < world->featureCount; ++j)
            if (world->features[j].definition != def)
                gap = std::min(gap, long(std::max(std::abs(world->features[j].x - f.x),
                                                  std::abs(world->features[j].z - f.z))));
        if (gap > bestGap) bestGap = gap, best = i;
    }
    return best;
}

// Every kind of feature standing on the battle, one after the other: the
// view centred on one of its features, the pointer resting on it, and the
// name the side panel draws in its name's box then.
FrontendWalk::Step EachKindReadsAName(const std::string &battle, std::shared_ptr<drawntext::Recorder> drawn)
{
    return [battle, drawn, kinds = std::vector<int>(), next = size_t(0), phase = 0, waited = 0, target = -1,
            faults = std::string(), read = std::string()](FrontendWalk &w, std::string &why) mutable {
        GameWorld *world = World_Get();
        CanvasRect view{};
        if (!world || !HUD_GetViewRect(&view)) {
            why = "no battle or no battle view";
            return -1;
        }
        if (phase == 0) {
            for (int i = 0; i < world->featureCount; ++i) {
                const FeatureInstance &f = world->features[i];
                const FeatureDef *def = Features_GetDef(f.definition);
                if (def && !def->noDisplayInfo && f.state == FEATURE_STANDING &&
                    std::find(kinds.begin(), kinds.end(), f.definition) == kinds.end())
                    kinds.push_back(f.definition);
            }
            if (kinds.empty()) {
                why = battle + " places no feature";
                return -1;
            }
            phase = 1;
        }
        if (next >= kinds.size()) {
            why = battle + ":" + read + faults;
            return faults.empty() ? 1 : -1;
        }
        const FeatureDef *def = Features_GetDef(kinds[next]);
        const std::string kind = def->name;
        if (phase == 1) {
            target = HoverTarget(world, kinds[next]);
            const FeatureInstance &f = world->features[target];
            world->cameraX = ClassicView_ClampScroll(f.x - world->viewWidth / 2, world->mapWidth, world->viewWidth);
            world->cameraZ = ClassicView_ClampScroll(f.z - world->viewHeight / 2, world->mapHeight, world->viewHeight);
            phase = 2, waited = 0;
            return 0;
        }
        if (++waited < 3) return 0;
        if (phase == 2) {
            int sx = 0, sy = 0;
            if (!Features_ScreenPosition(world, target, &sx, &sy) || sx < 4 || sy < 4 || sx > view.w - 4 ||
                sy > view.h - 4) {
                faults += "\n the " + kind + " cannot be shown in the view";
                ++next, phase = 1;
                return 0;
            }
            w.PointAt(view.x + sx, view.y + sy);
            drawn->Clear();
            phase = 3, waited = 0;
            return 0;
        }
        // What the side panel names under the pointer, drawn in its box.
        const int index = HUD_GetPanelWidget(0, "UnitText");
        const drawntext::Box box = index >= 0 ? drawntext::WidgetBox(HUD_GetRuntime(), index) : drawntext::Box{};
        const drawntext::Drawn *name = nullptr;
        for (const drawntext::Drawn &d : drawn->lines)
            if (drawntext::Overlap(d.ink, box)) name = &d;
        const std::string text = name ? name->text : "";
        read += " " + kind + " reads \"" + text + "\";";
        const std::string fault = NameFault(text);
        if (!fault.empty()) faults += "\n the " + kind + ": " + fault;
        else if (!drawntext::Inside(name->ink, box))
            faults += "\n the " + kind + "'s name " + drawntext::Show(name->ink) + " leaves its box " +
                      drawntext::Show(box);
        ++next, phase = 1;
        return 0;
    };
}

class FeatureNames : public testing::TestWithParam<Offer> {};

}  // namespace

// With everything in sight, the pointer rests on a feature of each kind the
// battle places, and the side panel names it in words: no data key, no
// "kit_", whole inside the name's box.
TEST_P(FeatureNames, EachKindReadsANameUnderThePointer)
{
    const Offer offer = GetParam();
    auto drawn = std::make_shared<drawntext::Recorder>();  // the walk's program is a fork: it records too
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_IN_GAME, 60).Frames(2);
    // A mission opens with its briefing over the paused battle: a click closes it.
    walk.Then("no briefing over the battle",
              [pressed = false](FrontendWalk &w, std::string &) mutable {
                  if (!Briefing_IsShown() && !pressed) return 1;
                  if (!pressed) w.PointAt(320, 240);
                  w.ButtonNow(!pressed);
                  pressed = !pressed;
                  return 0;
              },
              10);
    walk.Then("the battle runs", BattleReaches(10), 60);
    walk.Then("everything in sight", Check([](std::string &) {
        Fog_SetRevealAll(1);
        return true;
    }));
    walk.Then("each kind of feature named", EachKindReadsAName(offer.name, drawn), 60);
    walk.CloseWindow();
    if (offer.mission) ExpectPassed(walk.Run({"--mission", std::string(offer.name) + ".mqh"}));
    else ExpectPassed(walk.Run({"--skirmish", "--map", offer.name}));
}

INSTANTIATE_TEST_SUITE_P(FrontendDemoFeatures, FeatureNames, testing::ValuesIn(kOffers),
                         [](const testing::TestParamInfo<Offer> &info) {
                             std::string name;
                             for (const char *c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

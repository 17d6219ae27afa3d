// The HUD's layout of the kit's side dialogs, and its tables: order
// availability, cursor choice and animation, build-menu cells and labels,
// badge tiers, the crystal ball and the portrait miss ring.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/view_geometry.h"
#include "datakit/demo.h"
#include "datakit/hud_kit.h"
#include "core/text.h"
#include "datakit/uvd.h"
#include "datakit/jpeg.h"
#include "datakit/qar_writer.h"
#include "datakit/sides.h"
#include "gui/runtime.h"
#include "ingame/hud.h"
#include "ingame/hud_cursors.h"
#include "ingame/hud_modes.h"
#include "support/mount_game.h"
#include "units/unit_defs.h"
#include "world/sides.h"
#include "world/world.h"

namespace {

// Holds four numbers so that one EXPECT_EQ checks a whole rectangle. The equality operator decides
// the result, and the stream operator below lets a failed check print both rectangles as x,y,w,h.
struct Rect4 {
    int x, y, w, h;
    bool operator==(const Rect4 &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::ostream &operator<<(std::ostream &os, const Rect4 &r)
{
    return os << r.x << "," << r.y << "," << r.w << "," << r.h;
}

// The HUD calls take no HUD object, so the dialog outlives a single test. SetUp frees whatever
// dialog an earlier test left, and TearDown unloads the HUD again. A test that needs a working HUD
// calls Mount first and then HUD_Load.
class HudLayoutTest : public ::testing::Test {
protected:
    // Builds the data in memory and mounts it before the world is made. The prefix ends up in the
    // dialog's path: "SEL" gives selingame.gui, while an empty one gives the built-in
    // slvingame.gui.
    void Mount(const std::string &selPrefix = "SEL")
    {
        KitFileList files;
        KitDemo_AddHud(files, "");
        // The first side's dialog with a bar that sticks out of its panel.
        for (KitFile &f : files)
            if (f.path == "data/guis/slvingame.gui") f.data = Kit_WriteGui(Kit_HudDialog(true, true));
        // The order of the two sides matters: the tests pass 0 to HUD_Load for the first and 1 for
        // the second, whose "GVD" prefix leads to gvdingame.gui.
        files.push_back({"gamedata/sidedata.kvt",
                         Kit_Bytes(KitSides_Text({KitSide_Make("SELVANE", selPrefix, "SELMONARCH"),
                                                  KitSide_Make("VORNHOLD", "GVD", "VRNMONARCH")}))});
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        world_ = std::make_unique<GameWorld>();
    }
    void SetUp() override { HUD_FreeDialog(); }
    // Runs before the fixture's members are destroyed, so the HUD lets go of its dialog while the
    // mounted game and the world still exist.
    void TearDown() override
    {
        HUD_Unload();
        HUD_FreeDialog();
    }

    static Rect4 WidgetRect(const char *name, int nth = 0)
    {
        GUIRuntime *rt = HUD_GetRuntime();
        for (int i = 0; i < GUIRuntime_WidgetCount(rt); ++i) {
            const GUIWidget *w = GUIRuntime_GetWidget(rt, i);
            // The count goes down only on a name match, because && skips nth-- otherwise. With nth
            // = 1 the first match lowers it to 0 and the second is returned. No match gives all
            // -1, which equals no expected rectangle here.
            if (std::string(w->name) == name && nth-- == 0) return {w->x, w->y, w->w, w->h};
        }
        return {-1, -1, -1, -1};
    }
    static Rect4 View()
    {
        CanvasRect r{};
        if (!HUD_GetViewRect(&r)) return {-1, -1, -1, -1};
        return {r.x, r.y, r.w, r.h};
    }

    // Declared before the world so that it is destroyed after it: members go in reverse order.
    std::unique_ptr<MountedGame> game_;
    std::unique_ptr<GameWorld> world_;
};

// The screen grows by 160 x 120, and the expected values are written as base plus growth. The view
// takes up the growth as size, the order buttons and crystal ball move by both amounts, and the
// bottom bar moves down and widens.
TEST_F(HudLayoutTest, BuiltInRectanglesAt640x480AndTheGrowthTo800x600)
{
    Mount();
    HUD_Load(nullptr, world_.get(), 0, 640, 480);
    ASSERT_NE(HUD_GetRuntime(), nullptr);
    EXPECT_EQ(View(), (Rect4{0, 0, 512, 432}));
    CanvasRect minimap{};
    ASSERT_TRUE(HUD_GetMinimapWindowRect(nullptr, &minimap));
    EXPECT_EQ((Rect4{minimap.x, minimap.y, minimap.w, minimap.h}), (Rect4{512, 0, 128, 128}));
    // HUD_Load also writes the view's width into the world it is given, so the two must agree
    // after a load.
    EXPECT_EQ(world_->viewWidth, 512);
    // Taken as a baseline, since the test does not rely on the counter starting at zero. Loading
    // the same size must leave it alone, and a new size adds exactly one.
    const int layouts = HUD_LayoutCount();
    HUD_Load(nullptr, world_.get(), 0, 640, 480);
    EXPECT_EQ(HUD_LayoutCount(), layouts);  // the same size: no second layout

    HUD_Load(nullptr, world_.get(), 0, 800, 600);
    EXPECT_EQ(HUD_LayoutCount(), layouts + 1);
    EXPECT_EQ(View(), (Rect4{0, 0, 672, 552}));
    EXPECT_EQ(WidgetRect("MOVE"), (Rect4{516 + 160, 182 + 120, 38, 20}));
    EXPECT_EQ(WidgetRect("CrystalBall"), (Rect4{600 + 160, 148 + 120, 32, 30}));
    EXPECT_EQ(WidgetRect("BottomBar"), (Rect4{0, 431 + 120, 512 + 160, 49}));
    GUIRuntime *rt = HUD_GetRuntime();
    for (int i = 0; i < GUIRuntime_WidgetCount(rt); ++i) {
        // The widget and state arrays share one index. This loop would check nothing if the bar
        // were absent, but the rectangle check above has already covered that.
        if (std::string(GUIRuntime_GetWidget(rt, i)->name) == "BottomBar") {
            EXPECT_EQ(rt->states[i].tiled, 1);
        }
    }
    // The inner bar is centred in the wider bar: (512 + 160 - 453) / 2 - 59.
    EXPECT_EQ(WidgetRect("UnitInfo1"), (Rect4{60 + 50, 432 + 120, 200, 46}));
    // The bar's own top, 431 + 120, which is one row above the view's lower edge at 552.
    EXPECT_EQ(HUD_GetBottomBarTop(), 551);
}

// The same widget moves down by 120 but keeps its x of 60, where the first side's is shifted by 50
// to 110. Loading the first side again must bring the shift back.
TEST_F(HudLayoutTest, ASideWithoutAnInnerBarKeepsItsPanelsLeft)
{
    Mount();
    HUD_Load(nullptr, world_.get(), 1, 800, 600);
    EXPECT_STREQ(HUD_GetPath(), "data/guis/gvdingame.gui");
    EXPECT_EQ(WidgetRect("UnitInfo1"), (Rect4{60, 432 + 120, 200, 46}));
    // Back to the first side: its dialog replaces the other.
    HUD_Load(nullptr, world_.get(), 0, 800, 600);
    EXPECT_STREQ(HUD_GetPath(), "data/guis/selingame.gui");
    EXPECT_EQ(WidgetRect("UnitInfo1"), (Rect4{110, 552, 200, 46}));
}

TEST_F(HudLayoutTest, PanelWidgetsMustLieWhollyInsideTheirPanel)
{
    Mount();
    HUD_Load(nullptr, world_.get(), 0, 640, 480);
    EXPECT_EQ(HUD_GetPanelWidget(0, "HealthBar"), KIT_HUD_PANEL_BAR);
    // Tells the two bars apart by widget index: the one inside the panel is found, not the
    // overhanging one.
    EXPECT_NE(HUD_GetPanelWidget(0, "HealthBar"), KIT_HUD_OVERHANG_BAR);
    EXPECT_GE(HUD_GetPanelWidget(1, "KillCount"), 0);
    int count = 0;
    const HudPanelItem *items = HUD_GetPanelItems(0, &count);
    // An assertion that stops the test, since the loop below reads items up to count. The
    // overhanging bar must not add a sixth item.
    ASSERT_EQ(count, 5);  // bar, mana, text, kills, badge
    bool badge = false;
    for (int i = 0; i < count; ++i) badge |= items[i].isExperience != 0;
    EXPECT_TRUE(badge);
}

TEST_F(HudLayoutTest, AnEmptyPrefixLoadsTheBuiltInDialogDirectly)
{
    Mount("");
    // The capture covers only the load, so a message found in it comes from choosing the dialog.
    // With no prefix there is no other path to fall back from.
    testing::internal::CaptureStderr();
    HUD_Load(nullptr, world_.get(), 0, 640, 480);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(HUD_GetPath(), "data/guis/slvingame.gui");
    EXPECT_EQ(err.find("falling back"), std::string::npos);
}

// The failure itself has to be remembered: there is no runtime to show that a load took place, yet
// the second and third calls must not report again. The view query returns 0 in that state.
TEST_F(HudLayoutTest, ABrokenDialogIsTriedOnceForTheSameData)
{
    KitFileList files;
    files.push_back({"data/guis/slvingame.gui", Kit_Bytes("ingame 2")});
    game_ = std::make_unique<MountedGame>(files);
    world_ = std::make_unique<GameWorld>();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) HUD_Load(nullptr, world_.get(), 0, 640, 480);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(HUD_GetRuntime(), nullptr);
    CanvasRect r{};
    EXPECT_EQ(HUD_GetViewRect(&r), 0);
    size_t lines = 0;
    // Counts the failure messages by searching again from one character past each hit.
    for (size_t at = err.find("HUD: failed to load"); at != std::string::npos; at = err.find("HUD: failed to load", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
}

// Sums such as x + w would pass INT32_MAX here, and signed overflow is undefined in C++. The
// view's width must stop at INT32_MAX instead of wrapping to a negative number.
TEST(HudLayout, AnyDialogRectangleLaysOutWithoutOverflow)
{
    HudBaseRects base{{INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX},
                      {INT32_MIN, INT32_MAX - 1, INT32_MAX, INT32_MAX},
                      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                      1};
    HudLayout l{};
    HUD_ComputeLayout(&base, 4096, 4096, &l);
    EXPECT_EQ(l.view.w, INT32_MAX);
    const HudRect r = HUD_RelayoutRect(nullptr, &base, &l, HudRect{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX});
    EXPECT_GE(r.x, 0);
}

// ---- Tables ----

TEST(HudModes, AvailabilityTable)
{
    // Each row is one call and its answer. Id 2 needs no capability bit when the unit is owned and
    // armed, id 111 needs a second weapon, and id 122 is offered with onOff 0 while 123 is refused
    // with -1. The last two rows stay at 0 although every capability bit is set.
    struct Case {
        int id;
        uint32_t caps;
        int own, weapons, armed, onOff, expected;
    } cases[] = {
        {1, UNITCAP_MOVE, 1, 0, 0, -1, 1},
        {1, 0, 1, 0, 0, -1, 0},
        {2, 0, 1, 1, 1, -1, 1},
        {2, UNITCAP_ATTACK, 0, 1, 1, -1, 0},  // an enemy's selection
        {5, UNITCAP_LOAD, 1, 0, 0, -1, 1},
        {6, UNITCAP_LOAD, 1, 0, 0, -1, 0},
        {9, UNITCAP_ANIMATE, 1, 0, 0, -1, 1},
        {100, UNITCAP_STOP, 1, 0, 0, -1, 1},
        {111, UNITCAP_WEAPONSWITCH, 1, 1, 1, -1, 0},
        {111, UNITCAP_WEAPONSWITCH, 1, 2, 1, -1, 1},
        {122, 0, 1, 0, 0, 0, 1},
        {123, 0, 1, 0, 0, -1, 0},
        {101, 0xFFFFFFFFu, 1, 3, 1, 1, 0},
        {120, 0xFFFFFFFFu, 1, 3, 1, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HUD_OrderAvailableFor(c.id, c.caps, c.own, c.weapons, c.armed, c.onOff), c.expected) << "id " << c.id;
    EXPECT_TRUE(Order_IsCursorMode(9));
    EXPECT_TRUE(Order_IsCursorMode(200));
    EXPECT_FALSE(Order_IsCursorMode(100));
}

TEST(HudCursors, ChoiceTable)
{
    // Starts from a zeroed context, so a case names only the flags it sets. Assigning a new one to
    // c also clears the flags of the case before.
    auto ctx = [](int mode) {
        ClickContext c{};
        c.mode = mode;
        return c;
    };
    ClickContext c = ctx(ORDER_MODE_ATTACK);
    c.hasTarget = c.targetEnemy = 1;
    c.armedCount = 3;
    EXPECT_EQ(HUD_ChooseViewCursor(&c), CURSOR_TOO_FAR);  // archers out of reach
    // Two of the three armed units in reach are enough for the attack cursor; with none it was the
    // too-far one.
    c.canAttackCount = 2;
    EXPECT_EQ(HUD_ChooseViewCursor(&c), ORDER_MODE_ATTACK);
    c = ctx(ORDER_MODE_ATTACK);
    EXPECT_EQ(HUD_ChooseViewCursor(&c), ORDER_MODE_ATTACK);  // over the ground

    c = ctx(ORDER_MODE_LOAD);
    c.hasTarget = c.cannotCarryTarget = 1;
    EXPECT_EQ(HUD_ChooseViewCursor(&c), CURSOR_NORMAL);
    c = ctx(ORDER_MODE_LOAD);
    EXPECT_EQ(HUD_ChooseViewCursor(&c), ORDER_MODE_LOAD);
    c = ctx(ORDER_MODE_CLEAR);
    c.raisePossible = 1;
    EXPECT_EQ(HUD_ChooseViewCursor(&c), CURSOR_RAISE);

    // No mode, a friendly nanoframe, a selected mobile unit: Move.
    c = ctx(0);
    // From here the flags build up across three checks: an unfinished target gives Move, a
    // finished one Select, and one that can be repaired Heal, which wins over Select.
    c.hasTarget = 1;
    c.hasSelection = c.ownMobileSelected = 1;
    EXPECT_EQ(HUD_ChooseViewCursor(&c), ORDER_MODE_MOVE);
    c.targetFinished = 1;
    EXPECT_EQ(HUD_ChooseViewCursor(&c), CURSOR_SELECT);
    c.canRepairTarget = 1;
    EXPECT_EQ(HUD_ChooseViewCursor(&c), ORDER_MODE_HEAL);
    c = ctx(0);
    c.hasTarget = c.targetEnemy = 1;
    EXPECT_EQ(HUD_ChooseViewCursor(&c), CURSOR_SELECT);  // nothing selected
    EXPECT_EQ(HUD_ChooseViewCursor(nullptr), CURSOR_NORMAL);

    // The minimap with nothing selected: always the normal cursor.
    c = ctx(ORDER_MODE_ATTACK);
    c.raisePossible = c.canReclaim = 1;
    EXPECT_EQ(HUD_ChooseMinimapCursor(&c), CURSOR_NORMAL);
    c.hasSelection = 1;
    EXPECT_EQ(HUD_ChooseMinimapCursor(&c), ORDER_MODE_ATTACK);
}

TEST(HudCursors, AnimationFollowsTheFrameDurations)
{
    // A frame lasts its duration plus one tick of 33 ms. The three frames therefore end at 99, 132
    // and 330 ms, and the checks sit on both sides of those edges.
    const int32_t durations[3] = {2, 0, 5};
    EXPECT_EQ(HUD_CursorFrameAt(durations, 3, 0), 0);
    EXPECT_EQ(HUD_CursorFrameAt(durations, 3, 98), 0);
    EXPECT_EQ(HUD_CursorFrameAt(durations, 3, 99), 1);
    EXPECT_EQ(HUD_CursorFrameAt(durations, 3, 131), 1);
    EXPECT_EQ(HUD_CursorFrameAt(durations, 3, 132), 2);
    EXPECT_EQ(HUD_CursorFrameAt(durations, 3, 329), 2);
    EXPECT_EQ(HUD_CursorFrameAt(durations, 3, 330), 0);  // (3 + 1 + 6) x 33 ms
    const int32_t longOne[2] = {5000, 0};
    EXPECT_EQ(HUD_CursorFrameAt(longOne, 2, 1000 * 33), 0);
    EXPECT_EQ(HUD_CursorFrameAt(longOne, 2, 1001 * 33), 1);  // 5000 counts as 1000
    EXPECT_EQ(HUD_CursorFrameAt(durations, 1, 500), 0);
}

TEST(HudDrawing, BuildMenuCellsLabelsTiersAndTheBall)
{
    // 13 types, 64 x 48 cells over a 512-pixel view: 8 + 5, the first row lowest.
    const int columns = 512 / 64;
    int x = 0, y = 0;
    // The bottom edge is 431, so the first row starts at 431 - 48 = 383. Item 12 is column 4 of
    // the second row: x = 4 x 64 = 256, y = 431 - 96 = 335.
    HUD_BuildMenuCell(0, columns, 64, 48, 431, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 383);
    HUD_BuildMenuCell(7, columns, 64, 48, 431, &x, &y);
    EXPECT_EQ(x, 448);
    EXPECT_EQ(y, 383);
    HUD_BuildMenuCell(12, columns, 64, 48, 431, &x, &y);
    EXPECT_EQ(x, 256);
    EXPECT_EQ(y, 335);

    // A menu item's label holds any count whole.
    BuildMenuItem item{};
    const struct {
        int building, queued;
        const char *want;
    } labels[] = {{1, 4, "+++"}, {0, 4, "4"}, {0, 0, ""}, {0, 12345678, "12345678"}, {0, INT_MAX, "2147483647"}};
    for (const auto &c : labels) {
        // The buffer is reused, so the empty label must overwrite the earlier text. The longest
        // count has ten digits and needs eleven bytes with its terminator.
        HUD_BuildCountLabel(c.building, c.queued, item.label, sizeof item.label);
        EXPECT_STREQ(item.label, c.want) << c.queued;
    }

    // Indexed by level: no tier below 4, then tier 0 from 4, tier 1 from 7 and tier 2 at 10.
    const int tiers[11] = {-1, -1, -1, -1, 0, 0, 0, 1, 1, 1, 2};
    for (int level = 0; level <= 10; ++level) EXPECT_EQ(HUD_TierOfLevel(level), tiers[level]) << level;

    EXPECT_EQ(HUD_CrystalBallFrame(5, 0.3f), 1);
    // A value above one is held at the last of the five frames; a ball with a single frame gives
    // -1.
    EXPECT_EQ(HUD_CrystalBallFrame(5, 2.0f), 4);
    EXPECT_EQ(HUD_CrystalBallFrame(1, 0.9f), -1);
    EXPECT_EQ(HUD_ToggleState(2, 1), 1);
    EXPECT_EQ(HUD_ToggleState(2, 0), 0);
    EXPECT_EQ(HUD_ToggleState(3, 0), 2);
    EXPECT_EQ(HUD_ToggleState(1, 1), -1);
}

TEST(HudPictures, MissesAreRememberedInARingOf32)
{
    HUD_ResetPortraits();
    // Asks for 33 types that have no picture, one more than the ring holds, so the last takes the
    // place of type 1000.
    for (int type = 1000; type < 1033; ++type) EXPECT_EQ(HUD_GetPortrait(type), nullptr);
    EXPECT_EQ(HUD_PortraitMissCount(), 33);
    HUD_GetPortrait(1001);  // still remembered: not read again
    EXPECT_EQ(HUD_PortraitMissCount(), 33);
    HUD_GetPortrait(1000);  // overwritten by the 33rd: read again
    EXPECT_EQ(HUD_PortraitMissCount(), 34);
    EXPECT_EQ(HUD_GetPortrait(-1), nullptr);
    HUD_ResetPortraits();
}

// 66 unit types, each with its own build picture: the 65th evicts slot 0,
// the 66th slot 1.
TEST(HudPictures, The65thPortraitEvictsTheFirstSlot)
{
    KitFileList files;
    std::vector<uint8_t> rgba(8 * 6 * 4, 200);
    for (int i = 0; i < 66; ++i) {
        const std::string name = "PORTRAIT" + std::to_string(i);
        std::string lower = name;
        for (char &c : lower) c = char(Text_FoldChar(c));
        // The file path uses the folded name, while the unit's own name inside the file stays in
        // capitals.
        files.push_back({"units/" + lower + ".uvd",
                         Kit_Bytes(KitUvd_Text(KitUvd_Preset(KitUvdKind::Melee, name, "SELVANE")))});
        files.push_back({"data/anims/buildpic/" + lower + ".jpg", Kit_EncodeJpeg(rgba.data(), 8, 6)});
    }
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    ASSERT_GE(Units_LoadDefs(0), 0);
    std::vector<int> types;
    // Type numbers are looked up by name, so the test does not depend on the order in which the
    // definitions were loaded.
    for (int i = 0; i < 66; ++i) types.push_back(Units_FindDefByName(("PORTRAIT" + std::to_string(i)).c_str()));
    ASSERT_GE(types[65], 0);
    HUD_ResetPortraits();
    for (int i = 0; i < 64; ++i) ASSERT_NE(HUD_GetPortrait(types[i]), nullptr) << i;
    // Checked only after all 64 are loaded, which shows that none pushed out another while the
    // cache was filling.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(HUD_PortraitSlotOf(types[i]), i);
    ASSERT_NE(HUD_GetPortrait(types[64]), nullptr);
    EXPECT_EQ(HUD_PortraitSlotOf(types[64]), 0);
    EXPECT_EQ(HUD_PortraitSlotOf(types[0]), -1);
    ASSERT_NE(HUD_GetPortrait(types[65]), nullptr);
    EXPECT_EQ(HUD_PortraitSlotOf(types[65]), 1);
    EXPECT_EQ(HUD_PortraitSlotOf(types[1]), -1);
    EXPECT_EQ(HUD_PortraitSlotOf(types[2]), 2);
    EXPECT_EQ(HUD_PortraitMissCount(), 0);
    HUD_ResetPortraits();
    Units_FreeDefs();
}

}  // namespace

// Every build menu the demo can show, for every side: each entry has a
// picture (not one flat colour) and a name no other entry of that menu has.
TEST(HudPictures, EveryDemoBuildMenuEntryHasAPictureAndANameOfItsOwn)
{
    KitFileList files;
    std::string err;
    ASSERT_EQ(KitDemo_Files(files, "", &err), 0) << err;
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    ASSERT_GE(Units_LoadDefs(0), 0);
    HUD_ResetPortraits();
    int menus = 0;
    for (int builder = 0; builder < Units_GetDefCount(); ++builder) {
        // The array's size is passed along as the limit, and the loop below reads only the n
        // entries returned. Types that build nothing are skipped and not counted as menus.
        int32_t list[64];
        const int n = Units_GetBuildablesAll(builder, list, 64);
        if (n <= 0) continue;
        ++menus;
        const std::string whose = Units_GetDef(builder)->unitname;
        std::set<std::string> names;
        for (int i = 0; i < n; ++i) {
            const UnitDef *def = Units_GetDef(list[i]);
            ASSERT_NE(def, nullptr);
            // An empty display name falls back to the unit's internal name. The insert reports
            // false when the menu already holds that name.
            EXPECT_TRUE(names.insert(def->name[0] ? def->name : def->unitname).second)
                << whose << " lists \"" << def->name << "\" twice";
            const HudPicture *picture = HUD_GetPortrait(list[i]);
            ASSERT_NE(picture, nullptr) << whose << ": " << def->unitname << " has no picture";
            std::set<uint32_t> colours;
            for (int p = 0; p < picture->width * picture->height; ++p) {
                const uint8_t *px = picture->pixels + size_t(p) * 4;
                // Keeps the top four bits of each colour channel, so 0x83 and 0x8F count as the
                // same. This keeps small JPEG differences from passing as colours; the fourth byte
                // is ignored.
                colours.insert(uint32_t(px[0] >> 4) << 8 | uint32_t(px[1] >> 4) << 4 | uint32_t(px[2] >> 4));
            }
            EXPECT_GE(colours.size(), 4u) << whose << ": " << def->unitname << "'s picture is one flat colour";
        }
    }
    // Without this, data with no builders would skip the whole loop and pass. Four sides with
    // three menus each make at least 12.
    EXPECT_GE(menus, 4 * 3) << "every side's monarch, builder and barracks";
    HUD_ResetPortraits();
}

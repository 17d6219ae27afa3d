// A press or release acts where it was made, also when the pointer moves on
// at once, as players do: the kit battle on the program's window in both
// battle scales, driven by mouse and focus events queued in SDL and read by
// the platform's own pump. A quick click (press, release and the move away
// in one frame, or the release and the move in the frame after the press)
// gives what a click with the pointer resting gives; a press the focus loss
// cut short gives nothing; a drag out of the window scrolls only while the
// pointer is inside, and a minimap drag let go out there ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ingame/view_pick_fixture.h"
#include "render/minimap.h"
#include "units/unit_defs.h"

namespace {

class ClickPoint : public PickWindowTest<testing::TestWithParam<ScaleCase>> {
protected:
    void SetUp() override
    {
        const ScaleCase &c = GetParam();
        OpenBattle(c.windowW, c.windowH, c.original);
    }
    // Where the classic view draws a unit, in window pixels.
    static void Drawn(int slot, int *x, int *y)
    {
        Units_GetDrawnPoint(slot, x, y);
        *x -= World_Get()->cameraX;
        *y -= World_Get()->cameraZ;
    }
};

// When the button goes down and up against the frames.
enum Timing {
    HELD,        // pressed, released a frame later with the pointer resting, then moved away
    ONE_FRAME,   // press, release and the move away all in one frame
    TWO_FRAMES,  // press in one frame; release and the move away in the next
};
const char *const kTimingNames[] = {"held", "one frame", "two frames"};

void Play(PickBattle &b, Timing timing, int px, int py, int rx, int ry, int qx, int qy)
{
    b.Move(px, py);
    b.PushButton(px, py, true);
    if (timing != ONE_FRAME) b.Frame();
    if (rx != px || ry != py) {
        b.PushMotion(rx, ry);
        if (timing == HELD) b.Frame();
    }
    b.PushButton(rx, ry, false);
    if (timing == HELD) b.Frame();
    b.PushMotion(qx, qy);
    for (int i = 0; i < 3; ++i) b.Frame();
}

TEST_P(ClickPoint, AQuickClickActsWhereItWasMade)
{
    const ScaleCase &c = GetParam();
    GameWorld *world = World_Get();
    const int enemy = Units_Spawn(Units_FindDefByName("SELSWORD"), 2, 4, 52 * 16, 25 * 16);
    ASSERT_GE(enemy, 0);
    Fog_Update(world, 1);
    // The swords must be able to hurt the foe for an attack to be ordered.
    UnitDef *swordDef = Units_GetDef(Units_GetRecord(units_.swords[0])->defIndex);
    const int damage = swordDef->weapons[0].defaultDamage;
    swordDef->weapons[0].defaultDamage = 50;

    int sx = 0, sy = 0, ex = 0, ey = 0, ax = 0, ay = 0;
    Drawn(units_.swords[1], &sx, &sy);
    Drawn(enemy, &ex, &ey);
    Drawn(units_.archer, &ax, &ay);
    // Two points of open ground, far apart: where a click is made and where
    // the pointer goes next.
    const int gx = 420, gy = 330, qx = 330, qy = 250;
    for (auto [x, y] : {std::pair{gx, gy}, {qx, qy}, {gx + 4, gy + 4}})
        ASSERT_LT(ClassicView_PickUnit(world, &app_, x, y), 0) << "no unit at (" << x << ", " << y << ")";
    ASSERT_EQ(ClassicView_PickUnit(world, &app_, ex, ey), enemy);
    ASSERT_EQ(ClassicView_PickUnit(world, &app_, sx, sy), units_.swords[1]);
    ASSERT_EQ(ClassicView_PickUnit(world, &app_, ax, ay), units_.archer);
    // The box around the three swords.
    int bx0 = 1 << 20, by0 = 1 << 20, bx1 = -(1 << 20), by1 = -(1 << 20);
    for (int slot : units_.swords) {
        int x = 0, y = 0;
        Drawn(slot, &x, &y);
        bx0 = std::min(bx0, x - 24), by0 = std::min(by0, y - 24), bx1 = std::max(bx1, x + 24), by1 = std::max(by1, y + 24);
    }

    enum Target { GROUND, GROUND_IN_SLOP, FOE, OWN, BUILD_SQUARE, BOX };
    struct Row {
        const char *what;
        Target target;
        int px, py, rx, ry;  // press and release, window pixels (BUILD_SQUARE: the menu's first square)
        int qx, qy;          // where the pointer goes next
    };
    const Row rows[] = {
        {"open ground", GROUND, gx, gy, gx, gy, qx, qy},
        {"open ground, let go 4 pixels off", GROUND_IN_SLOP, gx, gy, gx + 4, gy + 4, qx, qy},
        {"the foe", FOE, ex, ey, ex, ey, qx, qy},
        {"an own sword, the pointer then over the archer", OWN, sx, sy, sx, sy, ax, ay},
        {"a build square of the HUD", BUILD_SQUARE, 0, 0, 0, 0, qx, qy},
        {"a box around the swords", BOX, bx0, by0, bx1, by1, qx, qy},
    };
    for (const Row &row : rows) {
        std::vector<Order> held;  // what the resting pointer's click ordered
        for (Timing timing : {HELD, ONE_FRAME, TWO_FRAMES}) {
            SCOPED_TRACE(std::string(c.name) + ": " + row.what + ", " + kTimingNames[timing]);
            HUD_DisarmOrderMode();
            Units_ClearSelection();
            if (row.target == BUILD_SQUARE) Units_SelectOne(units_.builder);
            else if (row.target != BOX && row.target != OWN) for (int slot : units_.swords) Units_AddToSelection(slot);
            else Units_SelectOne(units_.archer);
            battle_->Move(row.qx, row.qy);
            Row r = row;
            int buildType = -1;
            if (row.target == BUILD_SQUARE) {
                int items = 0;
                const BuildMenuItem *menu = HUD_GetBuildMenuItems(&items);
                ASSERT_GT(items, 0);
                buildType = menu[0].type;
                r.px = r.rx = menu[0].wx + menu[0].ww / 2;
                r.py = r.ry = menu[0].wy + menu[0].wh / 2;
            }
            g_CapturedOrders.clear();
            Play(*battle_, timing, r.px, r.py, r.rx, r.ry, r.qx, r.qy);
            switch (row.target) {
            case GROUND:
            case GROUND_IN_SLOP:
                ASSERT_EQ(g_CapturedOrders.size(), 1u);
                EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_MOVE);
                if (timing == HELD) held = g_CapturedOrders;
                else EXPECT_EQ(std::pair(g_CapturedOrders[0].x, g_CapturedOrders[0].z), std::pair(held[0].x, held[0].z))
                    << "the move goes elsewhere than the resting click's";
                EXPECT_EQ(SelectedUnits(), units_.swords);
                break;
            case FOE:
                ASSERT_EQ(g_CapturedOrders.size(), 1u);
                EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_ATTACK);
                EXPECT_EQ(g_CapturedOrders[0].target, Units_GetHandle(enemy));
                break;
            case OWN:
                EXPECT_TRUE(g_CapturedOrders.empty());
                EXPECT_EQ(SelectedUnits(), std::vector<int>{units_.swords[1]});
                break;
            case BUILD_SQUARE:
                EXPECT_TRUE(g_CapturedOrders.empty());
                EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_BUILD);
                EXPECT_EQ(HUD_GetBuildDef(), buildType);
                break;
            case BOX:
                EXPECT_TRUE(g_CapturedOrders.empty());
                EXPECT_EQ(SelectedUnits(), units_.swords);
                break;
            }
        }
    }
    swordDef->weapons[0].defaultDamage = damage;
}

// The window loses the focus while the left button is held in the view, on
// a press and on a box being drawn: nothing comes of it, not when the focus
// goes and not when it comes back and the button is let go.
TEST_P(ClickPoint, APressCutShortByTheFocusLossGivesNothing)
{
    const ScaleCase &c = GetParam();
    // A box over open ground: a marquee there would select nobody.
    const int px = 300, py = 150, dx = 420, dy = 230;
    for (bool drag : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (drag ? ": a box being drawn" : ": a press"));
        Units_ClearSelection();
        for (int slot : units_.swords) Units_AddToSelection(slot);
        g_CapturedOrders.clear();
        battle_->Move(px, py);
        battle_->Button(px, py, true);
        if (drag)
            for (int i = 1; i <= 3; ++i) battle_->Move(px + (dx - px) * i / 3, py + (dy - py) * i / 3);
        battle_->PushFocus(false);
        battle_->Frame();
        battle_->Frame();
        EXPECT_TRUE(g_CapturedOrders.empty()) << "when the focus went";
        EXPECT_EQ(SelectedUnits(), units_.swords) << "when the focus went";
        battle_->PushFocus(true);
        battle_->Frame();
        battle_->Button(drag ? dx : px, drag ? dy : py, false);
        battle_->Frame();
        EXPECT_TRUE(g_CapturedOrders.empty()) << "when the button came up";
        EXPECT_EQ(SelectedUnits(), units_.swords) << "when the button came up";
    }
    // A press after it is a click again.
    Units_ClearSelection();
    int sx = 0, sy = 0;
    Drawn(units_.swords[2], &sx, &sy);
    battle_->Click(sx, sy);
    EXPECT_EQ(SelectedUnits(), std::vector<int>{units_.swords[2]});
}

// Quick clicks against the frames and the focus, as a busy battle meets
// them: each press and release is its own, so a click on a sword and one on
// the ground in the next frame select the sword and move it; a fresh click
// after the focus loss cut a press short gives its order; a click finished
// just as the focus goes still acts.
TEST_P(ClickPoint, EveryQuickClickActsOnceAcrossFramesAndTheFocus)
{
    const ScaleCase &c = GetParam();
    GameWorld *world = World_Get();
    int sx = 0, sy = 0;
    Drawn(units_.swords[1], &sx, &sy);
    // Open ground: where the clicks go, where a cut press was made and
    // where the pointer goes next.
    const int gx = 420, gy = 330, px = 300, py = 150, qx = 330, qy = 250;
    for (auto [x, y] : {std::pair{gx, gy}, {px, py}, {qx, qy}})
        ASSERT_LT(ClassicView_PickUnit(world, &app_, x, y), 0) << "no unit at (" << x << ", " << y << ")";
    ASSERT_EQ(ClassicView_PickUnit(world, &app_, sx, sy), units_.swords[1]);
    // Where a click with the pointer resting moves the sword.
    Units_SelectOne(units_.swords[1]);
    g_CapturedOrders.clear();
    battle_->Click(gx, gy);
    ASSERT_EQ(g_CapturedOrders.size(), 1u);
    const std::pair<int, int> moveTo{g_CapturedOrders[0].x, g_CapturedOrders[0].z};
    const auto click = [&](int x, int y) {
        battle_->PushButton(x, y, true);
        battle_->PushButton(x, y, false);
    };
    const auto moved = [&](const std::vector<int> &selected) {
        for (int i = 0; i < 4; ++i) battle_->Frame();
        EXPECT_EQ(SelectedUnits(), selected);
        ASSERT_EQ(g_CapturedOrders.size(), 1u);
        EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_MOVE);
        EXPECT_EQ(std::pair(g_CapturedOrders[0].x, g_CapturedOrders[0].z), moveTo);
    };
    {
        SCOPED_TRACE(std::string(c.name) + ": a sword, then the ground in the next frame");
        Units_SelectOne(units_.archer);
        g_CapturedOrders.clear();
        battle_->Move(sx, sy);
        click(sx, sy);
        battle_->Frame();
        click(gx, gy);
        battle_->PushMotion(qx, qy);
        moved({units_.swords[1]});
    }
    {
        SCOPED_TRACE(std::string(c.name) + ": the focus lost mid-press, then a fresh click");
        Units_SelectOne(units_.swords[1]);
        g_CapturedOrders.clear();
        battle_->Move(px, py);
        battle_->Button(px, py, true);
        battle_->PushFocus(false);
        battle_->PushFocus(true);
        battle_->PushMotion(gx, gy);
        click(gx, gy);
        battle_->PushMotion(qx, qy);
        moved({units_.swords[1]});
    }
    {
        SCOPED_TRACE(std::string(c.name) + ": a click finished as the focus goes");
        Units_SelectOne(units_.swords[1]);
        g_CapturedOrders.clear();
        battle_->Move(gx, gy);
        click(gx, gy);
        battle_->PushFocus(false);
        battle_->Frame();
        battle_->PushFocus(true);
        moved({units_.swords[1]});
    }
}

// A box dragged out of the window over each side and held there: the view
// scrolls only while the pointer is in the window, and never away from that
// side.
TEST_P(ClickPoint, ADragOutOfTheWindowNeverScrollsAway)
{
    const ScaleCase &c = GetParam();
    GameWorld *world = World_Get();
    const int w = app_.windowW, h = app_.windowH;
    struct Side {
        const char *name;
        int outX, outY;  // where the pointer is held, outside the window
        int sx, sy;      // the side's direction
    };
    const Side sides[] = {
        {"right", w + 30, h / 3, 1, 0},
        {"left", -30, h / 3, -1, 0},
        {"top", w / 3, -30, 0, -1},
        {"bottom", w / 3, h + 30, 0, 1},
    };
    battle_->SetFrameSeconds(1.0 / 60);
    for (const Side &side : sides) {
        SCOPED_TRACE(std::string(c.name) + ": " + side.name);
        world->cameraX = 200;
        world->cameraZ = 100;
        const int cx = w / 3, cy = h / 3;
        battle_->Move(cx, cy);
        battle_->Button(cx, cy, true);
        int lastX = world->cameraX, lastZ = world->cameraZ;
        const auto check = [&](const char *when) {
            const int mx = world->cameraX - lastX, mz = world->cameraZ - lastZ;
            EXPECT_GE(mx * side.sx + mz * side.sy, 0) << when << ": scrolled away by (" << mx << ", " << mz << ")";
            EXPECT_EQ(side.sx ? mz : mx, 0) << when << ": scrolled across by (" << mx << ", " << mz << ")";
            lastX = world->cameraX, lastZ = world->cameraZ;
        };
        for (int i = 1; i <= 3; ++i) {
            battle_->Move(cx + (side.outX - cx) * i / 3, cy + (side.outY - cy) * i / 3);
            check("dragged out");
        }
        for (int i = 0; i < 5; ++i) {
            battle_->Frame();
            EXPECT_EQ(std::pair(world->cameraX, world->cameraZ), std::pair(lastX, lastZ)) << "scrolled while outside";
            lastX = world->cameraX, lastZ = world->cameraZ;
        }
        battle_->Button(side.outX, side.outY, false);
    }
    battle_->SetFrameSeconds(0);
}

// A camera drag on the minimap let go outside the window ends with that
// release: the arrow keys scroll at once, and the pointer back over the
// minimap moves the camera no more.
TEST_P(ClickPoint, AMinimapDragLetGoOutsideTheWindowEnds)
{
    const ScaleCase &c = GetParam();
    GameWorld *world = World_Get();
    SDL_Rect pic{};
    ASSERT_TRUE(Minimap_GetPictureRect(&app_, &pic));
    Units_ClearSelection();  // with nothing selected a press on the minimap drags the camera
    battle_->SetFrameSeconds(1.0 / 60);
    const int mx = pic.x + pic.w / 2, my = pic.y + pic.h / 2;
    // Out past the window's nearest side to the minimap.
    const int outX = pic.x + pic.w / 2 < app_.windowW / 2 ? -30 : app_.windowW + 30;
    for (int held : {0, 3}) {
        SCOPED_TRACE(std::string(c.name) + (held ? ": held outside a while" : ": let go at once"));
        world->cameraX = world->cameraZ = 0;
        battle_->Move(mx, my);
        battle_->Button(mx, my, true);
        ASSERT_GT(world->cameraX, 0) << "the press on the minimap centres the camera";
        const int dragX = world->cameraX, dragZ = world->cameraZ;
        battle_->Move(outX, my);
        for (int i = 0; i < held; ++i) battle_->Frame();
        EXPECT_EQ(std::pair(world->cameraX, world->cameraZ), std::pair(dragX, dragZ)) << "moved while outside";
        battle_->Button(outX, my, false);
        battle_->Key(SDL_SCANCODE_RIGHT, true);
        battle_->Frame();
        EXPECT_GT(world->cameraX, dragX) << "the arrow key did not scroll after the release";
        battle_->Key(SDL_SCANCODE_RIGHT, false);
        battle_->Frame();
        // No time passes, so the edge band near the minimap scrolls nothing.
        battle_->SetFrameSeconds(0);
        const int keptX = world->cameraX, keptZ = world->cameraZ;
        battle_->Move(pic.x + 2, pic.y + 2);
        battle_->Move(pic.x + pic.w - 3, pic.y + pic.h - 3);
        EXPECT_EQ(std::pair(world->cameraX, world->cameraZ), std::pair(keptX, keptZ))
            << "the minimap still drags the camera with the button up";
        battle_->SetFrameSeconds(1.0 / 60);
    }
    battle_->SetFrameSeconds(0);
}

INSTANTIATE_TEST_SUITE_P(Scales, ClickPoint,
                         ClickWindows(),
                         ScaleCaseName);

}  // namespace

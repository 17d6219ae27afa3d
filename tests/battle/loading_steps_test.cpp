// The map header's start positions, dealing them to seats, the mission
// folder test and the first camera position.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "battle/loading_steps.h"
#include "core/kvt.h"
#include "datakit/kvt_writer.h"
#include "world/lineup.h"
#include "world/world.h"

namespace {

using N = KitKvtNode;

N Special(const std::string &what, int x, int z)
{
    return N::Section("special", {N::Key("specialwhat", what), N::Key("XPos", std::to_string(x)),
                                  N::Key("ZPos", std::to_string(z))});
}

// Nests the specials three sections deep, GlobalHeader, Map Data, specials, which is where the
// reader looks for them.
std::string Header(std::vector<N> specials)
{
    return KitKvt_Write({N::Section("GlobalHeader", {N::Key("missionname", "Test"),
                                                     N::Section("Map Data", {N::Section("specials", specials)})})});
}

// Parses the text and reads the positions into w while the reader is still open; the result is the
// number of positions kept.
int ReadFrom(const std::string &text, GameWorld *w)
{
    KvtReader *r = Kvt_OpenText("test.mqh", text.data(), text.size());
    EXPECT_NE(r, nullptr);
    EXPECT_EQ(Kvt_Parse(r), 0);
    const int n = Loading_ReadStartPositions(r, w);
    Kvt_Close(r);
    return n;
}

class LoadingSteps : public ::testing::Test {
protected:
    // The world is a zeroed struct, not one from World_Create, so a test starts without positions
    // and must set the map and view sizes it relies on.
    void SetUp() override { std::memset(&w_, 0, sizeof w_); Lineup_SetDefaults(&w_.lineup); }
    GameWorld w_;
};

}  // namespace

TEST(LoadingMissionPath, MissionsFolderInAnyCase)
{
    struct Case {
        const char *path;
        int mission;
    } cases[] = {{"missions/m01.mqh", 1}, {"MISSIONS/M01.MQH", 1}, {"Missions/a", 1},
                 {"missionsx/m01.mqh", 0}, {"maps/missions/m01.mqh", 0}, {"missions", 0}, {"", 0}, {nullptr, 0}};
    // The folder must lead the path and end in a slash: "missionsx/" and a bare "missions" fail,
    // and so does the folder further down a path. Null counts as no mission.
    for (const Case &c : cases) EXPECT_EQ(Loading_IsMissionPath(c.path), c.mission) << (c.path ? c.path : "(null)");
}

TEST_F(LoadingSteps, NineSpecialsKeepEightAndOddOnesAreIgnored)
{
    std::vector<N> specials = {Special("StartPos0", 1, 1), Special("startpos1", 2, 2), Special("Lodestone", 3, 3)};
    for (int i = 1; i <= 9; ++i) specials.push_back(Special("StartPos" + std::to_string(i), i * 10, i * 5));
    // Of the twelve specials, StartPos1 to StartPos8 stay. Entry 0 must be number 1 at (10, 5), so
    // startpos1 at (2, 2) leaves no trace, and StartPos9 finds no room.
    ASSERT_EQ(ReadFrom(Header(specials), &w_), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(w_.startPositions[i].number, i + 1);
        EXPECT_EQ(w_.startPositions[i].x, (i + 1) * 10);
        EXPECT_EQ(w_.startPositions[i].z, (i + 1) * 5);
    }
    // A header without the sections has none.
    EXPECT_EQ(ReadFrom("[GlobalHeader] { missionname=x; }\n", &w_), 0);
    EXPECT_EQ(ReadFrom("[Other] { a=1; }\n", &w_), 0);
    EXPECT_EQ(Loading_ReadStartPositions(nullptr, &w_), 0);
}

TEST_F(LoadingSteps, PositionsAreDealtInTheOrderOfTheirNumbers)
{
    // Five positions listed out of order; three seats, the third fixed to
    // position 2.
    const int numbers[] = {4, 2, 5, 1, 3};
    for (int i = 0; i < 5; ++i) w_.startPositions[i] = {numbers[i], i * 10, i * 20};
    w_.startPositionCount = 5;
    for (LineupSlot &s : w_.lineup.slots) s.kind = LINEUP_EMPTY, s.startPosition = 0;
    w_.lineup.randomStartPositions = 0;
    w_.lineup.slots[0].kind = w_.lineup.slots[1].kind = w_.lineup.slots[2].kind = LINEUP_HUMAN;
    w_.lineup.slots[2].startPosition = 2;
    int dealt[LINEUP_SEATS];
    // Deals with the same lineup that Loading_SeatStartPositions uses, to know the expected
    // result; with random positions off both come out alike. Dealt values are indexes into the
    // positions sorted by number, from 0.
    Lineup_AssignStartPositions(&w_.lineup, 5, dealt);
    Loading_SeatStartPositions(&w_);
    // Sorted index k is the list entry with number k + 1.
    const int listIndexOfNumber[] = {3, 1, 4, 0, 2};
    int seats = 0;
    for (int seat = 1; seat <= 3; ++seat) {
        ASSERT_GE(dealt[seat - 1], 0);
        // Seat 3 is fixed to position 2, so its dealt index is 1, which is list entry 1. That
        // entry's number must now be the seat, 3.
        const MapStartPosition &p = w_.startPositions[listIndexOfNumber[dealt[seat - 1]]];
        EXPECT_EQ(p.number, seat);
        ++seats;
    }
    EXPECT_EQ(w_.startPositions[1].number, 3);  // the position numbered 2
    // Seating overwrites the number with the seat and leaves 0 on positions nobody got: five less
    // three seats.
    int unused = 0;
    for (int i = 0; i < 5; ++i) unused += w_.startPositions[i].number == 0;
    EXPECT_EQ(unused, 2);
    EXPECT_EQ(w_.startPositions[2].x, 20);  // coordinates stay
}

TEST_F(LoadingSteps, CameraStartsAtTheLocalSeatInsideTheMap)
{
    w_.mapWidth = 1600;
    w_.mapHeight = 1280;
    w_.viewWidth = 640;
    w_.viewHeight = 480;
    Loading_PositionCamera(&w_, 1);
    // Without a position for the seat the view is centred: (1600 - 640) / 2 and (1280 - 480) / 2.
    EXPECT_EQ(w_.cameraX, 480);
    EXPECT_EQ(w_.cameraZ, 400);
    w_.startPositions[0] = {1, 10, 10};
    w_.startPositions[1] = {1, 90, 75};  // the last one wins
    w_.startPositions[2] = {2, 50, 50};
    w_.startPositionCount = 3;
    Loading_PositionCamera(&w_, 1);
    // Cell 90 is 1440, less half the view 1120, clamped to 960; the first entry for seat 1 would
    // have given 0.
    EXPECT_EQ(w_.cameraX, 1600 - 640);
    EXPECT_EQ(w_.cameraZ, 1280 - 480);
    w_.startPositionCount = 1;
    Loading_PositionCamera(&w_, 1);  // (-160, -80) before the clamp
    EXPECT_EQ(w_.cameraX, 0);
    EXPECT_EQ(w_.cameraZ, 0);
    // Times 16 these leave the 32-bit range, so the sum must be clamped before it is narrowed, or
    // the camera would land at a wrapped place.
    w_.startPositions[0] = {1, 2000000000, -2000000000};
    Loading_PositionCamera(&w_, 1);
    EXPECT_EQ(w_.cameraX, 960);
    EXPECT_EQ(w_.cameraZ, 0);
    // A map smaller than the view shows from its corner.
    w_.mapWidth = 320;
    // The right limit is now 320 - 640, below zero; the lower bound of 0 must win.
    Loading_PositionCamera(&w_, 1);
    EXPECT_EQ(w_.cameraX, 0);
}

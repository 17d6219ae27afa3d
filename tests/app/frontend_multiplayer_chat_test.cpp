// Chat received in a match reaches the battle's message log through the
// program's match link: the battle frame pops the lockstep's lines and shows
// each as "Name: text" with the sender's seat colours, a watcher's line with
// its name and no seat.
#include <gtest/gtest.h>

#include <string>

#include "app/match_links.h"
#include "ingame/ingame_fixture.h"
#include "ingame/messages.h"
#include "net/lockstep.h"
#include "net/session_support.h"

namespace {

using namespace sessiontest;

const MessageEntry *Find(const char *text)
{
    for (int i = 0; i < Messages_LiveCount(); ++i)
        if (const MessageEntry *e = Messages_GetEntry(i); e && std::string(e->text) == text) return e;
    return nullptr;
}

TEST(MatchChat, ANamedLineShowsItsSenderInTheLog)
{
    App_LinkMatch();
    const InGameLinks program = InGame_Links();
    HudKitBattle battle(&program);
    ASSERT_TRUE(battle.ok());
    MatchSession *s = NewSession();
    Lockstep_Reset();
    ToMatch(s, 255);  // a watcher sees the players' and other watchers' lines
    Lockstep_Start(s, s->ownSlot, s->setup.ticksPerTurn, s->startTurn);
    ASSERT_EQ(Feed(s, RelayCodec_Chat(1, 1, "Bo", "hail")), 0);
    ASSERT_EQ(Feed(s, RelayCodec_Chat(1, 255, "Eve", "watching")), 0);
    battle.Frame(0);

    const MessageEntry *bo = Find("Bo: hail");
    ASSERT_NE(bo, nullptr);
    EXPECT_EQ(bo->nameLength, 3) << "the name and its colon";
    EXPECT_EQ(bo->player, 2) << "seat slot 1 is player 2";
    EXPECT_EQ(bo->kind, MESSAGE_CHAT);
    const MessageEntry *eve = Find("Eve: watching");
    ASSERT_NE(eve, nullptr);
    EXPECT_EQ(eve->player, MESSAGE_NO_PLAYER);
    EXPECT_EQ(eve->nameLength, 4);
    Lockstep_Reset();
}

}  // namespace

// The message log and the chat line, with no overlay font loaded (every
// character 6 pixels wide), a fake settings store and a recording sender.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ingame/ingame_links.h"
#include "ingame/messages.h"

namespace {

std::map<std::string, int> g_Settings;

// A key the test has not stored gives the caller's own default, so tests set only what they are
// about.
int SettingInt(const char *key, int fallback)
{
    const auto it = g_Settings.find(key);
    return it == g_Settings.end() ? fallback : it->second;
}

// Keeps copies of the texts, so the checks do not depend on how long the sender's pointers stay
// valid.
struct Sent {
    int slot;
    std::string name, text;
};
std::vector<Sent> g_Sent;
// What the fake sender reports. At -1 the send counts as failed, but the line is recorded all the
// same.
int g_SendResult = 0;

int RecordSend(void *, int slot, const char *name, const char *text)
{
    g_Sent.push_back({slot, name, text});
    return g_SendResult;
}

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Settings.clear();
        g_Sent.clear();
        g_SendResult = 0;
        InGameLinks links{};
        links.getSettingInt = SettingInt;
        InGame_SetLinks(&links);
        // The log and the chat line are shared state that outlives a test, so they are shut down
        // before being set up anew.
        Chat_Shutdown();
        Chat_Init();
        // The player number counts from 1 here, while the sender is given a slot counted from 0:
        // player 2 goes out as slot 1.
        Chat_SetIdentity(2, "Ayla");
    }
    void TearDown() override
    {
        Chat_Shutdown();
        InGame_SetLinks(nullptr);
    }
    // The live messages from oldest to newest, which is the order the log numbers them in.
    static std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        for (int i = 0; i < Messages_LiveCount(); ++i) out.push_back(Messages_GetEntry(i)->text);
        return out;
    }
    // Without a count, the number of lines from the last layout is used. Tests that call
    // Messages_WrapEntry directly pass the count it gave them.
    static std::vector<std::string> Lines(int n = -1)
    {
        int laid = 0;
        const WrappedLine *lines = Messages_GetLines(&laid);
        if (n < 0) n = laid;
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(lines[i].text);
        return out;
    }
};

TEST_F(MessagesTest, AtMostTwentyNineLiveAndTheOldestGoesFirst)
{
    for (int i = 0; i < 31; ++i) Messages_Add(("line " + std::to_string(i)).c_str(), MESSAGE_SYSTEM, 10, 1000);
    ASSERT_EQ(Messages_LiveCount(), 29);
    EXPECT_STREQ(Messages_GetEntry(0)->text, "line 2");
    EXPECT_STREQ(Messages_GetEntry(28)->text, "line 30");
    EXPECT_EQ(Messages_GetEntry(29), nullptr);
}

TEST_F(MessagesTest, ExpiresAtTheFirstFrameAfterScrollTimePlusASecond)
{
    // No scroll time is stored, so the default applies. Added at 1000, both lines reach their
    // limit at 7000, and only a later time removes them.
    Messages_Add("first", MESSAGE_SYSTEM, 10, 1000);
    Messages_Add("second", MESSAGE_SYSTEM, 10, 1000);
    Messages_Expire(7000);  // exactly t + 6000: still there
    EXPECT_EQ(Messages_LiveCount(), 2);
    Messages_Expire(7001);
    EXPECT_EQ(Messages_LiveCount(), 1);  // one a frame
    Messages_Expire(7002);
    EXPECT_EQ(Messages_LiveCount(), 0);
}

TEST_F(MessagesTest, MaxTextLinesZeroSilencesEverything)
{
    g_Settings["MaxTextLines"] = 0;
    EXPECT_EQ(Messages_AddNamed("hello", MESSAGE_SYSTEM, 10, 1, 0), 0);
    Chat_SetSender(RecordSend, nullptr);
    // A failed send would normally add a notice of its own. The empty log below shows that the
    // setting silences that too.
    g_SendResult = -1;
    Chat_Submit("hi", 5);
    EXPECT_EQ(Messages_LiveCount(), 0);
    EXPECT_EQ(g_Sent.size(), 1u);  // the line itself still goes out
}

TEST_F(MessagesTest, LayoutTakesTheNewestAndHonoursChatLevel)
{
    for (int i = 0; i < 10; ++i) Messages_Add(("m" + std::to_string(i)).c_str(), MESSAGE_ADDRESSED, 1, 1000);
    g_Settings["MaxTextLines"] = 3;
    Messages_Layout(640, 5);
    // The newest three are kept, but they are still listed from oldest to newest.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"m7", "m8", "m9"}));

    Messages_Clear();
    g_Settings["MaxTextLines"] = 8;
    // At level 0 the addressed line and the self-destruct line are hidden, while plain chat and
    // system notices stay.
    g_Settings["ChatLevel"] = 0;
    Messages_Add("own", MESSAGE_ADDRESSED, 1, 1);
    Messages_Add("chat", MESSAGE_CHAT, 3, 1);
    Messages_Add("notice", MESSAGE_SYSTEM, 10, 1);
    Messages_Add("self destruct", MESSAGE_SELF_DESTRUCT, 10, 1);
    Messages_Layout(640, 5);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"chat", "notice"}));
}

TEST_F(MessagesTest, WrapsAtTheLastSpaceOrInsideALongWord)
{
    int count = 0;
    // 60 pixels: ten characters of 6.
    Messages_WrapEntry("aaaa bbbb cccc", 0, 0, 60, &count);
    EXPECT_EQ(Lines(count), (std::vector<std::string>{"aaaa bbbb", "cccc"}));
    count = 0;
    // With no space to break at, the 25 letters are cut by width into 10, 10 and 5.
    Messages_WrapEntry("abcdefghijklmnopqrstuvwxy", 0, 0, 60, &count);
    EXPECT_EQ(Lines(count), (std::vector<std::string>{"abcdefghij", "klmnopqrst", "uvwxy"}));
    // The name part is counted per line.
    count = 0;
    // The name part is the 8 characters of the name with its colon. They all fall on the first
    // line, so the second one has none.
    Messages_WrapEntry("Bertram: hello there friend", 8, 0, 60, &count);
    const WrappedLine *lines = Messages_GetLines(nullptr);
    ASSERT_GE(count, 2);
    EXPECT_EQ(lines[0].nameChars, 8);
    EXPECT_TRUE(lines[0].first);
    EXPECT_EQ(lines[1].nameChars, 0);
    EXPECT_FALSE(lines[1].first);
}

TEST_F(MessagesTest, ChatLineEditing)
{
    Chat_InsertText("x");
    EXPECT_STREQ(Chat_GetText(nullptr), "");  // closed: nothing typed
    Chat_Open();
    Chat_Backspace();  // caret 0: nothing
    // The two control characters at the end are dropped, leaving hlo. With the caret moved to just
    // after the h, inserting el then makes hello.
    Chat_InsertText("hlo\x01\x7f");
    Chat_CaretHome();
    Chat_CaretRight();
    Chat_InsertText("el");
    Chat_CaretEnd();
    Chat_DeleteAtCaret();  // at the end: nothing
    int caret = 0;
    EXPECT_STREQ(Chat_GetText(&caret), "hello");
    EXPECT_EQ(caret, 5);
    Chat_CaretLeft();
    // The caret stands at 4, between the second l and the o, so the l goes and the caret ends at
    // 3.
    Chat_Backspace();
    EXPECT_STREQ(Chat_GetText(&caret), "helo");
    EXPECT_EQ(caret, 3);

    const std::string full(300, 'z');
    Chat_Close();
    Chat_Open();
    Chat_InsertText(full.c_str());
    EXPECT_EQ(std::string(Chat_GetText(nullptr)).size(), 256u);
    Chat_CaretHome();
    // A full line of 256 refuses the character even at the front, and nothing is pushed off the
    // end to make room.
    Chat_InsertText("a");
    EXPECT_EQ(Chat_GetText(nullptr)[0], 'z');
}

TEST_F(MessagesTest, SubmittingBlanksSendsNothing)
{
    Chat_SetSender(RecordSend, nullptr);
    Chat_Open();
    Chat_InsertText("   ");
    // Blanks are trimmed before sending, which leaves nothing to send, but the line closes as it
    // does after a real message.
    EXPECT_EQ(Chat_SubmitLine(10), 0);
    EXPECT_FALSE(Chat_IsOpen());
    EXPECT_TRUE(g_Sent.empty());
    EXPECT_EQ(Messages_LiveCount(), 0);
}

TEST_F(MessagesTest, ASentLineIsShownAndAFailedSendSaysSo)
{
    Chat_SetSender(RecordSend, nullptr);
    Chat_Open();
    Chat_InsertText("  onward");
    EXPECT_EQ(Chat_SubmitLine(10), 1);
    ASSERT_EQ(g_Sent.size(), 1u);
    EXPECT_EQ(g_Sent[0].slot, 1);
    EXPECT_EQ(g_Sent[0].name, "Ayla");
    EXPECT_EQ(g_Sent[0].text, "onward");
    ASSERT_EQ(Messages_LiveCount(), 1);
    EXPECT_STREQ(Messages_GetEntry(0)->text, "Ayla: onward");
    // The stored name length covers the colon: Ayla and its colon make 5.
    EXPECT_EQ(Messages_GetEntry(0)->nameLength, 5);
    EXPECT_EQ(Messages_GetEntry(0)->kind, MESSAGE_ADDRESSED);

    g_SendResult = -1;
    // The line is shown even though sending failed, and the notice that follows belongs to no
    // player.
    Chat_Submit("again", 20);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Ayla: onward", "Ayla: again",
                                                 "That line did not reach the other players."}));
    EXPECT_EQ(Messages_GetEntry(2)->player, MESSAGE_NO_PLAYER);
}

TEST_F(MessagesTest, APowerCodeLineIsSentShownAndAnswered)
{
    Chat_SetSender(RecordSend, nullptr);
    // The code is treated as ordinary chat first, sent and shown, and the answer comes after it in
    // the log.
    Chat_Submit("+radar", 10);
    EXPECT_EQ(g_Sent.size(), 1u);
    // No battle allows cheats here.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Ayla: +radar", "Power codes are off in this game."}));
}

TEST_F(MessagesTest, ReceivedLinesCarryTheSendersColoursOrNone)
{
    // Slot 2 is stored as player 3. Slot 255 stands for no player, and an empty name leaves out
    // the name part, so its length is 0.
    Chat_AddIncomingNamed("Bertram", "hail", 2, 5);
    Chat_AddIncomingNamed("Server", "welcome", 255, 5);
    Chat_AddIncomingNamed("", "anonymous", 0, 5);
    ASSERT_EQ(Messages_LiveCount(), 3);
    EXPECT_STREQ(Messages_GetEntry(0)->text, "Bertram: hail");
    EXPECT_EQ(Messages_GetEntry(0)->player, 3);
    EXPECT_EQ(Messages_GetEntry(0)->nameLength, 8);
    EXPECT_EQ(Messages_GetEntry(1)->player, MESSAGE_NO_PLAYER);
    EXPECT_EQ(Messages_GetEntry(2)->nameLength, 0);
    EXPECT_EQ(Messages_GetEntry(2)->kind, MESSAGE_CHAT);
}

TEST_F(MessagesTest, OverlongTextsAreCut)
{
    const std::string longText(400, 'q');
    Messages_AddNamed(longText.c_str(), MESSAGE_SYSTEM, 10, 1, 500);
    ASSERT_EQ(Messages_LiveCount(), 1);
    EXPECT_EQ(std::string(Messages_GetEntry(0)->text).size(), 297u);
    EXPECT_EQ(Messages_GetEntry(0)->nameLength, 0);  // not below the length
    g_Settings["MaxTextLines"] = 20;
    // The width is far beyond the log's own limit, so that limit decides where lines break. Twenty
    // lines are allowed, so the count is not cut short either.
    Messages_Layout(100000, 16);
    int n = 0;
    const WrappedLine *lines = Messages_GetLines(&n);
    // 560 / 6 gives 93 whole characters, and 297 = 3 * 93 + 18, so three full lines and one of 18.
    ASSERT_EQ(n, 4);  // the log is at most 560 font pixels wide: 93 characters
    EXPECT_EQ(std::string(lines[0].text).size(), 93u);
    EXPECT_EQ(std::string(lines[3].text).size(), 18u);
}

}  // namespace

// Campaign progress survives options.cfg: every mark key the campaign screen
// builds reads back after a save and a fresh load.
#include <gtest/gtest.h>

#include <string>

#include "app/config.h"
#include "app/paths.h"
#include "screens/story.h"
#include "support/envguard.h"
#include "support/tempdir.h"

namespace {

// Player and book names must neither break the settings file nor run into each other, so the cases
// hold an equals sign, line breaks, outer spaces, long names and a leading hash.
TEST(CampaignProgress, MarkKeysRoundTripThroughTheSettingsFile)
{
    TempDir dir;
    EnvGuard env;
    env.Set("VGR_CONFIG_DIR", dir.path());
    Paths_Reset();
    Config_Reset();
    struct Case {
        std::string player, book;
    };
    const Case cases[] = {
        {"Anna", "book of hollows"},
        {"", "the ashen tide"},
        {"a=b", "book of hollows"},
        {"tab\there\r\n", "book of hollows"},
        {std::string(31, 'p'), std::string(47, 'b')},
        {std::string(30, 'p') + " ", std::string(47, 'b')},
        {" lead", "trail "},
        {"#hash", "book"},
    };
    std::vector<std::string> keys;
    for (size_t i = 0; i < std::size(cases); ++i) {
        char key[128];
        Story_ProgressKey(cases[i].player.c_str(), cases[i].book.c_str(), key, sizeof key);
        keys.push_back(key);
        // Each case stores its own number from 1 up. Two cases that ended in the same key would
        // read back a wrong number, and 0 means the key was lost.
        Config_SetInt(key, int(i) + 1);
    }
    EXPECT_EQ(keys[0], "HighWater.Anna.book of hollows") << "a key that reads back is kept as it is";
    // An empty player name leaves out its part of the key together with the dot.
    EXPECT_EQ(keys[1], "HighWater.the ashen tide");
    ASSERT_EQ(Config_Save(), 0);
    Config_Reset();
    ASSERT_EQ(Config_Load(), 0);
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(Config_GetInt(keys[i].c_str(), 0), int(i) + 1) << keys[i];
    Config_Reset();
    Paths_Reset();
}

}  // namespace

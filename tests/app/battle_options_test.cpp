// The battle screen's options as the program keeps them: "NoShake" saved in
// options.cfg holds in the next battle after a restart, and the power code
// then turns shaking back on and saves that.
#include <gtest/gtest.h>

#include "app/config.h"
#include "app/match_links.h"
#include "app/paths.h"
#include "ingame/ingame_fixture.h"
#include "ingame/power_codes.h"
#include "support/envguard.h"
#include "support/tempdir.h"
#include "units/screen_shake.h"

namespace {

TEST(BattleOptions, SavedNoShakeHoldsInTheNextBattle)
{
    TempDir dir;
    EnvGuard env;
    env.Set("VGR_CONFIG_DIR", dir.path());
    Paths_Reset();
    Config_Reset();
    App_LinkMatch();
    Config_SetInt("NoShake", 1);
    ASSERT_EQ(Config_Save(), 0);
    // A restart: the store is read back from the file.
    Config_Reset();
    ASSERT_EQ(Config_Load(), 0);
    ScreenShake_SetDisabled(0);
    {
        const InGameLinks program = InGame_Links();
        HudKitBattle battle(&program, 1);
        ASSERT_TRUE(battle.ok());
        EXPECT_EQ(ScreenShake_IsDisabled(), 1);
        ScreenShake_Add(8, 30);
        EXPECT_EQ(ScreenShake_Get()->framesLeft, 0) << "no shake in a battle with shaking off";
        // The first toggle turns shaking on, and the option with it.
        EXPECT_EQ(PowerCode_Run("NoShake"), POWER_CODE_APPLIED);
        EXPECT_EQ(ScreenShake_IsDisabled(), 0);
        EXPECT_EQ(Config_GetInt("NoShake", -1), 0);
    }
    Config_Reset();
    Paths_Reset();
}

}  // namespace

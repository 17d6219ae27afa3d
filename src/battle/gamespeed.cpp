/*
 * Keeps the chosen speed and the speed in use apart in one global state. A change of level sets
 * both and raises the banner. GameSpeed_Adapt then lowers the speed in use under load and lets it
 * climb back no higher than the choice, while GameSpeed_GetMultiplier turns it into a clock factor
 * and GameSpeed_TickBanner runs the banner's time down.
 */
#include "battle/gamespeed.h"

#include "core/text.h"

namespace {

struct GameSpeedState {
    int enabled;
    int setLevel = GAMESPEED_NORMAL_LEVEL;
    int effectiveLevel = GAMESPEED_NORMAL_LEVEL;
    // Positive values lean towards a drop, negative ones towards a climb; between calls it stays
    // within -100 to 10.
    int lag;
    char banner[128];
    double bannerLeft;
    double bannerTime = 5.0;
    char normalText[64] = "Game Speed Normal";
    char prefix[64] = "Game Speed";
};

GameSpeedState g_GameSpeed;

// Frames at the catch-up limit beyond which the speed drops a step, and
// frames below it beyond which it climbs back one.
constexpr int kLagFrames = 10;
constexpr int kRecoverFrames = 100;

}  // namespace

void GameSpeed_Init(void)
{
    g_GameSpeed.setLevel = g_GameSpeed.effectiveLevel = GAMESPEED_NORMAL_LEVEL;
    g_GameSpeed.lag = 0;
    g_GameSpeed.banner[0] = 0;
    g_GameSpeed.bannerLeft = 0;
}

void GameSpeed_SetEnabled(int flag) { g_GameSpeed.enabled = flag ? 1 : 0; }

void GameSpeed_SetBannerTime(double seconds)
{
    if (!(seconds > 0)) seconds = 0;  // NaN too
    g_GameSpeed.bannerTime = seconds > 20 ? 20 : seconds;
}

void GameSpeed_SetTexts(const char *normalText, const char *prefix)
{
    if (normalText && normalText[0]) Text_Copy(g_GameSpeed.normalText, sizeof g_GameSpeed.normalText, normalText);
    if (prefix && prefix[0]) Text_Copy(g_GameSpeed.prefix, sizeof g_GameSpeed.prefix, prefix);
}

// Does nothing while disabled. Choosing the level already set neither restores a lowered effective
// level nor shows the banner again.
void GameSpeed_SetLevel(int level)
{
    if (!g_GameSpeed.enabled) return;
    if (level < 0) level = 0;
    if (level > GAMESPEED_MAX_LEVEL) level = GAMESPEED_MAX_LEVEL;
    if (level == g_GameSpeed.setLevel) return;
    g_GameSpeed.setLevel = g_GameSpeed.effectiveLevel = level;
    g_GameSpeed.lag = 0;
    // The minus sign comes from the number itself, so only the plus is added: level 13 ends in
    // "+3", level 7 in "-3".
    if (level == GAMESPEED_NORMAL_LEVEL)
        Text_Copy(g_GameSpeed.banner, sizeof g_GameSpeed.banner, g_GameSpeed.normalText);
    else
        Text_Format(g_GameSpeed.banner, sizeof g_GameSpeed.banner, "%s %c%d", g_GameSpeed.prefix,
                    level > GAMESPEED_NORMAL_LEVEL ? '+' : ' ', level - GAMESPEED_NORMAL_LEVEL);
    g_GameSpeed.bannerLeft = g_GameSpeed.bannerTime;
}

void GameSpeed_Slower(void)
{
    if (g_GameSpeed.setLevel > 0) GameSpeed_SetLevel(g_GameSpeed.setLevel - 1);
}

void GameSpeed_Faster(void)
{
    if (g_GameSpeed.setLevel < GAMESPEED_MAX_LEVEL) GameSpeed_SetLevel(g_GameSpeed.setLevel + 1);
}

int GameSpeed_GetLevel(void) { return g_GameSpeed.setLevel; }
int GameSpeed_GetEffectiveLevel(void) { return g_GameSpeed.effectiveLevel; }
double GameSpeed_GetMultiplier(void) { return g_GameSpeed.effectiveLevel * 0.1; }

// Both kinds of frame share one counter, so each cancels one of the other. From 0, the 11th frame
// at the limit drops a level; after 100 calm frames it takes 111. A tickLimit of 0 counts as calm.
void GameSpeed_Adapt(int ticksRun, int tickLimit)
{
    if (tickLimit > 0 && ticksRun >= tickLimit) {
        if (++g_GameSpeed.lag > kLagFrames) {
            g_GameSpeed.lag = 0;
            if (g_GameSpeed.effectiveLevel > 0) g_GameSpeed.effectiveLevel--;
        }
    } else if (--g_GameSpeed.lag < -kRecoverFrames) {
        g_GameSpeed.lag = 0;
        if (g_GameSpeed.effectiveLevel < g_GameSpeed.setLevel) g_GameSpeed.effectiveLevel++;
    }
}

void GameSpeed_TickBanner(double seconds)
{
    if (g_GameSpeed.bannerLeft <= 0) return;
    g_GameSpeed.bannerLeft -= seconds;
    if (g_GameSpeed.bannerLeft <= 0) {
        g_GameSpeed.bannerLeft = 0;
        g_GameSpeed.banner[0] = 0;
    }
}

const char *GameSpeed_GetBanner(void) { return g_GameSpeed.bannerLeft > 0 ? g_GameSpeed.banner : ""; }

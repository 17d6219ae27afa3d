// Game speed: 21 levels of the simulation clock (level 10 is real time), an
// effective level that drops while the machine cannot keep up, and a timed
// banner that names a change of level.
#pragma once

constexpr int GAMESPEED_MAX_LEVEL = 20;
constexpr int GAMESPEED_NORMAL_LEVEL = 10;

// Levels 10, no lag, no banner; the battle screen calls it when it opens.
void GameSpeed_Init(void);
void GameSpeed_SetEnabled(int flag);
// Clamped to 0..20 seconds.
void GameSpeed_SetBannerTime(double seconds);
// Replaces a text that is given and not empty, cut to 63 characters.
void GameSpeed_SetTexts(const char *normalText, const char *prefix);
void GameSpeed_SetLevel(int level);
void GameSpeed_Slower(void);
void GameSpeed_Faster(void);
int GameSpeed_GetLevel(void);  // for tests
int GameSpeed_GetEffectiveLevel(void);  // for tests
// The effective level times 0.1 (1.0 at the normal level 10).
double GameSpeed_GetMultiplier(void);
// Once per frame after its ticks: ticks run and the clock's catch-up limit.
void GameSpeed_Adapt(int ticksRun, int tickLimit);
void GameSpeed_TickBanner(double seconds);
// The banner while its time lasts, else ""; never NULL.
const char *GameSpeed_GetBanner(void);

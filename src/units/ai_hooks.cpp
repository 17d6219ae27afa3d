/*
 * Passes events of the unit code on to callbacks kept in one file-wide table. An empty entry turns
 * its call into nothing, except the difficulty scaling, which then works from its own percentages.
 */
#include "units/ai_hooks.h"

#include <algorithm>
#include <cstdint>

static UnitsAiHooks g_Hooks = {nullptr, nullptr, nullptr, nullptr};

void Units_SetAiHooks(const UnitsAiHooks *hooks) { g_Hooks = hooks ? *hooks : UnitsAiHooks{nullptr, nullptr, nullptr, nullptr}; }

void Units_AiForgetUnit(int slot)
{
    if (g_Hooks.forgetUnit) g_Hooks.forgetUnit(slot);
}

void Units_AiUnitDamaged(int victim, int attacker)
{
    if (g_Hooks.unitDamaged) g_Hooks.unitDamaged(victim, attacker);
}

void Units_AiBuildSiteEvent(int slot)
{
    if (g_Hooks.buildSiteEvent) g_Hooks.buildSiteEvent(slot);
}

int Units_AiScaleByDifficulty(int minimum, int value, int difficulty)
{
    if (g_Hooks.scaleByDifficulty) return g_Hooks.scaleByDifficulty(minimum, value, difficulty);
    static const int64_t kPercent[4] = {50, 100, 150, 200};
    const int64_t m = std::max(minimum, value);
    if (m <= 0) return 0;
    // Adding 99 rounds up: 33 at difficulty 0 gives (1650 + 99) / 100 = 17.
    const int64_t scaled = (m * kPercent[std::clamp(difficulty, 0, 3)] + 99) / 100;
    return int(std::min<int64_t>(scaled, INT32_MAX));
}

#include "units/ai_hooks.h"

static UnitsAiHooks g_Hooks = {nullptr, nullptr, nullptr};

void Units_SetAiHooks(const UnitsAiHooks *hooks) { g_Hooks = hooks ? *hooks : UnitsAiHooks{nullptr, nullptr, nullptr}; }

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

// The calls the unit code makes into the computer player, which lies above
// the units: the AI hands them over at start-up (AI_RegisterUnitHooks);
// until then, and for an entry left NULL, nothing is called.
#pragma once

struct UnitsAiHooks {
    void (*forgetUnit)(int slot);                  // a unit slot is freed
    void (*unitDamaged)(int victim, int attacker);  // a weapon of one unit hit another
    void (*buildSiteEvent)(int slot);              // a building step of a builder
};

// The table is copied; NULL clears every entry.
void Units_SetAiHooks(const UnitsAiHooks *hooks);
void Units_AiForgetUnit(int slot);
void Units_AiUnitDamaged(int victim, int attacker);
void Units_AiBuildSiteEvent(int slot);

// The calls the unit code makes into the computer player, which lies above
// the units: the AI hands them over at start-up (AI_RegisterUnitHooks);
// until then, and for an entry left NULL, nothing is called.
#pragma once

struct UnitsAiHooks {
    void (*forgetUnit)(int slot);                  // a unit slot is freed
    void (*unitDamaged)(int victim, int attacker);  // a weapon of one unit hit another
    void (*buildSiteEvent)(int slot);              // a building step of a builder
    // The computer player's difficulty scaling of a search radius.
    int (*scaleByDifficulty)(int minimum, int value, int difficulty);
};

// The table is copied; NULL clears every entry.
void Units_SetAiHooks(const UnitsAiHooks *hooks);
void Units_AiForgetUnit(int slot);
void Units_AiUnitDamaged(int victim, int attacker);
void Units_AiBuildSiteEvent(int slot);
// ceil(max(minimum, value) x 50, 100, 150 or 200 % for difficulty 0..3)
// until the computer player registers its own.
int Units_AiScaleByDifficulty(int minimum, int value, int difficulty);

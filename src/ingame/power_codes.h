// Power codes: a chat line that begins with "+" names a console command of
// the battle. Codes that only act on this machine always work; codes that
// change the battle need a setup that allows cheats and leave as player
// orders (mana gift or power code), so every machine of a match and every
// replay applies them at the same tick.
#pragma once
#include <cstdint>

struct PowerCodeDef {
    const char *name;
    int32_t type;
    int32_t always;  // allowed without cheats
};
constexpr int POWER_CODE_COUNT = 34;
extern const PowerCodeDef g_PowerCodes[POWER_CODE_COUNT];
// A unit type's unitname used as a code: it spawns units.
constexpr int POWER_CODE_SPAWN = 35;

constexpr int POWER_CODE_WORDS = 8;
struct PowerCodeCall {
    int32_t type;  // 0: no code
    int32_t wordCount;
    char words[POWER_CODE_WORDS][32];
};

// Results of running a code.
enum : int {
    POWER_CODE_REFUSED = 0,  // not a code, or refused without a reply
    POWER_CODE_APPLIED = 1,  // applied on this machine
    POWER_CODE_ORDERED = 2,  // an order was issued
    POWER_CODE_OFF = 3,      // cheats are off in this battle
    POWER_CODE_NOT_IN = 4,
    POWER_CODE_MATCH_ONLY = 5,  // works only outside a match
};

// The type id of the text after "+" (0 none), the call filled.
int PowerCode_Parse(const char *text, PowerCodeCall *out);
// Parses, checks and applies the text after "+"; a result above.
int PowerCode_Run(const char *text);
int PowerCode_ApplyLocal(const PowerCodeCall *call);
int PowerCode_Apply(const PowerCodeCall *call);
int PowerCode_IssueFraction(int code, const PowerCodeCall *call);
// The player number of a setup slot index 0..7 that is occupied, else -1.
int PowerCode_PlayerArg(int index);
// The table name of a type, "" when none.
const char *PowerCode_Name(int type);
// The last accepted line without "+" ("" none); forgotten at each battle.
const char *PowerCode_GetLast(void);
void PowerCode_ForgetLast(void);
// Where spawned units appear: the ground under the mouse while it is over
// the battle view (valid 1), else the view's centre.
void PowerCode_SetTargetPoint(int valid, int worldX, int worldZ);

/*
 * Turns a typed line into a power code from a fixed table, or into a unit spawn, and carries it
 * out. PowerCode_Run splits the line with PowerCode_Parse, sends table entries marked always to
 * PowerCode_ApplyLocal, and sends the rest to PowerCode_Apply only while the lineup allows cheats.
 * Handlers either change local state at once and answer POWER_CODE_APPLIED, or issue a battle
 * order and answer POWER_CODE_ORDERED. Two pieces of state outlive a call: the last line that
 * succeeded, and the target point, which must be set before the spawn that is to use it.
 */
#include "ingame/power_codes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "battle/orders.h"
#include "core/text.h"
#include "ingame/hud.h"
#include "ingame/ingame_links.h"
#include "media/music.h"
#include "units/picking.h"
#include "units/screen_shake.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/lineup.h"
#include "world/world.h"

// Entries must stay in type order from 1 without gaps, because PowerCode_Run and PowerCode_Name
// index the table with type - 1.
const PowerCodeDef g_PowerCodes[POWER_CODE_COUNT] = {
    {"ATM", 1, 0},           {"ManaMe", 2, 0},       {"NoMana", 3, 0},      {"NowISee", 4, 0},
    {"LOS", 5, 0},           {"View", 6, 0},         {"Radar", 7, 0},       {"Mapping", 8, 0},
    {"DoubleShot", 9, 0},    {"HalfShot", 10, 0},    {"IWin", 11, 0},       {"ILose", 12, 0},
    {"Kill", 13, 0},         {"Gods", 14, 0},        {"BurnOne", 15, 0},    {"BurnAll", 16, 0},
    {"LotsaBlood", 17, 0},   {"AI", 18, 0},          {"Control", 19, 0},    {"Clock", 20, 1},
    {"Contour", 21, 1},      {"NoShake", 22, 1},     {"ShowRanges", 23, 1}, {"ScrollSpeed", 24, 1},
    {"Shadow", 25, 1},       {"Music", 26, 1},       {"MusicPlay", 27, 1},  {"MusicStop", 28, 1},
    {"ShootAll", 29, 1},     {"GiveMana", 30, 1},    {"ShareManaPct", 31, 1}, {"ShareManaLimit", 32, 1},
    {"Logo", 33, 1},         {"NetStats", 34, 1},
};

namespace {

char s_last[256];
// Held in the coordinates Units_ScreenToGround takes, not as a ground position; Spawn converts it
// on use.
struct {
    int valid;
    int32_t x, z;
} s_target;

// A decimal integer from the word's start, saturated to the int range; a
// word that is no number reads as 0.
int ReadInt(const char *word)
{
    const char *p = word;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        // The cap is one above INT_MAX so that -2147483648 survives the negation below, while a
        // long run of digits still cannot overflow value.
        value = std::min<long long>(value * 10 + (*p - '0'), (long long)INT_MAX + 1);
        ++p;
    }
    if (negative) value = -value;
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A decimal fraction from the word's start, read the same in every locale.
double ReadFloat(const char *word)
{
    const char *p = word;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // There is no exponent form: reading stops at the first other character, so "1e3" gives 1.
    double value = 0;
    while (*p >= '0' && *p <= '9') value = std::min(value * 10 + (*p++ - '0'), 1e30);
    if (*p == '.') {
        double scale = 0.1;
        for (++p; *p >= '0' && *p <= '9'; ++p, scale *= 0.1) value += (*p - '0') * scale;
    }
    return negative ? -value : value;
}

bool Accepted(int orderResult) { return orderResult >= 0; }

// The argument's low byte picks the code and its high byte carries a parameter: View for player 3
// sends 3 * 256 + 3 = 771.
int SeatCode(int argument)
{
    return Accepted(Orders_IssueSeatOrder(ORDER_POWER_CODE, 0, 0, uint16_t(argument))) ? POWER_CODE_ORDERED
                                                                                        : POWER_CODE_REFUSED;
}

bool CheatsAllowed()
{
    const GameWorld *world = World_Get();
    return world && world->lineup.cheatCodesAllowed;
}

// The player of word n (index 0 when it is missing).
int PlayerWord(const PowerCodeCall *call, int n)
{
    // Words count players from 0 but the result counts from 1, so "2" gives player 3; an empty
    // seat gives -1.
    return PowerCode_PlayerArg(call->wordCount > n ? ReadInt(call->words[n]) : 0);
}

// Flips a stored option, saves it and returns the new value. The fallback stands for an unset
// option, so the first toggle of one with fallback 1 gives 0.
int ToggleOption(const char *key, int fallback)
{
    const InGameLinks &links = InGame_Links();
    const int value = links.getSettingInt(key, fallback) ? 0 : 1;
    links.setSettingInt(key, value);
    links.saveSettings();
    return value;
}

int Spawn(const PowerCodeCall *call)
{
    GameWorld *world = World_Get();
    const int type = Units_FindDefByName(call->words[0]);
    const int player = PlayerWord(call, 1);
    // A missing count means 1, but a count that is no number reads as 0 and is refused below.
    const int count = call->wordCount >= 3 ? ReadInt(call->words[2]) : 1;
    if (!world || type < 0 || type > 65535 || count < 1 || count > 100 || player < 0) return POWER_CODE_REFUSED;
    // Without a target point the units go to the middle of the current view.
    int x = world->viewWidth / 2 + world->cameraX, z = world->viewHeight / 2 + world->cameraZ;
    if (s_target.valid) {
        x = s_target.x;
        z = s_target.z;
    }
    int gx = 0, gz = 0;
    Units_ScreenToGround(x, z, &gx, &gz);
    // Type and count must fit 16-bit fields. The count sits above the low byte's code 16: 3 units
    // give 3 * 256 + 16 = 784.
    return Accepted(Orders_IssueOrder(ORDER_POWER_CODE, gx, gz, uint32_t(player), uint16_t(type),
                                      uint16_t(count * 256 + 16)))
               ? POWER_CODE_ORDERED
               : POWER_CODE_REFUSED;
}

}  // namespace

int PowerCode_Parse(const char *text, PowerCodeCall *out)
{
    if (!out) return 0;
    *out = PowerCodeCall{};
    if (!text) return 0;
    const char *p = text;
    // Words beyond POWER_CODE_WORDS are dropped without an error.
    while (*p && out->wordCount < POWER_CODE_WORDS) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        char *word = out->words[out->wordCount++];
        size_t n = 0;
        // An overlong word is cut but still consumed to its end, so its tail does not become the
        // next word.
        for (; *p && *p != ' ' && *p != '\t'; ++p)
            if (n < sizeof out->words[0] - 1) word[n++] = *p;
        word[n] = 0;
    }
    if (out->wordCount == 0) return 0;
    // Codes are matched before unit names, so a unit that shares a code's name cannot be spawned
    // by it.
    for (const PowerCodeDef &def : g_PowerCodes)
        if (Text_EqualNoCase(def.name, out->words[0])) return out->type = def.type;
    if (Units_FindDefByName(out->words[0]) >= 0) out->type = POWER_CODE_SPAWN;
    return out->type;
}

int PowerCode_Run(const char *text)
{
    PowerCodeCall call;
    if (PowerCode_Parse(text, &call) == 0) return POWER_CODE_REFUSED;
    int result;
    // The bound is tested first because a spawn's type is no index into the table.
    if (call.type <= POWER_CODE_COUNT && g_PowerCodes[call.type - 1].always) result = PowerCode_ApplyLocal(&call);
    else if (!CheatsAllowed()) result = POWER_CODE_OFF;
    else result = PowerCode_Apply(&call);
    // A refused line leaves the previous successful one in place.
    if (result == POWER_CODE_APPLIED || result == POWER_CODE_ORDERED) Text_Copy(s_last, sizeof s_last, text);
    return result;
}

int PowerCode_ApplyLocal(const PowerCodeCall *call)
{
    if (!call) return POWER_CODE_REFUSED;
    switch (call->type) {
    case 20: ToggleOption("DisplayOnScreenClock", 0); return POWER_CODE_APPLIED;
    case 22: {
        const int off = ToggleOption("NoShake", 0);
        ScreenShake_SetDisabled(off);
        if (off) ScreenShake_Reset();
        return POWER_CODE_APPLIED;
    }
    case 24: {
        // A missing or unreadable number becomes 1, giving speed 30; the top value 64 gives 1920.
        const int n = std::clamp(call->wordCount > 1 ? ReadInt(call->words[1]) : 0, 1, 64);
        ScrollSettings settings = HUD_GetScrollSettings();
        settings.speed = float(n * 30);
        HUD_SetScrollSettings(&settings);
        return POWER_CODE_APPLIED;
    }
    case 25: Units_SetDrawShadows(ToggleOption("DrawShadows", 1)); return POWER_CODE_APPLIED;
    case 26:
        if (Music_IsPlaying()) Music_Skip();
        return POWER_CODE_APPLIED;
    case 27: Music_PlayTrack(call->wordCount > 1 ? ReadInt(call->words[1]) : 0); return POWER_CODE_APPLIED;
    case 28: Music_Stop(); return POWER_CODE_APPLIED;
    case 30: {
        if (call->wordCount != 3) return POWER_CODE_REFUSED;
        const int player = PowerCode_PlayerArg(ReadInt(call->words[1]));
        const double amount = ReadFloat(call->words[2]);
        if (player < 0 || !(amount > 0)) return POWER_CODE_REFUSED;
        // The amount travels as 16.16 fixed point: 2.5 becomes 163840. The cap of 32767 keeps the
        // product inside an int.
        const int v = int(std::min(amount, 32767.0) * 65536);
        // A positive amount below 1/65536 truncates to 0 and is refused here.
        if (v <= 0) return POWER_CODE_REFUSED;
        return Accepted(Orders_IssueSeatOrder(ORDER_MANA_GIFT, v, 0, uint16_t(player))) ? POWER_CODE_ORDERED
                                                                                         : POWER_CODE_REFUSED;
    }
    case 31: return PowerCode_IssueFraction(15, call);
    case 32: return PowerCode_IssueFraction(14, call);
    default: return POWER_CODE_NOT_IN;
    }
}

// Sends a share from 0 to 1 as fixed point rounded to nearest, so 0.25 becomes 16384 and 1 becomes
// 65536. A missing word or a value outside the range is refused.
int PowerCode_IssueFraction(int code, const PowerCodeCall *call)
{
    if (!call || call->wordCount < 2) return POWER_CODE_REFUSED;
    const double f = ReadFloat(call->words[1]);
    if (!(f >= 0 && f <= 1)) return POWER_CODE_REFUSED;
    return Accepted(Orders_IssueSeatOrder(ORDER_POWER_CODE, int32_t(f * 65536 + 0.5), 0, uint16_t(code)))
               ? POWER_CODE_ORDERED
               : POWER_CODE_REFUSED;
}

int PowerCode_Apply(const PowerCodeCall *call)
{
    if (!call) return POWER_CODE_REFUSED;
    const bool match = InGame_Links().lockstepActive() != 0;
    switch (call->type) {
    case 1: return SeatCode(1);
    case 2:
    case 3:
        return Accepted(Orders_IssueToSelection(ORDER_POWER_CODE, 0, 0, -1, 0, uint16_t(call->type == 2 ? 9 : 10)))
                   ? POWER_CODE_ORDERED
                   : POWER_CODE_REFUSED;
    case 4: return SeatCode(8);
    case 5:
        // The high byte tells the three forms apart: 0 with no word, 1 for Off, 2 for On.
        if (call->wordCount < 2) return SeatCode(4);
        if (Text_EqualNoCase(call->words[1], "Off")) return SeatCode(0x104);
        if (Text_EqualNoCase(call->words[1], "On")) return SeatCode(0x204);
        return POWER_CODE_REFUSED;
    case 6: {
        const int player = PlayerWord(call, 1);
        return player < 0 ? POWER_CODE_REFUSED : SeatCode(player * 256 + 3);
    }
    case 7: return SeatCode(2);
    case 8: return SeatCode(5);
    case 9: return SeatCode(6);
    case 10: return SeatCode(7);
    case 11: return SeatCode(11);
    case 12: return SeatCode(12);
    case 13: return call->wordCount == 1 ? SeatCode(13) : POWER_CODE_REFUSED;
    case 18: {
        // The local player counts from 1 while PowerCode_PlayerArg takes an index from 0, hence
        // the subtraction.
        const int player = call->wordCount > 1 ? PowerCode_PlayerArg(ReadInt(call->words[1]))
                                               : PowerCode_PlayerArg(Units_GetLocalPlayer() - 1);
        if (player < 0) return POWER_CODE_REFUSED;
        if (match) return POWER_CODE_MATCH_ONLY;
        return SeatCode(player * 256 + 17);
    }
    case 19: {
        const int player = PlayerWord(call, 1);
        if (player < 0) return POWER_CODE_REFUSED;
        if (match) return POWER_CODE_MATCH_ONLY;
        // This takes effect directly, with no order issued, and is turned away above while
        // lockstep is active.
        Units_SetLocalPlayer(player);
        return POWER_CODE_APPLIED;
    }
    case POWER_CODE_SPAWN: return Spawn(call);
    default: return POWER_CODE_NOT_IN;
    }
}

// Maps index 0 to 7 onto player 1 to 8. Callers must test for -1, which also covers having no
// world.
int PowerCode_PlayerArg(int index)
{
    const GameWorld *world = World_Get();
    if (!world || index < 0 || index > 7 || world->lineup.slots[index].kind == LINEUP_EMPTY) return -1;
    return index + 1;
}

const char *PowerCode_Name(int type)
{
    return type >= 1 && type <= POWER_CODE_COUNT ? g_PowerCodes[type - 1].name : "";
}

const char *PowerCode_GetLast(void) { return s_last; }
void PowerCode_ForgetLast(void) { s_last[0] = 0; }

// The point serves every later spawn until it is replaced or cleared with valid 0.
void PowerCode_SetTargetPoint(int valid, int worldX, int worldZ)
{
    s_target.valid = valid ? 1 : 0;
    s_target.x = worldX;
    s_target.z = worldZ;
}

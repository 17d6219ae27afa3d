/*
 * Builds small flat JSON objects in a fixed buffer and passes them to a callback when a battle
 * starts, when it ends and on an error. Report_SetMode and then Report_SetCampaign store what was
 * chosen in s_context; Report_Start combines that with the lineup and remembers the running mode.
 * Report_End reports only while such a mode is remembered, so each start gets at most one end. An
 * object is built by ReportObject_Begin, the add calls and ReportObject_End, in that order.
 */
#include "ingame/report.h"

#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "world/lineup.h"

namespace {

// The first four texts describe the choice made before a battle. Report_Start sets the last two,
// and Report_End reads them.
struct ReportContext {
    char modeWord[16];
    char subWord[16];
    char campaignName[64];
    char missionName[64];
    // Not empty from a reported start until its end.
    char runningMode[16];
    int watching;
};

ReportContext s_context;
ReportCallback s_callback;

// Appends one piece only while the text with it stays below the buffer.
bool Append(ReportObject *o, const char *piece, size_t length)
{
    // A piece goes in whole or not at all, so an escape is never cut in two. One byte stays free
    // for the terminator: 10 characters plus 5 need a buffer of at least 16.
    if (o->length + length >= REPORT_OBJECT_SIZE) return false;
    std::memcpy(o->text + o->length, piece, length);
    o->length += length;
    o->text[o->length] = 0;
    return true;
}

bool Append(ReportObject *o, const char *piece) { return Append(o, piece, std::strlen(piece)); }

void AddKey(ReportObject *o, const char *key)
{
    // The member count puts a comma before every member but the first. Keys are written without
    // escaping, so they must be plain words.
    if (o->members++ > 0) Append(o, ",");
    Append(o, "\"");
    Append(o, key);
    Append(o, "\"");
    Append(o, ":");
}

void Emit(const char *event, const ReportObject &object)
{
    if (s_callback) s_callback(event, object.text);
}

bool Is(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

const char *LevelWord(int difficulty)
{
    switch (difficulty) {
    case 0: return "easy";
    case 1: return "normal";
    case 2: return "hard";
    case 3: return "brutal";
    default: return "other";
    }
}

const char *SideWord(int side)
{
    switch (side) {
    case 0: return "selvane";
    case 1: return "gulvard";
    case 2: return "ombrith";
    case 3: return "ixtra";
    case 7: return "pyrran";
    default: return "other";
    }
}

}  // namespace

void Report_SetCallback(ReportCallback callback) { s_callback = callback; }

void ReportObject_Begin(ReportObject *object)
{
    object->length = 0;
    object->members = 0;
    object->text[0] = 0;
    Append(object, "{");
}

void ReportObject_AddText(ReportObject *object, const char *key, const char *value)
{
    AddKey(object, key);
    Append(object, "\"");
    size_t written = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value ? value : ""); *p; ++p) {
        char piece[8];
        if (*p == '"' || *p == '\\') std::snprintf(piece, sizeof piece, "\\%c", *p);
        else if (*p < 0x20 || *p > 0x7e) std::snprintf(piece, sizeof piece, "\\u%04x", unsigned(*p));
        else std::snprintf(piece, sizeof piece, "%c", *p);
        const size_t length = std::strlen(piece);
        // The limit applies to the escaped length: a control character uses up six of it, a quote
        // two.
        if (written + length > REPORT_VALUE_MAX) break;
        if (!Append(object, piece, length)) break;
        written += length;
    }
    Append(object, "\"");
}

void ReportObject_AddNumber(ReportObject *object, const char *key, long long value)
{
    AddKey(object, key);
    // Enough for the longest 64-bit value, 20 characters with its sign, and the terminator.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", value);
    for (const char *p = digits; *p; ++p) Append(object, p, 1);
}

void ReportObject_End(ReportObject *object) { Append(object, "}"); }

void Report_SetMode(const char *mode, const char *subMode)
{
    Text_Copy(s_context.modeWord, sizeof s_context.modeWord, mode);
    Text_Copy(s_context.subWord, sizeof s_context.subWord, subMode);
    // A new mode forgets the campaign, so Report_SetCampaign has to be called after this.
    s_context.campaignName[0] = 0;
    s_context.missionName[0] = 0;
}

void Report_SetCampaign(const char *campaign, const char *mission)
{
    Text_Copy(s_context.campaignName, sizeof s_context.campaignName, campaign);
    Text_Copy(s_context.missionName, sizeof s_context.missionName, mission);
}

void Report_Start(const BattleLineup *lineup, const char *mapName, int localPlayer, int match, int replay,
                  const char *modSetName)
{
    const ReportContext &c = s_context;
    const bool isMatch = match || Is(c.modeWord, "multiplayer");
    // A replay wins over a match, and a match over the stored mode word; with no word stored the
    // battle counts as a skirmish.
    const char *mode = replay ? "replay" : isMatch ? "multiplayer" : c.modeWord[0] ? c.modeWord : "skirmish";
    const char *sub = "";
    // A match that was not chosen through the multiplayer mode, or has no sub word, is reported as
    // "join".
    if (Is(mode, "multiplayer")) sub = Is(c.modeWord, "multiplayer") && c.subWord[0] ? c.subWord : "join";
    else if (Is(mode, "load")) sub = c.subWord;

    ReportObject o;
    ReportObject_Begin(&o);
    ReportObject_AddText(&o, "mode", mode);
    if (sub[0]) ReportObject_AddText(&o, "sub", sub);
    const bool campaign = Is(mode, "campaign");
    if (campaign) {
        ReportObject_AddText(&o, "camp", c.campaignName[0] ? c.campaignName : "other");
        ReportObject_AddText(&o, "mission", c.missionName[0] ? c.missionName : mapName);
    } else {
        ReportObject_AddText(&o, "map", mapName);
    }
    if (!campaign && lineup) {
        int humans = 0, computers = 0, level = 0;
        bool mixed = false;
        for (const LineupSlot &slot : lineup->slots) {
            if (slot.kind == LINEUP_HUMAN) ++humans;
            if (slot.kind != LINEUP_COMPUTER) continue;
            // Comparing each computer with the one before is enough, as any difference among them
            // shows up between two neighbours: easy, easy, hard turns mixed at the third.
            if (computers++ > 0 && slot.difficulty != level) mixed = true;
            level = slot.difficulty;
        }
        ReportObject_AddNumber(&o, "ai", computers);
        if (computers > 0) ReportObject_AddText(&o, "lvl", mixed ? "mixed" : LevelWord(level));
        if (Is(mode, "multiplayer")) ReportObject_AddNumber(&o, "humans", humans);
        ReportObject_AddNumber(&o, "rb", lineup->battlefieldRules ? 1 : 0);
    }
    ReportObject_AddText(&o, "mod", modSetName && modSetName[0] ? modSetName : "vanilla");
    const bool watch = Is(sub, "watch");
    const char *side = "none";
    // Player numbers start at 1 and slots at 0. A watcher or a player outside 1 to 8 is reported
    // with side "none".
    if (!watch && lineup && localPlayer >= 1 && localPlayer <= 8) side = SideWord(lineup->slots[localPlayer - 1].side);
    ReportObject_AddText(&o, "side", side);
    ReportObject_End(&o);
    Emit("start", o);
    Text_Copy(s_context.runningMode, sizeof s_context.runningMode, mode);
    s_context.watching = watch || replay ? 1 : 0;
}

void Report_End(const BattleResultRecord *result, const char *reason)
{
    // Without a reported start, or after its end was reported, nothing is sent.
    if (!s_context.runningMode[0]) return;
    // A given reason replaces the outcome worked out from the result.
    const char *out = reason;
    if (!out) {
        if (!result) out = "quit";
        else if (result->missionVictory) out = "win";
        else if (result->missionDefeat) out = "loss";
        else if (result->battleOver)
            out = s_context.watching ? "over" : result->outcome > 0 ? "win" : result->outcome < 0 ? "loss" : "draw";
        else out = result->outcome < 0 ? "loss" : "quit";
    }
    ReportObject o;
    ReportObject_Begin(&o);
    ReportObject_AddText(&o, "mode", s_context.runningMode);
    ReportObject_AddText(&o, "out", out);
    // Whole seconds, rounded down: 150 ticks give 2. No result or no ticks gives 0.
    ReportObject_AddNumber(&o, "secs", result && result->tickCount > 0 ? result->tickCount / 60 : 0);
    ReportObject_End(&o);
    // Cleared before the callback runs, so a nested Report_End would send nothing.
    s_context.runningMode[0] = 0;
    Emit("end", o);
}

void Report_Error(const char *text)
{
    ReportObject o;
    ReportObject_Begin(&o);
    ReportObject_AddText(&o, "msg", text);
    ReportObject_End(&o);
    Emit("error", o);
}

const char *Report_RunningMode(void) { return s_context.runningMode; }

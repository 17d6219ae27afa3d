// Battle report events: small JSON objects that describe each battle as it
// starts and ends, and each failure to begin one, handed to a report
// callback as an event name ("start", "end", "error") and the object text.
// This program installs no callback: the events are built in full and
// dropped. The screens that begin battles name the kind of battle first.
#pragma once
#include <cstddef>
#include <cstdint>

struct BattleLineup;

// Receives the event name and the object text on the main thread; the text
// lives only for the call.
typedef void (*ReportCallback)(const char *event, const char *object);

// NULL removes it.
void Report_SetCallback(ReportCallback callback);  // for tests

struct BattleResultRecord {
    int32_t battleOver;
    int32_t outcome;  // +1 won, -1 lost, 0 undecided
    int32_t missionVictory;
    int32_t missionDefeat;
    int32_t tickCount;
};

// The object text of one event, cut rather than overrun.
constexpr size_t REPORT_OBJECT_SIZE = 1536;
constexpr size_t REPORT_VALUE_MAX = 120;

struct ReportObject {
    char text[REPORT_OBJECT_SIZE];
    size_t length;
    int members;
};

void ReportObject_Begin(ReportObject *object);
void ReportObject_AddText(ReportObject *object, const char *key, const char *value);
void ReportObject_AddNumber(ReportObject *object, const char *key, long long value);
void ReportObject_End(ReportObject *object);

// The kind of the next battle as the beginning screen names it (NULL is
// empty; each cut at 15 characters); clears the campaign and mission names.
void Report_SetMode(const char *mode, const char *subMode);
// For campaign missions (NULL is empty; each cut at 63 characters).
void Report_SetCampaign(const char *campaign, const char *mission);
// Emits "start" and opens the report of the running battle. lineup may be
// NULL; modSetName NULL or empty is the game itself.
void Report_Start(const BattleLineup *lineup, const char *mapName, int localPlayer, int match, int replay,
                  const char *modSetName);
// Emits "end" when a report is open, then closes it. result may be NULL;
// reason NULL derives the outcome word.
void Report_End(const BattleResultRecord *result, const char *reason);
// Emits "error" with the message; an open report stays open.
void Report_Error(const char *text);
// The mode of the open report, "" when none.
const char *Report_RunningMode(void);  // for tests

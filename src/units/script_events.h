// Script events of units, and the cache of script instances that pose a
// model for build previews.
//
// Eight events are counted per unit ("StartBuilding", "StopBuilding",
// "StartMoving", "StopMoving", "Activate", "BeginFlight", "BeginLanding",
// "EndTransport", in that order; names compared with A-Z folded); any other
// script name is started without being counted.
#pragma once
#include <cstdint>

#include "units/unit_table.h"

struct BakedMesh;
struct QsbEngine;
struct UnitDef;

constexpr int PREVIEW_CACHE_ENTRIES = 72;
constexpr int PREVIEW_BUDGET_PER_FRAME = 2;

struct PreviewScriptEntry {
    QsbEngine *script;  // NULL: an empty entry
    int32_t defIndex;
    int32_t colour;
    int32_t rotation;   // 0..3; 0 for defs that do not rotate
    int32_t lastUse;
};

struct PreviewScriptCache {
    PreviewScriptEntry entries[PREVIEW_CACHE_ENTRIES];
    int32_t useCounter;  // grows on every hit and every creation
    int32_t budget;      // new instances still allowed this frame
    int32_t heading;     // 16-bit angle the preview host answers
};

// 0..7 for a counted event, -1 for any other name.
int Units_EventIndex(const char *name);
// Raises an event: counts it when it is counted and its counter has not all
// bits set, then starts the script of that name on the unit's instance.
// The thread slot, or -1 (no instance, no such script, no free thread).
int Units_StartScript(Unit *unit, const char *name, const int32_t *args, int32_t count);
// Qsb_StartKnownScript on the unit's instance (never counted). The instance
// is bound to its def's program, so a known script that program lacks
// starts nothing and the instance is not read. def is the unit's own, or
// NULL. The thread slot, or -1.
int Units_StartKnownScript(Unit *unit, const UnitDef *def, int known, const int32_t *args, int32_t count);
// Switches the activated flag (any non-zero on counts as 1) and raises
// "Activate" or "Deactivate", only when the flag changes.
void Units_RunActivate(Unit *unit, int on);

// Reports a change of the unit's activity (0 idle, 1 moving, 2 engaging,
// 3 working, 4 dying) to its script: stops and starts the matching scripts.
void Units_OnActivityChange(Unit *unit, int activity);
// The thread in *slotField when it runs inside the named script, else
// starts the script and stores its slot (255 when it did not start); -1
// without an instance, or for the walk thread when the def's script walks
// by itself.
int Units_EnsureScriptThread(Unit *unit, const char *name, uint8_t *slotField, const int32_t *args, int32_t count);
// The "Activate" gate of factories and builders: 1 without a script or an
// "Activate" script; else activates once and answers buildReady.
int Units_TryActivate(Unit *unit);

// A script instance posed as the def's "Create" leaves it, for drawing a
// build preview, or NULL (no script, no pieces, no memory, or the frame's
// budget spent: then *busy is 1 and the caller tries again next frame). A
// budgeted call may create at most PREVIEW_BUDGET_PER_FRAME instances a
// frame; hits are free.
// The cache owns the instance: the pointer stays valid only until the next
// call or Units_FreeDefs, so callers copy the piece states at once.
QsbEngine *Units_GetPreviewScript(const UnitDef *def, int32_t defIndex, int32_t colour, int32_t rotation,
                                  const BakedMesh *mesh, int budgeted, int *busy);
// The function callback of preview instances: 100 for query 4 (health in
// percent), the preview heading for query 27 (heading), else 0.
int32_t Units_PreviewFunctionHost(void *unit, int32_t query, int32_t argc, const int32_t *args);
// Allows PREVIEW_BUDGET_PER_FRAME new instances in this frame.
void Units_ResetPreviewBudget();
// Frees the 72 instances (part of Units_FreeDefs).
void Units_FreePreviewScripts();
const PreviewScriptCache *Units_GetPreviewCache();  // for tests

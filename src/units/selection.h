// The local player's selection (at most 100 unit slots, in the order they
// were added) and the ten control groups: presentation state beside the
// unit table, never read by the simulation. Entries are slots, so every
// reader checks that an entry is still alive (and owned, where it matters).
#pragma once
#include <cstdint>

constexpr int UNIT_SELECTION_MAX = 100;
constexpr int UNIT_GROUP_COUNT = 10;

// ---- Changing the selection ----
// Adds an alive, finished unit: the local player's (dropping other players'
// entries first), or another player's while none of the local player's
// alive units is selected. At most 100; a selected unit is not added twice.
void Units_AddToSelection(int unit);
// The unit alone, or nothing when it is not alive and finished.
void Units_SelectOne(int unit);
void Units_ClearSelection();
// Removes a selected unit (the last entry takes its place), else adds it.
void Units_ToggleSelected(int unit);
// Drops the slot from the selection; the other entries keep their order.
void Units_RemoveFromSelection(int unit);
// Selects the unit alone when the local screen may show it: 1, else 0.
int Units_SelectIfVisible(int unit);
// The local player's alive, finished, not carried units, in slot order.
int Units_SelectAllOwn();
int Units_SelectByCategory(const char *word, int add);
int Units_SelectSameType();
// The local player's units whose drawn point lies in the map rectangle
// (bounds in either order, inclusive); the selection's count afterwards.
int Units_SelectInBox(int x0, int y0, int x1, int y1, int add);
// The same, skipping units whose def category holds the word.
int Units_SelectInBoxExcept(int x0, int y0, int x1, int y1, int add, const char *word);
// The selected slots and their count.
const int32_t *Units_GetSelection(int *outCount);

// ---- Control groups (0..9; other numbers change nothing) ----
void Units_StoreGroup(int group);
int Units_SelectGroup(int group);
int Units_AddGroupToSelection(int group);
// Selects the group's alive units (replacing the selection unless add);
// carried units stay in the group unselected, others leave it. The
// selection's count.
int Units_RecallGroup(int group, int add);
// The group's slots and their count (NULL and 0 outside 0..9).
const int32_t *Units_GetGroup(int group, int *outCount);  // for tests
// The slot leaves the ten control groups; the other entries keep their
// order.
void Units_DropFromGroups(int unit);
// Empties the selection and the groups (a new battle).
void Units_ResetSelection();

// Where the classic view draws the unit: (x, z - int((ground + lift) / 2)).
void Units_GetDrawnPoint(int unit, int *outX, int *outY);

// ---- Questions of the HUD and the mouse ----
int Units_CountSelectedOwn();
const struct UnitDef *Units_GetSelectedDef();  // for tests
int Units_GetSelectedAggro();
int Units_GetSelectedWeaponSlot();
int Units_CountSelectedCargo();
const char *Units_GetSelectedMissionCode();
const char *Units_GetSelectedMissionText();
// Over the selected alive own cloakers: -1 none, 0 none wants cloak, 1 all
// do, 2 mixed.
int Units_GetSelectionCloakState();
// Over the selected alive on/off units: -1 none, 0 all off, 1 all on, 2 mixed.
int Units_GetSelectionOnOffState();
// The one finished transport among the selected own units, else -1.
int Units_GetSelectedTransport();
// Selected own armed units that could hurt the target; *outArmed the armed.
int Units_CountSelectedCanAttack(int target, int *outArmed);
int Units_SelectionCanRepair(int target);
int Units_SelectionCanReclaimAt(int x, int z);
// -1 nothing to raise, 0 resurrect, 1 animate.
int Units_SelectionRaiseModeAt(int x, int z);
// The local player's units in the map rectangle that the transport can carry.
int Units_FindLoadableInRect(int x0, int z0, int x1, int z1, int transport, int32_t *out, int max);

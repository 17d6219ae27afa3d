/*
 * Reads the test options from the command line, checks that they fit together, and carries out two
 * of them, the scout walk and the fog dump. TestOptions_Init has to run before the first
 * TestOptions_Parse, since a los of -1 stands for "not given"; TestOptions_Check belongs after the
 * last argument, as options may come in any order. The scout's progress lives in one file-wide
 * record that lasts from call to call until TestOptions_ResetScout clears it.
 */
#include "ingame/test_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "battle/orders.h"
#include "core/text.h"
#include "ingame/ingame.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/world.h"

void TestOptions_Init(TestOptions *options)
{
    if (!options) return;
    *options = TestOptions{};
    // The zero left by the line above would mean "off", and TestOptions_Check would then count
    // --los as given.
    options->los = -1;
}

// Handles one argument per call. An option with a value leaves *index on that value, a plain
// switch leaves it alone, so the next argument is at *index + 1 either way: "--seed 7" at index 1
// returns with index 2. On 0 or -1 the index has not moved.
int TestOptions_Parse(TestOptions *options, int argc, char **argv, int *index, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    if (!options || !argv || !index || *index < 0 || *index >= argc) return 0;
    const char *arg = argv[*index];
    if (std::strcmp(arg, "--scout") == 0) {
        options->scout = 1;
        return 1;
    }
    if (std::strcmp(arg, "--computers") == 0) {
        options->computers = 1;
        return 1;
    }
    if (std::strcmp(arg, "--fast") == 0) {
        options->fast = 1;
        return 1;
    }
    bool isMap = std::strcmp(arg, "--map") == 0;
    bool isSeed = std::strcmp(arg, "--seed") == 0;
    bool isLos = std::strcmp(arg, "--los") == 0;
    bool isFog = std::strcmp(arg, "--fog-dump") == 0;
    bool isHashLog = std::strcmp(arg, "--hash-log") == 0;
    if (!isMap && !isSeed && !isLos && !isFog && !isHashLog) return 0;

    const char *value = *index + 1 < argc ? argv[*index + 1] : nullptr;
    // "--map --fast" is thus reported as a missing value and not taken as a map named "--fast".
    if (!value || !value[0] || std::strncmp(value, "--", 2) == 0) {
        Text_Format(err, errSize, "%s needs a value", arg);
        return -1;
    }
    if (isMap) {
        // Only the pointer is kept, here and for the two file options, so argv must outlive the
        // options.
        options->map = value;
    } else if (isSeed) {
        // Base 10, the whole text, no sign, at most 2^32 - 1.
        uint64_t n = 0;
        bool ok = true;
        for (const char *p = value; *p; ++p) {
            if (*p < '0' || *p > '9') { ok = false; break; }
            n = n * 10 + uint64_t(*p - '0');
            // Tested after each digit, so n is at most 4294967295 before the next multiplication
            // and cannot wrap in 64 bits.
            if (n > 4294967295ull) { ok = false; break; }
        }
        if (!ok) {
            Text_Format(err, errSize, "--seed takes a whole number from 0 to 4294967295, not \"%s\"", value);
            return -1;
        }
        options->seed = uint32_t(n);
        // Tells "--seed 0" from no seed at all.
        options->seedGiven = 1;
    } else if (isLos) {
        if (Text_EqualNoCase(value, "on")) {
            options->los = 1;
        } else if (Text_EqualNoCase(value, "off")) {
            options->los = 0;
        } else {
            Text_Format(err, errSize, "--los takes on or off, not \"%s\"", value);
            return -1;
        }
    } else if (isHashLog) {
        options->hashLog = value;
    } else {
        options->fogDump = value;
    }
    *index += 1;
    return 1;
}

// --scout needs both --skirmish and --screenshot, --fog-dump only the latter, and --fast passes
// alone. The first rule broken gives the sentence.
int TestOptions_Check(const TestOptions *options, int skirmish, int screenshot, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    if (!options) return 0;
    if (!skirmish && (options->map || options->seedGiven || options->los >= 0 || options->scout || options->computers ||
                      options->hashLog)) {
        Text_Format(err, errSize, "--map, --seed, --los, --scout, --computers and --hash-log need --skirmish");
        return -1;
    }
    if (!screenshot && (options->scout || options->fogDump)) {
        Text_Format(err, errSize, "--scout and --fog-dump need --screenshot");
        return -1;
    }
    return 0;
}

// ---- The scout ----

namespace {

struct Scout {
    int phase;  // 0 idle, 1 walking out, 2 walking back
    int slot;
    int32_t startX, startZ, targetX, targetZ;
};
Scout s_scout;

// The local player's first living monarch, in slot order; -1 when none.
int FindMonarch()
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    const int local = Units_GetLocalPlayer();
    for (int slot = 0; units && slot < count; ++slot) {
        const Unit &u = units[slot];
        if (u.state != UNIT_ALIVE || u.owner != local) continue;
        const UnitDef *def = Units_GetDef(u.defIndex);
        if (def && def->commander) return slot;
    }
    return -1;
}

// Aims at the midpoint of the walk and keeps the view on the map. With a view 640 wide and midX
// 100, 100 - 320 = -220 becomes 0. The inner max keeps the upper bound from dropping below 0 when
// the view is larger than the map.
void CentreCamera(GameWorld *world)
{
    const int32_t midX = (s_scout.startX + s_scout.targetX) / 2, midZ = (s_scout.startZ + s_scout.targetZ) / 2;
    world->cameraX = std::clamp(midX - world->viewWidth / 2, 0, std::max(0, world->mapWidth - world->viewWidth));
    world->cameraZ = std::clamp(midZ - world->viewHeight / 2, 0, std::max(0, world->mapHeight - world->viewHeight));
}

}  // namespace

void TestOptions_ResetScout(void) { s_scout = Scout{}; }

// Meant to be called repeatedly during the battle; returns 1 on the calls where the phase moves
// on, otherwise 0.
int TestOptions_DriveScout(GameWorld *world, uint32_t battleTick, uint32_t tickLimit)
{
    // A match plays the same orders everywhere: the scout would be one seat's secret.
    if (!world || InGame_IsMatchBattle()) return 0;
    if (s_scout.phase == 0) {
        const int slot = FindMonarch();
        // The phase stays 0, so the next call looks again.
        if (slot < 0) return 0;
        int32_t count = 0;
        const Unit &u = Units_GetTable(&count)[slot];
        const double dx = world->mapWidth / 2 - u.x, dz = world->mapHeight / 2 - u.z;
        // The floor of 1 avoids dividing by zero for a monarch standing on the map's centre.
        const double length = std::max(1.0, std::sqrt(dx * dx + dz * dz));
        // The target lies 544 units towards the map's centre: from (448, 1024) on a 2048 by 2048
        // map it is (992, 1024).
        s_scout = Scout{1, slot, u.x, u.z, u.x + int32_t(544.0 * dx / length), u.z + int32_t(544.0 * dz / length)};
        Orders_IssueToUnit(ORDER_MOVE, slot, s_scout.targetX, s_scout.targetZ, -1, 0, 0);
        CentreCamera(world);
        return 1;
    }
    CentreCamera(world);
    if (s_scout.phase != 1) return 0;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    const bool alive = s_scout.slot < count && units[s_scout.slot].state == UNIT_ALIVE;
    const int64_t dx = alive ? int64_t(units[s_scout.slot].x) - s_scout.targetX : 0;
    const int64_t dz = alive ? int64_t(units[s_scout.slot].z) - s_scout.targetZ : 0;
    // 2304 is 48 squared, so within 48 units counts as arrived. Reaching tickLimit turns the scout
    // back wherever it is; a dead one moves to phase 2 without an order.
    if (!alive || (dx * dx + dz * dz > 2304 && battleTick < tickLimit)) return 0;
    s_scout.phase = 2;
    if (alive) Orders_IssueToUnit(ORDER_MOVE, s_scout.slot, s_scout.startX, s_scout.startZ, -1, 0, 0);
    return 1;
}

// ---- The fog dump ----

int TestOptions_WriteFogDump(GameWorld *world, const char *path)
{
    // The file is one raw byte for each 16 by 16 cell, row after row with no header, so its reader
    // must know the map size.
    if (!world || !path) return -1;
    FILE *f = std::fopen(path, "wb");
    if (!f) return -1;
    const int cols = std::max(0, world->mapWidth / 16), rows = std::max(0, world->mapHeight / 16);
    std::vector<uint8_t> row(static_cast<size_t>(cols));
    int failed = 0;
    for (int r = 0; r < rows && !failed; ++r) {
        for (int c = 0; c < cols; ++c) {
            // The cell's own centre.
            int v = Fog_GetViewerCell(world, 16 * c + 8, 16 * r + 8);
            if (v == 1 && !world->lineup.lineOfSight) v = 2;
            row[size_t(c)] = uint8_t(v);
        }
        // With no columns nothing is written and the empty file counts as a success.
        failed = cols > 0 && std::fwrite(row.data(), 1, row.size(), f) != row.size();
    }
    // Buffered bytes may reach the disk only now, so a failed write can first show here.
    if (std::fclose(f) != 0) failed = 1;
    return failed ? -1 : 0;
}

/*
 * Holds the table of query functions through which the world reads units, starting with defaults
 * that describe an empty unit table. World_SetUnitQueries lays the given entries over those
 * defaults, so callers need no null checks. The two FromFacts defaults work out their answers from
 * the count and facts functions installed at the time of the call.
 */
#include "world/unit_facts.h"

#include <cstring>

namespace {

int NoCount() { return 0; }
int NoFacts(int, WorldUnitFacts *out)
{
    if (out) {
        std::memset(out, 0, sizeof *out);
        // The zero left by memset would read as definition 0.
        out->defIndex = -1;
    }
    return 0;
}
void NoAnchor(int, int, int32_t *x, int32_t *z)
{
    if (x) *x = 0;
    if (z) *z = 0;
}
void NoExtent(int, int32_t *top, int32_t *height)
{
    if (top) *top = 1;
    if (height) *height = 1;
}
int NotEnemies(int, int) { return 0; }
uint32_t NoPlayers() { return 0; }
uint32_t OwnersFromFacts();
int SightKeyFromFacts(int slot, WorldUnitSightKey *out);

constexpr WorldUnitQueries kEmpty = {NoCount,    NoFacts,   NoAnchor,        NoExtent,
                                     NotEnemies, NoPlayers, OwnersFromFacts, SightKeyFromFacts};
WorldUnitQueries g_Queries = kEmpty;

uint32_t OwnersFromFacts()
{
    uint32_t present = 0;
    const int count = g_Queries.count();
    for (int slot = 0; slot < count; ++slot) {
        WorldUnitFacts u;
        // Dying units count too. The owner limit keeps the shift within 32 bits; owners 0 and 3
        // give 9.
        if (g_Queries.facts(slot, &u) && u.state != 0 && u.owner < 32) present |= 1u << u.owner;
    }
    return present;
}

int SightKeyFromFacts(int slot, WorldUnitSightKey *out)
{
    WorldUnitFacts u;
    const int found = g_Queries.facts(slot, &u);
    if (out) {
        std::memset(out, 0, sizeof *out);
        if (found) {
            out->state = u.state;
            out->owner = u.owner;
            out->underConstruction = u.underConstruction;
            out->jams = u.hasDef && u.sightDistanceJam > 0;
        }
    }
    return found;
}

}  // namespace

void World_SetUnitQueries(const WorldUnitQueries *queries)
{
    // Starts from the defaults each time, so a null entry does not keep the function of an earlier
    // table.
    g_Queries = kEmpty;
    if (!queries) return;
    if (queries->count) g_Queries.count = queries->count;
    if (queries->facts) g_Queries.facts = queries->facts;
    if (queries->cellAnchor) g_Queries.cellAnchor = queries->cellAnchor;
    if (queries->verticalExtent) g_Queries.verticalExtent = queries->verticalExtent;
    if (queries->areEnemies) g_Queries.areEnemies = queries->areEnemies;
    if (queries->playersWithUnits) g_Queries.playersWithUnits = queries->playersWithUnits;
    if (queries->ownersPresent) g_Queries.ownersPresent = queries->ownersPresent;
    if (queries->sightKey) g_Queries.sightKey = queries->sightKey;
}

// The address stays the same across World_SetUnitQueries calls; the entries behind it change.
const WorldUnitQueries *World_GetUnitQueries() { return &g_Queries; }

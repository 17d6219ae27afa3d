// The battle save's per-cell and per-player sections: features (FEAT), fog
// (FOGV), occupancy (OCCU), pending orders (CMDQ), mana (ECON) and the
// statistics (BREC).
#include <cmath>
#include <cstring>

#include "battle/battle_save.h"
#include "battle/battle_save_internal.h"
#include "battle/orders.h"
#include "core/bytes.h"
#include "core/mem.h"
#include "core/text.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/mission_record.h"
#include "world/occupancy.h"
#include "world/stats.h"
#include "world/world.h"

// ---- Buffers and cursors ----

uint8_t *SaveBuf_Reserve(SaveBuf *b, size_t n)
{
    // A failure sticks: later calls return null without trying again, so writers can make a series
    // of calls and test failed once at the end.
    if (b->failed) return nullptr;
    // Capacity starts at 4096 and doubles until the request fits: with 4000 bytes used and 5000
    // more wanted it goes from 4096 past 8192 to 16384.
    if (b->length + n > b->capacity) {
        size_t grown = b->capacity ? b->capacity : 4096;
        while (grown < b->length + n) grown *= 2;
        // The block may move here, so a pointer from an earlier call must not be used after the
        // next one; keep an offset instead. The old pointer is replaced only on success, so
        // SaveBuf_Free can still release it after a failure.
        void *block = Mem_Realloc(b->bytes, grown);
        if (!block) {
            b->failed = 1;
            return nullptr;
        }
        b->bytes = static_cast<uint8_t *>(block);
        b->capacity = grown;
    }
    // The new bytes are cleared, so writers may skip gaps and short names and still produce the
    // same bytes each time.
    uint8_t *p = b->bytes + b->length;
    std::memset(p, 0, n);
    b->length += n;
    return p;
}

// Also clears the failed mark, so the buffer can be used again from the start.
void SaveBuf_Free(SaveBuf *b)
{
    Mem_FreeIfSet(b->bytes);
    *b = {};
}

// Hands out a pointer into the section without copying, so it lives as long as the section's
// bytes. Too short a rest fails for good and leaves pos alone: with length 10 and pos 8, a request
// for 4 fails. Since pos never passes length, the subtraction cannot wrap, while adding n to pos
// could.
const uint8_t *SaveCursor_Take(SaveCursor *c, size_t n)
{
    if (c->failed || c->length - c->pos < n) {
        c->failed = 1;
        return nullptr;
    }
    const uint8_t *p = c->bytes + c->pos;
    c->pos += n;
    return p;
}
// Gives 0 once the cursor has failed. As 0 can also be a real value, callers have to look at
// failed before they rely on it.
uint32_t SaveCursor_U32(SaveCursor *c)
{
    const uint8_t *p = SaveCursor_Take(c, 4);
    return p ? Bytes_GetU32(p) : 0;
}

namespace {

using namespace battle_save_fields;
void PutF64(uint8_t *p, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    Bytes_PutU64(p, bits);
}
double GetF64(const uint8_t *p)
{
    const uint64_t bits = Bytes_GetU64(p);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
// Does nothing when the buffer has failed; the writer finds out from b->failed.
void PutU32(SaveBuf *b, uint32_t v)
{
    if (uint8_t *p = SaveBuf_Reserve(b, 4)) Bytes_PutU32(p, v);
}
// A unit definition's name in a 32-byte field; empty for none.
void PutDefName(uint8_t *p, int def)
{
    // Copies the letters without a terminator, so the field must already be zero. A name of 32
    // letters fills it completely, which BattleSave_FindUnitDef32 allows for.
    const UnitDef *d = def >= 0 ? Units_GetDef(def) : nullptr;
    if (d) std::memcpy(p, d->unitname, strnlen(d->unitname, 32));
}

}  // namespace

// ---- FEAT ----

void BattleSave_WriteFeature(uint8_t out[BATTLE_SAVE_FEATURE_RECORD], const FeatureInstance *f,
                             const int32_t *featureDefToSaved, int featureDefCount)
{
    // Bytes 31 and 37 are not set below and rely on this.
    std::memset(out, 0, BATTLE_SAVE_FEATURE_RECORD);
    PutI16(out, f->cellX);
    PutI16(out + 2, f->cellZ);
    PutI16(out + 4, f->nameSlot);
    for (int i = 0; i < 3; ++i) PutI16(out + 6 + 2 * i, f->angles[i]);
    PutI16(out + 12, f->colour);
    // The definition goes out as the save's own reference. An index outside the map, or no map at
    // all, gives -1, which reads back as a feature without a definition.
    const int ref = f->definition >= 0 && f->definition < featureDefCount && featureDefToSaved
                        ? featureDefToSaved[f->definition]
                        : -1;
    PutI16(out + 14, ref);
    PutI32(out + 16, f->x);
    PutI32(out + 20, f->z);
    PutI32(out + 24, f->decayCountdown);
    PutI16(out + 28, f->fade);
    // The two low bits are the ones kept, here and in the reader.
    out[30] = f->flags & 3;
    PutI16(out + 32, f->damageTaken);
    out[34] = f->state;
    out[35] = f->sparkTimer;
    // One bit per channel: channels 0 and 2 active give 5.
    out[36] = uint8_t((f->channelActive[0] ? 1 : 0) | (f->channelActive[1] ? 2 : 0) | (f->channelActive[2] ? 4 : 0));
    // Four bytes per channel, frame then delay; the third lies at 46 and 48 and ends where the
    // sequence starts at 50.
    for (int i = 0; i < 3; ++i) {
        PutI16(out + 38 + 4 * i, f->channel[i].frame);
        PutI16(out + 40 + 4 * i, f->channel[i].delay);
    }
    PutI32(out + 50, f->sequence);
    out[54] = f->rubble & 1;
    out[55] = f->spreadRetries;
}

void BattleSave_ReadFeature(const uint8_t *record, uint16_t recordSize, FeatureInstance *f, const BattleSave *save)
{
    // Fields that a shorter record lacks read as zero, and extra bytes of a longer one are
    // ignored.
    uint8_t in[BATTLE_SAVE_FEATURE_RECORD] = {};
    std::memcpy(in, record, recordSize < sizeof in ? recordSize : sizeof in);
    std::memset(f, 0, sizeof *f);
    // The writer stores the low 16 bits; here they are taken as unsigned.
    f->cellX = Bytes_GetU16(in);
    f->cellZ = Bytes_GetU16(in + 2);
    f->nameSlot = Bytes_GetU16(in + 4);
    for (int i = 0; i < 3; ++i) f->angles[i] = Bytes_GetU16(in + 6 + 2 * i);
    f->colour = GetI16(in + 12);
    // A definition the save no longer names leaves the feature without one.
    f->definition = BattleSave_LocalDef(save, GetI16(in + 14), BATTLE_SAVE_DEF_FEATURE);
    f->x = GetI32(in + 16);
    f->z = GetI32(in + 20);
    f->decayCountdown = GetI32(in + 24);
    f->fade = GetI16(in + 28);
    f->flags = in[30] & 3;
    f->damageTaken = Bytes_GetU16(in + 32);
    f->state = in[34];
    f->sparkTimer = in[35];
    for (int i = 0; i < 3; ++i) {
        f->channelActive[i] = (in[36] >> i) & 1;
        f->channel[i].frame = Bytes_GetU16(in + 38 + 4 * i);
        f->channel[i].delay = GetI16(in + 40 + 4 * i);
    }
    f->sequence = GetI32(in + 50);
    f->rubble = in[54] & 1;
    f->spreadRetries = in[55];
}

// ---- FOGV ----

int BattleSave_WriteFog(SaveBuf *b, const GameWorld *w)
{
    // The section is a header of four words, then one plane of cells for each seat that has a map,
    // in seat order. Without a usable size there are no planes, but the header is still written
    // for the reader to compare.
    const bool sized = w->fogWidth > 0 && w->fogHeight > 0;
    // Bit s stands for seat s, so seats 1 and 3 give 0x0A; bit 0 is not used.
    uint32_t bits = 0;
    for (int s = 1; s <= 8; ++s)
        if (sized && w->fogMaps[s]) bits |= 1u << s;
    PutU32(b, uint32_t(w->fogWidth));
    PutU32(b, uint32_t(w->fogHeight));
    PutU32(b, uint32_t(w->fogCellSize));
    PutU32(b, bits);
    const size_t cells = sized ? size_t(w->fogWidth) * size_t(w->fogHeight) : 0;
    for (int s = 1; s <= 8; ++s)
        if (bits & (1u << s))
            if (uint8_t *p = SaveBuf_Reserve(b, cells)) std::memcpy(p, w->fogMaps[s], cells);
    return b->failed ? -1 : 0;
}

int BattleSave_ReadFog(SaveCursor *c, GameWorld *w, char *err, size_t errSize)
{
    // Reads in the order the writer used. Declarators of one declaration are evaluated from left
    // to right, so the commas here do not leave the order open.
    const uint32_t width = SaveCursor_U32(c), height = SaveCursor_U32(c), cellSize = SaveCursor_U32(c);
    const uint32_t bits = SaveCursor_U32(c);
    // Tested before the sizes, since a cursor that ran out gives zeros and would be reported as a
    // different map.
    if (c->failed) {
        Text_Format(err, errSize, "This save has damaged fog of war.");
        return -1;
    }
    if (width != uint32_t(w->fogWidth) || height != uint32_t(w->fogHeight) || cellSize != uint32_t(w->fogCellSize)) {
        Text_Format(err, errSize,
                    "The map \"%s\" on this system is a different size than the one this save was played on.",
                    w->mapName);
        return -1;
    }
    // The counterpart of the writer's test: a zero side, or one that was negative and so has its
    // top bit set, comes without planes.
    if (!width || !height || (width | height) & 0x80000000u) return 0;
    const size_t cells = size_t(width) * size_t(height);
    for (int s = 1; s <= 8; ++s) {
        if (!(bits & (1u << s))) continue;
        const uint8_t *p = SaveCursor_Take(c, cells);
        if (!p) break;
        // A plane is checked completely before it is copied, so no value above FOG_IN_SIGHT gets
        // into a map. Seats are copied one after another, so on an error lower seats may already
        // hold the saved fog.
        bool ok = true;
        for (size_t i = 0; i < cells && ok; ++i) ok = p[i] <= FOG_IN_SIGHT;
        if (!ok) {
            c->failed = 1;
            break;
        }
        // The plane has been taken from the cursor even when this world has no map for the seat;
        // otherwise the next seat would read the wrong bytes.
        if (w->fogMaps[s]) std::memcpy(w->fogMaps[s], p, cells);
    }
    if (c->failed) {
        Text_Format(err, errSize, "This save has damaged fog of war.");
        return -1;
    }
    // The viewer sees through the local seat's eyes, whichever seat that is.
    const int local = Units_GetLocalPlayer();
    if (w->viewerFogMap && local >= 1 && local <= 8 && w->fogMaps[local])
        std::memcpy(w->viewerFogMap, w->fogMaps[local], cells);
    return 0;
}

// ---- OCCU ----

int BattleSave_WriteOccupancy(SaveBuf *b, const GameWorld *w)
{
    // A world without a grid is written as 0 by 0 and no cells, which the reader accepts as
    // nothing to restore.
    const bool grid = w->occupancyCells && w->occupancyWidth > 0 && w->occupancyHeight > 0;
    PutU32(b, grid ? uint32_t(w->occupancyWidth) : 0);
    PutU32(b, grid ? uint32_t(w->occupancyHeight) : 0);
    if (!grid) return b->failed ? -1 : 0;
    const size_t cells = size_t(w->occupancyWidth) * size_t(w->occupancyHeight);
    // Four bytes per cell: the object in two, then the player and the flags. A failed reservation
    // gives null, which ends the loop before its first step.
    uint8_t *p = SaveBuf_Reserve(b, cells * 4);
    for (size_t i = 0; p && i < cells; ++i) {
        const OccupancyCell &cell = w->occupancyCells[i];
        Bytes_PutU16(p + 4 * i, cell.object);
        p[4 * i + 2] = cell.player;
        p[4 * i + 3] = cell.flags;
    }
    return b->failed ? -1 : 0;
}

int BattleSave_ReadOccupancy(SaveCursor *c, GameWorld *w, int unitCount, char *err, size_t errSize)
{
    const uint32_t width = SaveCursor_U32(c), height = SaveCursor_U32(c);
    if (c->failed) {
        Text_Format(err, errSize, "This save has a damaged occupancy layer.");
        return -1;
    }
    if (!width && !height) return 0;
    // Comes before the size check, because the world's grid may not have been set up yet and its
    // width and height are needed for the comparison.
    if (!w->occupancyCells) Occupancy_Init(w);
    if (!w->occupancyCells || width != uint32_t(w->occupancyWidth) || height != uint32_t(w->occupancyHeight)) {
        Text_Format(err, errSize,
                    "The map \"%s\" on this system is a different size than the one this save was played on.",
                    w->mapName);
        return -1;
    }
    const size_t cells = size_t(width) * size_t(height);
    const uint8_t *p = SaveCursor_Take(c, cells * 4);
    // The whole grid is checked before the first cell changes, so a damaged layer leaves the
    // world's cells alone. A flag bit outside the three known ones counts as damage.
    bool ok = p != nullptr;
    // Holders name unit slots and seats (a mission's own 9 and 10 too):
    // nothing past the saved table.
    for (size_t i = 0; ok && i < cells; ++i)
        ok = Bytes_GetU16(p + 4 * i) <= unitCount && p[4 * i + 2] <= MISSION_PLAYERS &&
             !(p[4 * i + 3] & ~(OCCUPANCY_GATE | OCCUPANCY_UNIT | OCCUPANCY_PARKED));
    if (!ok) {
        Text_Format(err, errSize, "This save has a damaged occupancy layer.");
        return -1;
    }
    for (size_t i = 0; i < cells; ++i) {
        OccupancyCell &cell = w->occupancyCells[i];
        cell.object = Bytes_GetU16(p + 4 * i);
        cell.player = p[4 * i + 2];
        cell.flags = p[4 * i + 3];
    }
    (void)Occupancy_RebuildObjectBits(w);  // without memory for it the route search reads the cells
    return 0;
}

// ---- CMDQ ----

int BattleSave_WriteOrders(SaveBuf *b)
{
    // Kept as an offset because the buffer may move while the orders are added. The record count
    // is not known yet, so the fourth word is written as 0 and filled in at head + 12 at the end.
    const size_t head = b->length;
    PutU32(b, Orders_GetTick());
    PutU32(b, uint32_t(Orders_GetInputDelay()));
    PutU32(b, Orders_GetNextSequence());
    PutU32(b, 0);
    uint32_t records = 0;
    // Static, so shared between calls: the function must not run twice at the same time.
    static Order order;
    for (int slot = 0; slot < ORDER_QUEUE_SLOTS; ++slot) {
        uint32_t sequence = 0;
        if (!Orders_GetSlot(slot, &order, &sequence)) continue;
        const int n = order.unitCount < ORDER_MAX_UNITS ? order.unitCount : ORDER_MAX_UNITS;
        const bool formation = order.kind == ORDER_MOVE_FORMATION;
        // A 28-byte head, 4 bytes per unit and, for a formation move, 4 more per unit for its
        // offsets. Three units in formation take 52 bytes: the units at 28 to 39, the offsets at
        // 40 to 51.
        uint8_t *p = SaveBuf_Reserve(b, 28 + size_t(n) * (formation ? 8 : 4));
        if (!p) break;
        Bytes_PutU32(p, sequence);
        Bytes_PutU32(p + 4, order.tick);
        PutI32(p + 8, order.x);
        PutI32(p + 12, order.z);
        Bytes_PutU32(p + 16, order.target);
        Bytes_PutU16(p + 20, uint16_t(n));
        Bytes_PutU16(p + 22, order.type);
        Bytes_PutU16(p + 24, order.argument);
        p[26] = order.seat;
        p[27] = order.kind;
        for (int i = 0; i < n; ++i) Bytes_PutU32(p + 28 + 4 * i, order.units[i]);
        if (formation)
            for (int i = 0; i < n; ++i) {
                PutI16(p + 28 + 4 * n + 4 * i, order.formationDx[i]);
                PutI16(p + 30 + 4 * n + 4 * i, order.formationDz[i]);
            }
        ++records;
    }
    if (b->failed) return -1;
    // Goes through b->bytes as it is now, not through a pointer from before the loop.
    Bytes_PutU32(b->bytes + head + 12, records);
    return 0;
}

int BattleSave_ReadOrders(SaveCursor *c, char *err, size_t errSize)
{
    const uint32_t tick = SaveCursor_U32(c), delay = SaveCursor_U32(c), next = SaveCursor_U32(c);
    const uint32_t records = SaveCursor_U32(c);
    // The delay is handed on as an int, so a value that does not fit one is refused.
    if (c->failed || delay > 0x7FFFFFFFu) {
        Text_Format(err, errSize, "This save has a damaged list of orders.");
        return -1;
    }
    // The queue takes the saved tick, delay and next sequence before any order is put back. From
    // here on the previous queue is given up, even if a later record turns out to be damaged.
    Orders_ResetAt(tick, int(delay), next);
    static Order order;
    // The count needs no limit of its own: when it promises more than the section holds, the first
    // record that runs short ends the loop with an error.
    for (uint32_t r = 0; r < records; ++r) {
        // Clears what the previous record left, so the unit entries past n are zero.
        order = {};
        const uint8_t *p = SaveCursor_Take(c, 28);
        const int n = p ? Bytes_GetU16(p + 20) : 0;
        // An order due before the save's tick would never run and hold its slot for good.
        if (!p || n > ORDER_MAX_UNITS || p[26] < 1 || p[26] > 8 || p[27] < 1 || p[27] >= ORDER_KIND_COUNT ||
            Bytes_GetU32(p + 4) < tick) {
            Text_Format(err, errSize, "This save has a damaged list of orders.");
            return -1;
        }
        const uint32_t sequence = Bytes_GetU32(p);
        order.tick = Bytes_GetU32(p + 4);
        order.x = GetI32(p + 8);
        order.z = GetI32(p + 12);
        order.target = Bytes_GetU32(p + 16);
        order.unitCount = uint16_t(n);
        order.type = Bytes_GetU16(p + 22);
        order.argument = Bytes_GetU16(p + 24);
        order.seat = p[26];
        order.kind = p[27];
        const bool formation = order.kind == ORDER_MOVE_FORMATION;
        // The size of this part depends on n and the kind, so it can only be taken after both were
        // checked; n within ORDER_MAX_UNITS also keeps the copies below inside the order's arrays.
        const uint8_t *u = SaveCursor_Take(c, size_t(n) * (formation ? 8 : 4));
        if (!u) {
            Text_Format(err, errSize, "This save has a damaged list of orders.");
            return -1;
        }
        for (int i = 0; i < n; ++i) order.units[i] = Bytes_GetU32(u + 4 * i);
        if (formation)
            for (int i = 0; i < n; ++i) {
                order.formationDx[i] = GetI16(u + 4 * n + 4 * i);
                order.formationDz[i] = GetI16(u + 4 * n + 4 * i + 2);
            }
        // The original sequence number goes along with the order instead of a new one being given
        // out.
        if (Orders_RestoreSlot(&order, sequence) != 0) {
            Text_Format(err, errSize, "This save holds more orders in hand than this build can bring up.");
            return -1;
        }
    }
    return 0;
}

// ---- ECON ----

void BattleSave_WriteMana(uint8_t out[BATTLE_SAVE_MANA_SIZE], const ManaPool *pools)
{
    // Pools start at byte 4 with 40 bytes each, so the eighth runs from 284 to 323. Clearing also
    // sets the words before and after them, which are not written below.
    std::memset(out, 0, BATTLE_SAVE_MANA_SIZE);
    // The word after the pools: mana is shared only through the allied
    // matrix, so it is always 0.
    for (int s = 0; s < 8; ++s) {
        uint8_t *p = out + 4 + 40 * s;
        const ManaPool &m = pools[s];
        PutF32(p, m.mana);
        PutI32(p + 4, m.storage);
        PutF32(p + 8, m.income);
        PutI32(p + 12, m.spentLastSecond);
        PutI32(p + 16, m.producedLastSecond);
        PutF32(p + 20, m.producedThisSecond);
        PutF32(p + 24, m.spentThisSecond);
        PutI32(p + 28, m.tickInSecond);
        PutF32(p + 32, m.efficiency);
        PutF32(p + 36, m.demand);
    }
}

int BattleSave_ReadMana(const uint8_t *in, ManaPool *pools)
{
    // The offsets of the six fields written as floats. They must follow the layout in
    // BattleSave_WriteMana; an integer's bits tested as a float could refuse a good pool.
    const size_t floats[] = {0, 8, 20, 24, 32, 36};
    for (int s = 0; s < 8; ++s)
        for (size_t at : floats)
            if (!BattleSave_Finite(GetF32(in + 4 + 40 * s + at))) return -1;
    // Runs only after all eight pools have passed, so a return of -1 leaves them unchanged. The
    // running totals are not here: they travel with the statistics.
    for (int s = 0; s < 8; ++s) {
        const uint8_t *p = in + 4 + 40 * s;
        ManaPool &m = pools[s];
        m.mana = GetF32(p);
        m.storage = GetI32(p + 4);
        m.income = GetF32(p + 8);
        m.spentLastSecond = GetI32(p + 12);
        m.producedLastSecond = GetI32(p + 16);
        m.producedThisSecond = GetF32(p + 20);
        m.spentThisSecond = GetF32(p + 24);
        m.tickInSecond = GetI32(p + 28);
        m.efficiency = GetF32(p + 32);
        m.demand = GetF32(p + 36);
    }
    return 0;
}

// ---- BREC ----

namespace {
// Sizes that must follow the offsets used below: a seat's block ends with the built count at 84, a
// built entry is a 32-byte name and a count, an event is 8 bytes and two names, and a sample is
// one word for each figure of nine seats.
constexpr size_t kStatsBlock = 88, kLossEntry = 36, kEvent = 72, kSampleBytes = 9 * STATS_FIGURES * 4;
}

int BattleSave_WriteStats(SaveBuf *b, const GameWorld *w)
{
    const StatsHeader &h = w->stats;
    // The clamped counts go into the header and also drive the loops, so the reader finds as many
    // entries as it was told.
    const int samples = h.samplesTaken < 0 ? 0 : (h.samplesTaken > STATS_SAMPLES ? STATS_SAMPLES : h.samplesTaken);
    const int events = h.eventCount < 0 ? 0 : (h.eventCount > STATS_MAX_EVENTS ? STATS_MAX_EVENTS : h.eventCount);
    PutU32(b, uint32_t(h.sampleInterval));
    PutU32(b, uint32_t(samples));
    PutU32(b, uint32_t(h.aliveSeats));
    PutU32(b, uint32_t(events));
    for (int s = 0; s < 9; ++s) {
        const PlayerStats &ps = w->playerStats[s];
        const int built =
            ps.builtTypeCount < 0 ? 0 : (ps.builtTypeCount > STATS_MAX_BUILT_TYPES ? STATS_MAX_BUILT_TYPES : ps.builtTypeCount);
        // The block and its entries are reserved in one go, so p stays valid while both are
        // filled.
        uint8_t *p = SaveBuf_Reserve(b, kStatsBlock + kLossEntry * size_t(built));
        if (!p) return -1;
        const int32_t words[] = {ps.mobileBuilt, ps.structuresBuilt, ps.damageDealt,
                                 ps.damageTaken, ps.shotsFired,      ps.eliminatedAtTick};
        for (int i = 0; i < 6; ++i) PutI32(p + 4 * i, words[i]);
        Bytes_PutU32(p + 24, ps.bestUnitHandle);
        // Without a best unit the name stays empty, and the reader then clears the handle as well.
        if (ps.bestUnitHandle) PutDefName(p + 28, ps.bestUnitDef);
        PutI32(p + 60, ps.bestUnitKills);
        PutI32(p + 64, ps.bestUnitExperience);
        // Seat s uses pool s - 1. Row 0 has no pool, so its totals stay zero.
        if (s >= 1) {
            PutF64(p + 68, w->manaPools[s - 1].totalProduced);
            PutF64(p + 76, w->manaPools[s - 1].totalSpent);
        }
        Bytes_PutU32(p + 84, uint32_t(built));
        for (int i = 0; i < built; ++i) {
            uint8_t *e = p + kStatsBlock + kLossEntry * i;
            PutDefName(e, ps.built[i].def);
            PutI32(e + 32, ps.built[i].count);
        }
    }
    for (int i = 0; i < events; ++i) {
        const BattleEvent &ev = w->events[i];
        uint8_t *p = SaveBuf_Reserve(b, kEvent);
        if (!p) return -1;
        PutI32(p, ev.tick);
        p[4] = ev.kind;
        p[5] = ev.player;
        p[6] = ev.otherPlayer;
        PutDefName(p + 8, ev.unitTypeA);
        PutDefName(p + 40, ev.unitTypeB);
    }
    // The order is seat, then figure, then sample, and the reader computes its positions from
    // that. Without samples nothing is written.
    for (int s = 0; samples && s < 9; ++s)
        for (int f = 0; f < STATS_FIGURES; ++f) {
            const uint32_t *series = Stats_GetSeries(s, f);
            uint8_t *p = SaveBuf_Reserve(b, 4 * size_t(samples));
            // A missing series is written as zeros, since leaving it out would shift all the
            // series after it.
            for (int i = 0; p && i < samples; ++i) Bytes_PutU32(p + 4 * i, series ? series[i] : 0);
        }
    return b->failed ? -1 : 0;
}

void BattleSave_ReadStats(const uint8_t *bytes, size_t length, GameWorld *w)
{
    // The old statistics go first, and the function reports no error: a section that is missing or
    // damaged leaves them empty and the battle still loads.
    w->stats = {};
    std::memset(w->events, 0, sizeof w->events);
    std::memset(w->playerStats, 0, sizeof w->playerStats);
    for (ManaPool &m : w->manaPools) m.totalProduced = m.totalSpent = 0;
    if (!bytes || length < 16) return;
    SaveCursor c{bytes, length, 0, 0};
    StatsHeader h;
    h.sampleInterval = int32_t(SaveCursor_U32(&c));
    h.samplesTaken = int32_t(SaveCursor_U32(&c));
    h.aliveSeats = int32_t(SaveCursor_U32(&c));
    h.eventCount = int32_t(SaveCursor_U32(&c));
    // The counts are checked before they are used as loop limits and sizes below.
    if (h.sampleInterval < 0 || h.samplesTaken < 0 || h.samplesTaken > STATS_SAMPLES || h.eventCount < 0 ||
        h.eventCount > STATS_MAX_EVENTS)
        return;
    // Everything is decoded into these buffers and copied to the world only once the whole section
    // has been read. They are static and keep the last call's contents, hence the clearing below.
    static PlayerStats scratch[9];
    static BattleEvent events[STATS_MAX_EVENTS];
    double totals[9][2] = {};
    std::memset(scratch, 0, sizeof scratch);
    std::memset(events, 0, sizeof events);
    for (int s = 0; s < 9; ++s) {
        const uint8_t *p = SaveCursor_Take(&c, kStatsBlock);
        if (!p) return;
        PlayerStats &ps = scratch[s];
        int32_t *words[] = {&ps.mobileBuilt, &ps.structuresBuilt, &ps.damageDealt,
                            &ps.damageTaken, &ps.shotsFired,      &ps.eliminatedAtTick};
        for (int i = 0; i < 6; ++i) *words[i] = GetI32(p + 4 * i);
        ps.bestUnitHandle = Bytes_GetU32(p + 24);
        ps.bestUnitDef = int16_t(BattleSave_FindUnitDef32(reinterpret_cast<const char *>(p + 28)));
        // A best unit whose definition is unknown here is dropped together with its handle.
        if (ps.bestUnitDef < 0) ps.bestUnitHandle = 0;
        ps.bestUnitKills = int16_t(GetI32(p + 60));
        ps.bestUnitExperience = GetI32(p + 64);
        totals[s][0] = GetF64(p + 68);
        totals[s][1] = GetF64(p + 76);
        // A total that is not finite discards the whole section, like any other damage.
        if (!std::isfinite(totals[s][0]) || !std::isfinite(totals[s][1])) return;
        const uint32_t built = Bytes_GetU32(p + 84);
        if (built > STATS_MAX_BUILT_TYPES) return;
        for (uint32_t i = 0; i < built; ++i) {
            const uint8_t *e = SaveCursor_Take(&c, kLossEntry);
            if (!e) return;
            const int def = BattleSave_FindUnitDef32(reinterpret_cast<const char *>(e));
            // The entry has been read but is left out, and the next one takes its place: of 5
            // saved types with 2 unknown here, 3 remain in a row.
            if (def < 0) continue;
            ps.built[ps.builtTypeCount].def = int16_t(def);
            ps.built[ps.builtTypeCount].count = int16_t(GetI32(e + 32));
            ++ps.builtTypeCount;
        }
    }
    for (int i = 0; i < h.eventCount; ++i) {
        const uint8_t *p = SaveCursor_Take(&c, kEvent);
        if (!p) return;
        BattleEvent &ev = events[i];
        ev.tick = GetI32(p);
        ev.kind = p[4];
        ev.player = p[5];
        ev.otherPlayer = p[6];
        // Unlike a built type, an event with an unknown unit is kept, with -1 for that unit.
        ev.unitTypeA = int16_t(BattleSave_FindUnitDef32(reinterpret_cast<const char *>(p + 8)));
        ev.unitTypeB = int16_t(BattleSave_FindUnitDef32(reinterpret_cast<const char *>(p + 40)));
    }
    const uint8_t *history = nullptr;
    // Takes the history of all seats at once. This is the last step that can fail, so the copies
    // to the world come after it.
    if (h.samplesTaken > 0) {
        history = SaveCursor_Take(&c, kSampleBytes * size_t(h.samplesTaken));
        if (!history) return;
    }
    std::memcpy(w->playerStats, scratch, sizeof scratch);
    std::memcpy(w->events, events, sizeof events);
    w->stats = h;
    // Row 0 has no mana pool, so its totals are read but not used.
    for (int s = 1; s <= 8; ++s) {
        w->manaPools[s - 1].totalProduced = totals[s][0];
        w->manaPools[s - 1].totalSpent = totals[s][1];
    }
    static uint32_t series[STATS_SAMPLES];
    for (int s = 0; s < 9; ++s)
        for (int f = 0; f < STATS_FIGURES; ++f) {
            // Finds a value by the writer's order: with 10 samples, seat 0, figure 2 and sample 3
            // are word (0 + 2) * 10 + 3 = 23, at byte 92. With no samples the loop does not run,
            // so the null history is not touched, and the series is set with length 0.
            for (int i = 0; i < h.samplesTaken; ++i)
                series[i] = Bytes_GetU32(history + 4 * (size_t(s * STATS_FIGURES + f) * h.samplesTaken + i));
            Stats_SetSeries(s, f, series, h.samplesTaken);
        }
}

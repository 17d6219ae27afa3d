// The names and definitions of a battle save: the definitions the state
// refers to, their fingerprints, and matching them against this
// installation when a save is applied.
#include <cstring>

#include "battle/battle_save.h"
#include "battle/battle_save_internal.h"
#include "core/bytes.h"
#include "core/mem.h"
#include "core/savefile.h"
#include "core/text.h"
#include "units/projectiles.h"
#include "units/qsb.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/occupancy.h"
#include "world/world.h"

namespace {

// The 64-bit FNV prime. Each byte is xored in first and multiplied afterwards, the FNV-1a order;
// changing the constant or the order changes every fingerprint, so definitions in existing saves
// would no longer match.
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
// The start of every definition fingerprint (not the FNV offset basis, so a
// definition hash never equals a plain text hash).
constexpr uint64_t kDefHashStart = 0x5156534156454446ull;

// A running hash that is fed field by field. No field names or tags go in, only values in call
// order, so the order of the calls is as much a part of a fingerprint as the values are.
struct Fnv {
    uint64_t h;
    void Byte(uint8_t b) { h = (h ^ b) * kFnvPrime; }
    // Feeds four bytes, lowest first, by shifting, so the result does not depend on the machine's
    // byte order: 0x0102 goes in as 02, 01, 00, 00.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) Byte(uint8_t(v >> (8 * i)));
    }
    void I(int32_t v) { U32(uint32_t(v)); }
    // Hashes the bit pattern, not the value: there is no tolerance for rounding, and 0.0 and -0.0
    // give different hashes.
    void F(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void S(const char *text) { h = Fnv64_String(h, text); }
};

}  // namespace

// The length goes in before the letters, which keeps neighbouring fields apart: "ab" then "c"
// feeds 2ab1c, while "a" then "bc" feeds 1a2bc. A null text hashes like an empty one.
uint64_t Fnv64_String(uint64_t hash, const char *text)
{
    const size_t n = text ? std::strlen(text) : 0;
    Fnv f{hash};
    f.U32(uint32_t(n));
    for (size_t i = 0; i < n; ++i) f.Byte(uint8_t(text[i]));
    return f.h;
}

// Continues the caller's hash instead of starting its own, so a unit's weapons chain into the
// unit's fingerprint. Adding, dropping or reordering a field here changes the fingerprint of each
// armed unit, and saves that use one are then refused.
uint64_t DefHash_Weapon(uint64_t hash, const WeaponDef *w)
{
    Fnv f{hash};
    f.S(w->name);
    f.S(w->type);
    f.S(w->damagetype);
    f.S(w->subtype);
    f.I(w->range);
    f.I(w->minrange);
    f.I(w->areaofeffect);
    f.F(w->edgeeffectiveness);
    f.I(w->burst);
    f.I(w->burstRateTicks);
    f.I(w->sprayangle);
    f.I(w->reloadTicks);
    f.I(w->defaultDamage);
    f.I(w->manapershot);
    f.I(w->weaponvelocity);
    f.I(w->waterweapon);
    f.I(w->toairweapon);
    f.I(w->noairweapon);
    f.I(w->noradar);
    f.U32(w->specialEffect);
    // This follows from the value just hashed, but its four bytes belong to the sequence; without
    // them stored fingerprints of armed units would stop matching.
    f.U32(w->specialEffect != 0);
    f.I(w->beamEmitTicks);
    f.U32(w->ballistic);
    f.U32(w->lobpreferred);
    f.U32(w->droppedSubtype);
    f.F(w->gravityadjustment);
    f.I(w->spinpitch);
    f.I(w->spinheading);
    f.I(w->spinroll);
    // The count is clamped before it is hashed, so the number that goes in agrees with the entries
    // that follow and the loop stays within WEAPON_DAMAGE_ENTRIES.
    int entries = w->damageCount;
    if (entries < 0) entries = 0;
    if (entries > WEAPON_DAMAGE_ENTRIES) entries = WEAPON_DAMAGE_ENTRIES;
    f.I(entries);
    for (int i = 0; i < entries; ++i) {
        f.S(w->damage[i].category);
        f.F(w->damage[i].multiplier);
    }
    return f.h;
}

// Covers the code words, the script entry points and the piece names, so a unit whose script was
// edited counts as changed even when its other values are the same.
uint64_t DefHash_Script(uint64_t hash, const QsbProgram *p)
{
    Fnv f{hash};
    // A unit without a script gets this marker where the version would go, and nothing after it.
    if (!p) {
        f.U32(0xFFFFFFFFu);
        return f.h;
    }
    f.U32(p->version);
    f.U32(p->staticCount);
    f.U32(p->codeLength);
    for (uint32_t i = 0; p->code && i < p->codeLength; ++i) f.U32(p->code[i]);
    f.U32(p->scriptCount);
    for (int i = 0; i < p->scriptCount; ++i) {
        // A missing name or start table hashes as empty names and zeros, so the number of values
        // fed still follows scriptCount.
        f.S(p->scriptNames ? p->scriptNames[i] : "");
        f.U32(p->scriptStarts ? p->scriptStarts[i] : 0);
    }
    f.U32(p->pieceCount);
    for (int i = 0; i < p->pieceCount; ++i) f.S(p->pieceNames ? p->pieceNames[i] : "");
    return f.h;
}

// BattleSave_ResolveDefs compares this with the number stored in the save and accepts only an
// exact match. A new field must therefore be hashed in a way that leaves units not using it
// unchanged, as the two jam distances below are. The definition must not be null.
uint64_t DefHash_Unit(const UnitDef *d)
{
    Fnv f{kDefHashStart};
    f.S(d->unitname);
    f.S(d->side);
    f.S(d->category);
    f.S(d->damagecategory);
    f.S(d->movementclass);
    f.S(d->corpse);
    f.I(d->corpseadjustx);
    f.I(d->corpseadjustz);
    f.S(d->animatetype);
    f.F(d->vethritebounty);
    f.I(d->unitnumber);
    f.F(d->buildtime);
    f.I(d->buildcost);
    f.F(d->workertime);
    f.I(d->builddistance);
    f.F(d->healtime);
    f.I(d->experiencepoints);
    f.I(d->noveteran);
    f.I(d->commander);
    f.I(d->isfeature);
    f.I(d->maxdamage);
    f.I(d->sightdistance);
    f.I(d->radardistance);
    // Both 0 hash nothing, so adding the keys with 0 keeps old saves loadable.
    if (d->radardistancejam || d->sightdistancejam) {
        // One nonzero value is enough to hash both, so 300 and 0 feed a different sequence from 0
        // and 300.
        f.I(d->radardistancejam);
        f.I(d->sightdistancejam);
    }
    f.I(d->canfly);
    f.I(d->cruisealt);
    f.I(d->activatewhenbuilt);
    f.I(d->floater);
    f.I(d->waterline);
    f.I(d->transportsize);
    f.I(d->transportcapacity);
    f.I(d->transportsizecapacity);
    f.I(d->cantbetransported);
    f.I(d->cantbecaptured);
    f.I(d->transportedsize);
    f.I(d->transportdistance);
    f.I(d->minwaterdepth);
    f.I(d->maxwaterdepth);
    f.I(d->badminwaterdepth);
    f.I(d->badmaxwaterdepth);
    f.I(d->badslope);
    f.I(d->maxwaterslope);
    f.I(d->badwaterslope);
    f.F(d->maxvelocity);
    f.F(d->acceleration);
    f.F(d->brakerate);
    f.F(d->turnrate);
    f.U32(d->capabilities);
    f.I(d->maxmana);
    f.F(d->manarechargerate);
    f.I(d->vethritestorage);
    f.F(d->vethriteincome);
    f.I(d->footprintx);
    f.I(d->footprintz);
    f.I(d->maxslope);
    f.I(d->bmcode);
    f.I(d->gate);
    f.I(d->onoffable);
    // Both sides must be positive before they are multiplied: a 4 by 3 footprint reads 12 yard
    // bytes, and anything without a usable yard map gets size 0, which keeps both loops below from
    // touching the pointer.
    const bool hasYard = d->yardmap && d->footprintx > 0 && d->footprintz > 0;
    const uint32_t yardSize = hasYard ? uint32_t(d->footprintx) * uint32_t(d->footprintz) : 0;
    bool blocks = false;
    for (uint32_t i = 0; i < yardSize; ++i)
        if (d->yardmap[i] & (YARD_OCCUPIED_OPEN | YARD_OCCUPIED_CLOSED)) blocks = true;
    f.U32(blocks);
    f.U32(d->fireatwillrandom);
    f.U32(d->hasStandingUnitOrder);
    f.U32(d->standingUnitOrder);
    f.U32(d->roams);
    f.U32(d->scriptFiresOwnShots);
    f.U32(yardSize);
    for (uint32_t i = 0; i < yardSize; ++i) f.Byte(d->yardmap[i]);
    // Only slots 0 to 2 are counted here; slots 3 and 4 are hashed below, and only when their bit
    // in deathWeaponBits is set.
    int weapons = d->weaponCount;
    if (weapons < 0) weapons = 0;
    if (weapons > 3) weapons = 3;
    f.I(weapons);
    for (int i = 0; i < weapons; ++i) f.h = DefHash_Weapon(f.h, &d->weapons[i]);
    // The marker in front tells the two death weapons apart: the same weapon in slot 3 alone and
    // in slot 4 alone gives different fingerprints.
    if (d->deathWeaponBits & 1) {
        f.U32(0xDE40);
        f.h = DefHash_Weapon(f.h, &d->weapons[3]);
    }
    if (d->deathWeaponBits & 2) {
        f.U32(0xDE41);
        f.h = DefHash_Weapon(f.h, &d->weapons[4]);
    }
    return DefHash_Script(f.h, d->script);
}

// Works like the unit fingerprint, from the same start value, and follows the same rule: the order
// and the set of fields must stay as they are for existing saves to match. The definition must not
// be null.
uint64_t DefHash_Feature(const FeatureDef *d)
{
    Fnv f{kDefHashStart};
    f.S(d->name);
    f.S(d->world);
    f.S(d->category);
    f.S(d->deadFeature);
    f.I(d->footprintX);
    f.I(d->footprintZ);
    f.I(d->height);
    f.I(d->blocking);
    f.I(d->reclaimable);
    f.I(d->indestructible);
    f.I(d->damage);
    f.F(d->sacredSite);
    f.F(d->energy);
    f.I(d->autoReclaimable);
    f.I(d->decomposeTime);
    f.I(d->resurrectable);
    f.I(d->animatable);
    f.I(d->isBuilding);
    return f.h;
}

// Depends on position as well as content: swapping two definitions changes the result, and an
// empty entry feeds 0 in its place. That is what lets the loader trust raw definition numbers. It
// hashes every definition with its weapons and script, so it is costly to call often.
uint64_t DefHash_UnitList()
{
    Fnv f{kDefHashStart};
    const int count = Units_GetDefCount();
    f.I(count);
    for (int i = 0; i < count; ++i) {
        const UnitDef *d = Units_GetDef(i);
        const uint64_t h = d ? DefHash_Unit(d) : 0;
        f.U32(uint32_t(h));
        f.U32(uint32_t(h >> 32));
    }
    return f.h;
}

// ---- Collecting ----

int DefRefList_Add(DefRefList *list, int kind, int index)
{
    // A negative index means no definition and counts as success, so callers can pass reference
    // fields without testing them first.
    if (!list || index < 0) return 0;
    for (int i = 0; i < list->count; ++i)
        if (list->pairs[i].kind == kind && list->pairs[i].index == index) return 0;
    // On failure the list keeps the entries it had; count moves only after there is room for the
    // new pair.
    if (Mem_Grow(list->pairs, list->capacity, int64_t(list->count) + 1, 32) != 0) return -1;
    list->pairs[list->count++] = {kind, index};
    return 0;
}

// Leaves an empty list behind, which can be filled again or freed a second time.
void DefRefList_Free(DefRefList *list)
{
    if (!list) return;
    Mem_FreeIfSet(list->pairs);
    *list = {};
}

// Adds what the units, the shots in flight and the map features refer to. A failed addition gives
// -1, which sticks in rc through the OR while the walk goes on, so one test at the end is enough.
int BattleSave_CollectDefs(DefRefList *list, const GameWorld *world)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    if (count < 0) count = 0;
    if (count > UNIT_MAX) count = UNIT_MAX;
    int rc = 0;
    // Free slots too: they keep the definition they last had, which the
    // mission conditions read.
    for (int slot = 0; slot < count; ++slot) {
        const Unit &u = units[slot];
        rc |= DefRefList_Add(list, BATTLE_SAVE_DEF_UNIT, u.defIndex);
        rc |= DefRefList_Add(list, BATTLE_SAVE_DEF_UNIT, u.buildSiteDef);
        // The stored count is capped at the size of the queue array, and a negative one simply
        // runs no loop.
        const int queued = u.buildQueueCount < UNIT_BUILD_QUEUE_MAX ? u.buildQueueCount : UNIT_BUILD_QUEUE_MAX;
        for (int i = 0; i < queued; ++i) rc |= DefRefList_Add(list, BATTLE_SAVE_DEF_UNIT, u.buildQueueDefs[i]);
        const int orders = u.orderCount < UNIT_ORDER_MAX ? u.orderCount : UNIT_ORDER_MAX;
        for (int i = 0; i < orders; ++i)
            if (u.orders[i].type == 11) rc |= DefRefList_Add(list, BATTLE_SAVE_DEF_UNIT, u.orders[i].defIndex);
    }
    // The weapons of shots in flight, for their impact effects.
    const ProjectileTable *shots = Projectiles_GetTable();
    const ProjectileShooterColumns *columns = Projectiles_GetShooterColumns();
    for (int i = 0; i < shots->count && i < PROJECTILE_MAX; ++i)
        if (shots->slots[i].inUse) rc |= DefRefList_Add(list, BATTLE_SAVE_DEF_UNIT, columns->def[i]);
    if (world && world->features)
        for (int i = 0; i < world->featureCount; ++i)
            rc |= DefRefList_Add(list, BATTLE_SAVE_DEF_FEATURE, world->features[i].definition);
    return rc ? -1 : 0;
}

// ---- Resolving ----

int BattleSave_ResolveDefs(BattleSave *save, char *err, size_t errSize)
{
    // Matches every DEFS entry with a local definition by name and then by fingerprint. One entry
    // that fails refuses the whole save, with the reason in err.
    uint16_t version = 0, recordSize = 0;
    uint32_t count = 0;
    const auto *records =
        static_cast<const uint8_t *>(SaveFile_GetTable(save->file, "DEFS", &version, &count, &recordSize));
    // An empty list loads whatever its record size says.
    if (!records || (count && !recordSize)) {
        Text_Format(err, errSize, "This save is missing the list of units it used.");
        return -1;
    }
    // The table is owned here. Errors inside the loop break instead of returning, so that the
    // shared release after the loop runs and the name is still there when the message is written.
    StrTable *names = BattleSave_DecodeNames(save);
    if (!names) {
        Text_Format(err, errSize, "This save is missing the names it refers to.");
        return -1;
    }
    // Results of an earlier call are dropped first. defCount stays 0 until all entries have
    // matched, so after a failure BattleSave_LocalDef answers -1 for any reference.
    Mem_FreeIfSet(save->defLocal);
    Mem_FreeIfSet(save->defKind);
    save->defLocal = nullptr;
    save->defKind = nullptr;
    save->defCount = 0;
    if (count) {
        save->defLocal = static_cast<int32_t *>(Mem_Alloc(size_t(count) * sizeof(int32_t)));
        save->defKind = static_cast<uint8_t *>(Mem_Alloc(count));
        if (!save->defLocal || !save->defKind) {
            StrTable_Free(names);
            Text_Format(err, errSize, "Ran out of memory reading the save.");
            return -1;
        }
    }
    int rc = 0;
    for (uint32_t i = 0; i < count && rc == 0; ++i) {
        // A record holds the name index at 0, the kind at 2 and the fingerprint at 4. Bytes a
        // shorter record lacks read as zero, and the tail of a longer one is ignored.
        uint8_t r[BATTLE_SAVE_DEF_RECORD] = {};
        std::memcpy(r, records + size_t(i) * recordSize, recordSize < sizeof r ? recordSize : sizeof r);
        const char *name = StrTable_Get(names, Bytes_GetU16(r));
        if (!name) {
            Text_Format(err, errSize, "This save refers to a name it does not carry.");
            rc = -1;
            break;
        }
        // Any nonzero byte means a feature. The tests on kind below need the unit constant to be 0
        // and the feature constant not to be.
        const uint8_t kind = r[2] ? BATTLE_SAVE_DEF_FEATURE : BATTLE_SAVE_DEF_UNIT;
        const int local = kind ? Features_FindDef(name) : Units_FindDefByName(name);
        const void *def = kind ? static_cast<const void *>(Features_GetDef(local))
                               : static_cast<const void *>(Units_GetDef(local));
        if (local < 0 || !def) {
            Text_Format(err, errSize, "This save needs \"%s\", which this installation does not have.", name);
            rc = -1;
            break;
        }
        const uint64_t here = kind ? DefHash_Feature(Features_GetDef(local)) : DefHash_Unit(Units_GetDef(local));
        if (here != Bytes_GetU64(r + 4)) {
            Text_Format(err, errSize,
                        "\"%s\" has changed since this save was written, so the battle would not play out the same way.",
                        name);
            rc = -1;
            break;
        }
        save->defLocal[i] = local;
        save->defKind[i] = kind;
    }
    StrTable_Free(names);
    if (rc) return -1;
    save->defCount = int32_t(count);

    // Raw unit definition numbers elsewhere in the state (build orders, the
    // mission and map-script state) only mean the same with the same list.
    uint32_t length = 0;
    const auto *list = static_cast<const uint8_t *>(SaveFile_GetSection(save->file, BATTLE_SAVE_DEF_LIST_TAG, &version, &length));
    // The section holds the count in 4 bytes and the hash in 8. It is optional, so its absence
    // skips the check. The length is tested before anything is read, and the costly list hash is
    // computed only when the counts agree.
    if (list && (length < 12 || Bytes_GetU32(list) != uint32_t(Units_GetDefCount()) ||
                 Bytes_GetU64(list + 4) != DefHash_UnitList())) {
        Text_Format(err, errSize,
                    "This save was made with a different set of unit definitions, so the battle would not play out the "
                    "same way.");
        return -1;
    }
    return 0;
}

// Turns a position in DEFS into a local definition index. With 5 entries, references 0 to 4 can
// resolve and 5 gives -1. The kind must match too, so a feature's entry cannot be taken for a
// unit.
int BattleSave_LocalDef(const BattleSave *save, int ref, int kind)
{
    if (!save || ref < 0 || ref >= save->defCount || save->defKind[ref] != kind) return -1;
    return save->defLocal[ref] < 0 ? -1 : save->defLocal[ref];
}

// A name of exactly 32 letters fills its field without a terminator, so it is copied into 33 bytes
// and ended there. An empty field means no definition and gives -1.
int BattleSave_FindUnitDef32(const char *name32)
{
    if (!name32) return -1;
    char name[33];
    const size_t n = strnlen(name32, 32);
    std::memcpy(name, name32, n);
    name[n] = 0;
    if (!name[0]) return -1;
    return Units_FindDefByName(name);
}

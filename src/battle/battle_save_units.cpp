// The battle save's units: one UNIT record per slot of the unit table up to
// its high-water count (free slots too, so slots, handles and the handle map
// come back as they were), the waypoints of their routes (UPTH) and the
// state of their scripts (UQSB).
//
// A record keeps the older fixed layout at its front, so older saves still
// load (what they lack reads as zeros), and carries after it every field of
// the unit's field list (the one the world hash folds), which this version
// reads in place of the fixed layout's.
#include <cmath>
#include <cstring>
#include <vector>

#include "battle/battle_save.h"
#include "battle/battle_save_internal.h"
#include "battle/unit_fields.h"
#include "core/bytes.h"
#include "core/savefile.h"
#include "core/text.h"
#include "units/orders.h"
#include "units/ownership.h"
#include "units/qsb_saved_thread.h"
#include "units/qsb_vm.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/occupancy.h"
#include "world/world.h"

namespace {

using namespace battle_save_fields;

// Shown both when the unit table itself is malformed and when a single record fails RecordSound,
// so a player cannot tell the two apart from the text.
const char *const kDamagedUnits = "This save has damaged unit records.";
const char *const kDamagedRoutes = "This save has a damaged route list.";
const char *const kDamagedScripts = "This save has damaged script state.";

// The older fixed layout.
constexpr size_t kHandle = 0, kX = 4, kZ = 8, kHeading = 12, kPitch = 16, kRoll = 20, kSpeed = 24, kHp = 28,
                 kMaxHp = 32, kGoal = 36, kPatrol = 44, kExperience = 52, kLift = 72, kMana = 76, kMaxMana = 80,
                 kRally = 160, kDef = 168, kTarget = 172, kMission = 174, kMissionTimer = 176, kNanoframe = 180,
                 kFeature = 182, kCarrier = 186, kCargoCount = 188, kCargoSize = 190, kGate = 200, kOwner = 238,
                 kColour = 239, kState = 240, kStanding = 241, kWeaponSlot = 242, kPickupCount = 245,
                 kUnderConstruction = 254, kActivated = 255, kYardOpen = 257, kAttackOrigin = 261, kFootprint = 264,
                 kWaypointCount = 266, kQueueLength = 282, kRallyKind = 283, kHasScript = 284, kRotation = 285,
                 kWeapons = 286, kPickups = 340, kQueueDefs = 404, kAnchor = 468, kAnchorKey = 476,
                 kAnchorValid = 478, kArrivalFacing = 492, kAttackPercent = 483, kArmorPercent = 485,
                 kMoveGroup = 487, kMoveGroupLead = 491, kOrderMode = 494, kOrderCount = 495, kOrders = 496,
                 kQueueCounts = 909, kRefusal = 973, kWeaponTargets = 974, kSummonFlags = 993, kSummonDef = 996,
                 kBuildFlags = 998, kTargetPointFlag = 1024, kTargetPoint = 1028, kMelee = 1036, kLeash = 1037,
                 kLeashAnchor = 1039, kSelfDestruct = 1047, kCloak = 1057, kOrdersHigh = 1081,
                 kBuildFlagsHigh = 1465, kWeaponLast = 1467;
// What follows it: the script's clock stamp, then the field list.
constexpr size_t kScriptStamp = BATTLE_SAVE_UNIT_RECORD, kFields = kScriptStamp + 4;
// kOrderTypes is the highest valid order type, not a count, which is why the readers test with
// "greater than" and turn anything above it into type 0.
constexpr uint8_t kOrderBuild = 11, kOrderTypes = UNIT_ORDER_TYPE_COUNT - 1;

// Orders sit in two runs of 24-byte entries. The first 16 fill bytes 496 to 879, and later ones
// continue at 1081: order 3 lies at 496 + 72 = 568, order 17 at 1081 + 24 = 1105. The second run
// has room for 16 more before kBuildFlagsHigh begins at 1465.
size_t OrderAt(int n) { return n < 16 ? kOrders + 24 * size_t(n) : kOrdersHigh + 24 * size_t(n - 16); }

// ---- The field list as bytes ----

template <class T>
void PutLE(uint8_t *p, T v)
{
    // The branch is picked at compile time from the field's size, so one template serves signed,
    // unsigned and float fields alike.
    if constexpr (sizeof(T) == 1)
        std::memcpy(p, &v, 1);
    else if constexpr (sizeof(T) == 2) {
        // Copying through an unsigned integer of the same width keeps the exact bits, so a
        // negative number or a float goes through the byte-order helpers unchanged.
        uint16_t bits;
        std::memcpy(&bits, &v, 2);
        Bytes_PutU16(p, bits);
    } else {
        // A field of eight bytes, or any other width, stops the build here instead of being cut
        // short in the save.
        static_assert(sizeof(T) == 4);
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Bytes_PutU32(p, bits);
    }
}
template <class T>
T GetLE(const uint8_t *p)
{
    // Left unset on purpose: whichever branch is compiled fills exactly the bytes of T, mirroring
    // PutLE so that a value written there comes back bit for bit.
    T v;
    if constexpr (sizeof(T) == 1)
        std::memcpy(&v, p, 1);
    else if constexpr (sizeof(T) == 2) {
        const uint16_t bits = Bytes_GetU16(p);
        std::memcpy(&v, &bits, 2);
    } else {
        const uint32_t bits = Bytes_GetU32(p);
        std::memcpy(&v, &bits, 4);
    }
    return v;
}

// What the writer and the check of an empty slot visit alike: a counted
// list's count and every entry, a route's count, routes and weapons field
// by field.
template <class Self>
struct WholeLists {
    // The whole array is visited whatever the count says, so the list takes the same number of
    // bytes for every unit. FieldBytes depends on that.
    template <class T, size_t N>
    void List(const uint8_t &n, const T (&a)[N])
    {
        static_cast<Self &>(*this).V(n);
        static_cast<Self &>(*this).V(a);
    }
    // Only the count belongs to the record. The coordinates are written by BattleSave_WriteRoutes
    // into their own section, so the two pointers are left unnamed and unused.
    void Waypoints(const uint8_t &n, const int32_t *, const int32_t *) { static_cast<Self &>(*this).V(n); }
    // Nested structures hand the same visitor on, so their fields land in the same running order
    // as the unit's own.
    void Route(const UnitRouteState &r) { UnitRoute_VisitFields(static_cast<Self &>(*this), r); }
    void Weapon(const WeaponState &ws) { WeaponState_VisitFields(static_cast<Self &>(*this), ws); }
};

// Writes the list (p NULL: only counts its bytes).
struct FieldWriter : WholeLists<FieldWriter> {
    // With p set, each value goes to p + at and at moves on by its size. With p NULL only at
    // moves, so measuring and writing follow one path and cannot disagree on length.
    uint8_t *p;
    size_t at;
    // Maps this installation's definition index to the number the save uses for it. defCount
    // bounds the lookup.
    const int32_t *defToSaved;
    int defCount;

    template <class T>
    void V(const T &v)
    {
        if (p) PutLE(p + at, v);
        at += sizeof(T);
    }
    template <class T, size_t N>
    void V(const T (&a)[N])
    {
        for (const T &x : a) V(x);
    }
    // An index outside the map, or a missing map, becomes -1. With a map of {4, 7}, index 1 gives
    // 7, while index 2 and index -1 both give -1.
    int32_t Ref(int index) const
    {
        return index >= 0 && index < defCount && defToSaved ? defToSaved[index] : -1;
    }
    // A reference takes four bytes whatever the width of the unit's own member, because Ref
    // returns a 32-bit number. FieldReader::Ref reads the same four.
    template <class T>
    void Def(const T &v)
    {
        V(Ref(int(v)));
    }
    // Each entry is a four-byte reference and a two-byte count, and all UNIT_BUILD_QUEUE_MAX
    // entries are written even for an empty queue, to keep the record's length fixed.
    void Queue(const uint8_t &n, const int16_t *defs, const int16_t *counts)
    {
        V(n);
        // Entries past the queue's end are never read: none.
        for (int i = 0; i < UNIT_BUILD_QUEUE_MAX; ++i) {
            V(i < n ? Ref(defs[i]) : -1);
            // The count of an unused entry is still stored as it stands; only its definition is
            // replaced with -1.
            V(counts[i]);
        }
    }
    // Only a build order names a definition.
    void OrderDef(uint8_t type, int16_t def) { V(type == kOrderBuild ? Ref(def) : int32_t(def)); }
    void Orders(const uint8_t &n, const UnitOrder *orders)
    {
        V(n);
        // Orders past the count are written too, again so the length never depends on the unit.
        for (int i = 0; i < UNIT_ORDER_MAX; ++i) UnitOrder_VisitFields(*this, orders[i]);
    }
};

// Reads the list back; a definition the save does not carry marks it bad.
struct FieldReader {
    // There is no bounds check on p: the caller must hand over a buffer of full record size, as
    // BattleSave_ReadUnits does by padding each record. The visiting order must match
    // FieldWriter's exactly, since nothing in the bytes marks where a field begins.
    const uint8_t *p;
    size_t at;
    const BattleSave *save;
    // Failures are only noted here and the visit runs to its end. BattleSave_ReadUnit looks at the
    // three flags afterwards and picks the sentence that fits.
    bool badDef = false, badQueue = false, badOrder = false;

    template <class T>
    void V(T &v)
    {
        v = GetLE<T>(p + at);
        at += sizeof(T);
    }
    template <class T, size_t N>
    void V(T (&a)[N])
    {
        for (T &x : a) V(x);
    }
    // Always takes four bytes, even when the caller goes on to ignore the value, so that the next
    // field is read from the right place.
    int32_t Ref()
    {
        int32_t ref;
        V(ref);
        return ref;
    }
    // The local definition of a reference, or -1 (and *bad set).
    int Local(int32_t ref, bool *bad)
    {
        // Looks the save's number up among this installation's unit definitions. A negative answer
        // means no match and sets the flag the caller chose, which decides the message the player
        // sees.
        const int local = BattleSave_LocalDef(save, ref, BATTLE_SAVE_DEF_UNIT);
        if (local < 0) *bad = true;
        return local;
    }
    // The unsigned form has no way to say "none", so a reference of -1 goes through the lookup
    // like any other. On failure 0 is stored merely to have a valid number; badDef makes the
    // caller refuse the unit.
    void Def(uint16_t &v)
    {
        const int local = Local(Ref(), &badDef);
        v = uint16_t(local < 0 ? 0 : local);
    }
    // In a signed field -1 is a legitimate "no definition" and passes without marking the save
    // bad. Any other number must resolve.
    void Def(int16_t &v)
    {
        const int32_t ref = Ref();
        v = ref == -1 ? int16_t(-1) : int16_t(Local(ref, &badDef));
    }
    // The count is taken as it stands in the save and may exceed N, but the array read is bounded
    // by N. BattleSave_ReadUnit clamps the load list's count before anything loops over it.
    template <class T, size_t N>
    void List(uint8_t &n, T (&a)[N])
    {
        V(n);
        V(a);
    }
    void Waypoints(uint8_t &n, int32_t *, int32_t *) { V(n); }
    void Route(UnitRouteState &r) { UnitRoute_VisitFields(*this, r); }
    void Weapon(WeaponState &ws) { WeaponState_VisitFields(*this, ws); }
    // The loop runs to the array's fixed size and not to n, so a count too large for the queue
    // cannot write past it. The count itself is clamped later, in BattleSave_ReadUnit.
    void Queue(uint8_t &n, int16_t *defs, int16_t *counts)
    {
        V(n);
        for (int i = 0; i < UNIT_BUILD_QUEUE_MAX; ++i) {
            // Read before the test of i against n, because unused entries occupy their four bytes
            // as well.
            const int32_t ref = Ref();
            defs[i] = i < n ? int16_t(Local(ref, &badQueue)) : int16_t(-1);
            V(counts[i]);
        }
    }
    bool inQueue = false;  // the order being read is below the order count
    // The order's type must already have been read when this is called, since it decides what the
    // number means. Only a build order within the count is looked up; in any other case the stored
    // number is kept as it is, so a leftover order past the count cannot make the load fail.
    void OrderDef(uint8_t type, int16_t &def)
    {
        const int32_t ref = Ref();
        def = type == kOrderBuild && inQueue ? int16_t(Local(ref, &badOrder)) : int16_t(ref);
    }
    void Orders(uint8_t &n, UnitOrder *orders)
    {
        V(n);
        for (int i = 0; i < UNIT_ORDER_MAX; ++i) {
            // Has to be set before the order's fields are visited, because OrderDef is called from
            // inside that visit.
            inQueue = i < n;
            UnitOrder_VisitFields(*this, orders[i]);
        }
    }
};

// Every float of the list finite.
struct FiniteCheck {
    // Stays true until the first NaN or infinity and never turns back, so the order of the fields
    // does not matter.
    bool ok = true;
    template <class T>
    void V(const T &v)
    {
        // Only fields of type float are tested. For other types this compiles to nothing.
        if constexpr (std::is_same_v<T, float>) ok = ok && std::isfinite(v);
    }
    template <class T, size_t N>
    void V(const T (&a)[N])
    {
        for (const T &x : a) V(x);
    }
    // Definition numbers are integers and have nothing to test, but the visitor must offer every
    // call the field list makes.
    template <class T>
    void Def(const T &)
    {
    }
    template <class T, size_t N>
    void List(const uint8_t &, const T (&)[N])
    {
    }
    void Waypoints(const uint8_t &, const int32_t *, const int32_t *) {}
    void Route(const UnitRouteState &r) { UnitRoute_VisitFields(*this, r); }
    void Weapon(const WeaponState &ws) { WeaponState_VisitFields(*this, ws); }
    void Queue(const uint8_t &, const int16_t *, const int16_t *) {}
    void Orders(const uint8_t &, const UnitOrder *) {}  // no floats
};

// Whether a slot holds nothing past its state, handle and place: every field
// of its list zero, as a free slot comes back from a record that carries no
// more (a writer that stops there, as this engine's did before free slots
// kept what their unit left).
struct NothingLeft : WholeLists<NothingLeft> {
    // Cleared by the first field with a nonzero byte and never set again.
    bool zero = true;
    template <class T>
    void V(const T &v)
    {
        static const T none{};
        // Compares bytes, not values: a float of minus zero has its sign bit set and counts as
        // something left, so such a slot is written in full.
        zero = zero && std::memcmp(&v, &none, sizeof v) == 0;
    }
    template <class T, size_t N>
    void V(const T (&a)[N])
    {
        for (const T &x : a) V(x);
    }
    // Tests the local index itself, so definition 0 passes as nothing. The slot is still written
    // whole if any other field holds a value.
    template <class T>
    void Def(const T &v)
    {
        V(v);
    }
    // The definitions are left out of the test. With the count at zero no entry is in the queue,
    // and FieldReader gives unused entries -1, which would otherwise make an empty queue look
    // occupied.
    void Queue(const uint8_t &n, const int16_t *, const int16_t *counts)
    {
        V(n);
        for (int i = 0; i < UNIT_BUILD_QUEUE_MAX; ++i) V(counts[i]);
    }
    void OrderDef(uint8_t, const int16_t &def) { V(def); }
    void Orders(const uint8_t &n, const UnitOrder *orders)
    {
        V(n);
        for (int i = 0; i < UNIT_ORDER_MAX; ++i) UnitOrder_VisitFields(*this, orders[i]);
    }
};

// The script pointer is tested apart from the fields, so a slot that still has a script is never
// cut down to the bare form.
bool LeftNothing(const Unit &u)
{
    NothingLeft check;
    Unit_VisitFields(check, u);
    return check.zero && !u.script;
}

// A record whose bytes past the state, handle and place are all zero: a free
// slot written with nothing else, which reads back as that (not as a unit of
// the save's first definition with every field zero).
bool BareRecord(const uint8_t *in, size_t size)
{
    // Starts at byte 12, past the handle (0 to 3), x (4 to 7) and z (8 to 11), and excuses byte
    // 240, the state. A record BattleSave_WriteUnit filled in whole never passes, because it
    // always stores -1 at kSummonDef.
    for (size_t i = kZ + 4; i < size; ++i)
        if (i != kState && in[i]) return false;
    return true;
}

// Runs the writer once over a blank unit without a buffer and keeps the total. That holds for
// every unit because FieldWriter's length does not depend on counts or contents.
size_t FieldBytes()
{
    static const size_t bytes = [] {
        static Unit probe;
        // The leading empty braces initialise the WholeLists base; the rest are p, at, defToSaved
        // and defCount. The missing map is harmless here, as a reference of -1 takes as many bytes
        // as any other.
        FieldWriter w{{}, nullptr, 0, nullptr, 0};
        Unit_VisitFields(w, probe);
        return w.at;
    }();
    return bytes;
}

// ---- Checks of a record from outside ----

bool SlotOk(int v, int count) { return v == -1 || (v >= 0 && v < count); }
// Weapon aims may also hold -2 (a ground point).
bool AimOk(int v, int count) { return v == -2 || SlotOk(v, count); }

// The last gate before a unit is accepted from a save; count is the number of records in that
// save. It expects the list counts to be clamped already, because it loops over the load list by
// its stored count.
bool RecordSound(const Unit &u, int count)
{
    if (u.owner > 10) return false;
    char why[160];
    // The reason put into why is dropped. The player gets the general sentence about damaged
    // records instead.
    if (Units_CheckRecord(&u, Units_GetDefCount(), why, sizeof why) != 0) return false;
    // These are later used as indexes into the unit table, so each must be -1 or below count.
    // Comparing with the save's count and not with the slots read so far lets a unit refer to one
    // whose record comes later.
    for (int v : {int(u.targetSlot), int(u.buildTargetSlot), int(u.carrierSlot), int(u.transportSlot)})
        if (!SlotOk(v, count)) return false;
    for (int i = 0; i < u.loadListCount; ++i)
        if (!SlotOk(u.loadList[i], count)) return false;
    // A burst needs a unit or nothing, so -2 is refused for burstTarget. The two aim targets may
    // hold it.
    for (const WeaponState &ws : u.weapons)
        if (!SlotOk(ws.burstTarget, count) || !AimOk(ws.aimTarget, count) || !AimOk(ws.scriptTarget, count))
            return false;
    // The feature cell it works on: none, or on the map.
    if (u.featureTarget >= 0 && u.featureTarget2 >= 0) {
        // Without a world both limits are 0 and any real cell is refused, so the map has to be up
        // before units with a feature target are read. With a 1,000-unit map side and cells of 16,
        // valid cells would be 0 to 61.
        const GameWorld *w = World_Get();
        const int cellsX = w ? w->mapWidth / OCCUPANCY_CELL_SIZE : 0, cellsZ = w ? w->mapHeight / OCCUPANCY_CELL_SIZE : 0;
        if (u.featureTarget >= cellsX || u.featureTarget2 >= cellsZ) return false;
    } else if (u.featureTarget < -1 || u.featureTarget2 < -1) {
        // Reached when at least one of the pair is negative: -1 is accepted as "none" on either
        // side, anything lower is damage.
        return false;
    }
    // Four bytes from a save can spell NaN or infinity, and those would spread through later
    // arithmetic, so they are stopped here for both kinds of record.
    FiniteCheck finite;
    Unit_VisitFields(finite, u);
    return finite.ok;
}

}  // namespace

// Everything up to the field list has fixed offsets; only the list's length changes as fields are
// added. BattleSave_ReadUnits compares this with the size stored in the save before it trusts the
// list to be there.
size_t BattleSave_UnitRecordSize() { return kFields + FieldBytes(); }

// The caller supplies BattleSave_UnitRecordSize() bytes at out. References go through
// unitDefToSaved, so the record holds the save's definition numbers and not this installation's.
void BattleSave_WriteUnit(uint8_t *out, const Unit *u, const int32_t *unitDefToSaved, int unitDefCount)
{
    const size_t full = BattleSave_UnitRecordSize();
    // Clearing first matters twice: bytes of the fixed layout that nothing below sets read back as
    // zero, and the repeat flags are added bit by bit onto them.
    std::memset(out, 0, full);
    // Handle, place and state come before the early return, so even a slot with nothing else keeps
    // them.
    Bytes_PutU32(out + kHandle, u->handle);
    PutI32(out + kX, u->x);
    PutI32(out + kZ, u->z);
    out[kState] = u->state;
    // A free slot is written whole too: it keeps its last owner and
    // definition, which the mission conditions still read. One that holds
    // nothing else (read from such a record) is written as it was read.
    if (u->state == UNIT_FREE && LeftNothing(*u)) return;
    // Starts right after the script stamp. The object stays in use below, where its Ref translates
    // the definitions of the fixed layout as well.
    FieldWriter fields{{}, out, kFields, unitDefToSaved, unitDefCount};
    Unit_VisitFields(fields, *u);

    PutF32(out + kHeading, u->heading);
    PutF32(out + kPitch, u->pitch);
    PutF32(out + kRoll, u->roll);
    PutI32(out + kSpeed, u->speed);
    PutI32(out + kHp, u->hp);
    PutI32(out + kMaxHp, u->maxHp);
    PutI32(out + kGoal, u->goalX);
    PutI32(out + kGoal + 4, u->goalZ);
    PutI32(out + kPatrol, u->patrolFromX);
    PutI32(out + kPatrol + 4, u->patrolFromZ);
    PutI32(out + kExperience, u->experience);
    PutF32(out + kLift, u->lift);
    PutF32(out + kMana, u->mana);
    PutF32(out + kMaxMana, u->maxMana);
    PutI32(out + kRally, u->rallyX);
    PutI32(out + kRally + 4, u->rallyZ);
    // BattleSave_ReadUnit resolves this number for every record it reads past the bare ones, with
    // or without the field list, so a unit whose definition maps to -1 could not be placed by it.
    PutI32(out + kDef, fields.Ref(u->defIndex));
    PutI16(out + kTarget, u->targetSlot);
    PutI16(out + kMission, u->missionKind);
    PutI16(out + kMissionTimer, u->missionTimer);
    PutI16(out + kNanoframe, u->buildTargetSlot);
    PutI16(out + kFeature, u->featureTarget);
    PutI16(out + kFeature + 2, u->featureTarget2);
    PutI16(out + kCarrier, u->carrierSlot);
    PutI16(out + kCargoCount, u->cargoCount);
    PutI16(out + kCargoSize, u->cargoSize);
    PutI16(out + kGate, u->activationHold);
    out[kOwner] = u->owner;
    out[kColour] = u->colour;
    out[kStanding] = u->standingOrder;
    out[kWeaponSlot] = u->weaponSlot;
    // The count is clamped so the loop that copies the slots stays in its area: bytes 340 to 403,
    // which hold 32 two-byte entries before kQueueDefs starts.
    const int pickups = u->loadListCount < UNIT_LOAD_LIST_MAX ? u->loadListCount : UNIT_LOAD_LIST_MAX;
    out[kPickupCount] = uint8_t(pickups);
    out[kUnderConstruction] = u->underConstruction;
    out[kActivated] = u->activated;
    out[kYardOpen] = u->yardOpen;
    out[kAttackOrigin] = u->attackOrigin;
    out[kFootprint] = u->footprintW;
    out[kFootprint + 1] = u->footprintH;
    out[kWaypointCount] = u->route.waypointCount;
    // Clamped for the same reason; definitions take bytes 404 to 467 and counts 909 to 972, 32
    // entries each.
    const int queued = u->buildQueueCount < UNIT_BUILD_QUEUE_MAX ? u->buildQueueCount : UNIT_BUILD_QUEUE_MAX;
    out[kQueueLength] = uint8_t(queued);
    out[kRallyKind] = u->rallyKind;
    out[kHasScript] = u->script ? 1 : 0;
    out[kRotation] = u->rotation;
    for (int k = 0; k < UNIT_WEAPONS; ++k) {
        const WeaponState &ws = u->weapons[k];
        // Each weapon takes 18 bytes from 286 on. Three of them end at 340, exactly where kPickups
        // begins.
        uint8_t *r = out + kWeapons + 18 * k;
        PutI32(r, ws.reloadTimer);
        PutI32(r + 4, ws.burstTimer);
        PutI16(r + 8, ws.burstShotsLeft);
        PutI16(r + 10, ws.burstTarget);
        PutI16(r + 12, ws.aimWait);
        PutI16(r + 14, ws.aimHeading);
        r[16] = ws.aimRequest;
        r[17] = ws.aimState;
        // Fields that do not fit the 18-byte entry lie in two further areas: this target, two
        // bytes per weapon, and the aim target, three bytes per weapon.
        PutI16(out + kWeaponLast + 2 * k, ws.scriptTarget);
        uint8_t *t = out + kWeaponTargets + 3 * k;
        // The first byte tells the kind: 2 for a ground point, 1 for a unit, 0 for none. The slot
        // follows plus one, so slot 5 is stored as 1 and 6, and reads back as 6 - 1 = 5. None is 0
        // and 0, which makes an all-zero entry decode to -1.
        t[0] = ws.aimTarget == -2 ? 2 : ws.aimTarget >= 0 ? 1 : 0;
        PutI16(t + 1, ws.aimTarget >= 0 ? ws.aimTarget + 1 : 0);
    }
    for (int i = 0; i < pickups; ++i) PutI16(out + kPickups + 2 * i, u->loadList[i]);
    for (int i = 0; i < queued; ++i) {
        // The fixed layout gives queue references two bytes, where the field list gives them four.
        PutI16(out + kQueueDefs + 2 * i, fields.Ref(u->buildQueueDefs[i]));
        PutI16(out + kQueueCounts + 2 * i, u->buildQueueCounts[i]);
    }
    // Stored as a float and turned back into an integer on reading. A float holds whole numbers
    // exactly up to 16,777,216.
    PutF32(out + kAnchor, float(u->anchorX));
    PutF32(out + kAnchor + 4, float(u->anchorZ));
    PutI16(out + kAnchorKey, u->anchorKey);
    out[kAnchorValid] = u->anchorValid;
    PutI16(out + kAttackPercent, u->attackPercent);
    PutI16(out + kArmorPercent, u->armorPercent);
    PutI32(out + kMoveGroup, u->moveGroup);
    out[kMoveGroupLead] = u->moveGroupLead;
    PutI16(out + kArrivalFacing, int16_t(u->arrivalFacing));
    out[kOrderMode] = u->arrivalFacingState;
    const int orders = u->orderCount < UNIT_ORDER_MAX ? u->orderCount : UNIT_ORDER_MAX;
    out[kOrderCount] = uint8_t(orders);
    for (int n = 0; n < orders; ++n) {
        const UnitOrder &o = u->orders[n];
        uint8_t *r = out + OrderAt(n);
        PutI32(r, o.x);
        PutI32(r + 4, o.z);
        PutI32(r + 8, o.moveGroup);
        PutI16(r + 12, int16_t(o.arrivalFacing));
        r[14] = o.faceOnArrival;
        r[15] = o.matchSpeed;
        r[16] = o.type;
        r[17] = o.rotation;
        // Orders of other types store -1 here, and the reader looks at the field only when the
        // type is kOrderBuild.
        PutI16(r + 18, o.type == kOrderBuild ? fields.Ref(o.defIndex) : -1);
        Bytes_PutU32(r + 20, o.targetHandle);
        // One bit per order, in two bytes for each run of 16. Order 10 sets bit 2 of the second
        // byte at kBuildFlags (value 4); order 19 sets bit 3 of the first byte at kBuildFlagsHigh
        // (value 8).
        if (o.type == kOrderBuild && o.repeat)
            out[(n < 16 ? kBuildFlags : kBuildFlagsHigh) + (n % 16) / 8] |= uint8_t(1u << (n % 8));
    }
    out[kRefusal] = u->buildRefusal;
    // The summon flags stay zero from the clearing above, so the reader does not look this up. The
    // -1 also keeps a fully written record from being taken for a bare one.
    PutI16(out + kSummonDef, -1);
    out[kMelee] = u->meleeFlags;
    Bytes_PutU16(out + kLeash, u->leashLength);
    // The two halves of this anchor differ in type: x is a float, z an integer. The reader mirrors
    // that, so neither can be changed alone.
    PutF32(out + kLeashAnchor, float(u->leashX));
    PutI32(out + kLeashAnchor + 4, u->leashZ);
    PutI16(out + kSelfDestruct, u->selfDestructCountdown);
    // Bit 0 is the wish and bit 1 the state, so a unit that wants to be cloaked and is stores 3.
    out[kCloak] = uint8_t((u->cloakWanted ? 1 : 0) | (u->cloaked ? 2 : 0));
    // Lies between the fixed layout and the field list. BattleSave_ReadUnits puts it back itself,
    // once the unit has a script again.
    PutI32(out + kScriptStamp, u->script ? u->script->tickStamp : 0);
}

// Fills *out from one padded record and returns 0, or returns -1 with a sentence in err. The unit
// is built apart from the table: the script, the route's points and the relative target points are
// left to BattleSave_ReadUnits, which needs all records for the last.
int BattleSave_ReadUnit(Unit *out, const uint8_t *record, uint16_t version, bool withFields, const BattleSave *save,
                        int unitCount, bool *targetPoint, char *err, size_t errSize)
{
    const uint8_t *in = record;
    *out = Unit{};
    *targetPoint = false;
    // Both kinds of record keep these four in the same place, so they are read before the two
    // paths part.
    out->state = in[kState];
    out->handle = Bytes_GetU32(in + kHandle);
    out->x = GetI32(in + kX);
    out->z = GetI32(in + kZ);
    // Older records carry nothing else for a free slot, and neither does one
    // whose other bytes are all zero, as every writer that stops at the
    // place leaves them: it comes back free with nothing but these. A slot
    // that kept what its unit left always holds some of it (every unit is
    // spawned with maximum hit points).
    if (out->state == UNIT_FREE && (!withFields || BareRecord(in, BattleSave_UnitRecordSize()))) return 0;
    auto refuse = [&](const char *sentence) {
        Text_Format(err, errSize, "%s", sentence);
        return -1;
    };
    // Resolved from the fixed layout even when the field list follows, so both copies of the
    // reference must name a known definition.
    const int def = BattleSave_LocalDef(save, GetI32(in + kDef), BATTLE_SAVE_DEF_UNIT);
    if (def < 0) return refuse("This save holds a unit whose definition it does not name.");
    const UnitDef *d = Units_GetDef(def);
    out->defIndex = uint16_t(def);
    // If either of the low two bits is set, the summoned definition must be one this installation
    // can supply. It is only checked; nothing of it is put into the unit.
    const uint8_t summon = in[kSummonFlags];
    if ((summon & 3) && BattleSave_LocalDef(save, GetI16(in + kSummonDef), BATTLE_SAVE_DEF_UNIT) < 0)
        return refuse("This save holds a summons naming a unit it does not carry.");

    if (withFields) {
        // Begins at the field list. Any value set so far that the list also covers is overwritten
        // by the list's copy.
        FieldReader fields{in, kFields, save};
        Unit_VisitFields(fields, *out);
        // Checked only after the whole list is read. If several references failed, the unit's own
        // definitions decide the message, then the build queue, then the orders.
        if (fields.badDef) return refuse("This save holds a unit whose definition it does not name.");
        if (fields.badQueue) return refuse("This save holds a build queue naming a unit it does not carry.");
        if (fields.badOrder) return refuse("This save holds a queued building naming a unit it does not carry.");
    } else {
        // The fixed layout alone, for records without the list. What it lacks keeps the zero that
        // Unit{} gave it, unless a line below sets another default.
        out->heading = GetF32(in + kHeading);
        out->pitch = GetF32(in + kPitch);
        out->roll = GetF32(in + kRoll);
        out->speed = GetI32(in + kSpeed);
        out->hp = GetI32(in + kHp);
        out->maxHp = GetI32(in + kMaxHp);
        out->goalX = GetI32(in + kGoal);
        out->goalZ = GetI32(in + kGoal + 4);
        out->patrolFromX = GetI32(in + kPatrol);
        out->patrolFromZ = GetI32(in + kPatrol + 4);
        out->experience = GetI32(in + kExperience);
        out->lift = GetF32(in + kLift);
        out->mana = GetF32(in + kMana);
        out->maxMana = GetF32(in + kMaxMana);
        out->rallyX = GetI32(in + kRally);
        out->rallyZ = GetI32(in + kRally + 4);
        out->targetSlot = GetI16(in + kTarget);
        out->missionKind = GetI16(in + kMission);
        out->missionTimer = GetI16(in + kMissionTimer);
        out->buildTargetSlot = GetI16(in + kNanoframe);
        out->featureTarget = GetI16(in + kFeature);
        out->featureTarget2 = GetI16(in + kFeature + 2);
        out->carrierSlot = GetI16(in + kCarrier);
        out->cargoCount = GetI16(in + kCargoCount);
        out->cargoSize = GetI16(in + kCargoSize);
        out->activationHold = GetI16(in + kGate);
        out->owner = in[kOwner];
        out->colour = in[kColour];
        out->standingOrder = in[kStanding];
        out->weaponSlot = in[kWeaponSlot];
        // Clamped before the loop that follows, since the byte can say up to 255.
        out->loadListCount = in[kPickupCount] > UNIT_LOAD_LIST_MAX ? UNIT_LOAD_LIST_MAX : in[kPickupCount];
        for (int i = 0; i < out->loadListCount; ++i) out->loadList[i] = GetI16(in + kPickups + 2 * i);
        out->underConstruction = in[kUnderConstruction];
        out->activated = in[kActivated];
        out->yardOpen = in[kYardOpen];
        out->attackOrigin = in[kAttackOrigin];
        out->footprintW = in[kFootprint];
        out->footprintH = in[kFootprint + 1];
        // Only the number of waypoints comes from here. BattleSave_ReadRoutes later fills in the
        // points and leaves this count alone.
        out->route.waypointCount = in[kWaypointCount];
        out->rallyKind = in[kRallyKind];
        // Only a structure that may turn keeps its odd rotation.
        const bool turns = d && !d->notRotatable && d->maxvelocity <= 0;
        // Rotation is cut to 0 to 3 for a structure that may turn. Movers, fixed structures and
        // definitions that cannot be found get 0.
        out->rotation = turns ? uint8_t(in[kRotation] & 3) : 0;
        for (int k = 0; k < UNIT_WEAPONS; ++k) {
            WeaponState &ws = out->weapons[k];
            const uint8_t *r = in + kWeapons + 18 * k;
            ws.reloadTimer = GetI32(r);
            ws.burstTimer = GetI32(r + 4);
            ws.burstShotsLeft = GetI16(r + 8);
            ws.burstTarget = GetI16(r + 10);
            ws.aimWait = GetI16(r + 12);
            ws.aimHeading = GetI16(r + 14);
            ws.aimRequest = r[16];
            ws.aimState = r[17];
            ws.scriptTarget = GetI16(in + kWeaponLast + 2 * k);
            const uint8_t *t = in + kWeaponTargets + 3 * k;
            // Undoes the coding of BattleSave_WriteUnit: kind 2 gives -2, anything else the stored
            // number minus one, so 0 becomes -1, no target.
            ws.aimTarget = t[0] == 2 ? -2 : int16_t(GetI16(t + 1) - 1);
            // The fixed layout carries no thread numbers, so the aim is marked as having none
            // running.
            ws.aimThread = UNIT_NO_THREAD;
        }
        out->anchorX = int32_t(GetF32(in + kAnchor));
        out->anchorZ = int32_t(GetF32(in + kAnchor + 4));
        out->anchorKey = GetI16(in + kAnchorKey);
        out->anchorValid = in[kAnchorValid];
        out->moveGroup = GetI32(in + kMoveGroup);
        out->moveGroupLead = in[kMoveGroupLead];
        out->arrivalFacing = uint16_t(GetI16(in + kArrivalFacing));
        // Only 0, 1 and 2 are known here; any other value falls back to 0.
        out->arrivalFacingState = in[kOrderMode] > 2 ? 0 : in[kOrderMode];
        out->buildRefusal = in[kRefusal];
        out->meleeFlags = in[kMelee];
        out->leashLength = Bytes_GetU16(in + kLeash);
        const float leashX = GetF32(in + kLeashAnchor);
        // Turning NaN or an infinity into an integer is undefined in C++, and RecordSound could
        // not catch it later because the field is an integer by then. Such a value becomes 0.
        out->leashX = std::isfinite(leashX) ? int32_t(leashX) : 0;
        out->leashZ = GetI32(in + kLeashAnchor + 4);
        out->selfDestructCountdown = GetI16(in + kSelfDestruct);
        out->cloakWanted = in[kCloak] & 1;
        out->cloaked = (in[kCloak] >> 1) & 1;
        // As with the weapons' aim threads: the record does not say which threads served these, so
        // none is claimed.
        out->walkThread = out->killedThread = out->buildThread = UNIT_NO_THREAD;
        out->moveRateBand = 255;
        // Set explicitly because the record has no such field and the zero from Unit{} is not the
        // starting value wanted here.
        out->route.cachedIndex = 255;
        out->attackPercent = GetI16(in + kAttackPercent);
        out->armorPercent = GetI16(in + kArmorPercent);
        // The point it aims at (kept as its goal), older versions relative to
        // the target, which the caller adds once all records are in.
        if (in[kTargetPointFlag]) {
            *targetPoint = true;
            // Replaces the goal read further up. Setting *targetPoint tells the caller that this
            // goal may still need the target's position added.
            out->goalX = GetI32(in + kTargetPoint);
            out->goalZ = GetI32(in + kTargetPoint + 4);
        }
        // The fixed layout's queues: its counts clamped, its build entries checked.
        const int queued = in[kQueueLength] > UNIT_BUILD_QUEUE_MAX ? UNIT_BUILD_QUEUE_MAX : in[kQueueLength];
        out->buildQueueCount = uint8_t(queued);
        for (int i = 0; i < queued; ++i) {
            // One unresolved entry refuses the whole save; entries are not dropped singly, which
            // would shift the rest of the queue.
            const int q = BattleSave_LocalDef(save, GetI16(in + kQueueDefs + 2 * i), BATTLE_SAVE_DEF_UNIT);
            if (q < 0) return refuse("This save holds a build queue naming a unit it does not carry.");
            out->buildQueueDefs[i] = int16_t(q);
            out->buildQueueCounts[i] = GetI16(in + kQueueCounts + 2 * i);
        }
        const int orders = in[kOrderCount] > UNIT_ORDER_MAX ? UNIT_ORDER_MAX : in[kOrderCount];
        out->orderCount = uint8_t(orders);
        for (int n = 0; n < orders; ++n) {
            UnitOrder &o = out->orders[n];
            const uint8_t *r = in + OrderAt(n);
            o.x = GetI32(r);
            o.z = GetI32(r + 4);
            o.moveGroup = GetI32(r + 8);
            o.arrivalFacing = uint16_t(GetI16(r + 12));
            o.faceOnArrival = r[14] ? 1 : 0;
            o.matchSpeed = r[15] ? 1 : 0;
            // A type this version does not know becomes 0 and the order keeps its place, so the
            // others are not renumbered.
            o.type = r[16] > kOrderTypes ? 0 : r[16];
            o.rotation = r[17] & 3;
            // Stays -1 for every order but a build order, the same rule the writer follows.
            o.defIndex = -1;
            o.targetHandle = Bytes_GetU32(r + 20);
            if (o.type == kOrderBuild) {
                const int b = BattleSave_LocalDef(save, GetI16(r + 18), BATTLE_SAVE_DEF_UNIT);
                if (b < 0) return refuse("This save holds a queued building naming a unit it does not carry.");
                o.defIndex = int16_t(b);
                // Reads back the bit the writer set: for order 10, the second byte at kBuildFlags
                // shifted right by 2. Other order types keep the zero they started with.
                o.repeat = (in[(n < 16 ? kBuildFlags : kBuildFlagsHigh) + (n % 16) / 8] >> (n % 8)) & 1;
            }
        }
    }
    // Zero is what a record without these fields gives, so it is taken as "not set" and becomes
    // the full 100 percent. This applies to both kinds of record.
    if (out->attackPercent == 0) out->attackPercent = 100;
    if (out->armorPercent == 0) out->armorPercent = 100;
    // The queues as this version wrote them: counts clamped, build orders checked.
    if (out->loadListCount > UNIT_LOAD_LIST_MAX) out->loadListCount = UNIT_LOAD_LIST_MAX;
    // Must happen before RecordSound and before any other code loops over these lists, because the
    // field list delivers the counts unchecked.
    if (out->buildQueueCount > UNIT_BUILD_QUEUE_MAX) out->buildQueueCount = UNIT_BUILD_QUEUE_MAX;
    if (out->orderCount > UNIT_ORDER_MAX) out->orderCount = UNIT_ORDER_MAX;
    // The fixed layout's orders had their types checked as they were read. Here only orders within
    // the count are corrected.
    if (withFields)
        for (int n = 0; n < out->orderCount; ++n)
            if (out->orders[n].type > kOrderTypes) out->orders[n].type = 0;
    (void)version;
    // Runs last, on the unit in its final form, so a count or type corrected above is judged by
    // its corrected value.
    if (!RecordSound(*out, unitCount)) return refuse(kDamagedUnits);
    return 0;
}

// ---- Routes and scripts ----

int BattleSave_WriteRoutes(SaveBuf *buf, const Unit *units, int count)
{
    uint32_t entries = 0;
    // An offset is kept and not a pointer, since the buffer may move as it grows. The four bytes
    // receive the number of entries at the end, when it is known.
    const size_t headAt = buf->length;
    SaveBuf_Reserve(buf, 4);
    for (int slot = 0; slot < count; ++slot) {
        const Unit &u = units[slot];
        if (u.route.waypointCount == 0) continue;
        const int n = u.route.waypointCount < UNIT_ROUTE_MAX ? u.route.waypointCount : UNIT_ROUTE_MAX;
        // A head of four bytes, then x and z for each waypoint: three waypoints take 4 + 24 = 28
        // bytes. Units without waypoints write nothing, so entries carry their slot.
        uint8_t *p = SaveBuf_Reserve(buf, 4 + 8 * size_t(n));
        if (!p) break;
        Bytes_PutU16(p, uint16_t(slot));
        p[2] = uint8_t(n);
        for (int i = 0; i < n; ++i) {
            PutI32(p + 4 + 8 * i, u.route.x[i]);
            PutI32(p + 8 + 8 * i, u.route.z[i]);
        }
        ++entries;
    }
    // One check covers the failures in the loop as well; the break only leaves it early.
    if (buf->failed) return -1;
    Bytes_PutU32(buf->bytes + headAt, entries);
    return 0;
}

// The unit table must hold the save's units already, as points are written straight into its
// slots. Free slots are accepted, because a free slot may keep its last unit's route.
int BattleSave_ReadRoutes(SaveCursor *c, int unitCount, char *err, size_t errSize)
{
    Unit *units = Units_GetTable(nullptr);
    const uint32_t entries = SaveCursor_U32(c);
    // The number of entries comes from the save, but the loop also ends when the cursor fails, so
    // an absurd number stops at the end of the data.
    for (uint32_t e = 0; !c->failed && e < entries; ++e) {
        const uint8_t *head = SaveCursor_Take(c, 4);
        if (!head) break;
        const int slot = Bytes_GetU16(head), n = head[2];
        const uint8_t *pairs = SaveCursor_Take(c, 8 * size_t(n));
        // All three tests come before the first write: the points must be there, the slot must be
        // in the table and the points must fit the route's arrays.
        if (!pairs || slot >= unitCount || n > UNIT_ROUTE_MAX) {
            c->failed = 1;
            break;
        }
        UnitRouteState &r = units[slot].route;
        for (int i = 0; i < n; ++i) {
            r.x[i] = GetI32(pairs + 8 * i);
            r.z[i] = GetI32(pairs + 8 * i + 4);
        }
    }
    if (!c->failed) return 0;
    Text_Format(err, errSize, "%s", kDamagedRoutes);
    return -1;
}

namespace {

// Eight groups of three axes at four bytes make 96, and four single-byte flags make 100.
constexpr size_t kPieceRecord = 100;

// The order of the groups is the save's format and must stay the same as in GetPiece. Axis 1 of
// position, the sixth group, lies at 12 * 5 + 4 = 64.
void PutPiece(uint8_t *p, const QsbPieceState &s)
{
    const int32_t *groups[] = {s.angle, s.turnTarget, s.speed, s.spinTarget, s.spinAccel, s.position, s.moveTarget,
                               s.moveSpeed};
    for (int g = 0; g < 8; ++g)
        for (int a = 0; a < 3; ++a) PutI32(p + 12 * g + 4 * a, groups[g][a]);
    p[96] = s.hidden;
    p[97] = s.exploded;
    p[98] = s.noShadow;
    p[99] = s.noShade;
}

// Writes through pointers into s itself, so the state is overwritten in place. The list of groups
// mirrors PutPiece.
void GetPiece(const uint8_t *p, QsbPieceState &s)
{
    int32_t *groups[] = {s.angle, s.turnTarget, s.speed, s.spinTarget, s.spinAccel, s.position, s.moveTarget,
                         s.moveSpeed};
    for (int g = 0; g < 8; ++g)
        for (int a = 0; a < 3; ++a) groups[g][a] = GetI32(p + 12 * g + 4 * a);
    s.hidden = p[96];
    s.exploded = p[97];
    s.noShadow = p[98];
    s.noShade = p[99];
}

// Gives NULL when the definition is missing or has an empty name; callers then put in a general
// word of their own.
const char *UnitName(const Unit &u)
{
    const UnitDef *d = Units_GetDef(u.defIndex);
    return d && d->name[0] ? d->name : nullptr;
}

}  // namespace

int BattleSave_WriteScripts(SaveBuf *buf, const Unit *units, int count)
{
    // Must count pieces and statics by the same conditions as the writing loop below. Every thread
    // is included, idle or not, so the thread part has one size for all units.
    const auto entrySize = [](const QsbEngine *e) {
        const int pieces = e->pieces && e->nodeCount > 0 ? e->nodeCount : 0;
        const uint32_t statics = e->program && e->statics ? e->program->staticCount : 0;
        return 8 + kPieceRecord * size_t(pieces) + 4 * size_t(statics) + QSB_SAVED_THREAD_SIZE * size_t(QSB_THREADS);
    };
    // Sized once: the section runs to megabytes, and growing it by doubling
    // copies it again and again.
    size_t total = 4;
    for (int slot = 0; slot < count; ++slot)
        if (units[slot].state != UNIT_FREE && units[slot].script) total += entrySize(units[slot].script);
    uint32_t entries = 0;
    const size_t headAt = buf->length;
    // Claims room for the whole section at once. The length is then set back to just after the
    // entry count, and the later reservations use up the room already claimed.
    if (!SaveBuf_Reserve(buf, total)) return -1;
    buf->length = headAt + 4;
    for (int slot = 0; slot < count; ++slot) {
        const Unit &u = units[slot];
        const QsbEngine *e = u.script;
        if (u.state == UNIT_FREE || !e) continue;
        const int pieces = e->pieces && e->nodeCount > 0 ? e->nodeCount : 0;
        const uint32_t statics = e->program && e->statics ? e->program->staticCount : 0;
        uint8_t *p = SaveBuf_Reserve(buf, entrySize(e));
        if (!p) break;
        Bytes_PutU16(p, uint16_t(slot));
        // Both numbers are stored ahead of the data, so a reader can step over an entry even if it
        // has no use for it.
        Bytes_PutU16(p + 2, uint16_t(pieces));
        Bytes_PutU32(p + 4, statics);
        p += 8;
        for (int i = 0; i < pieces; ++i, p += kPieceRecord) PutPiece(p, e->pieces[i]);
        for (uint32_t i = 0; i < statics; ++i, p += 4) PutI32(p, e->statics[i]);
        for (int t = 0; t < QSB_THREADS; ++t, p += QSB_SAVED_THREAD_SIZE) Qsb_PutSavedEngineThread(p, e, t);
        ++entries;
    }
    if (buf->failed) return -1;
    // Written through buf->bytes at the saved offset, after all reservations are done.
    Bytes_PutU32(buf->bytes + headAt, entries);
    return 0;
}

// Expects BattleSave_ReadUnits to have placed the units and started their scripts, because the
// saved state is laid over engines that already exist. Returns -1 at the first entry that does not
// fit; entries before it have been applied by then.
int BattleSave_ReadScripts(SaveCursor *c, int unitCount, char *err, size_t errSize)
{
    Unit *units = Units_GetTable(nullptr);
    auto damaged = [&] {
        Text_Format(err, errSize, "%s", kDamagedScripts);
        return -1;
    };
    const uint32_t entries = SaveCursor_U32(c);
    if (c->failed) return damaged();
    for (uint32_t e = 0; e < entries; ++e) {
        const uint8_t *head = SaveCursor_Take(c, 8);
        if (!head) return damaged();
        const int slot = Bytes_GetU16(head), pieces = Bytes_GetU16(head + 2);
        const uint32_t statics = Bytes_GetU32(head + 4);
        // Stricter than the routes: BattleSave_WriteScripts leaves free slots out, so an entry for
        // one means damage.
        if (slot >= unitCount || units[slot].state == UNIT_FREE) return damaged();
        Unit &u = units[slot];
        QsbEngine *engine = u.script;
        const int have = engine && engine->pieces && engine->nodeCount > 0 ? engine->nodeCount : 0;
        // Piece states are matched by position, so a different number would put them on the wrong
        // parts. A unit without an engine is not compared; its entry is still read through below
        // to keep the cursor in step.
        if (engine && pieces != have) {
            const char *name = UnitName(u);
            Text_Format(err, errSize, "The model for \"%s\" has a different number of pieces than when this save was written.",
                        name ? name : "a unit");
            return -1;
        }
        for (int i = 0; i < pieces; ++i) {
            const uint8_t *p = SaveCursor_Take(c, kPieceRecord);
            if (!p) return damaged();
            if (engine && i < have) GetPiece(p, engine->pieces[i]);
        }
        if (engine) engine->piecesAtRest = 0;  // the pieces read may be moving
        // Unlike pieces, the number of statics may differ. With 12 saved and 10 in the program,
        // the last two are read and dropped; with 8 saved, the remaining two keep the values they
        // were started with.
        const uint32_t haveStatics = engine && engine->program && engine->statics ? engine->program->staticCount : 0;
        for (uint32_t i = 0; i < statics; ++i) {
            const uint8_t *p = SaveCursor_Take(c, 4);
            if (!p) return damaged();
            if (i < haveStatics) engine->statics[i] = GetI32(p);
        }
        for (int t = 0; t < QSB_THREADS; ++t) {
            const uint8_t *p = SaveCursor_Take(c, QSB_SAVED_THREAD_SIZE);
            if (!p) return damaged();
            if (!engine) continue;
            // Each thread is read into a local copy and checked there, so one that fails never
            // reaches the engine.
            QsbThread read{};
            Qsb_GetSavedThread(p, &read);
            // Limits the stack depth to the slots there are before the thread is checked and
            // copied.
            if (read.sp > QSB_STACK_SLOTS) read.sp = QSB_STACK_SLOTS;
            // The program's length and the number of pieces are passed in as limits for what the
            // thread refers to. An engine without a program gives a length of 0.
            if (Qsb_CheckSavedThread(&read, engine->program ? engine->program->codeLength : 0, have) != 0)
                return damaged();
            engine->threads[t] = read;
        }
        // The threads were replaced behind the unit's back, so whatever is counted from them has
        // to be counted anew.
        Units_RecountScriptThreads(slot);
    }
    return 0;
}

// ---- The whole table ----

int BattleSave_WriteUnitRecords(BattleSaveUnitSections *out, const int32_t *unitDefToSaved, int unitDefCount)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    // Keeps the count between 0 and UNIT_MAX, the most that BattleSave_ReadUnits will accept.
    if (count < 0) count = 0;
    if (count > UNIT_MAX) count = UNIT_MAX;
    const size_t size = BattleSave_UnitRecordSize();
    out->count = count;
    out->recordSize = uint16_t(size);
    // Asks for one record even when the table is empty, so that a NULL answer can be read as
    // failure. The count stored beside it stays 0.
    uint8_t *records = SaveBuf_Reserve(&out->records, size * size_t(count ? count : 1));
    if (!records) return -1;
    for (int slot = 0; slot < count; ++slot)
        BattleSave_WriteUnit(records + size * size_t(slot), &units[slot], unitDefToSaved, unitDefCount);
    return 0;
}

// Uses the count left by BattleSave_WriteUnitRecords, so that must have run first on the same
// sections.
int BattleSave_WriteUnitExtras(BattleSaveUnitSections *out)
{
    const Unit *units = Units_GetTable(nullptr);
    if (BattleSave_WriteRoutes(&out->routes, units, out->count) != 0) return -1;
    return BattleSave_WriteScripts(&out->scripts, units, out->count);
}

// On failure the sections already filled are left in out. The caller releases them with
// BattleSave_FreeUnitSections.
int BattleSave_WriteUnitSections(BattleSaveUnitSections *out, const int32_t *unitDefToSaved, int unitDefCount)
{
    if (BattleSave_WriteUnitRecords(out, unitDefToSaved, unitDefCount) != 0) return -1;
    return BattleSave_WriteUnitExtras(out);
}

void BattleSave_FreeUnitSections(BattleSaveUnitSections *s)
{
    SaveBuf_Free(&s->records);
    SaveBuf_Free(&s->routes);
    SaveBuf_Free(&s->scripts);
}

// Brings the table back in a fixed order: the records, their scripts started from new, target
// points, routes, then script state. *outCount is set before the last two, so the return value and
// not the count tells whether the load worked.
int BattleSave_ReadUnits(BattleSave *save, int32_t *outCount, char *err, size_t errSize)
{
    *outCount = 0;
    uint16_t version = 0, recordSize = 0;
    uint32_t count = 0, length = 0;
    const auto *records =
        static_cast<const uint8_t *>(SaveFile_GetTable(save->file, "UNIT", &version, &count, &recordSize));
    if (!records) {
        // Absent reads as no units; present but malformed is damage.
        if (SaveFile_GetSection(save->file, "UNIT", &version, &length)) {
            Text_Format(err, errSize, "%s", kDamagedUnits);
            return -1;
        }
        count = 0;
    }
    // Tested before the number is turned into a signed one for the table reset.
    if (count > uint32_t(UNIT_MAX)) {
        Text_Format(err, errSize, "This save holds more units than this build can bring up.");
        return -1;
    }
    if (count && !recordSize) {
        Text_Format(err, errSize, "This save is missing the units it was played with.");
        return -1;
    }
    const SaveFileHeaderRecord *h = SaveFile_GetHeader(save->file);
    // From here on the live table is being rebuilt, and a refusal further down leaves it holding
    // only the slots read so far. The next handle comes from the save's header, so new units
    // continue its numbering.
    if (Units_ResetTable(int32_t(count), h->nextHandle) != 0) {
        Text_Format(err, errSize, "This save holds more units than this build can bring up.");
        return -1;
    }
    const size_t full = BattleSave_UnitRecordSize();
    // The field list is this version's; older records read their fixed layout only.
    const bool withFields = version >= BATTLE_SAVE_UNIT_VERSION && recordSize >= full;
    std::vector<uint8_t> record(full);
    std::vector<uint8_t> targetPoint(count ? count : 1);
    Unit *units = Units_GetTable(nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        // Cleared for each unit, so that a record shorter than this version's ends in zeros and
        // not in bytes of the unit before it. A longer record is cut at the full size.
        std::fill(record.begin(), record.end(), 0);
        std::memcpy(record.data(), records + size_t(i) * recordSize, recordSize < full ? recordSize : full);
        Unit read;
        bool point = false;
        if (BattleSave_ReadUnit(&read, record.data(), version, withFields, save, int(count), &point, err, errSize) != 0)
            return -1;
        targetPoint[i] = point;
        // The unit must be in its slot before Units_InitScript, which takes only the slot number.
        units[i] = read;
        if (read.state == UNIT_FREE || !record[kHasScript]) continue;
        // Gives the unit a fresh script. Its saved pieces, statics and threads follow in
        // BattleSave_ReadScripts, which needs the engine made here.
        const int threads = Units_InitScript(int(i));
        if (threads < 0 || !units[i].script) {
            const char *name = UnitName(units[i]);
            Text_Format(err, errSize,
                        "\"%s\" had a running script when this save was written and this installation gives it none.",
                        name ? name : "A unit");
            return -1;
        }
        // Records without the field list have no stamp, so those units keep the one from starting
        // the script.
        if (withFields) units[i].script->tickStamp = GetI32(record.data() + kScriptStamp);
    }
    // Older versions kept the point relative to the target.
    if (version < 19)
        for (uint32_t i = 0; i < count; ++i) {
            // Waits for all records because the target may sit in a higher slot. An offset of (16,
            // -8) from a target at (400, 300) becomes the goal (416, 292). A target slot of -1
            // leaves the goal as it was read.
            Unit &u = units[i];
            if (u.state != UNIT_ALIVE || !targetPoint[i] || u.targetSlot < 0 || uint32_t(u.targetSlot) >= count)
                continue;
            u.goalX += units[u.targetSlot].x;
            u.goalZ += units[u.targetSlot].z;
        }
    *outCount = int32_t(count);

    // This call overwrites version and length with those of the route section, so everything that
    // depends on the unit table's version has to come before it.
    const auto *routes = static_cast<const uint8_t *>(SaveFile_GetSection(save->file, "UPTH", &version, &length));
    SaveCursor rc{routes, routes ? length : 0, 0, 0};
    // A save without the section is accepted. Only one that is present and does not read through
    // is refused.
    if (routes && BattleSave_ReadRoutes(&rc, int(count), err, errSize) != 0) return -1;
    const auto *scripts = static_cast<const uint8_t *>(SaveFile_GetSection(save->file, "UQSB", &version, &length));
    if (!scripts) {
        // Units with scripts need their state; a table without any needs nothing.
        for (uint32_t i = 0; i < count; ++i)
            if (units[i].state != UNIT_FREE && units[i].script) {
                Text_Format(err, errSize, "%s", kDamagedScripts);
                return -1;
            }
        return 0;
    }
    SaveCursor sc{scripts, length, 0, 0};
    return BattleSave_ReadScripts(&sc, int(count), err, errSize);
}

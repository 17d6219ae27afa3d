// The battle save's shots in flight (PROJ): one record per slot of the
// projectile table up to its count. Names a shot carries (its sounds, its
// damage categories, its art and effect animations) go by the string table,
// since registry indexes differ from one run to the next.
//
// The record keeps the older 281-byte layout at its front, so older saves
// still load (what they lack reads as zeros), and carries after it what the
// older layout had no room for: the wandering state, the beam colours, the
// animation sequences and the shooter columns of impact effects and streams.
#include <cstring>
#include <initializer_list>

#include "battle/battle_save.h"
#include "battle/battle_save_internal.h"
#include "core/bytes.h"
#include "core/savefile.h"
#include "core/text.h"
#include "units/fx_anim.h"
#include "units/projectiles.h"
#include "units/unit_defs.h"

namespace {

using namespace battle_save_fields;

// The older layout.
constexpr size_t kPos = 4, kMotion = 12, kDamage = 32, kTarget = 44, kOrigin = 52, kFlight = 60, kShooter = 100,
                 kTargetSlot = 102, kTicksLeft = 104, kAge = 106, kKind = 108, kOwner = 109, kNoShooter = 110,
                 kUntargeted = 111, kFlightFlags = 112, kDamageCount = 113, kSounds = 114, kEntries = 120,
                 kWeapon = 216, kArtKind = 217, kColour = 218, kSelector = 219, kSpecial = 220, kExplosion = 221,
                 kTurnRate = 223, kWords = 225, kAnims = 273, kSecondary = 279;
// What follows it.
constexpr size_t kHitFlags = 281, kBeam = 282, kFromPiece = 283, kEmitterDone = 284, kFiredByWeapon = 285,
                 kWanderState = 286, kWanderSubSteps = 287, kTranslucent = 288, kColours = 289, kStreamCounter = 298,
                 kFrameTimer = 300, kFrameIndex = 302, kDisplayedFrame = 304, kVarTimer = 306, kVarTime = 310,
                 kWanderX = 314, kWanderZ = 322, kArtName = 330, kArtSequence = 332, kAnimSequences = 334,
                 kShadowName = 340, kShadowSequence = 342, kShooterDef = 344, kHandle = 346, kPiece = 350,
                 kShake = 354, kShakeDuration = 356, kFlameAim = 360, kRawArt = 372;
// Ties the offsets to the record size: the last field starts at 372 and takes two bytes, so a
// record is 374 bytes. A new field has to go after it, with the size constant raised to match;
// moving an existing offset would misread older saves.
static_assert(kRawArt + 2 == BATTLE_SAVE_SHOT_RECORD_FULL);

// Art kinds of the projectile record.
constexpr uint8_t kArtModel = 1, kArtEffect = 2;

// Gives the writer and the reader one shared order for the floats at kMotion, so they cannot drift
// apart: index 4, the speed, lies at 12 + 16 = 28. The index must be 0 to 4.
float *Motion(Projectile &p, int i)
{
    float *f[] = {&p.fracX, &p.fracZ, &p.dirX, &p.dirZ, &p.speed};
    return f[i];
}
// The same for the nine floats at kFlight. They take 36 bytes, which is why spawnGround sits at
// kFlight + 36, right before kShooter at 100.
float *FlightFloat(Projectile &p, int i)
{
    float *f[] = {&p.height, &p.verticalSpeed, &p.gravity, &p.yaw, &p.pitch, &p.roll,
                  &p.spinPitch, &p.spinHeading, &p.spinRoll};
    return f[i];
}
// The twelve words at kWords; bit i of kWordIsFloat marks a float.
int32_t *Word(Projectile &p, int i)
{
    // The null entries 0, 3, 8 and 9 are the words WordFloat answers for. Callers must ask
    // WordFloat first and dereference this result only when that gives null.
    int32_t *w[] = {nullptr,         &p.endX,        &p.endZ,        nullptr,       &p.wanderVelX,       &p.wanderVelZ,
                    &p.wanderBaseX, &p.wanderBaseZ, nullptr,        nullptr,       (int32_t *)&p.wanderSeed,
                    &p.wanderRemaining};
    return w[i];
}
// A null result is the sign that the word is an integer. Between them the two functions cover all
// twelve indexes without overlap.
float *WordFloat(Projectile &p, int i)
{
    return i == 0 ? &p.launchHeight : i == 3 ? &p.endHeight : i == 8 ? &p.wanderVarX : i == 9 ? &p.wanderVarZ : nullptr;
}

// Wraps the string table, which it does not own, and remembers failures, so the writer can go
// through all its records and look at failed once at the end.
struct Names {
    StrTable *table;
    bool failed;
    // Null or empty text is stored as the no-name marker and is no failure. Text that cannot be
    // interned, or whose index would reach the marker's own value, also gets the marker but sets
    // failed.
    void Put(uint8_t *at, const char *text)
    {
        int index = text && text[0] ? StrTable_Intern(table, text) : -1;
        if (text && text[0] && (index < 0 || index >= BATTLE_SAVE_NO_NAME)) {
            failed = true;
            index = -1;
        }
        Bytes_PutU16(at, index < 0 ? BATTLE_SAVE_NO_NAME : uint16_t(index));
    }
    // The effect animation's file at one place and its sequence at another.
    void PutAnim(uint8_t *file, uint8_t *sequence, int index)
    {
        // An index without an animation stores the marker in both places.
        const FxAnim *a = FxAnim_Get(index);
        Put(file, a ? a->file : nullptr);
        Put(sequence, a ? a->sequence : nullptr);
    }
};

// The name at an index, empty when there is none or it is unknown.
void GetName(char *out, size_t size, const StrTable *names, const uint8_t *at)
{
    const uint16_t index = Bytes_GetU16(at);
    const char *text = index == BATTLE_SAVE_NO_NAME ? nullptr : StrTable_Get(names, index);
    Text_Copy(out, size, text ? text : "");
}

// The reverse of PutAnim: the names are registered again to get the index this run uses. Without a
// file name the result is -1; without a sequence name the registration gets null for it.
int GetAnim(const StrTable *names, const uint8_t *file, const uint8_t *sequence)
{
    char f[FXANIM_NAME], s[FXANIM_NAME];
    GetName(f, sizeof f, names, file);
    GetName(s, sizeof s, names, sequence);
    return f[0] ? FxAnim_Register(f, s[0] ? s : nullptr) : -1;
}

}  // namespace

// The caller provides count records of 374 bytes. Free slots get a record too, so the record
// number is the slot number and slot 3 starts at byte 1122. Returns count, or -1 when a name could
// not be stored, in which case the bytes are not to be used.
int BattleSave_WriteProjectiles(uint8_t *out, const ProjectileTable *table, int count, StrTable *nameTable,
                                const int32_t *unitDefToSaved, int unitDefCount)
{
    const ProjectileShooterColumns *c = Projectiles_GetShooterColumns();
    Names names{nameTable, false};
    for (int slot = 0; slot < count; ++slot) {
        uint8_t *r = out + size_t(slot) * BATTLE_SAVE_SHOT_RECORD_FULL;
        // Clearing comes first, so a free slot is all zeros, with byte 0 marking it as free, and
        // bytes that are not set below have a fixed value.
        std::memset(r, 0, BATTLE_SAVE_SHOT_RECORD_FULL);
        // A copy, because Motion, FlightFloat and the word helpers take a shot they may change.
        Projectile p = table->slots[slot];
        if (!p.inUse) continue;
        r[0] = 1;
        PutI32(r + kPos, p.x);
        PutI32(r + kPos + 4, p.z);
        for (int i = 0; i < 5; ++i) PutF32(r + kMotion + 4 * i, *Motion(p, i));
        PutI32(r + kDamage, p.damage);
        PutI32(r + kDamage + 4, p.area);
        PutF32(r + kDamage + 8, p.edge);
        PutI32(r + kTarget, p.targetX);
        PutI32(r + kTarget + 4, p.targetZ);
        PutI32(r + kOrigin, p.originX);
        PutI32(r + kOrigin + 4, p.originZ);
        for (int i = 0; i < 9; ++i) PutF32(r + kFlight + 4 * i, *FlightFloat(p, i));
        PutI32(r + kFlight + 36, p.spawnGround);
        PutI16(r + kShooter, p.shooter);
        PutI16(r + kTargetSlot, p.target);
        PutI16(r + kTicksLeft, p.ticksLeft);
        PutI16(r + kAge, p.age);
        r[kKind] = p.kind;
        r[kOwner] = p.owner;
        // The reader goes by this flag before it looks at the shooter field.
        r[kNoShooter] = p.shooter < 0 ? 1 : 0;
        r[kUntargeted] = p.untargeted;
        r[kFlightFlags] = p.flightFlags;
        // The layout has room for 16 entries of 6 bytes, a name index and a float: from 120 they
        // end at 216, where kWeapon begins. A higher count would write over the fields behind.
        const int entries = p.damageCount < 0 ? 0 : p.damageCount > 16 ? 16 : p.damageCount;
        r[kDamageCount] = uint8_t(entries);
        names.Put(r + kSounds, p.hitClassSound);
        names.Put(r + kSounds + 2, p.hitSound);
        names.Put(r + kSounds + 4, p.waterSound);
        for (int e = 0; e < entries; ++e) {
            // The extra zero byte ends a category that fills its whole field.
            char category[sizeof p.damageEntries[e].category + 1] = {};
            std::memcpy(category, p.damageEntries[e].category, sizeof p.damageEntries[e].category);
            names.Put(r + kEntries + 6 * e, category);
            PutF32(r + kEntries + 6 * e + 2, p.damageEntries[e].multiplier);
        }
        // 255 stands for no weapon, stored when the slot has no shooter definition.
        r[kWeapon] = c->def[slot] >= 0 ? c->weaponSlot[slot] : 255;
        r[kArtKind] = p.artKind;
        r[kColour] = p.colour;
        // The selector names which wander animation is the drawn art; 1 is
        // an effect animation of its own, named after the older layout.
        uint8_t selector = 0;
        if (p.artKind == kArtEffect) {
            selector = 1;
            // Stops at the first match: art equal to wanderAnims[1] gives selector 3. Testing for
            // art of at least 0 keeps a shot without art from matching an empty animation entry.
            for (int k = 0; k < 3 && selector == 1; ++k)
                if (p.art >= 0 && p.wanderAnims[k] == p.art) selector = uint8_t(2 + k);
            if (selector == 1) names.PutAnim(r + kArtName, r + kArtSequence, p.art);
        } else if (p.artKind == kArtModel) {
            // Models go by name as well; when there is no entry the name stays empty and the
            // marker is stored.
            const ProjectileModelEntry *m = Projectiles_GetModelEntry(p.art);
            char model[sizeof m->name + 1] = {};
            if (m) std::memcpy(model, m->name, sizeof m->name);
            names.Put(r + kArtName, model);
        } else {
            // For the remaining art kinds the number is kept as it stands, without a name.
            PutI16(r + kRawArt, p.art);
        }
        r[kSelector] = selector;
        r[kSpecial] = p.special;
        PutI16(r + kExplosion, p.explosionClass);
        Bytes_PutU16(r + kTurnRate, p.turnRate);
        // Twelve words of 4 bytes fill 225 to 272, right up to kAnims. WordFloat decides whether a
        // word goes out as a float or as an integer.
        for (int i = 0; i < 12; ++i) {
            if (float *f = WordFloat(p, i)) PutF32(r + kWords + 4 * i, *f);
            else PutI32(r + kWords + 4 * i, *Word(p, i));
        }
        // The two halves of an animation lie apart: the file index is in the older part and the
        // sequence index in the part after it. For the third animation that is 277 and 338.
        for (int k = 0; k < 3; ++k) names.PutAnim(r + kAnims + 2 * k, r + kAnimSequences + 2 * k, p.wanderAnims[k]);
        PutI16(r + kSecondary, p.secondaryTarget);

        r[kHitFlags] = p.hitFlags;
        r[kBeam] = p.beam;
        r[kFromPiece] = p.fromPiece;
        r[kEmitterDone] = p.emitterDone;
        r[kFiredByWeapon] = p.firedByWeapon;
        r[kWanderState] = p.wanderState;
        r[kWanderSubSteps] = p.wanderSubSteps;
        r[kTranslucent] = p.translucent;
        std::memcpy(r + kColours, p.innerColour, 3);
        std::memcpy(r + kColours + 3, p.middleColour, 3);
        std::memcpy(r + kColours + 6, p.outerColour, 3);
        Bytes_PutU16(r + kStreamCounter, p.streamCounter);
        Bytes_PutU16(r + kFrameTimer, p.wanderFrameTimer);
        Bytes_PutU16(r + kFrameIndex, p.wanderFrameIndex);
        PutI16(r + kDisplayedFrame, p.displayedFrame);
        PutI32(r + kVarTimer, p.wanderVarTimer);
        PutI32(r + kVarTime, p.wanderVarTime);
        Bytes_PutU64(r + kWanderX, uint64_t(p.wanderX));
        Bytes_PutU64(r + kWanderZ, uint64_t(p.wanderZ));
        names.PutAnim(r + kShadowName, r + kShadowSequence, p.shadow);
        // The column holds this run's definition index, so it is translated to the save's own
        // reference; an index outside the map becomes -1.
        const int def = c->def[slot];
        PutI16(r + kShooterDef, def >= 0 && def < unitDefCount ? unitDefToSaved[def] : -1);
        Bytes_PutU32(r + kHandle, c->handle[slot]);
        PutI32(r + kPiece, c->piece[slot]);
        PutI16(r + kShake, c->shakeMagnitude[slot]);
        PutF32(r + kShakeDuration, c->shakeDuration[slot]);
        for (int i = 0; i < 3; ++i) PutI32(r + kFlameAim + 4 * i, c->flameAim[slot][i]);
    }
    return names.failed ? -1 : count;
}

// Decodes one record into a local shot and checks it before anything reaches the projectile table.
// A free record returns 0 and leaves the table's slot alone. The animations and the shooter's
// definition are looked up in this installation, so the DEFS entries must have been resolved by
// then.
int BattleSave_ReadProjectile(int slot, const uint8_t *record, uint16_t recordSize, const StrTable *names,
                              const BattleSave *save, int unitCount, char *err, size_t errSize)
{
    // What a shorter record lacks reads as none.
    uint8_t r[BATTLE_SAVE_SHOT_RECORD_FULL] = {};
    // Zero is a valid name index, so the name fields a short record lacks must hold the marker
    // before the copy; otherwise they would pick up the first name of the table.
    for (size_t at : {kArtName, kArtSequence, kAnimSequences, kAnimSequences + 2, kAnimSequences + 4, kShadowName,
                      kShadowSequence, kShooterDef, kRawArt})
        Bytes_PutU16(r + at, BATTLE_SAVE_NO_NAME);
    // Zero would name a piece here, so the default for none is -1.
    PutI32(r + kPiece, -1);
    // A record of 281 bytes overwrites just the front and keeps the defaults behind it. The tail
    // of a record longer than the known layout is ignored.
    std::memcpy(r, record, recordSize < sizeof r ? recordSize : sizeof r);
    if (!r[0]) return 0;
    auto damaged = [&]() {
        Text_Format(err, errSize, "This save has damaged shots in flight.");
        return -1;
    };
    // -1 means no unit; with 100 units, -1 to 99 pass.
    auto slotOk = [&](int v) { return v >= -1 && v < unitCount; };
    Projectile p;
    std::memset(&p, 0, sizeof p);
    p.inUse = 1;
    p.x = GetI32(r + kPos);
    p.z = GetI32(r + kPos + 4);
    for (int i = 0; i < 5; ++i) *Motion(p, i) = GetF32(r + kMotion + 4 * i);
    p.damage = GetI32(r + kDamage);
    p.area = GetI32(r + kDamage + 4);
    p.edge = GetF32(r + kDamage + 8);
    p.targetX = GetI32(r + kTarget);
    p.targetZ = GetI32(r + kTarget + 4);
    p.originX = GetI32(r + kOrigin);
    p.originZ = GetI32(r + kOrigin + 4);
    for (int i = 0; i < 9; ++i) *FlightFloat(p, i) = GetF32(r + kFlight + 4 * i);
    p.spawnGround = GetI32(r + kFlight + 36);
    // The flag wins over the stored slot number.
    p.shooter = r[kNoShooter] ? int16_t(-1) : GetI16(r + kShooter);
    p.target = GetI16(r + kTargetSlot);
    p.ticksLeft = GetI16(r + kTicksLeft);
    p.age = GetI16(r + kAge);
    p.kind = r[kKind];
    p.owner = r[kOwner];
    p.untargeted = r[kUntargeted];
    p.flightFlags = r[kFlightFlags];
    // Capped at the 16 entries the layout holds, since the loop below reads and writes that many.
    p.damageCount = r[kDamageCount] < 16 ? r[kDamageCount] : 16;
    GetName(p.hitClassSound, sizeof p.hitClassSound, names, r + kSounds);
    GetName(p.hitSound, sizeof p.hitSound, names, r + kSounds + 2);
    GetName(p.waterSound, sizeof p.waterSound, names, r + kSounds + 4);
    for (int e = 0; e < p.damageCount; ++e) {
        GetName(p.damageEntries[e].category, sizeof p.damageEntries[e].category, names, r + kEntries + 6 * e);
        p.damageEntries[e].multiplier = GetF32(r + kEntries + 6 * e + 2);
        if (!BattleSave_Finite(p.damageEntries[e].multiplier)) return damaged();
    }
    p.artKind = r[kArtKind];
    p.colour = r[kColour];
    p.special = r[kSpecial];
    p.explosionClass = GetI16(r + kExplosion);
    p.turnRate = Bytes_GetU16(r + kTurnRate);
    for (int i = 0; i < 12; ++i) {
        if (float *f = WordFloat(p, i)) *f = GetF32(r + kWords + 4 * i);
        else *Word(p, i) = GetI32(r + kWords + 4 * i);
    }
    // Has to come before the art is chosen, because selectors 2 to 4 refer to these freshly
    // registered indexes and not to anything stored in the record.
    for (int k = 0; k < 3; ++k) p.wanderAnims[k] = int16_t(GetAnim(names, r + kAnims + 2 * k, r + kAnimSequences + 2 * k));
    p.secondaryTarget = GetI16(r + kSecondary);
    // Art: one of the wander animations, an effect animation or a model of
    // its own, or whatever the other kinds keep.
    const uint8_t selector = r[kSelector];
    // Such a record ends before the model name and the raw art, so with selector 0 there is
    // nothing to restore the art from.
    const bool older = recordSize <= BATTLE_SAVE_SHOT_RECORD;
    p.art = -1;
    // Undoes the writer's numbering: selector 3 takes wanderAnims[1].
    if (selector >= 2 && selector <= 4) {
        p.artKind = kArtEffect;
        p.art = p.wanderAnims[selector - 2];
    } else if (selector != 0) {
        // Selector 1, and also any value above 4, means an effect with its own name. A record in
        // the older layout has no sequence for it, so the file alone is registered.
        p.artKind = kArtEffect;
        p.art = int16_t(GetAnim(names, r + kArtName, r + kArtSequence));
    } else if (older || p.artKind == kArtEffect) {
        // The older layout carried no model art, and an effect is named by
        // its selector.
        p.artKind = 0;
    } else if (p.artKind == kArtModel) {
        char model[sizeof(ProjectileModelEntry::name)];
        GetName(model, sizeof model, names, r + kArtName);
        p.art = int16_t(Projectiles_FindModel(model));
    } else {
        p.art = GetI16(r + kRawArt);
    }

    p.hitFlags = r[kHitFlags];
    p.beam = r[kBeam];
    p.fromPiece = r[kFromPiece];
    p.emitterDone = r[kEmitterDone];
    p.firedByWeapon = r[kFiredByWeapon];
    p.wanderState = r[kWanderState];
    p.wanderSubSteps = r[kWanderSubSteps];
    p.translucent = r[kTranslucent];
    std::memcpy(p.innerColour, r + kColours, 3);
    std::memcpy(p.middleColour, r + kColours + 3, 3);
    std::memcpy(p.outerColour, r + kColours + 6, 3);
    p.streamCounter = Bytes_GetU16(r + kStreamCounter);
    p.wanderFrameTimer = Bytes_GetU16(r + kFrameTimer);
    p.wanderFrameIndex = Bytes_GetU16(r + kFrameIndex);
    p.displayedFrame = GetI16(r + kDisplayedFrame);
    p.wanderVarTimer = GetI32(r + kVarTimer);
    p.wanderVarTime = GetI32(r + kVarTime);
    p.wanderX = int64_t(Bytes_GetU64(r + kWanderX));
    p.wanderZ = int64_t(Bytes_GetU64(r + kWanderZ));
    p.shadow = int16_t(GetAnim(names, r + kShadowName, r + kShadowSequence));

    // Every slot a later tick follows names a unit record or none, and the
    // owner a player; floats must be finite.
    if (!slotOk(p.shooter) || !slotOk(p.target) || !slotOk(p.secondaryTarget) || p.owner > 10 ||
        p.wanderState > WANDER_END_ANIM)
        return damaged();
    for (float v : {p.fracX, p.fracZ, p.dirX, p.dirZ, p.speed, p.edge, p.height, p.verticalSpeed, p.gravity, p.yaw,
                    p.pitch, p.roll, p.spinPitch, p.spinHeading, p.spinRoll, p.launchHeight, p.endHeight,
                    p.wanderVarX, p.wanderVarZ})
        if (!BattleSave_Finite(v)) return damaged();
    const float shakeDuration = GetF32(r + kShakeDuration);
    if (!BattleSave_Finite(shakeDuration)) return damaged();

    // The first change to shared state. All checks lie above, so a damaged record leaves both the
    // slot and its shooter columns as they were.
    ProjectileTable *t = Projectiles_GetTable();
    t->slots[slot] = p;
    // The shooter columns serve impact effects and streams only: a reference
    // this installation cannot follow reads as none.
    ProjectileShooterColumns *c = Projectiles_GetShooterColumns();
    const int def = BattleSave_LocalDef(save, GetI16(r + kShooterDef), BATTLE_SAVE_DEF_UNIT);
    c->def[slot] = int16_t(def);
    // A weapon slot means something only together with a definition, so it falls back to 255 when
    // the definition is unknown or the slot is not 0 to 2.
    c->weaponSlot[slot] = def >= 0 && r[kWeapon] < 3 ? r[kWeapon] : 255;
    c->handle[slot] = Bytes_GetU32(r + kHandle);
    // Anything below -1 is read as no piece.
    c->piece[slot] = GetI32(r + kPiece) >= -1 ? GetI32(r + kPiece) : -1;
    c->shakeMagnitude[slot] = GetI16(r + kShake);
    c->shakeDuration[slot] = shakeDuration;
    for (int i = 0; i < 3; ++i) c->flameAim[slot][i] = GetI32(r + kFlameAim + 4 * i);
    return 0;
}

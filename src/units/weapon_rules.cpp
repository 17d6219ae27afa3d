/*
 * Answers questions about a weapon from its def: its reach, what it may affect and which
 * projectile kind it shoots. The functions here change no unit or weapon, so they can be called in
 * any order. The melee test feeds the range, minimum range, target and slot checks, so a change to
 * it shifts all of them. Kinds are chosen by searching the def's words for substrings.
 */
#include "units/weapon_rules.h"

#include "core/text.h"
#include "units/combat.h"
#include "units/targeting.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_table.h"

namespace {

// Substring test folding only A-Z.
bool Contains(const char *text, const char *word)
{
    if (!text || !word) return false;
    if (!*word) return true;
    for (const char *t = text; *t; ++t) {
        // The match restarts from each position of the text, so a failed partial match loses
        // nothing.
        const char *a = t, *b = word;
        while (*a && *b && Text_FoldChar((unsigned char)*a) == Text_FoldChar((unsigned char)*b)) ++a, ++b;
        if (!*b) return true;
    }
    return false;
}

// The first 31 characters of a text, folded.
void Folded31(const char *text, char out[32])
{
    int n = 0;
    for (; text && text[n] && n < 31; ++n) out[n] = char(Text_FoldChar((unsigned char)text[n]));
    out[n] = 0;
}

}  // namespace

int Units_WeaponIsMelee(const WeaponDef *w)
{
    // Asked by every range test: Text_EqualNoCase(type, "melee") written
    // out, letter by letter, stopping at the first that differs.
    if (!w) return 0;
    const char *t = w->type;
    auto is = [t](int i, char c) { return Text_FoldChar(static_cast<unsigned char>(t[i])) == c; };
    // The chain stops at the first mismatch, a terminator included, so a short type such as "me"
    // is not read past its end; t[5] is reached only after five matching letters.
    return is(0, 'm') && is(1, 'e') && is(2, 'l') && is(3, 'e') && is(4, 'e') && t[5] == 0 ? 1 : 0;
}

int32_t Weapon_Range(const WeaponDef *w)
{
    if (!w) return 0;
    if (Units_WeaponIsMelee(w) && w->range > WEAPON_MELEE_REACH) return WEAPON_MELEE_REACH;
    return w->range;
}

int32_t Weapon_MinRange(const WeaponDef *w)
{
    if (!w || Units_WeaponIsMelee(w)) return 0;
    return w->minrange > 0 ? w->minrange : 0;
}

int Weapon_NameHas(const WeaponDef *w, const char *word)
{
    if (!w || !word) return 0;
    char name[32], folded[32];
    Folded31(w->name, name);
    Folded31(word, folded);
    return Contains(name, folded) ? 1 : 0;
}

int Weapon_CanAffect(const WeaponDef *w, const Unit *target)
{
    if (!w || !target) return 1;
    if (target->airborne) {
        if (w->noairweapon || Units_WeaponIsMelee(w)) return 0;
    } else if (w->toairweapon) {
        return 0;
    }
    // Weapons without a special effect stop here, so unfinished units are barred only to those
    // that have one.
    if (w->specialEffect == 0) return 1;
    if (target->underConstruction) return 0;
    const UnitDef *d = Units_GetDef(target->defIndex);
    if (!d) return 1;
    switch (w->specialEffect) {
    // Capture also needs positive damage against this def; zero damage means it cannot take the
    // unit.
    case 1: return !d->cantbecaptured && Weapon_DamageFor(w, d) > 0 ? 1 : 0;
    case 2: return d->cantbestoned ? 0 : 1;
    case 3: return d->cantbefrozen ? 0 : 1;
    default: return 1;
    }
}

int Units_WeaponSlotInRange(const Unit *u, const UnitDef *def, int slot, const Unit *target)
{
    if (!u || !def || !target || slot < 0 || slot >= UNIT_WEAPONS) return 0;
    const WeaponDef *w = &def->weapons[slot];
    int melee = Units_WeaponIsMelee(w);
    if (target->airborne && melee) return 0;
    int64_t d = Units_TargetDistanceSq(u, target);
    if (melee) {
        const UnitDef *td = Units_GetDef(target->defIndex);
        // Touching footprints count as distance 0 for a mobile target, because the measured
        // distance could still exceed the short melee reach.
        if (td && td->maxvelocity > 0 && Units_FootprintGapSq(u, target) == 0) d = 0;
    }
    // Kept in 64 bits because the squares outgrow 32: a range of 70000 squares to 4.9 billion.
    int64_t r = Weapon_Range(w), n = Weapon_MinRange(w);
    // Both limits are inclusive. With range 100 and minimum 20, squared distances 400 to 10000
    // pass and 399 fails; a range of 0 reaches nothing.
    return r > 0 && d <= r * r && (n == 0 || d >= n * n) ? 1 : 0;
}

int Units_MayAutoEngage(const Unit *u, const Unit *target)
{
    if (!u || u->standingOrder == 0) return 0;
    const UnitDef *def = Units_GetDef(u->defIndex);
    if (!def || !Units_DefHasWeapons(def)) return 0;
    return Units_CanEngage(u, def, target);
}

int Projectiles_KindFromName(const WeaponDef *w)
{
    if (!w) return PROJECTILE_KIND_OTHER;
    // The first match wins, so the order matters: a wandering weapon that costs mana is remote,
    // and an arrow that costs mana is magic, not an arrow.
    if (Contains(w->type, "remote") || w->wandering) return PROJECTILE_KIND_REMOTE;
    if (w->manapershot > 0) return PROJECTILE_KIND_MAGIC;
    if (Contains(w->type, "line of sight") || Contains(w->damagetype, "paralyzer") || Contains(w->subtype, "stone") ||
        Contains(w->subtype, "lightning") || Contains(w->explosionclass, "shock") ||
        Contains(w->explosionclass, "lightning") || Contains(w->weaponart, "fireball") ||
        Contains(w->weaponart, "ice") || Contains(w->weaponart, "magic"))
        return PROJECTILE_KIND_MAGIC;
    if (Contains(w->model, "arrow") || Contains(w->weaponart, "arrow") || Weapon_NameHas(w, "arrow"))
        return PROJECTILE_KIND_ARROW;
    if (Contains(w->weaponart, "cann") || Contains(w->explosionclass, "explosion") || Weapon_NameHas(w, "cannon"))
        return PROJECTILE_KIND_EXPLOSIVE;
    return PROJECTILE_KIND_OTHER;
}

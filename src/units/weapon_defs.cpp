// Reading a weapon section of a UVD file, and the damage rule.
#include "units/weapon_defs.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/kvt.h"
#include "core/mathx.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/sprite.h"
#include "units/effects.h"
#include "units/fx_anim.h"
#include "units/unit_defs.h"

namespace {


// "Holds": the word anywhere in the text, any case.
bool Holds(const char *text, const char *word)
{
    size_t n = strlen(word);
    // Every start position is tried, so one type text can hold several words in any order, and a
    // word also matches inside a longer one. Empty text holds nothing.
    for (const char *p = text; *p; ++p)
        if (Text_CompareNoCaseN(p, word, n) == 0) return true;
    return false;
}

// Typed getters over the reader's current section; the reader is borrowed, and the caller must
// already have entered the section.
struct Keys {
    KvtReader *r;
    int32_t Int(const char *key, int32_t def) const { return Kvt_GetInt(r, key, def); }
    // Bit and Flag differ for values other than 0 and 1: a value of 2 is 0 as a Bit but 1 as a
    // Flag.
    uint8_t Bit(const char *key) const { return uint8_t(Int(key, 0) & 1); }
    uint8_t Flag(const char *key) const { return Int(key, 0) != 0; }
    float Float(const char *key, float def) const
    {
        // Infinity and NaN both fall back to the default, unlike in Clamped, where infinity
        // becomes a bound.
        float v = Kvt_GetFloat(r, key, def);
        return std::isfinite(v) ? v : def;
    }
    // A value held to lo..hi: one too large to be a float (read as infinity)
    // is the bound it passed; only a value that is no number is the default.
    float Clamped(const char *key, float def, float lo, float hi) const
    {
        const float v = Kvt_GetFloat(r, key, def);
        return std::isnan(v) ? def : v < lo ? lo : v > hi ? hi : v;
    }
    // Seconds to ticks: value x 60, truncated and saturated.
    int32_t Ticks(const char *key, float def, int perSecond = 60) const
    {
        // Wander timings pass 30 as perSecond, so 0.5 is 30 ticks by default but 15 there.
        return Math_SaturateToInt32(double(Float(key, def)) * perSecond);
    }
    // N is deduced from the destination array, so the copy limit follows a field whose size
    // changes.
    template <size_t N>
    void Str(const char *key, char (&out)[N]) const
    {
        Kvt_CopyString(r, key, out, N);
    }
};

// "%d %d %d" with each number clamped to 0..255; numbers missing from the text
// keep their defaults. Read digit by digit so that long numbers cannot overflow.
void ReadColour(const char *text, uint8_t out[3])
{
    if (!text) return;
    const char *p = text;
    for (int i = 0; i < 3; ++i) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
        bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        // The first thing that is not a number ends the reading, and later components keep their
        // defaults: "10,20,30" sets only the first, because the comma stops it.
        if (*p < '0' || *p > '9') return;
        int64_t v = 0;
        // Digits past the limit are consumed but not added, so v stays below 10000 and the next
        // number starts in the right place.
        for (; *p >= '0' && *p <= '9'; ++p)
            if (v < 1000) v = v * 10 + (*p - '0');
        if (negative) v = -v;
        out[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// Lower case, and a trailing ".q3m" removed from names of five characters or more.
template <size_t N>
void ModelName(const char *src, char (&out)[N])
{
    Text_Copy(out, N, src);
    // Folding comes before the suffix test, so "Tank.Q3M" also becomes "tank".
    for (char *p = out; *p; ++p) *p = char(Text_FoldChar((unsigned char)*p));
    size_t n = strlen(out);
    if (n >= 5 && strcmp(out + n - 4, ".q3m") == 0) out[n - 4] = 0;
}

// Art names from data that could leave their folder name no art.
int RegisterArt(const char *file, const char *sequence)
{
    if (!file || !*file) return -1;
    return FxAnim_Register(file, sequence);
}

// The rounded mean half width of the impact art (its first eight frames).
int ImpactCentre(int explosionClass)
{
    const ExplosionClassTable *t = Projectiles_ExplosionClasses();
    if (explosionClass < 0 || explosionClass >= t->count || t->classes[explosionClass].layerCount < 1) return 0;
    PxaFile *file;
    // Only the first layer of the explosion class is measured.
    int32_t seq = FxAnim_OpenArt(FxAnim_Get(t->classes[explosionClass].layers[0]), &file, nullptr);
    if (seq < 0) return 0;
    int frames = Pxa_SequenceFrameCount(file, seq);
    int64_t sum = 0, n = 0;
    for (int i = 0; i < frames && i < 8; ++i) {
        PxaFrame fr;
        if (Pxa_GetFrame(file, seq, i, &fr) != 0) continue;
        // Twice the distance from the hot spot to the frame's centre, which keeps half pixels in
        // integers. Width 21 with offset 8 adds 5, meaning 2.5 pixels. Frames that cannot be read
        // count in neither sum nor n.
        sum += int64_t(fr.width) - 2 * int64_t(fr.xOffset);
        ++n;
    }
    Pxa_Close(file);
    return n > 0 ? int((sum + n) / (2 * n)) : 0;
}

// Needs hailstormAnim and explosionClassIndex to be set already. If the art cannot be opened or
// decoded, both sprite offsets stay 0.
void MeasureHailstorm(WeaponDef &w)
{
    int dropOffset = 0, spriteCentreOffset = 0;
    PxaFile *file;
    int is16 = 0;
    int32_t seq = FxAnim_OpenArt(FxAnim_Get(w.hailstormAnim), &file, &is16);
    if (seq >= 0) {
        PxaFrame fr;
        if (Pxa_GetFrame(file, seq, 0, &fr) == 0) {
            uint32_t *pixels = is16 ? Pxa_DecodeFrame16(file, &fr) : nullptr;
            if (is16) {
                if (pixels)
                    Weapon_HailOffsets16(pixels, fr.width, fr.height, fr.xOffset, fr.yOffset, &dropOffset,
                                         &spriteCentreOffset);
            } else {
                // This branch uses the frame's rectangle instead of scanning pixels. Width 32,
                // height 40 and yOffset 10 give h = 16 and a drop of 40 - 1 - 10 - 16 = 13.
                int h = fr.width / 2;
                dropOffset = fr.height - 1 - fr.yOffset - h;
                if (dropOffset < 0) dropOffset = 0;
                spriteCentreOffset = h - fr.xOffset;
            }
            Mem_Free(pixels);
        }
        Pxa_Close(file);
    }
    w.hailDropOffset = Math_SaturateToInt16(dropOffset);
    // The stored centre is the impact art's offset less the sprite's: 12 and 4 give 8.
    w.hailCentreOffset = Math_SaturateToInt16(int32_t(int64_t(ImpactCentre(w.explosionClassIndex)) - spriteCentreOffset));
}

void ReadDamage(KvtReader *r, WeaponDef &w)
{
    if (Kvt_Enter(r, "DAMAGE") != 0) return;
    w.defaultDamage = Kvt_GetInt(r, "default", 0);
    // Keys after the table is full are ignored; "default" takes no entry, as it was read above.
    for (const char *key = Kvt_FirstKey(r); key && w.damageCount < WEAPON_DAMAGE_ENTRIES; key = Kvt_NextKey(r)) {
        if (Text_EqualNoCase(key, "default")) continue;
        WeaponDamageEntry &e = w.damage[w.damageCount++];
        Text_Copy(e.category, sizeof e.category, key);
        float v = Kvt_GetFloat(r, key, 1.0f);
        // A multiplier that is not finite counts as 1, and a negative one as 0, so no entry can
        // turn damage into healing.
        if (!std::isfinite(v)) v = 1.0f;
        e.multiplier = v < 0 ? 0 : v;
    }
    Kvt_Leave(r);
}

}  // namespace

void Weapon_HailOffsets16(const uint32_t *pixels, int width, int height, int xOffset, int yOffset, int *outDrop,
                          int *outCentreOffset)
{
    // Half the width serves three times: as the height of the band that is measured, as the amount
    // taken off the drop, and as the centre when no pixel passes the threshold.
    int h = width / 2;
    int lowest = -1;
    for (int y = height - 1; y >= 0 && lowest < 0; --y)
        for (int x = 0; x < width; ++x)
            if (pixels[size_t(y) * width + x] >= 0x40000000u) {
                lowest = y;
                break;
            }
    int64_t count = 0, sum = 0;
    // Only the band from h rows above the lowest solid row down to that row is averaged, so a
    // trail higher up does not shift the centre.
    if (lowest >= 0)
        for (int y = lowest - h < 0 ? 0 : lowest - h; y <= lowest; ++y)
            for (int x = 0; x < width; ++x)
                if (pixels[size_t(y) * width + x] >= 0x40000000u) {
                    ++count;
                    sum += x;
                }
    int drop = lowest - yOffset - h;
    *outDrop = drop > 0 ? drop : 0;
    // The mean column, rounded half up: columns 4 and 5 give (2 + 18) / 4 = 5.
    int64_t centre = count > 0 ? (count + 2 * sum) / (2 * count) : h;
    *outCentreOffset = int(centre - xOffset);
}

void Units_ParseWeapon(KvtReader *r, WeaponDef *out)
{
    // The record must arrive zeroed: beamKind, artKind, specialEffect and damageCount, among
    // others, are not assigned on every path.
    WeaponDef &w = *out;
    Keys k{r};
    k.Str("name", w.name);
    k.Str("type", w.type);
    k.Str("damagetype", w.damagetype);
    w.paralyzer = Text_EqualNoCase(w.damagetype, "paralyzer");
    k.Str("explosionclass", w.explosionclass);
    k.Str("waterexplosionclass", w.waterexplosionclass);
    w.lightMapSize = uint8_t(Projectiles_LightmapSize(Kvt_GetString(r, "lightmap", nullptr)));
    w.nimbus = k.Flag("nimbus");
    k.Str("weaponart", w.weaponart);
    k.Str("model", w.model);
    k.Str("subtype", w.subtype);
    k.Str("soundhitclass", w.soundhitclass);
    k.Str("soundhit", w.soundhit);
    w.range = k.Int("range", 0);
    w.minrange = k.Int("minrange", 0);
    w.areaofeffect = k.Int("areaofeffect", 0);
    w.edgeeffectiveness = k.Clamped("edgeeffectiveness", 0, 0, 1);
    w.burst = k.Int("burst", 0);
    if (w.burst < 0) w.burst = 0;
    float burstRate = k.Float("burstrate", 0);
    w.burstRateTicks = Math_SaturateToInt32(double(burstRate > 0 ? burstRate : 0) * 60 + 0.5);
    // A missing or tiny burst rate would round to 0 ticks, so one tick is the least.
    if (w.burstRateTicks < 1) w.burstRateTicks = 1;
    w.sprayangle = k.Int("sprayangle", 0);
    if (w.sprayangle < 0) w.sprayangle = 0;
    float reload = k.Float("reloadtime", 1.0f);
    w.reloadTicks = Math_SaturateToInt32(double(reload > 0.05f ? reload : 0.05f) * 60 + 0.5);
    float switchReload = k.Float("switchreloadtime", -1.0f);
    // A missing or negative value copies the normal reload, which must therefore be computed
    // first. An explicit 0 stays 0 ticks.
    w.switchReloadTicks = switchReload < 0 ? w.reloadTicks : Math_SaturateToInt32(double(switchReload) * 60 + 0.5);
    w.manapershot = k.Int("manapershot", 0);
    w.weaponvelocity = k.Int("weaponvelocity", 0);
    k.Str("soundstart", w.soundstart);
    k.Str("soundwater", w.soundwater);
    w.soundtrigger = k.Bit("soundtrigger");

    // Beam kinds exist only for line of sight weapons, and the first matching subtype wins.
    if (Holds(w.type, "line of sight")) {
        if (Holds(w.subtype, "LIGHTNING")) w.beamKind = 1;
        else if (Holds(w.subtype, "FIRE") || Holds(w.subtype, "dieselflame")) w.beamKind = 2;
        else if (Holds(w.subtype, "mindcontrol") || Holds(w.subtype, "turntostone") || Holds(w.subtype, "turntofrozen"))
            w.beamKind = 3;
    }
    w.isBeam = w.beamKind != 0;
    if (w.beamKind == 2) {
        // Doubled in 64 bits so that a large emittime saturates instead of overflowing. The
        // default of 30 gives 60 ticks.
        int64_t emit = int64_t(k.Int("emittime", 30)) * 2;
        w.beamEmitTicks = int32_t(emit < 2 ? 2 : emit > INT32_MAX ? INT32_MAX : emit);
    } else {
        w.beamEmitTicks = 20;
    }
    int32_t emit = k.Int("emittime", 0);
    // Two thirds of emittime, so 30 gives 20; without a positive emittime it is 14. An emittime of
    // 1 gives 0, raised to 2 below.
    int32_t life = emit > 0 ? int32_t(2 * int64_t(emit) / 3) : 14;
    w.beamLifeTicks = Math_SaturateToInt16(life < 2 ? 2 : life);

    const uint8_t inner[3] = {255, 255, 255}, middle[3] = {200, 230, 255}, outer[3] = {180, 200, 255};
    // The defaults go in first because ReadColour leaves missing components untouched.
    memcpy(w.innerColour, inner, 3);
    memcpy(w.middleColour, middle, 3);
    memcpy(w.outerColour, outer, 3);
    ReadColour(Kvt_GetString(r, "innercolor", nullptr), w.innerColour);
    ReadColour(Kvt_GetString(r, "middlecolor", nullptr), w.middleColour);
    ReadColour(Kvt_GetString(r, "outercolor", nullptr), w.outerColour);
    if (w.isBeam) w.effectTranslucent = uint8_t(Projectiles_LoadEffectsTable(Kvt_GetString(r, "hweffect", nullptr)));

    w.spinpitch = k.Int("spinpitch", 0);
    w.spinheading = k.Int("spinheading", 0);
    w.spinroll = k.Int("spinroll", 0);
    w.gravityadjustment = k.Float("gravityadjustment", 1.0f);
    if (!(w.gravityadjustment > 0)) w.gravityadjustment = 1.0f;
    w.lobpreferred = k.Flag("lobpreferred");
    w.hoverattackdistance = Math_SaturateToInt16(k.Int("hoverattackdistance", 0));
    w.hoverattackaltitude = Math_SaturateToInt16(k.Int("hoverattackaltitude", 0));
    w.dropped = k.Bit("dropped");
    if (Holds(w.type, "GUIDED")) {
        float turn = k.Float("turnrate", 0);
        // Limited before the cast, since a float outside the uint16 range has no defined
        // conversion.
        w.guidedTurnRate = uint16_t(turn <= 0 ? 0 : turn >= 65535 ? 65535 : turn);
    }
    w.dontleadtargets = k.Bit("dontleadtargets");

    w.droppedSubtype = Holds(w.subtype, "DROPPED");
    if (*w.subtype) {
        if (Holds(w.subtype, "mindcontrol")) w.specialEffect = 1;
        else if (Holds(w.subtype, "turntofrozen")) w.specialEffect = 3;
        else if (Holds(w.subtype, "turntostone")) w.specialEffect = Holds(w.type, "line of sight") ? 2 : 0;
    }
    // Uses droppedSubtype, so it has to follow the line that sets it.
    w.ballistic = Holds(w.type, "BALLISTIC") && !w.droppedSubtype;

    // Lightning and flame ignore model and weaponart. Spell beams (kind 3) fall through and may
    // have either, the model winning over the art.
    if (w.beamKind == 1 || w.beamKind == 2) {
        w.artKind = 3;
    } else if (*w.model) {
        w.artKind = 1;
        ModelName(w.model, w.artName);
    } else if (*w.weaponart) {
        w.artKind = 2;
        Text_Copy(w.artName, sizeof w.artName, w.weaponart);
        for (char *p = w.artName; *p; ++p) *p = char(Text_FoldChar((unsigned char)*p));
    }
    ModelName(Kvt_GetString(r, "veteranmodel", ""), w.veteranModel);
    w.veteranlevel = k.Int("veteranlevel", 10);
    // Resolved before the REMOTE block, because MeasureHailstorm looks up the impact art through
    // this index.
    w.explosionClassIndex = int16_t(Projectiles_FindExplosionClass(w.explosionclass));
    w.waterExplosionClassIndex = int16_t(Projectiles_FindExplosionClass(w.waterexplosionclass));
    w.shakemagnitude = Math_SaturateToInt16(k.Int("shakemagnitude", 0));
    w.shakeduration = k.Float("shakeduration", 0);

    char shadowPxa[40], shadowArt[40];
    k.Str("shadowpxa", shadowPxa);
    k.Str("shadowart", shadowArt);
    w.shadowAnim = int16_t(*shadowPxa && *shadowArt ? RegisterArt(shadowPxa, shadowArt) : -1);

    // Set to -1 because the record's zeros would read as a real art index.
    for (int16_t &a : w.ringAnims) a = -1;
    w.hailstormAnim = -1;
    if (Holds(w.type, "REMOTE")) {
        k.Str("radiusart0", w.radiusart0);
        k.Str("radiusart1", w.radiusart1);
        k.Str("radiusart2", w.radiusart2);
        const char *arts[3] = {w.radiusart0, w.radiusart1, w.radiusart2};
        for (int i = 0; i < 3; ++i) w.ringAnims[i] = int16_t(RegisterArt(arts[i], arts[i]));
        w.ringcount = k.Int("ringcount", 1);
        w.ringDelayTicks = k.Ticks("ringdelay", 0.45f);
        w.ringDurationTicks = k.Ticks("ringduration", 1.2f);
        w.spritecount = k.Int("spritecount", 16);
        w.buildUpTicks = k.Ticks("builduptime", 0);
        w.decayTicks = k.Ticks("decaytime", 0);
        w.particlespersecond = k.Int("particlespersecond", 0);
        w.remoteDurationTicks = k.Ticks("duration", 0);
        // Hailstorm needs weaponart as well as the subtype; otherwise the weapon shows rings, and
        // only if the first ring art registered.
        if (Holds(w.subtype, "HAILSTORM") && *w.weaponart) {
            w.radiusArtKind = 2;
            w.hailstormAnim = int16_t(RegisterArt(w.weaponart, w.weaponart));
            MeasureHailstorm(w);
        } else {
            w.radiusArtKind = w.ringAnims[0] >= 0 ? 1 : 0;
        }
    } else {
        w.spritecount = 16;
    }

    w.waterweapon = k.Int("waterweapon", 0);
    w.unitsonly = k.Bit("unitsonly");
    w.firestarter = k.Bit("firestarter");
    w.groundbounce = k.Bit("groundbounce");
    w.wandering = Holds(w.type, "WANDERING");
    w.remoteOrWandering = w.wandering || Holds(w.type, "REMOTE");

    for (int16_t &a : w.wanderAnims) a = -1;
    if (w.wandering) {
        static const char *const kWanderKeys[3] = {"wanderstartart", "wanderloopart", "wanderendart"};
        for (int i = 0; i < 3; ++i) {
            char art[40];
            Kvt_CopyString(r, kWanderKeys[i], art, sizeof art);
            w.wanderAnims[i] = int16_t(RegisterArt(art, art));
        }
        // Counted in wander steps at 30 a second, not in 60ths: a duration of 4 gives 120 steps.
        w.wanderDuration = k.Ticks("duration", 0, 30);
        w.wanderVariationTime = k.Ticks("variationtime", 0, 30);
        w.maxvariation = k.Int("maxvariation", 0);
        // The velocity is read again as a float, so a fraction lost in the integer weaponvelocity
        // field still counts here.
        Weapon_WanderSteps(double(k.Float("weaponvelocity", 0)), &w.wanderSubSteps, &w.wanderStepDistance);
    }

    w.toairweapon = k.Int("toairweapon", 0);
    // Keeps the low 16 bits, so -1 becomes 65535 and 65536 becomes 0.
    w.aimtolerance = uint32_t(k.Int("aimtolerance", 0)) & 0xFFFFu;
    w.noairweapon = k.Int("noairweapon", 0);
    w.noradar = k.Int("noradar", 0);
    k.Str("buttonimageup", w.buttonimageup);
    k.Str("buttonimagedown", w.buttonimagedown);
    k.Str("buttonimageselected", w.buttonimageselected);
    k.Str("buttonimagedisabled", w.buttonimagedisabled);

    // ReadDamage leaves its own subsection again, so the Kvt_Leave after it closes the weapon
    // section.
    ReadDamage(r, w);
    Kvt_Leave(r);
}

void Weapon_WanderSteps(double velocity, uint8_t *outSubSteps, int32_t *outStepDistance)
{
    // Clamped so that a negative or huge velocity cannot make steps of
    // hundreds of units.
    double v = velocity * 65536.0 / 30.0;
    // The cap is 255 steps of 16 units, the most that an 8-bit step count can hold. Negative and
    // NaN velocities become 0.
    uint32_t uv = v <= 0 || !(v == v) ? 0 : v >= double(0x0FF00000) ? 0x0FF00000u : uint32_t(v);
    if (uv == 0) {
        *outSubSteps = 1;
        *outStepDistance = 1;
        return;
    }
    // Rounds up to whole steps of at most 16 units (0x100000). A velocity of 600 is 20 units a
    // frame, giving 2 steps of 10 units, or 655360 each.
    uint32_t steps = uv + 0xFFFFFu >= 0x100000u ? (uv + 0xFFFFFu) >> 20 : 1;
    if (steps > 255) steps = 255;
    *outSubSteps = uint8_t(steps);
    *outStepDistance = int32_t(uv / steps);
}

int32_t Weapon_DamageFor(const WeaponDef *weapon, const UnitDef *target)
{
    if (!weapon) return 0;
    // Without a target or a category the default damage is returned as it stands, even if
    // negative.
    if (!target || !*target->damagecategory) return weapon->defaultDamage;
    int n = weapon->damageCount < WEAPON_DAMAGE_ENTRIES ? weapon->damageCount : WEAPON_DAMAGE_ENTRIES;
    for (int i = 0; i < n; ++i) {
        if (!Text_EqualNoCase(weapon->damage[i].category, target->damagecategory)) continue;
        double product = double(weapon->defaultDamage) * double(weapon->damage[i].multiplier);
        if (!(product > 0)) return 0;
        // The first matching entry decides, rounded half up: 50 x 0.25 = 12.5 gives 13.
        return Math_SaturateToInt32(product + 0.5);
    }
    return weapon->defaultDamage;
}

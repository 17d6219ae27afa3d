// Reading one UVD file into a UnitDef.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/kvt.h"
#include "data/kvt_open.h"
#include "core/mathx.h"
#include "core/mem.h"
#include "core/text.h"
#include "units/obj3d.h"
#include "units/unit_defs.h"
#include "world/occupancy.h"

namespace {


// Reads keys from the section the KvtReader currently stands in. It holds only the pointer, so its
// lookups follow each Kvt_Enter and Kvt_Leave made on that reader.
struct Reader {
    KvtReader *r;

    int32_t Int(const char *key, int32_t def) const { return Kvt_GetInt(r, key, def); }
    uint8_t Flag(const char *key, int32_t def = 0) const { return Int(key, def) != 0; }
    // Only the lowest bit counts here, unlike in Flag: a value of 2 gives 0 from Bit but 1 from
    // Flag.
    uint8_t Bit(const char *key) const { return uint8_t(Int(key, 0) & 1); }
    // A value that is not a finite number counts as missing.
    float Float(const char *key, float def) const
    {
        float v = Kvt_GetFloat(r, key, def);
        if (std::isfinite(v)) return v;
        char text[64];
        // The default goes through text with three decimals, so 12.3456 comes back as about
        // 12.346. This happens only when the value read is not finite.
        snprintf(text, sizeof text, "%.3f", double(def));
        return float(Kvt_ParseDouble(text));
    }
    // The array size is deduced from the field, so the copy limit follows when a field's length
    // changes.
    template <size_t N>
    void Str(const char *key, char (&out)[N], const char *def = "") const
    {
        Text_Copy(out, N, Kvt_GetString(r, key, def));
    }
};

// Starts from a neutral aura, multiplier 1 and radius 0, which stays when the section is absent.
// The section is looked up inside the one the reader stands in, and is left again so that the
// caller can go on reading its own keys.
void ReadAura(KvtReader *kvt, const char *section, UnitAura *aura)
{
    *aura = {1.0f, 0, 0.0f, 0};
    if (Kvt_Enter(kvt, section) != 0) return;
    Reader k{kvt};
    aura->Adjustment = k.Float("Adjustment", 1.0f);
    aura->Radius = k.Int("Radius", 0);
    aura->EdgeEffectiveness = k.Float("EdgeEffectiveness", 0.0f);
    aura->AffectsEnemy = k.Flag("AffectsEnemy");
    Kvt_Leave(kvt);
}

// Collects the UNITCAP bits from the keys, then adds those that follow from other values. It reads
// cloakcost and workertime from the record, so both must be filled in before the call.
uint32_t Capabilities(const Reader &k, const UnitDef &d)
{
    static const struct {
        const char *key;
        uint32_t bit;
    } kKeys[] = {
        {"canmove", UNITCAP_MOVE},         {"canstop", UNITCAP_STOP},           {"canattack", UNITCAP_ATTACK},
        {"canguard", UNITCAP_GUARD},       {"canpatrol", UNITCAP_PATROL},       {"cantransport", UNITCAP_TRANSPORT},
        {"builder", UNITCAP_BUILD},        {"canreclaim", UNITCAP_RECLAIM},     {"canresurrect", UNITCAP_RESURRECT},
        {"canrepair", UNITCAP_REPAIR},     {"canload", UNITCAP_LOAD},           {"weaponswitching", UNITCAP_WEAPONSWITCH},
        {"cananimate", UNITCAP_ANIMATE},   {"cancapture", UNITCAP_CAPTURE},
    };
    uint32_t bits = 0;
    for (const auto &e : kKeys)
        if (k.Int(e.key, 0) != 0) bits |= e.bit;
    if (d.cloakcost > 0) bits |= UNITCAP_CLOAK;
    // A builder with a workertime above 0 can repair even when canrepair is missing or 0.
    if ((bits & UNITCAP_BUILD) && d.workertime > 0) bits |= UNITCAP_REPAIR;
    return bits;
}

// The keys of UNITINFO in record order; false when a name or the footprint
// refuses the file (after its line).
bool ReadUnitInfo(const Reader &k, UnitDef &d, const char *path)
{
    // The order of the reads matters: several keys take an earlier field as their default, such as
    // buildcost from buildtime and cloakcostmoving from cloakcost.
    k.Str("unitname", d.unitname);
    k.Str("side", d.side);
    k.Str("objectname", d.objectname);
    // These names become "scripts/%s.qsb", "objects3d/%s.q3m" and build-list
    // patterns: they may not lead out of their folder.
    for (const char *name : {d.unitname, d.objectname})
        if (!Text_IsSafeDataName(name)) {
            fprintf(stderr, "Units_ParseDef: %s names \"%s\", which may not hold / \\ : * ? or be \"..\"\n", path,
                    name);
            return false;
        }
    k.Str("corpse", d.corpse);
    d.corpseadjustx = k.Int("corpseadjustx", 0);
    d.corpseadjustz = k.Int("corpseadjustz", 0);
    k.Str("animatetype", d.animatetype);
    k.Str("name", d.name);
    k.Str("description", d.description);
    k.Str("category", d.category);
    k.Str("damagecategory", d.damagecategory);
    k.Str("soundclass", d.soundclass, "unit_default");
    k.Str("bodytype", d.bodytype, "default");
    d.vethritebounty = k.Float("vethritebounty", 0);
    d.unitnumber = k.Int("unitnumber", 0);
    d.buildtime = k.Float("buildtime", 100);
    // Replaced before buildcost is read, so a file with buildtime -5 and no buildcost gets 100 for
    // both.
    if (d.buildtime <= 0) d.buildtime = 100;
    // Adding 0.5 rounds to the nearest whole cost, 149.5 becoming 150. The sum is made in double
    // and saturated, so a huge cost does not overflow the integer.
    d.buildcost = Math_SaturateToInt32(double(k.Float("buildcost", d.buildtime)) + 0.5);
    d.workertime = k.Float("workertime", 0);
    d.builddistance = k.Int("builddistance", 0);
    d.builderlimited = k.Bit("builderlimited");
    d.healtime = k.Float("healtime", 0);
    if (d.healtime < 0) d.healtime = 0;
    d.experiencepoints = k.Int("experiencepoints", 666);
    d.noveteran = k.Flag("noveteran");
    d.commander = k.Flag("commander");
    d.isfeature = k.Flag("isfeature");
    d.maxdamage = k.Int("maxdamage", 0);
    d.sightdistance = k.Int("sightdistance", 0);
    d.radardistance = k.Int("radardistance", 0);
    d.radardistancejam = k.Int("radardistancejam", 0);
    d.sightdistancejam = k.Int("sightdistancejam", 0);
    d.canfly = k.Int("canfly", 0);
    d.cruisealt = k.Int("cruisealt", 0);
    d.hoverattack = k.Bit("hoverattack");
    d.hoverattackdistance = Math_SaturateToInt16(k.Int("hoverattackdistance", 0));
    // Needs cruisealt from above: without a key of its own, the attack altitude is the cruising
    // one.
    d.hoverattackaltitude = Math_SaturateToInt16(k.Int("hoverattackaltitude", d.cruisealt));
    d.attackrunlength = Math_SaturateToInt16(k.Int("attackrunlength", 0));
    d.activatewhenbuilt = k.Int("activatewhenbuilt", 0);
    d.floater = k.Int("floater", 0);
    d.canhover = k.Bit("canhover");
    d.upright = k.Bit("upright");
    d.ghost = k.Bit("ghost");
    d.amphibious = k.Bit("amphibious");
    d.noshadow = k.Int("noshadow", 0);
    k.Str("shadowpxa", d.shadowpxa);
    k.Str("shadowart", d.shadowart);
    d.waterline = k.Int("waterline", 0);
    d.transportsize = k.Int("transportsize", 0);
    d.transportcapacity = k.Int("transportcapacity", 0);
    d.transportsizecapacity = k.Int("transportsizecapacity", 0);
    d.cantbetransported = k.Int("cantbetransported", 0);
    // Either key is enough to make the unit a wind generator.
    d.windGenerator = k.Int("windgenerator", 0) != 0 || k.Int("wind", 0) != 0;
    d.cantbecaptured = k.Flag("cantbecaptured");
    d.transportedsize = k.Int("transportedsize", 0);
    d.transportdistance = k.Int("transportdistance", 0);
    k.Str("movementclass", d.movementclass);
    d.minwaterdepth = k.Int("minwaterdepth", -10000);
    d.maxwaterdepth = k.Int("maxwaterdepth", 10000);
    // Without keys of their own the two bad depths equal the hard limits, which leaves no band
    // between bad and forbidden water.
    d.badminwaterdepth = k.Int("badminwaterdepth", d.minwaterdepth);
    d.badmaxwaterdepth = k.Int("badmaxwaterdepth", d.maxwaterdepth);
    d.badslope = k.Int("badslope", 0);
    d.maxwaterslope = k.Int("maxwaterslope", 0);
    d.badwaterslope = k.Int("badwaterslope", d.maxwaterslope >> 1);
    d.maxvelocity = k.Float("maxvelocity", 0);
    d.watermultiplier = k.Float("watermultiplier", 1.0f);
    d.roadmultiplier = k.Float("roadmultiplier", 1.2f);
    d.acceleration = k.Float("acceleration", 0);
    d.brakerate = k.Float("brakerate", 0);
    d.turnrate = k.Float("turnrate", 0);
    d.turninplacerate = k.Float("turninplacerate", 0);
    d.unitstandorders = k.Flag("unitstandorders", 1);
    d.maxmana = k.Int("maxmana", 0);
    d.manarechargerate = k.Float("manarechargerate", 0);
    d.vethritestorage = k.Int("vethritestorage", 0);
    d.vethriteincome = k.Float("vethriteincome", 0);
    d.footprintx = k.Int("footprintx", 0);
    d.footprintz = k.Int("footprintz", 0);
    if (d.footprintx > UNITDEF_MAX_FOOTPRINT || d.footprintz > UNITDEF_MAX_FOOTPRINT) {
        fprintf(stderr, "Units_ParseDef: %s has a footprint of %d x %d cells; a side may have at most %d\n", path,
                d.footprintx, d.footprintz, UNITDEF_MAX_FOOTPRINT);
        return false;
    }
    d.maxslope = k.Int("maxslope", 255);
    // The default can be derived only now that maxslope is known. A badslope that is missing, 0 or
    // negative becomes half of maxslope, so a file with neither key gets 255 >> 1 = 127.
    if (d.badslope < 1) d.badslope = d.maxslope >> 1;
    d.bmcode = k.Int("bmcode", 0);
    d.gate = k.Int("gate", 0);
    d.onoffable = k.Int("onoffable", 0);
    // Keeps the low three bits, so the result is 0 to 7 and wraps rather than clamps: 10 is stored
    // as 2.
    d.selfdestructcountdown = uint8_t(k.Int("selfdestructcountdown", 2) & 7);
    d.cloakcost = k.Float("cloakcost", 0);
    d.cloakcostmoving = k.Float("cloakcostmoving", d.cloakcost);
    d.mincloakdistance = k.Int("mincloakdistance", 0);
    // A cloaking unit gets a distance of 80 when the file gives none or an explicit 0.
    if (d.cloakcost > 0 && d.mincloakdistance == 0) d.mincloakdistance = 80;
    d.init_cloaked = k.Bit("init_cloaked");
    // Called here because cloakcost and workertime have been read by now.
    d.capabilities = Capabilities(k, d);
    // Keeps the low 16 bits, the width of a unit's leashLength: 70000 becomes 4464 and -1 becomes
    // 65535.
    d.maneuverleashlength = uint32_t(k.Int("maneuverleashlength", 0)) & 0xFFFFu;
    d.fireatwillrandom = k.Bit("fireatwillrandom");
    int32_t standing = k.Int("standingunitorder", -1);
    // A standing order of 0 to 2 is taken as given and leaves roams at 0. For a missing or other
    // value the order becomes 2, and standingmoveorder, itself 2 by default, decides whether the
    // unit roams.
    if (standing >= 0 && standing <= 2) {
        d.hasStandingUnitOrder = 1;
        d.standingUnitOrder = uint8_t(standing);
    } else {
        d.standingUnitOrder = 2;
        d.roams = k.Int("standingmoveorder", 2) == 2;
    }
    int32_t allowed = k.Int("totalallowed", -1);
    // A missing key and an explicit -1 both store 0, while 0 and anything below -1 store -1.
    // Positive values are kept within 16 bits, so 5 stays 5.
    d.totalallowed = allowed == -1 ? 0 : allowed <= 0 ? -1 : Math_SaturateToInt16(allowed);
    return true;
}

}  // namespace

// Fills the record in file order: the UNITINFO keys, the auras nested in that section, the yard
// map, then the weapon sections. Returns 0, or -1 with the record zeroed whenever out was given.
int Units_ParseDef(const char *path, UnitDef *out)
{
    if (!out) return -1;
    // The rest relies on this: weaponCount and deathWeaponBits count up from 0, and flags set only
    // under a condition start cleared. Whatever out held before, its yardmap pointer included, is
    // overwritten without being released.
    memset(out, 0, sizeof *out);
    if (!path) return -1;
    KvtReader *kvt = Kvt_Open(path);
    if (!kvt) {
        fprintf(stderr, "Units_ParseDef: %s cannot be read\n", path);
        return -1;
    }
    const char *fault = nullptr;
    if (Kvt_Parse(kvt) != 0)
        fault = "does not parse as a definition";
    else if (Kvt_Enter(kvt, "UNITINFO") != 0)
        fault = "has no UNITINFO section";
    if (fault) {
        fprintf(stderr, "Units_ParseDef: %s %s\n", path, fault);
        Kvt_Close(kvt);
        return -1;
    }
    UnitDef &d = *out;
    Reader k{kvt};
    if (!ReadUnitInfo(k, d, path)) {
        Kvt_Close(kvt);
        // ReadUnitInfo may have filled many fields before refusing, so they are wiped and the
        // caller does not see half a definition.
        memset(out, 0, sizeof *out);
        return -1;
    }
    ReadAura(kvt, "AdjustArmor", &d.armourAura);
    ReadAura(kvt, "AdjustAttack", &d.attackAura);
    ReadAura(kvt, "AdjustJoy", &d.joyAura);

    // Must follow ReadUnitInfo, since the parser needs bmcode and both footprint sides. The null
    // default keeps a missing key distinct from an empty text.
    d.yardmap = YardMap_Parse(Kvt_GetString(kvt, "yardmap", nullptr), d.bmcode, d.footprintx, d.footprintz);
    if (d.yardmap) {
        size_t cells = size_t(d.footprintx) * size_t(d.footprintz);
        bool sinks = false;
        for (size_t i = 0; i < cells; ++i) {
            // One cell with this bit is enough to fix the rotation of the whole structure.
            if (d.yardmap[i] & 0x80) d.notRotatable = 1;
            if (d.yardmap[i] & 0x08) sinks = true;
        }
        // Needs bmcode 0 and no cell with bit 0x08: in a 2 x 3 footprint, one such cell among the
        // six makes the result 0. Without a yard map the flag stays 0.
        d.floatingStructure = d.bmcode == 0 && cells > 0 && !sinks;
    }

    k.Str("stone", d.stone);
    d.cantbestoned = k.Bit("cantbestoned");
    d.cantbefrozen = k.Bit("cantbefrozen");
    d.immunetoparalyzer = k.Bit("immunetoparalyzer");
    if (d.cantbefrozen == 0) k.Str("frozen", d.frozen);
    // Commanders and units whose bmcode is not 1 are immune to both, whatever the file says. This
    // comes after the frozen name was read, so that name may be filled although cantbefrozen is
    // set; test the flag, not the name.
    if (d.commander || d.bmcode != 1) d.cantbestoned = d.cantbefrozen = 1;
    d.modelTop = 32;
    // The weapon sections lie beside UNITINFO, not inside it, so it has to be left before they are
    // looked up.
    Kvt_Leave(kvt);

    for (int i = 1; i <= 3; ++i) {
        char section[24];
        snprintf(section, sizeof section, "WEAPON%d", i);
        // Stops at the first gap, which keeps the weapons contiguous from index 0: a file with
        // WEAPON1 and WEAPON3 but no WEAPON2 gets one weapon.
        if (Kvt_Enter(kvt, section) != 0) break;
        Units_ParseWeapon(kvt, &d.weapons[d.weaponCount++]);
    }
    // The death weapons have the fixed places 3 and 4 and are not counted in weaponCount.
    // deathWeaponBits tells which of them were read: 1 for this one, 2 for the self-destruct one,
    // 3 for both.
    if (Kvt_Enter(kvt, "EXPLODEAS") == 0) {
        Units_ParseWeapon(kvt, &d.weapons[3]);
        d.deathWeaponBits |= 1;
    }
    if (Kvt_Enter(kvt, "SELFDESTRUCTAS") == 0) {
        Units_ParseWeapon(kvt, &d.weapons[4]);
        d.deathWeaponBits |= 2;
    }
    Kvt_Close(kvt);
    return 0;
}

namespace {

// Calls use(vertex, node position) for every vertex the node's own counted
// prims use.
template <typename Use>
void ForEachUsedVertex(const Q3MNode *node, Use use)
{
    // With a selectionPrim of 0 or more the walk starts at prim 1, so prim 0 adds nothing to the
    // measured size.
    for (int i = node->selectionPrim >= 0 ? 1 : 0; i < node->primCount; ++i) {
        const Q3MPrim &p = node->prims[i];
        // Points and lines, with one or two indices, enclose no surface and are left out.
        if (p.indexCount <= 2) continue;
        // Indices past the vertex array are skipped. A vertex shared by several prims is passed
        // more than once, which does not matter to callers that take minima and maxima.
        for (int k = 0; k < p.indexCount; ++k)
            if (p.indices[k] < node->vertexCount) use(&node->vertices[3 * p.indices[k]]);
    }
}

}  // namespace

// Only widens the four bounds, so the caller sets them first, the minima high and the maxima low.
// A model without used vertices leaves them as they were. The node's children are measured too,
// but not its own siblings.
void Units_ModelExtentXZ(const Q3MNode *node, float x, float z, float *xmin, float *xmax, float *zmin, float *zmax)
{
    if (!node || !xmin || !xmax || !zmin || !zmax) return;
    // Offsets add up on the way down and no rotation is applied: under a parent at x 10, a child
    // at x 5 puts its vertex at x 3 on 18.
    float nx = x + float(node->x), nz = z + float(node->z);
    ForEachUsedVertex(node, [&](const float *v) {
        float vx = v[0] + nx, vz = v[2] + nz;
        if (vx < *xmin) *xmin = vx;
        if (vx > *xmax) *xmax = vx;
        if (vz < *zmin) *zmin = vz;
        if (vz > *zmax) *zmax = vz;
    });
    // Parsed trees are at most 256 levels deep: siblings loop, children recurse.
    for (const Q3MNode *child = node->firstChild; child; child = child->nextSibling)
        Units_ModelExtentXZ(child, nx, nz, xmin, xmax, zmin, zmax);
}

// The same walk as Units_ModelExtentXZ over all three axes, with the same need for min and max to
// be set beforehand.
void Units_ModelBounds(const Q3MNode *node, float x, float y, float z, float min[3], float max[3])
{
    if (!node || !min || !max) return;
    float n[3] = {x + float(node->x), y + float(node->y), z + float(node->z)};
    ForEachUsedVertex(node, [&](const float *v) {
        for (int a = 0; a < 3; ++a) {
            float c = v[a] + n[a];
            if (c < min[a]) min[a] = c;
            if (c > max[a]) max[a] = c;
        }
    });
    // The children get this node's summed position as their origin, not the one passed in.
    for (const Q3MNode *child = node->firstChild; child; child = child->nextSibling)
        Units_ModelBounds(child, n[0], n[1], n[2], min, max);
}

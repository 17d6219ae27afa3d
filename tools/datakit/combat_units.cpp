/*
 * Builds the parts of a fighting unit as data: weapon and aura sections, a unit definition, its
 * script text, corpse features and a map with a basin. KitCombat_Unit ties a weapon section to a
 * ranged preset and names the corpse "husk", which KitCombat_CorpseFeatures defines. The script
 * and the map are made separately, and the caller has to put them beside the unit.
 */
#include "datakit/combat_units.h"

#include <cstdio>

namespace {

std::string Num(float v)
{
    char b[32];
    // %g keeps six significant digits and drops trailing zeros, so 0.25f gives "0.25", 1.0f gives
    // "1", and the rounding noise of 0.1f as a double does not show.
    snprintf(b, sizeof b, "%g", double(v));
    return b;
}

}  // namespace

KitKvtNode KitCombat_Weapon(const std::string &section, const std::string &name, KitCombatWeapon kind)
{
    using N = KitKvtNode;
    std::string type = "cannon";
    // The order matters here: the ballistic cases below overwrite the velocity as more[3], so a
    // key inserted before it would make them change the wrong value. Extra keys belong after these
    // four.
    std::vector<N> more = {N::Key("range", "500"), N::Key("reloadtime", "1"), N::Key("aimtolerance", "4000"),
                           N::Key("weaponvelocity", "600")};
    switch (kind) {
    case KitCombatWeapon::Straight: break;
    case KitCombatWeapon::Ballistic:
        type = "ballistic";
        more[3].value = "300";
        break;
    case KitCombatWeapon::Lob:
        type = "ballistic";
        // Ballistic and Lob both slow the shot from 600 to 300; Lob differs by one added key.
        more[3].value = "300";
        more.push_back(N::Key("lobpreferred", "1"));
        break;
    case KitCombatWeapon::Dropped:
        more.push_back(N::Key("subtype", "dropped"));
        more.push_back(N::Key("gravityadjustment", "2"));
        break;
    case KitCombatWeapon::Guided:
        type = "guided";
        more.push_back(N::Key("turnrate", "180"));
        break;
    case KitCombatWeapon::Remote: type = "remote"; break;
    case KitCombatWeapon::Wandering:
        type = "wandering";
        more.push_back(N::Key("duration", "2"));
        more.push_back(N::Key("variationtime", "0.5"));
        more.push_back(N::Key("maxvariation", "4"));
        more.push_back(N::Key("areaofeffect", "48"));
        break;
    case KitCombatWeapon::MindControl: more.push_back(N::Key("subtype", "mindcontrol")); break;
    case KitCombatWeapon::Stone:
        type = "line of sight";
        more.push_back(N::Key("subtype", "turntostone"));
        break;
    case KitCombatWeapon::Frozen: more.push_back(N::Key("subtype", "turntofrozen")); break;
    case KitCombatWeapon::Paralyzer: more.push_back(N::Key("damagetype", "paralyzer")); break;
    case KitCombatWeapon::Area:
        more.push_back(N::Key("areaofeffect", "96"));
        more.push_back(N::Key("edgeeffectiveness", "0.25"));
        break;
    case KitCombatWeapon::Bounce:
        more.push_back(N::Key("groundbounce", "1"));
        break;
    case KitCombatWeapon::Lightning:
        type = "line of sight";
        more.push_back(N::Key("subtype", "lightning"));
        more.push_back(N::Key("manapershot", "10"));
        break;
    }
    // Appended after the switch, so every kind gets the same damage table behind its own keys.
    more.push_back(N::Section("DAMAGE", {N::Key("default", "40"), N::Key("naval", "0")}));
    return KitUvd_Weapon(section, name, type, std::move(more));
}

KitKvtNode KitCombat_DeathWeapon(const std::string &section, const std::string &name, bool unitsOnly)
{
    using N = KitKvtNode;
    std::vector<N> more = {N::Key("areaofeffect", "128"), N::Key("edgeeffectiveness", "0.5")};
    if (unitsOnly) more.push_back(N::Key("unitsonly", "1"));
    // Unlike the weapons above, this table holds only a default, with no separate naval figure.
    more.push_back(N::Section("DAMAGE", {N::Key("default", "60")}));
    return KitUvd_Weapon(section, name, "explosion", std::move(more));
}

void KitCombat_AddAura(KitUvd &uvd, const std::string &section, float adjustment, int radius, float edge,
                       bool affectsEnemy)
{
    using N = KitKvtNode;
    // The section goes into the unit's own info block, after whatever is there, and nothing checks
    // for an earlier one of the same name: calling this twice with one section name adds two.
    uvd.unitinfo.push_back(N::Section(section, {N::Key("Adjustment", Num(adjustment)),
                                                N::Key("Radius", std::to_string(radius)),
                                                N::Key("EdgeEffectiveness", Num(edge)),
                                                N::Key("AffectsEnemy", affectsEnemy ? "1" : "0")}));
}

KitUvd KitCombat_Unit(const std::string &unitname, KitCombatWeapon weapon)
{
    // The preset supplies everything not named below, so the edits have to follow it.
    KitUvd u = KitUvd_Preset(KitUvdKind::Ranged, unitname, "SEL");
    KitUvd_Remove(u, "movementclass");
    KitUvd_Set(u, "maxdamage", "300");
    KitUvd_Set(u, "corpse", "husk");
    KitUvd_Set(u, "corpseadjustx", "1");
    KitUvd_Set(u, "corpseadjustz", "0");
    KitUvd_Set(u, "footprintx", "2");
    KitUvd_Set(u, "footprintz", "3");
    // Assigning replaces the whole section list, so any section the preset brought is dropped and
    // WEAPON1 is the only one left. Sections a caller wants to add must be added after this
    // function returns.
    u.sections = {KitCombat_Weapon("WEAPON1", "main", weapon)};
    return u;
}

std::string KitCombat_Script()
{
    // The piece order fixes the numbers used in the script: base is 0, turret 1, barrel 2 and
    // light 3, so SweetSpot's 1 is the turret and QueryWeapon1's 2 the barrel. Reordering the
    // pieces means changing those numbers too. AimWeapon repeats the body of AimWeapon1 under the
    // unnumbered name.
    return ".piece base turret barrel light\n"
           "script SweetSpot:\npush #1\npop local[0]\nreturn\n"
           "script AimWeapon1:\npush #22\npush local[2]\nset-unit-value\nreturn\n"
           "script AimWeapon:\npush #22\npush local[2]\nset-unit-value\nreturn\n"
           "script QueryWeapon1:\npush #2\npop local[0]\nreturn\n"
           "script FireWeapon1:\npush #100\nsleep\npush #23\npush local[0]\nset-unit-value\nreturn\n"
           "script TargetCleared:\npush #23\npush local[0]\nset-unit-value\nreturn\n";
}

std::vector<KitFeatureDef> KitCombat_CorpseFeatures()
{
    auto corpse = [](const char *name, const char *dead, int w, int h) {
        KitFeatureDef d;
        d.name = name;
        d.keys = {{"description", "Remains"}, {"category", "corpses"}, {"footprintx", std::to_string(w)},
                  {"footprintz", std::to_string(h)}, {"blocking", "0"}, {"reclaimable", "1"}};
        // An empty name ends the chain: no featuredead key is written at all, as for "dust".
        if (dead[0]) d.keys.push_back({"featuredead", dead});
        return d;
    };
    return {corpse("husk", "bones", 2, 2), corpse("bones", "dust", 1, 1), corpse("dust", "", 1, 1),
            corpse("statue", "", 2, 2), corpse("icicle", "", 1, 1)};
}

KitTrqDesc KitCombat_WaterMap(uint32_t w, uint32_t h, uint32_t x0, uint32_t x1, uint32_t z0, uint32_t z1)
{
    KitTrqDesc d;
    d.width = w;
    d.height = h;
    d.seaLevel = 30;
    // Widening to size_t before multiplying keeps the cell count from wrapping at 32 bits.
    d.heights.assign(size_t(w) * h, 40);
    // The far edges are excluded and the loops also stop at the map's border, so a basin may reach
    // past it. With w 8, x0 6 and x1 12, only columns 6 and 7 sink. If x1 is not above x0, the map
    // stays flat.
    for (uint32_t z = z0; z < z1 && z < h; ++z)
        for (uint32_t x = x0; x < x1 && x < w; ++x) d.heights[size_t(z) * w + x] = 10;
    return d;
}

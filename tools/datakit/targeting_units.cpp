/*
 * Makes unit, weapon, script and feature definitions for exercising targeting, radar, gates and
 * sacred sites. The buildings share one base that starts from the factory preset and switches off
 * what makes it a factory; each maker then sets its own keys on top, so the base has to run first.
 * Weapons likewise start from common keys that the chosen kind adjusts. The two scripts are plain
 * assembler text, still to be assembled by the caller.
 */
#include "datakit/targeting_units.h"

#include <cstdio>

namespace {

// The yard map holds one letter per footprint cell, w * h in all, with an optional space between
// rows: the gate's 4 by 2 footprint takes "cccc cccc", eight letters. Nothing here compares the
// two, so change them together.
KitUvd Structure(const std::string &unitname, const std::string &side, const char *description, int w, int h,
                 const std::string &yardmap)
{
    KitUvd u = KitUvd_Preset(KitUvdKind::Factory, unitname, side);
    KitUvd_Set(u, "name", unitname);
    KitUvd_Set(u, "description", description);
    KitUvd_Set(u, "category", "STRUCTURE");
    KitUvd_Set(u, "builder", "0");
    KitUvd_Set(u, "onoffable", "0");
    KitUvd_Set(u, "activatewhenbuilt", "0");
    KitUvd_Set(u, "footprintx", std::to_string(w));
    KitUvd_Set(u, "footprintz", std::to_string(h));
    KitUvd_Set(u, "yardmap", yardmap);
    return u;
}

}  // namespace

KitUvd KitTarget_RadarTower(const std::string &unitname, const std::string &side, int radarDistance)
{
    KitUvd u = Structure(unitname, side, "Watches the land", 2, 2, "oooo");
    KitUvd_Set(u, "radardistance", std::to_string(radarDistance));
    KitUvd_Set(u, "sightdistance", "200");
    return u;
}

KitUvd KitTarget_Jammer(const std::string &unitname, const std::string &side, int jamDistance)
{
    KitUvd u = Structure(unitname, side, "Hides its friends", 2, 2, "oooo");
    KitUvd_Set(u, "radardistancejam", std::to_string(jamDistance));
    // Structure() has set this to "0", so it must be set again after that call; the gate does the
    // same.
    KitUvd_Set(u, "onoffable", "1");
    return u;
}

KitUvd KitTarget_Gate(const std::string &unitname, const std::string &side)
{
    KitUvd u = Structure(unitname, side, "Opens for friends", 4, 2, "cccc cccc");
    KitUvd_Set(u, "gate", "1");
    KitUvd_Set(u, "onoffable", "1");
    return u;
}

// The ten letters fill the 5 by 2 footprint exactly, five to a row, so adding a letter means
// enlarging the footprint as well.
KitUvd KitTarget_EveryLetter(const std::string &unitname, const std::string &side)
{
    return Structure(unitname, side, "Every yard letter", 5, 2, ".yYow fSOcC");
}

KitUvd KitTarget_SacredBuilding(const std::string &unitname, const std::string &side, int w, int h,
                                const std::string &yardmap)
{
    // Size and yard map come from the caller, who has to keep them in step.
    KitUvd u = Structure(unitname, side, "Draws on a sacred site", w, h, yardmap);
    KitUvd_Set(u, "vethriteincome", "2");
    return u;
}

KitKvtNode KitTarget_Weapon(const std::string &section, const std::string &name, KitTargetWeapon kind)
{
    std::string type = "ballistic";
    // The range must stay the first key, because the MeleeWord case below changes it through
    // more[0].
    std::vector<KitKvtNode> more = {KitKvtNode::Key("range", "300"), KitKvtNode::Key("reloadtime", "1"),
                                    KitKvtNode::Key("aimtolerance", "2000")};
    switch (kind) {
    // The two melee kinds differ in more than the type's spelling: this one shortens the range
    // from 300 to 100, while MeleePrefix keeps 300. Both add a minimum range of 20.
    case KitTargetWeapon::MeleeWord:
        type = "Melee";
        more[0].value = "100";
        more.push_back(KitKvtNode::Key("minrange", "20"));
        break;
    case KitTargetWeapon::MeleePrefix:
        type = "melee2";
        more.push_back(KitKvtNode::Key("minrange", "20"));
        break;
    case KitTargetWeapon::ToAir: more.push_back(KitKvtNode::Key("toairweapon", "1")); break;
    case KitTargetWeapon::NoAir: more.push_back(KitKvtNode::Key("noairweapon", "1")); break;
    case KitTargetWeapon::MindControl: more.push_back(KitKvtNode::Key("subtype", "mindcontrol")); break;
    case KitTargetWeapon::TurnToStone:
        type = "line of sight";
        more.push_back(KitKvtNode::Key("subtype", "turntostone"));
        break;
    case KitTargetWeapon::TurnToFrozen: more.push_back(KitKvtNode::Key("subtype", "turntofrozen")); break;
    case KitTargetWeapon::Paralyzer: more.push_back(KitKvtNode::Key("damagetype", "paralyzer")); break;
    case KitTargetWeapon::Plain: break;
    }
    // Added after the switch so that every kind, Plain included, carries the same damage table.
    more.push_back(KitKvtNode::Section("DAMAGE", {KitKvtNode::Key("default", "100"), KitKvtNode::Key("naval", "0")}));
    return KitUvd_Weapon(section, name, type, std::move(more));
}

// AimWeapon1 turns the turret by local[0] and waits for the turn to end before it sets the unit
// value from local[2], whereas AimWeapon sets it at once. QueryWeapon1 answers 2, which is the
// place of "barrel" in the piece line counted from zero, so reordering the pieces would change
// what it points at. The walk script loops without end and sleeps on each pass.
std::string KitTarget_WeaponScript()
{
    return ".piece base turret barrel light\n"
           "script AimWeapon1:\n"
           "push #6000\npush local[0]\nturn turret y\nwait-for-turn turret y\n"
           "push #22\npush local[2]\nset-unit-value\nreturn\n"
           "script AimWeapon:\npush #22\npush local[2]\nset-unit-value\nreturn\n"
           "script QueryWeapon1:\npush #2\npop local[0]\nreturn\n"
           "script FireWeapon1:\npush #1000\nsleep\nreturn\n"
           "script MoveRate:\npush #1000\nsleep\nreturn\n"
           "script walk:\nloop:\npush #100\nsleep\njump loop\n";
}

// Has only the unnumbered AimWeapon, which sets the unit value without turning the turret first.
std::string KitTarget_PlainAimScript()
{
    return ".piece base turret barrel light\n"
           "script AimWeapon:\npush #22\npush local[2]\nset-unit-value\nreturn\n"
           "script MoveRate:\npush #1000\nsleep\nreturn\n";
}

KitFeatureDef KitTarget_SacredSite(const std::string &name, float yield, int w, int h)
{
    char value[32];
    // %g writes a yield of 1.5 as "1.5", where std::to_string would give "1.500000".
    snprintf(value, sizeof value, "%g", double(yield));
    KitFeatureDef d;
    d.name = name;
    d.keys = {{"description", "A sacred site"}, {"category", "sacred"},  {"footprintx", std::to_string(w)},
              {"footprintz", std::to_string(h)}, {"blocking", "0"},       {"sacredsite", value},
              {"indestructible", "1"},            {"reclaimable", "0"}};
    return d;
}

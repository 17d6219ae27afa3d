/*
 * Holds a unit definition as ordered lists of KVT nodes and turns it into text. KitUvd_Preset
 * fills both lists, the keys through KitUvd_Set and the weapons through KitUvd_Weapon; a caller
 * may then change keys or add damage before KitUvd_Text writes the result. Key names are compared
 * without regard to case, and a subsection is never taken for a key of the same name.
 * KitUvd_BadText starts from a preset too and spoils one thing in it.
 */
#include "datakit/uvd.h"

#include "core/text.h"

// A replaced key keeps its place in the list and its first spelling; later repeats of it stay
// untouched.
void KitUvd_Set(KitUvd &uvd, const std::string &key, const std::string &value)
{
    for (KitKvtNode &n : uvd.unitinfo)
        if (!n.section && Text_EqualNoCase(n.name.c_str(), key.c_str())) {
            n.value = value;
            return;
        }
    uvd.unitinfo.push_back(KitKvtNode::Key(key, value));
}

// Where KitUvd_Add has made a repeat, removing the first key lets the next one take effect. A name
// that isn't there changes nothing.
void KitUvd_Remove(KitUvd &uvd, const std::string &key)
{
    for (size_t i = 0; i < uvd.unitinfo.size(); ++i)
        if (!uvd.unitinfo[i].section && Text_EqualNoCase(uvd.unitinfo[i].name.c_str(), key.c_str())) {
            // The return must follow the erase at once: the nodes behind have moved down by one,
            // so going on with ++i would skip one.
            uvd.unitinfo.erase(uvd.unitinfo.begin() + long(i));
            return;
        }
}

// Doesn't look for the name first, so on a key that is already there KitUvd_Set and KitUvd_Remove
// keep acting on the earlier one.
void KitUvd_Add(KitUvd &uvd, const std::string &key, const std::string &value)
{
    uvd.unitinfo.push_back(KitKvtNode::Key(key, value));
}

KitKvtNode KitUvd_Weapon(const std::string &section, const std::string &name, const std::string &type,
                         std::vector<KitKvtNode> more)
{
    std::vector<KitKvtNode> keys = {KitKvtNode::Key("name", name), KitKvtNode::Key("type", type)};
    // The extra nodes follow name and type in the order given; the list came by value, so they can
    // be moved out of it.
    for (KitKvtNode &n : more) keys.push_back(std::move(n));
    return KitKvtNode::Section(section, std::move(keys));
}

std::string KitUvd_Text(const KitUvd &uvd)
{
    // Works on copies, so the definition can be changed and written again.
    std::vector<KitKvtNode> top = {KitKvtNode::Section("UNITINFO", uvd.unitinfo)};
    top.insert(top.end(), uvd.sections.begin(), uvd.sections.end());
    return KitKvt_Write(top);
}

void KitUvd_GiveDamage(KitUvd &uvd)
{
    for (KitKvtNode &weapon : uvd.sections) {
        // The length test comes first, so that name[6] is a valid digit position. "WEAPON2"
        // passes; "WEAPON10" (8 letters), "WEAPON4" and "EXPLODEAS" are skipped.
        if (!weapon.section || weapon.name.size() != 7 || !Text_StartsWithNoCase(weapon.name.c_str(), "WEAPON") ||
            weapon.name[6] < '1' || weapon.name[6] > '3')
            continue;
        std::string type;
        bool named = false;
        for (const KitKvtNode &n : weapon.children) {
            if (!n.section && Text_EqualNoCase(n.name.c_str(), "type")) type = n.value;
            if (n.section && Text_EqualNoCase(n.name.c_str(), "DAMAGE")) named = true;
        }
        // Also makes a second call harmless: the DAMAGE section added by the first call is found
        // here.
        if (named) continue;
        // The archer's two ballistic weapons fall through to 40, as does a weapon with no type
        // key.
        const char *amount = Text_EqualNoCase(type.c_str(), "melee")           ? "60"
                             : Text_EqualNoCase(type.c_str(), "line of sight") ? "90"
                                                                               : "40";
        weapon.children.push_back(KitKvtNode::Section("DAMAGE", {KitKvtNode::Key("default", amount)}));
    }
}

// Sets the keys all kinds share, as for a walking unit, then lets the kind's case override or
// remove them. The names derive from the unit name: "BADUNIT" gives the object "badunit" and the
// corpse "badunit_dead".
KitUvd KitUvd_Preset(KitUvdKind kind, const std::string &unitname, const std::string &side)
{
    std::string object;
    for (char c : unitname) object += char(Text_FoldChar(c));
    KitUvd u;
    // Going through KitUvd_Set means a case can override a shared default without leaving a
    // repeat: the factory's maxvelocity "0" replaces "1.2" where it stands. With KitUvd_Add the
    // first value, "1.2", would win.
    auto set = [&](const char *key, const std::string &value) { KitUvd_Set(u, key, value); };
    set("unitname", unitname);
    set("side", side);
    set("objectname", object);
    set("soundclass", object);
    set("corpse", object + "_dead");
    set("sightdistance", "300");
    set("canstop", "1");
    set("canmove", "1");
    set("canguard", "1");
    set("canpatrol", "1");
    set("bmcode", "1");
    set("footprintx", "2");
    set("footprintz", "2");
    set("movementclass", "KBOT1");
    set("maxslope", "20");
    set("maxvelocity", "1.2");
    set("acceleration", "0.1");
    set("brakerate", "0.2");
    set("turnrate", "700");
    set("standingunitorder", "1");
    switch (kind) {
    case KitUvdKind::Monarch:
        set("name", "Monarch");
        set("description", "Ruler of the realm");
        set("category", "MONARCH LAND NOWEAPON");
        set("commander", "1");
        set("maxdamage", "3000");
        set("buildtime", "0");
        set("builder", "1");
        set("workertime", "250");
        set("builddistance", "120");
        set("maxmana", "500");
        set("manarechargerate", "2.5");
        set("canattack", "1");
        set("cantbetransported", "1");
        set("totalallowed", "1");
        // Pushed directly because KitUvd_Set handles only plain keys. It goes into unitinfo, not
        // sections, so that the aura is nested inside UNITINFO.
        u.unitinfo.push_back(KitKvtNode::Section(
            "AdjustArmor", {KitKvtNode::Key("Adjustment", "0.8"), KitKvtNode::Key("Radius", "200"),
                            KitKvtNode::Key("EdgeEffectiveness", "0.25"), KitKvtNode::Key("AffectsEnemy", "0")}));
        u.sections.push_back(KitUvd_Weapon("WEAPON1", object + "_spell", "line of sight",
                                           {KitKvtNode::Key("range", "240"), KitKvtNode::Key("reloadtime", "1.5")}));
        // This name is fixed, not built from the object name, so the monarchs of every side share
        // one blast.
        u.sections.push_back(KitUvd_Weapon("EXPLODEAS", "monarch_blast", "death"));
        break;
    case KitUvdKind::Builder:
        set("name", "Builder");
        set("description", "Raises buildings");
        set("category", "LAND BUILDER NOWEAPON");
        set("maxdamage", "400");
        set("buildcost", "120");
        set("buildtime", "1500");
        set("builder", "1");
        set("workertime", "60");
        set("builddistance", "90");
        set("canreclaim", "1");
        break;
    case KitUvdKind::Melee:
        set("name", "Swordsman");
        set("description", "Close-combat infantry");
        set("category", "LAND MELEE");
        set("maxdamage", "600");
        set("buildcost", "80.6");
        set("buildtime", "900");
        set("canattack", "1");
        set("standingmoveorder", "2");
        u.sections.push_back(KitUvd_Weapon("WEAPON1", object + "_blade", "melee",
                                           {KitKvtNode::Key("range", "24"), KitKvtNode::Key("reloadtime", "1")}));
        break;
    case KitUvdKind::Ranged:
        set("name", "Archer");
        set("description", "Shoots from afar");
        set("category", "LAND RANGED");
        set("maxdamage", "350");
        set("buildcost", "95");
        set("buildtime", "1100");
        set("canattack", "1");
        u.sections.push_back(KitUvd_Weapon("WEAPON1", object + "_arrow", "ballistic",
                                           {KitKvtNode::Key("range", "400"), KitKvtNode::Key("weaponvelocity", "300")}));
        u.sections.push_back(KitUvd_Weapon("WEAPON2", object + "_volley", "ballistic",
                                           {KitKvtNode::Key("range", "300")}));
        break;
    case KitUvdKind::Factory:
        set("name", "Barracks");
        set("description", "Trains foot soldiers");
        set("category", "STRUCTURE FACTORY NOWEAPON");
        set("bmcode", "0");
        set("maxvelocity", "0");
        // A factory has no movement class at all, so the shared default must be taken out; setting
        // another value would leave the key in the text.
        KitUvd_Remove(u, "movementclass");
        set("footprintx", "4");
        set("footprintz", "4");
        // A land yard: its door cells are land footings ('c'), which rolling
        // ground takes on a map with a sea.
        set("yardmap", "oooo oooo occo occo");
        set("maxdamage", "2500");
        set("buildcost", "300");
        set("buildtime", "4000");
        set("builder", "1");
        set("workertime", "80");
        set("canmove", "0");
        set("canpatrol", "0");
        set("activatewhenbuilt", "1");
        set("onoffable", "1");
        KitUvd_Remove(u, "standingunitorder");
        break;
    }
    return u;
}

std::string KitUvd_BadText(KitUvdBad kind)
{
    // The melee preset carries a weapon, which NoUnitInfo needs: with a builder, whose sections
    // list is empty, there would be no weapon section to write.
    KitUvd ok = KitUvd_Preset(KitUvdKind::Melee, "BADUNIT", "SELVANE");
    switch (kind) {
    case KitUvdBad::Empty: return "";
    case KitUvdBad::NoUnitInfo: return KitKvt_Write(ok.sections);
    case KitUvdBad::Unbalanced: return "[UNITINFO]\n{\n\tunitname=BADUNIT;\n";
    case KitUvdBad::HugeFootprint: KitUvd_Set(ok, "footprintx", "256"); break;
    case KitUvdBad::UnsafeUnitName: KitUvd_Set(ok, "unitname", "../evil"); break;
    case KitUvdBad::UnsafeObjectName: KitUvd_Set(ok, "objectname", "c:model"); break;
    }
    // The last three kinds end here with a full definition and one bad value. KitUvd_Set matters
    // for that: a bad value added as a repeat would lose to the good one before it.
    return KitUvd_Text(ok);
}

#include "datakit/ai_tree.h"

#include "core/text.h"
#include "datakit/features.h"
#include "datakit/qar_writer.h"

static const char *kSide = "SEL";

// A land structure stands no deeper in water than its builders wade.
static KitUvd Ashore(KitUvd u)
{
    KitUvd_Set(u, "maxwaterdepth", "12");
    return u;
}

static KitUvd Structure(KitUvd u, int footprint)
{
    KitUvd_Set(u, "bmcode", "0");
    KitUvd_Set(u, "maxvelocity", "0");
    KitUvd_Set(u, "canmove", "0");
    KitUvd_Set(u, "canpatrol", "0");
    KitUvd_Remove(u, "movementclass");
    KitUvd_Set(u, "footprintx", std::to_string(footprint));
    KitUvd_Set(u, "footprintz", std::to_string(footprint));
    return Ashore(std::move(u));
}

// The builder preset made into an unarmed thing that builds nothing, named
// and categorised.
static KitUvd Unarmed(const char *unitname, const char *name, const char *category)
{
    KitUvd u = KitUvd_Preset(KitUvdKind::Builder, unitname, kSide);
    KitUvd_Remove(u, "builder");
    KitUvd_Remove(u, "workertime");
    KitUvd_Remove(u, "canreclaim");
    KitUvd_Set(u, "name", name);
    KitUvd_Set(u, "category", category);
    return u;
}

// The presets' weapons do no damage: the tree's fighters are to win and
// lose battles, so every weapon of theirs hurts by the amount.
static KitUvd Hurting(KitUvd u, const char *amount)
{
    for (KitKvtNode &weapon : u.sections)
        weapon.children.push_back(KitKvtNode::Section("DAMAGE", {KitKvtNode::Key("default", amount)}));
    return u;
}

static KitUvd Boat(KitUvd u)
{
    KitUvd_Set(u, "movementclass", "BOAT3");
    KitUvd_Set(u, "minwaterdepth", "14");
    KitUvd_Set(u, "footprintx", "3");
    KitUvd_Set(u, "footprintz", "3");
    return u;
}

std::vector<KitAITreeUnit> KitAITree_Units()
{
    std::vector<KitAITreeUnit> out;
    auto add = [&](const char *name, KitUvd u, bool naval) { out.push_back({name, std::move(u), naval}); };
    auto preset = [](KitUvdKind kind, const char *name) { return KitUvd_Preset(kind, name, kSide); };

    // The monarch brings the seat's starting mana: a full store and a trickle.
    KitUvd monarch = preset(KitUvdKind::Monarch, "SELMONARCH");
    KitUvd_Set(monarch, "vethritestorage", "1000");
    KitUvd_Set(monarch, "vethriteincome", "1");
    // The computer sends its monarch against attackers at home: its spell
    // must hurt them like a fighter's weapon.
    KitUvd_GiveDamage(monarch);
    add("SELMONARCH", std::move(monarch), false);
    add("SELBUILDER", preset(KitUvdKind::Builder, "SELBUILDER"), false);

    KitUvd lode = Structure(Unarmed("SELLODE", "Lodestone", "STRUCTURE ECONOMY NOWEAPON"), 2);
    KitUvd_Set(lode, "buildcost", "150");
    KitUvd_Set(lode, "vethriteincome", "1.5");
    KitUvd_Set(lode, "vethritestorage", "200");
    add("SELLODE", std::move(lode), false);

    KitUvd shrine = Structure(Unarmed("SELSHRINE", "Shrine", "STRUCTURE ECONOMY NOWEAPON"), 2);
    KitUvd_Set(shrine, "buildcost", "250");
    KitUvd_Set(shrine, "yardmap", "SS SS");
    // Earns only on sacred ground, at the site's share.
    KitUvd_Set(shrine, "vethriteincome", "4");
    KitUvd_Set(shrine, "maxmana", "300");
    KitUvd_Set(shrine, "manarechargerate", "3");
    add("SELSHRINE", std::move(shrine), false);

    add("SELBARRACKS", Ashore(preset(KitUvdKind::Factory, "SELBARRACKS")), false);
    add("SELSWORD", Hurting(preset(KitUvdKind::Melee, "SELSWORD"), "60"), false);
    add("SELARCHER", Hurting(preset(KitUvdKind::Ranged, "SELARCHER"), "30"), false);

    KitUvd tower = Structure(Hurting(preset(KitUvdKind::Ranged, "SELTOWER"), "30"), 2);
    KitUvd_Set(tower, "name", "Watchtower");
    KitUvd_Set(tower, "category", "STRUCTURE TOWER");
    KitUvd_Set(tower, "buildcost", "200");
    add("SELTOWER", std::move(tower), false);

    KitUvd wright = preset(KitUvdKind::Builder, "SELWRIGHT");
    KitUvd_Set(wright, "name", "Shipwright");
    add("SELWRIGHT", std::move(wright), true);

    KitUvd yard = preset(KitUvdKind::Factory, "SELYARD");
    KitUvd_Set(yard, "name", "Shipyard");
    KitUvd_Set(yard, "category", "STRUCTURE FACTORY NAVAL NOWEAPON");
    KitUvd_Set(yard, "floater", "1");
    // It floats in the boats' water: a yard without a script launches from
    // where it stands, so on land its boats would have no water.
    KitUvd_Set(yard, "minwaterdepth", "14");
    // Its door cells are footings in water, where its boats leave.
    KitUvd_Set(yard, "yardmap", "oooo oooo oCCo oCCo");
    add("SELYARD", std::move(yard), true);

    KitUvd ferry = Boat(Unarmed("SELFERRY", "Ferry", "SHIP TRANSPORT NOWEAPON"));
    KitUvd_Set(ferry, "cantransport", "1");
    KitUvd_Set(ferry, "canload", "1");
    KitUvd_Set(ferry, "transportcapacity", "8");
    KitUvd_Set(ferry, "transportsize", "8");
    // Eight riders of a 2 x 2 footprint, set down from deep enough water to
    // float in: a boat of class footprint 3 cannot come within the default
    // reach (48) of dry land.
    KitUvd_Set(ferry, "transportsizecapacity", "32");
    KitUvd_Set(ferry, "transportdistance", "200");
    add("SELFERRY", std::move(ferry), true);

    KitUvd warship = Boat(Hurting(preset(KitUvdKind::Ranged, "SELWARSHIP"), "30"));
    KitUvd_Set(warship, "name", "Warship");
    KitUvd_Set(warship, "category", "SHIP RANGED");
    KitUvd_Set(warship, "buildcost", "400");
    add("SELWARSHIP", std::move(warship), true);

    // A caster that switches between a bolt, a fireball of area 250 and a
    // charm (mind control, 30 mana a cast), and a golem nobody can charm.
    KitUvd mage = preset(KitUvdKind::Ranged, "SELMAGE");
    KitUvd_Set(mage, "name", "Mage");
    KitUvd_Set(mage, "category", "LAND RANGED");
    KitUvd_Set(mage, "weaponswitching", "1");
    KitUvd_Set(mage, "maxmana", "200");
    auto damage = [](const char *amount) { return KitKvtNode::Section("DAMAGE", {KitKvtNode::Key("default", amount)}); };
    mage.sections = {
        KitUvd_Weapon("WEAPON1", "mage_bolt", "ballistic", {KitKvtNode::Key("range", "300"), damage("30")}),
        KitUvd_Weapon("WEAPON2", "mage_fireball", "ballistic",
                      {KitKvtNode::Key("range", "300"), KitKvtNode::Key("areaofeffect", "250"), damage("60")}),
        KitUvd_Weapon("WEAPON3", "mage_charm", "line of sight",
                      {KitKvtNode::Key("range", "200"), KitKvtNode::Key("subtype", "mindcontrol"),
                       KitKvtNode::Key("manapershot", "30"), damage("1")}),
    };
    add("SELMAGE", std::move(mage), false);
    KitUvd golem = preset(KitUvdKind::Melee, "SELGOLEM");
    KitUvd_Set(golem, "name", "Golem");
    KitUvd_Set(golem, "cantbecaptured", "1");
    add("SELGOLEM", std::move(golem), false);
    return out;
}

std::vector<std::pair<std::string, std::string>> KitAITree_CanBuild()
{
    return {
        {"SELMONARCH", "SELBUILDER"}, {"SELMONARCH", "SELLODE"},     {"SELMONARCH", "SELSHRINE"},
        {"SELMONARCH", "SELBARRACKS"}, {"SELMONARCH", "SELTOWER"},   {"SELMONARCH", "SELWRIGHT"},
        {"SELBUILDER", "SELLODE"},    {"SELBUILDER", "SELSHRINE"},   {"SELBUILDER", "SELBARRACKS"},
        {"SELBUILDER", "SELTOWER"},   {"SELBARRACKS", "SELSWORD"},   {"SELBARRACKS", "SELARCHER"},
        {"SELBARRACKS", "SELBUILDER"}, {"SELWRIGHT", "SELYARD"},     {"SELYARD", "SELFERRY"},
        {"SELYARD", "SELWARSHIP"},
    };
}

std::string KitAITree_MoveInfo()
{
    // The land class names no minimum water depth (land units use the land
    // grid) and wades no deeper than 12, so the sea parts islands; the boats
    // need 14.
    std::vector<KitKvtSection> sections = {
        {"CLASS0",
         {{"Name", "KBOT1"}, {"FootprintX", "2"}, {"FootprintZ", "2"}, {"MaxWaterDepth", "12"}, {"MaxSlope", "24"}}},
        {"CLASS1",
         {{"Name", "BOAT3"}, {"FootprintX", "3"}, {"FootprintZ", "3"}, {"MinWaterDepth", "14"},
          {"MaxWaterDepth", "10000"}, {"MaxSlope", "255"}}},
    };
    return KitKvt_WriteSections(sections);
}

std::string KitAITree_SacredFeatures()
{
    return KitKvt_WriteSections({{"SHRINESITE",
                                  {{"description", "Sacred ground"},
                                   {"footprintx", "2"},
                                   {"footprintz", "2"},
                                   {"blocking", "0"},
                                   {"indestructible", "1"},
                                   {"sacredsite", "0.5"}}}});
}

static std::string Lower(const std::string &s)
{
    std::string out;
    for (char c : s) out += char(Text_FoldChar(c));
    return out;
}

void KitAITree_AddFiles(KitFileList &files, bool naval)
{
    std::vector<std::string> kept;
    for (const KitAITreeUnit &u : KitAITree_Units()) {
        if (u.naval && !naval) continue;
        kept.push_back(u.unitname);
        files.push_back({"units/" + Lower(u.unitname) + ".uvd", Kit_Bytes(KitUvd_Text(u.uvd))});
    }
    auto has = [&](const std::string &name) {
        for (const std::string &k : kept)
            if (k == name) return true;
        return false;
    };
    int priority = 0;
    std::string last;
    for (const auto &[builder, unit] : KitAITree_CanBuild()) {
        if (!has(builder) || !has(unit)) continue;
        priority = builder == last ? priority + 1 : 1;
        last = builder;
        std::string text = KitKvt_WriteSections({{"MENU", {{"Priority", std::to_string(priority)}}}});
        files.push_back({"data/canbuild/" + Lower(builder) + "/" + Lower(unit) + ".kvt", Kit_Bytes(text)});
    }
    files.push_back({"gamedata/moveinfo.kvt", Kit_Bytes(KitAITree_MoveInfo())});
    files.push_back({"features/selvane/sacred.kvt", Kit_Bytes(KitAITree_SacredFeatures())});
}

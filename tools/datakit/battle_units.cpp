/*
 * Builds the files for four small fighting units: definitions, models, assembled scripts, corpse
 * features and flame animations. Each unit function starts from a preset, or for the lingerer from
 * the finished melee unit, then sets the keys and weapon sections a battle needs.
 * KitBattleUnits_Files turns these definitions into text and puts them beside the models and
 * scripts, which are filed under the same lower-case names. No state is kept here between calls.
 */
#include "datakit/battle_units.h"

#include "datakit/features.h"
#include "datakit/q3m.h"
#include "datakit/qsbasm.h"

namespace {

// Copies the characters without a terminating zero, so the file is exactly as long as the text.
KitFile Text(const std::string &path, const std::string &text) { return {path, {text.begin(), text.end()}}; }

KitFile Model(const std::string &object)
{
    return {"objects3d/" + object + ".q3m", KitQ3m_Write(KitQ3m_UnitModel(12, ""))};
}

// Called after the preset, so that these values stand over it. The sight of 500 exceeds the
// longest weapon range here, 300, and the leash of 600 exceeds the sight.
void Fighter(KitUvd &u)
{
    KitUvd_Set(u, "standingunitorder", "2");
    KitUvd_Set(u, "sightdistance", "500");
    KitUvd_Set(u, "maneuverleashlength", "600");
}

}  // namespace

std::string KitBattleUnits_Script(int corpseLevel, int dyingMs)
{
    // Only the "Killed" part varies. With (1, 500) it pushes 1 into local 1, sleeps 500 and
    // returns; with (1, -1) it jumps round "dying" in sleeps of 100 and never reaches a return. A
    // dyingMs of 0 still takes the returning branch. Keep the sleeps inside both endless loops, or
    // they would spin without a pause.
    return ".piece base turret barrel light\n"
           "script Create:\nreturn\n"
           "script AimWeapon1:\npush #22\npush local[2]\nset-unit-value\nreturn\n"
           "script AimWeapon:\npush #22\npush local[2]\nset-unit-value\nreturn\n"
           "script QueryWeapon1:\npush #2\npop local[0]\nreturn\n"
           "script FireWeapon1:\npush #200\nsleep\nreturn\n"
           "script MoveRate:\nreturn\n"
           "script walk:\nloop:\npush #100\nsleep\njump loop\n"
           "script WindChange:\npush #1000\nsleep\nreturn\n"
           "script Killed:\npush #" +
           std::to_string(corpseLevel) + "\npop local[1]\n" +
           (dyingMs < 0 ? std::string("dying:\npush #100\nsleep\njump dying\n")
                        : "push #" + std::to_string(dyingMs) + "\nsleep\nreturn\n") +
           "script Dying:\npush #100\nsleep\nreturn\n";
}

KitUvd KitBattleUnits_Melee()
{
    KitUvd u = KitUvd_Preset(KitUvdKind::Melee, KIT_FIGHT_MELEE, "SEL");
    Fighter(u);
    KitUvd_Set(u, "maxdamage", "300");
    KitUvd_Set(u, "corpse", KIT_FIGHT_CORPSE);
    // Replaces the section list whole, so both the blade and the death weapon must be listed. By
    // the plain figures, 40 a blow fells the bowman's 200 in five blows and another swordsman's
    // 300 in eight.
    u.sections = {KitUvd_Weapon("WEAPON1", "swordsman_blade", "melee",
                                {KitKvtNode::Key("range", "24"), KitKvtNode::Key("reloadtime", "1"),
                                 KitKvtNode::Section("DAMAGE", {KitKvtNode::Key("default", "40")})}),
                  KitUvd_Weapon("EXPLODEAS", "swordsman_burst", "death",
                                {KitKvtNode::Key("areaofeffect", "48"), KitKvtNode::Key("edgeeffectiveness", "0.5"),
                                 KitKvtNode::Section("DAMAGE", {KitKvtNode::Key("default", "20")})})};
    return u;
}

KitUvd KitBattleUnits_Ranged()
{
    KitUvd u = KitUvd_Preset(KitUvdKind::Ranged, KIT_FIGHT_RANGED, "SEL");
    Fighter(u);
    KitUvd_Set(u, "maxdamage", "200");
    KitUvd_Set(u, "corpse", KIT_FIGHT_CORPSE);
    u.sections = {KitUvd_Weapon("WEAPON1", "bowman_arrow", "ballistic",
                                {KitKvtNode::Key("range", "300"), KitKvtNode::Key("reloadtime", "2"),
                                 KitKvtNode::Key("weaponvelocity", "400"), KitKvtNode::Key("burst", "2"),
                                 KitKvtNode::Key("burstrate", "0.1"),
                                 KitKvtNode::Section("DAMAGE", {KitKvtNode::Key("default", "25")})})};
    return u;
}

KitUvd KitBattleUnits_Lingerer()
{
    // Copies the finished melee unit, so its weapons, health and corpse carry over, as will later
    // changes there. The unit and object names must then be replaced, or it would pass for the
    // swordsman.
    KitUvd u = KitBattleUnits_Melee();
    KitUvd_Set(u, "unitname", KIT_FIGHT_LINGERER);
    KitUvd_Set(u, "objectname", "lingerer");
    KitUvd_Set(u, "windgenerator", "1");
    return u;
}

KitUvd KitBattleUnits_Stream()
{
    // Neither maxdamage nor corpse is set here, so both stay as the preset leaves them.
    KitUvd u = KitUvd_Preset(KitUvdKind::Ranged, KIT_FIGHT_STREAM, "SEL");
    Fighter(u);
    u.sections = {KitUvd_Weapon("WEAPON1", "flamer_stream", "line of sight",
                                {KitKvtNode::Key("subtype", "fire"), KitKvtNode::Key("range", "160"),
                                 KitKvtNode::Key("reloadtime", "2"), KitKvtNode::Key("weaponvelocity", "240"),
                                 KitKvtNode::Key("emittime", "30"),
                                 KitKvtNode::Section("DAMAGE", {KitKvtNode::Key("default", "30")})})};
    return u;
}

KitFileList KitBattleUnits_Files()
{
    // One assembled script serves the swordsman, bowman and flamer; the lingerer needs its own,
    // since its negative time makes "Killed" endless.
    const std::vector<uint8_t> script = KitQsb_Write(KitQsb_MustAssemble(KitBattleUnits_Script(1, 500)));
    // The features are linked by name through featuredead, so both ends use the same constants;
    // the bones name no successor, which ends the chain.
    const std::vector<KitFeatureDef> corpses = {
        {KIT_FIGHT_CORPSE,
         {{"description", "Fallen soldier"}, {"footprintx", "1"}, {"footprintz", "1"}, {"blocking", "0"},
          {"reclaimable", "1"}, {"featuredead", KIT_FIGHT_BONES}}},
        {KIT_FIGHT_BONES, {{"description", "Bones"}, {"footprintx", "1"}, {"footprintz", "1"}, {"blocking", "0"}}},
    };
    KitFileList files = {
        Text("units/swordsman.uvd", KitUvd_Text(KitBattleUnits_Melee())),
        Text("units/bowman.uvd", KitUvd_Text(KitBattleUnits_Ranged())),
        Text("units/flamer.uvd", KitUvd_Text(KitBattleUnits_Stream())),
        Text("units/lingerer.uvd", KitUvd_Text(KitBattleUnits_Lingerer())),
        Model("lingerer"),
        {"scripts/lingerer.qsb", KitQsb_Write(KitQsb_MustAssemble(KitBattleUnits_Script(1, -1)))},
        Model("swordsman"),
        Model("bowman"),
        Model("flamer"),
        {"scripts/swordsman.qsb", script},
        {"scripts/bowman.qsb", script},
        {"scripts/flamer.qsb", script},
        Text("features/battle/corpses.kvt", KitFeatures_Text(corpses)),
        {"data/anims/flame.pxa", KitAnim_Write({{"flame", {0, 1, 2}}})},
        {"data/anims/bluefire.pxa", KitAnim_Write({{"bluefire", {0, 1}}})},
        {"data/anims/dieselflame.pxa", KitAnim_Write({{"dieselflame", {2, 1}}})},
    };
    return files;
}

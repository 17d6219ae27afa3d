#include "datakit/units_demo.h"

#include "datakit/mission_units.h"

#include "core/text.h"
#include "datakit/canbuild.h"
#include "datakit/features.h"
#include "datakit/gltf.h"
#include "datakit/q3m.h"
#include "datakit/textures.h"
#include "datakit/qar_writer.h"
#include "datakit/qsbasm.h"
#include "datakit/targeting_units.h"

const std::vector<KitDemoUnit> &KitDemo_Units()
{
    static const std::vector<KitDemoUnit> units = {
        {"SELMONARCH", KitUvdKind::Monarch}, {"SELBUILDER", KitUvdKind::Builder},
        {"SELSWORD", KitUvdKind::Melee},     {"SELARCHER", KitUvdKind::Ranged},
        {"SELBARRACKS", KitUvdKind::Factory},
    };
    return units;
}

const std::vector<KitDemoRadar> &KitDemo_Radars()
{
    static const std::vector<KitDemoRadar> radars = {{"SELRADAR", "SEL"}, {"VRNRADAR", "GVD"}};
    return radars;
}

// Speeds are per second, angles 65536 to a turn; TURN and MOVE take the
// target from the top of the stack and the speed below it. AimWeapon1 tells
// the engine that the weapon is on target through unit value 22 with the
// weapon slot (its third argument): a script's return value is read by
// nobody, and a weapon never reported aimed never fires.
static const char *kCommon = R"(
.statics 2
.piece base turret barrel light
script Create:
	push #0
	pop static[0]
	push #0
	pop static[1]
	start-script walk, 0
	return
script walk:
	push #1
	set-signal-mask
walk_loop:
	push static[0]
	jump-if-false walk_rest
	push #32768
	push #4096
	turn turret y
	push #250
	sleep
	push #32768
	push #-4096
	turn turret y
	push #250
	sleep
	jump walk_loop
walk_rest:
	push #100
	sleep
)";
// Where a resting walk goes on: a unit straight back to its loop, a building
// by its burn check (kBurning), which jumps back there.
static const char *kWalkOn = "\tjump walk_loop\n";
static const char *kWalkOnBurning = "\tjump burn_check\n";
static const char *kCommonTail = R"(script StartMoving:
	push #1
	pop static[0]
	return
script StopMoving:
	push #0
	pop static[0]
	return
script AimWeapon1:
	push #2
	signal
	push #2
	set-signal-mask
	push #40000
	push local[0]
	turn turret y
	push #20000
	push local[1]
	turn barrel x
	wait-for-turn turret y
	wait-for-turn barrel x
	push #22
	push local[2]
	set-unit-value
	return
script FireWeapon1:
	push #-65536
	move-now barrel z
	push #131072
	push #0
	move barrel z
	push static[1]
	push #1
	add
	pop static[1]
	return
)";

static const char *kFactory = R"(
script QueryBuildInfo:
	push #3
	pop local[0]
	push local[0]
	return
)";

// The soldiers' deaths: Killed flashes death magic at the body and puffs
// smoke from the turret, topples the body and leaves the corpse level in
// local 1; Dying (a death without Killed, such as a self-destruct) sinks the
// turret. Killed starts after Dying and jumps back to the topple, so the
// instructions a dying unit waits on keep their places in the file (a saved
// battle holds them) and the scripts keep their indices.
static const char *kDeaths = R"(
.scripts Killed Dying
killed_topple:
	push #1
	pop local[1]
	push #32768
	push #16384
	turn base x
	wait-for-turn base x
	push #300
	sleep
	return
script Dying:
	push #65536
	push #-262144
	move turret y
	wait-for-move turret y
	return
script Killed:
	push #263
	emit-sfx base
	push #258
	emit-sfx turret
	jump killed_topple
)";

// A building below half its health burns: every rest of its walk puts a
// small flame on the turret and smoke at the light, and below a quarter a
// larger flame at the base. The check is the file's last code and runs
// between the walk's sleep and its loop without waiting, so every
// instruction a thread waits on keeps its place; and it leaves zeros in the
// stack slots it used above the walk's one (a saved battle holds the whole
// stack, and the world hash reads it), so saves and hash chains stay too.
static const char *kBurning = R"(
burn_check:
	push #4
	get-unit-value
	push #50
	lt
	jump-if-false burn_done
	push #260
	emit-sfx turret
	push #258
	emit-sfx light
	push #4
	get-unit-value
	push #25
	lt
	jump-if-false burn_done
	push #261
	emit-sfx base
burn_done:
	push #0
	push #0
	pop-stack
	pop-stack
	jump walk_loop
)";

std::string KitDemo_UnitScript(KitUvdKind kind)
{
    const bool building = kind == KitUvdKind::Factory;
    std::string source = std::string(kCommon) + (building ? kWalkOnBurning : kWalkOn) + kCommonTail;
    if (kind == KitUvdKind::Factory) source += kFactory;
    if (kind == KitUvdKind::Melee || kind == KitUvdKind::Ranged) source += kDeaths;
    if (building) source += kBurning;
    return source;
}

std::string KitDemo_StructureScript()
{
    return std::string(kCommon) + kWalkOnBurning + kCommonTail + kBurning;
}

void KitDemo_Economy(KitUvd &uvd, KitUvdKind kind)
{
    switch (kind) {
    case KitUvdKind::Monarch:
        // The seat's whole starting store comes from its starting units.
        KitUvd_Set(uvd, "vethritestorage", "600");
        KitUvd_Set(uvd, "vethriteincome", "3");
        break;
    case KitUvdKind::Builder:
        KitUvd_Set(uvd, "buildcost", "100");
        KitUvd_Set(uvd, "buildtime", "1500");
        KitUvd_Set(uvd, "workertime", "120");
        break;
    case KitUvdKind::Melee:
        KitUvd_Set(uvd, "buildcost", "75");
        KitUvd_Set(uvd, "buildtime", "840");
        break;
    case KitUvdKind::Ranged:
        KitUvd_Set(uvd, "buildcost", "90");
        KitUvd_Set(uvd, "buildtime", "1000");
        break;
    case KitUvdKind::Factory:
        KitUvd_Set(uvd, "buildcost", "300");
        KitUvd_Set(uvd, "buildtime", "4000");
        // A little storage of its own, so a base that grows can save up.
        KitUvd_Set(uvd, "vethritestorage", "200");
        break;
    }
}

void KitDemo_Ashore(KitUvd &uvd) { KitUvd_Set(uvd, "maxwaterdepth", std::to_string(KIT_DEMO_FORD_DEPTH)); }

KitUvd KitDemo_ManaWell(const std::string &unitname, const std::string &side)
{
    KitUvd well = KitUvd_Preset(KitUvdKind::Factory, unitname, side);
    KitUvd_Set(well, "name", "Mana Well");
    KitUvd_Set(well, "description", "Draws vethrite from the ground");
    KitUvd_Set(well, "category", "STRUCTURE ECONOMY NOWEAPON");
    KitUvd_Set(well, "footprintx", "2");
    KitUvd_Set(well, "footprintz", "2");
    KitUvd_Set(well, "yardmap", "oo oo");
    KitUvd_Set(well, "builder", "0");
    KitUvd_Set(well, "maxdamage", "800");
    KitUvd_Remove(well, "workertime");
    KitUvd_Remove(well, "activatewhenbuilt");
    KitUvd_Remove(well, "onoffable");
    KitUvd_Set(well, "buildcost", "150");
    KitUvd_Set(well, "buildtime", "1200");
    KitUvd_Set(well, "vethriteincome", "6");
    KitUvd_Set(well, "vethritestorage", "300");
    KitDemo_Ashore(well);
    return well;
}

KitFile KitDemo_Corpses(const std::string &path, const std::vector<std::string> &unitnames)
{
    std::vector<KitFeatureDef> defs;
    for (const std::string &name : unitnames) {
        std::string lower;
        for (char c : name) lower += char(Text_FoldChar(c));
        defs.push_back({lower + "_dead",
                        {{"description", "Fallen"},
                         {"category", "corpses"},
                         {"filename", "rocks"},
                         {"seqname", "wall01rubble"},
                         {"footprintx", "1"},
                         {"footprintz", "1"},
                         {"reclaimable", "1"},
                         {"energy", "10"},
                         {"decomposetime", "90"},
                         {"damage", "100"}}});
    }
    return {path, Kit_Bytes(KitFeatures_Text(defs))};
}

void KitDemo_AddUnits(KitFileList &files, const std::string &gameDir)
{
    (void)gameDir;  // everything goes into the archive list
    int size = 6;
    std::vector<std::string> textures;
    for (const KitDemoUnit &u : KitDemo_Units()) {
        std::string lower;
        for (const char *c = u.unitname; *c; ++c) lower += char(Text_FoldChar(*c));
        KitUvd uvd = KitUvd_Preset(u.kind, u.unitname, "SEL");
        KitDemo_Economy(uvd, u.kind);
        if (u.kind == KitUvdKind::Factory) KitDemo_Ashore(uvd);
        KitUvd_GiveDamage(uvd);
        files.push_back({"units/" + lower + ".uvd", Kit_Bytes(KitUvd_Text(uvd))});
        files.push_back({"scripts/" + lower + ".qsb", KitQsb_Write(KitQsb_MustAssemble(KitDemo_UnitScript(u.kind)))});
        int modelSize = u.kind == KitUvdKind::Factory ? 24 : size++;
        files.push_back({"objects3d/" + lower + ".q3m", KitQ3m_Write(KitQ3m_TeamUnitModel(modelSize, "sel_" + lower))});
        textures.push_back("sel_" + lower);
    }
    // A radar tower for each side, textured from its side's file.
    std::vector<std::string> vrnTextures;
    for (const KitDemoRadar &r : KitDemo_Radars()) {
        std::string lower;
        for (const char *c = r.unitname; *c; ++c) lower += char(Text_FoldChar(*c));
        std::string texture = lower.substr(0, 3) + "_" + lower;
        (lower.compare(0, 3, "sel") == 0 ? textures : vrnTextures).push_back(texture);
        KitUvd radar = KitTarget_RadarTower(r.unitname, r.side);
        KitUvd_Set(radar, "name", "Watchtower");
        KitDemo_Ashore(radar);
        files.push_back({"units/" + lower + ".uvd", Kit_Bytes(KitUvd_Text(radar))});
        files.push_back({"scripts/" + lower + ".qsb",
                         KitQsb_Write(KitQsb_MustAssemble(".piece base turret barrel light\nscript Create:\nreturn\n"))});
        files.push_back({"objects3d/" + lower + ".q3m", KitQ3m_Write(KitQ3m_TeamUnitModel(12, texture))});
    }
    // A flier and a transport for each side.
    KitMission_AddDemoUnits(files, "sel", "SEL", textures);
    KitMission_AddDemoUnits(files, "vrn", "GVD", vrnTextures);
    // The builders' lists: the monarch and the builder raise the barracks,
    // the barracks trains the soldiers.
    for (const char *builder : {"SELMONARCH", "SELBUILDER"})
        for (const KitFile &f : KitCanbuild_Files({builder, {{"SELBARRACKS", 1}, {"SELBUILDER", 2}}}))
            files.push_back(f);
    for (const KitFile &f : KitCanbuild_Files({"SELBARRACKS", {{"SELSWORD", 1}, {"SELARCHER", 2}}})) files.push_back(f);
    // A texture file, texture palette and shade ramp per side.
    KitTex_AddSide(files, "sel", textures);
    KitTex_AddSide(files, "vrn", vrnTextures);
    // The monarch also has a glTF replacement model.
    std::string monarch;
    for (const char *c = KitDemo_Units()[0].unitname; *c; ++c) monarch += char(Text_FoldChar(*c));
    files.push_back({"models3d/" + monarch + ".glb", KitGltf_DemoUnit()});
}

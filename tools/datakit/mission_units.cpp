/*
 * Assembles small sets of unit definitions, models, scripts, animations and features as files in
 * memory. Units begin as a preset and have single keys overwritten, so what a unit does not set
 * comes from its preset. A unit's files are tied together by one lower-case base name across the
 * units, objects3d and scripts folders, while the definition itself carries the upper-case name.
 * The demo variant adds its files to the caller's list and also reports the textures its models
 * refer to.
 */
#include "datakit/mission_units.h"

#include <tuple>

#include "datakit/features.h"
#include "datakit/q3m.h"
#include "datakit/textures.h"
#include "datakit/qsb_program.h"
#include "datakit/qsbasm.h"
#include "datakit/uvd.h"
#include "datakit/wav.h"

namespace {

// The name given here is the file's base name and is separate from the unit name inside the
// definition; callers pass the lower-case form.
KitFile Uvd(const std::string &name, const KitUvd &u)
{
    const std::string text = KitUvd_Text(u);
    return {"units/" + name + ".uvd", {text.begin(), text.end()}};
}

KitFile Box(const std::string &object, int half)
{
    // Coordinates are fixed point with 65536 to the unit, so a half width of 8 becomes 524288; the
    // height is 16 units whatever the width.
    const int32_t s = half * 65536, y = 16 * 65536;
    KitQ3mNode n;
    n.name = "base";
    n.vertices = {{-s, 0, -s}, {s, 0, -s}, {s, 0, s}, {-s, 0, s}, {-s, y, -s}, {s, y, -s}, {s, y, s}, {-s, y, s}};
    n.prims = {{4, "", {0, 1, 2, 3}}, {4, "", {4, 5, 6, 7}}};
    return {"objects3d/" + object + ".q3m", KitQ3m_Write(n)};
}

// Each flight event adds to its static so that tests see what ran, how
// often and in which order.
std::vector<uint8_t> FlierScript()
{
    // Static 2 is a counter shared by EndTransport and BeginLanding, and each copies the new count
    // into its own static. If EndTransport runs first and BeginLanding next, static 3 holds 1 and
    // static 4 holds 2, which proves the order. The indices have to agree with KitFlierStatic in
    // the header.
    const char *src =
        ".statics 6\n.piece base\n"
        "script Create:\nreturn\n"
        "script setSFXoccupy:\npush static[0]\npush #1\nadd\npop static[0]\npush local[0]\npop static[1]\nreturn\n"
        "script BeginFlight:\npush static[5]\npush #1\nadd\npop static[5]\nreturn\n"
        "script EndTransport:\npush static[2]\npush #1\nadd\npop static[2]\npush static[2]\npop static[3]\nreturn\n"
        "script BeginLanding:\npush static[2]\npush #1\nadd\npop static[2]\npush static[2]\npop static[4]\nreturn\n";
    return KitQsb_Write(KitQsb_MustAssemble(src));
}

// Common base of the flying units. It turns a ranged ground preset into a flier by setting canfly
// and dropping the movement class, and returns a copy that the caller can adjust further.
KitUvd Flier(const std::string &name, const std::string &side)
{
    KitUvd u = KitUvd_Preset(KitUvdKind::Ranged, name, side);
    KitUvd_Set(u, "canfly", "1");
    KitUvd_Remove(u, "movementclass");
    KitUvd_Set(u, "maxvelocity", "4");
    KitUvd_Set(u, "cruisealt", "80");
    KitUvd_Set(u, "footprintx", "1");
    KitUvd_Set(u, "footprintz", "1");
    return u;
}

}  // namespace

KitFileList KitMissionUnits(const std::string &side)
{
    using K = KitUvdKind;
    KitUvd hoverer = Flier("HOVERER", side);
    KitUvd_Set(hoverer, "hoverattack", "1");
    KitUvd_Set(hoverer, "hoverattackdistance", "120");
    KitUvd_Set(hoverer, "hoverattackaltitude", "40");
    KitUvd runner = Flier("RUNNER", side);
    // Set to zero explicitly; the demo's flier does the same.
    KitUvd_Set(runner, "attackrunlength", "0");
    KitUvd skybarge = Flier("SKYBARGE", side);
    // Starts from the ranged preset, so attacking has to be switched off again for a pure
    // transport.
    KitUvd_Set(skybarge, "canattack", "0");
    KitUvd_Set(skybarge, "cantransport", "1");
    KitUvd hauler = KitUvd_Preset(K::Melee, "HAULER", side);
    KitUvd_Set(hauler, "canattack", "0");
    KitUvd_Set(hauler, "cantransport", "1");
    KitUvd_Set(hauler, "transportcapacity", "3");
    KitUvd_Set(hauler, "transportsize", "4");
    KitUvd_Set(hauler, "transportsizecapacity", "12");
    KitUvd_Set(hauler, "transportdistance", "100");
    KitUvd raiser = KitUvd_Preset(K::Builder, "RAISER", side);
    // The builder preset supplies the remaining keys; the building ability itself is switched off,
    // so raising and repairing are what this unit is given instead.
    KitUvd_Set(raiser, "builder", "0");
    KitUvd_Set(raiser, "canresurrect", "1");
    KitUvd_Set(raiser, "canrepair", "1");
    KitUvd_Set(raiser, "workertime", "300");
    KitUvd animator = KitUvd_Preset(K::Builder, "ANIMATOR", side);
    KitUvd_Set(animator, "builder", "0");
    KitUvd_Set(animator, "canreclaim", "0");
    KitUvd_Set(animator, "cananimate", "1");
    // Has to name a unit that exists in this set; the trooper defined below is that unit.
    KitUvd_Set(animator, "animatetype", "TROOPER");
    KitUvd_Set(animator, "workertime", "300");
    KitUvd trooper = KitUvd_Preset(K::Melee, "TROOPER", side);
    KitUvd_Set(trooper, "buildtime", "3000");
    KitUvd_Set(trooper, "maxdamage", "250");
    KitUvd_Set(trooper, "footprintx", "1");
    KitUvd_Set(trooper, "footprintz", "1");

    // Assembled once and stored under three names, so the three fliers count their events in the
    // same statics. The four ground units get no script here.
    const std::vector<uint8_t> script = FlierScript();
    KitFileList files = {Uvd("hoverer", hoverer), Uvd("runner", runner),   Uvd("skybarge", skybarge),
                         Uvd("hauler", hauler),   Uvd("raiser", raiser),   Uvd("animator", animator),
                         Uvd("trooper", trooper), Box("hoverer", 8),       Box("runner", 8),
                         Box("skybarge", 8),      Box("hauler", 16),       Box("raiser", 16),
                         Box("animator", 16),     Box("trooper", 8),       {"scripts/hoverer.qsb", script},
                         {"scripts/runner.qsb", script}, {"scripts/skybarge.qsb", script}};
    // Pairs of file name and sequence name. They are kept apart because they can differ: the file
    // transportfx holds the sequence transswirl.
    const std::vector<std::pair<std::string, std::string>> anims = {
        {"mindspin", "mindspin"}, {"transportfx", "transswirl"}, {"deathmagic", "PurpleDeath"}};
    for (const auto &[file, seq] : anims) files.push_back({"data/anims/" + file + ".pxa", KitAnim_Write({{seq, {2, 2, 2}}})});
    // The loading swirl's sounds: a rising and a falling tone.
    KitTone load, unload;
    load.frequency = 660.0;
    unload.frequency = 440.0;
    files.push_back({"sounds/LOAD.wav", KitWav_Tone(load)});
    files.push_back({"sounds/UNLOAD.wav", KitWav_Tone(unload)});
    return files;
}

KitFileList KitMissionFeatures()
{
    // The definitions share footprint, damage and the other keys, so features made here differ
    // just in their name and the two flags. That way a different outcome points to one of these.
    auto def = [](const std::string &name, bool resurrect, bool animate) {
        KitFeatureDef d;
        d.name = name;
        d.keys = {{"footprintx", "1"},         {"footprintz", "1"},      {"reclaimable", "1"},
                  {"resurrectable", resurrect ? "1" : "0"}, {"animatable", animate ? "1" : "0"},
                  {"decomposetime", "0"},       {"damage", "100"}};
        return d;
    };
    // The first four can be resurrected and vary the name around the underscore; the boulder is
    // the opposite case, animatable but not resurrectable.
    const std::string text = KitFeatures_Text({def("TROOPER_dead", true, false), def("TROOPER_heap", true, false),
                                               def("TROOPER", true, false), def("_nameless", true, false),
                                               def("boulder", false, true)});
    return {{"features/corpses/corpses.kvt", {text.begin(), text.end()}}};
}

// Adds a flier and a hauler for one side. Prefix "sel" gives the units SELFLIER and SELHAULER,
// with files named selflier and selhauler.
void KitMission_AddDemoUnits(KitFileList &files, const std::string &prefix, const std::string &side,
                             std::vector<std::string> &textures)
{
    std::string upper;
    // Changes ASCII letters only; digits and other characters pass through.
    for (char c : prefix) upper += char(c >= 'a' && c <= 'z' ? c - 32 : c);
    // Named as what they are, not as the presets they start from.
    KitUvd flier = Flier(upper + "FLIER", side);
    KitUvd_Set(flier, "name", "Gryphon");
    KitUvd_Set(flier, "description", "Strikes from the air");
    KitUvd_Set(flier, "attackrunlength", "0");
    KitUvd_GiveDamage(flier);
    KitUvd hauler = KitUvd_Preset(KitUvdKind::Melee, upper + "HAULER", side);
    KitUvd_Set(hauler, "name", "Ox Wagon");
    KitUvd_Set(hauler, "description", "Carries troops");
    KitUvd_Set(hauler, "canattack", "0");
    KitUvd_Set(hauler, "cantransport", "1");
    KitUvd_Set(hauler, "transportcapacity", "3");
    KitUvd_Set(hauler, "transportsizecapacity", "12");
    KitUvd_GiveDamage(hauler);
    // Declares its pieces and has a Create that returns at once, so the hauler has a script
    // without any behaviour of its own.
    const std::vector<uint8_t> haulerScript =
        KitQsb_Write(KitQsb_MustAssemble(".piece base turret barrel light\nscript Create:\nreturn\n"));
    for (const auto &[name, uvd, script] :
         {std::tuple{prefix + "flier", flier, FlierScript()}, std::tuple{prefix + "hauler", hauler, haulerScript}}) {
        // The prefix appears twice: "sel" and "selflier" give "sel_selflier". The same string goes
        // to the model and to the caller's list, so the picture made from that list must use it
        // unchanged.
        const std::string texture = prefix + "_" + name;
        textures.push_back(texture);
        files.push_back(Uvd(name, uvd));
        files.push_back({"scripts/" + name + ".qsb", script});
        files.push_back({"objects3d/" + name + ".q3m", KitQ3m_Write(KitQ3m_TeamUnitModel(8, texture))});
    }
}

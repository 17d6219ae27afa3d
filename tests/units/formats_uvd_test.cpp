// UVD unit definitions: key rules and derived fields, the weapon sections,
// refused files, unsafe names and huge footprints, and the model extent walks.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/mem.h"
#include "datakit/q3m.h"
#include "datakit/uvd.h"
#include "support/mount_game.h"
#include "units/obj3d.h"
#include "units/unit_defs.h"

namespace {

// Builds the smallest definition the cases share. Given keys go through KitUvd_Set and not
// KitUvd_Add, because the parser takes the first of repeated keys: an added unitname or bmcode
// would lose to the one already there. Cases that want a structure set bmcode to 0.
KitUvd Minimal(std::vector<std::pair<std::string, std::string>> keys)
{
    KitUvd u;
    KitUvd_Add(u, "unitname", "TESTUNIT");
    KitUvd_Add(u, "bmcode", "1");
    for (auto &[k, v] : keys) KitUvd_Set(u, k, v);
    return u;
}

// One file and what must come out of it. Each check gets the parsed definition and must not keep
// its yardmap, which the loop frees right after.
struct KeyCase {
    const char *label;
    std::vector<std::pair<std::string, std::string>> keys;
    std::function<void(const UnitDef &)> check;
};

// Compares raw bytes, padding included, so a refused parse has to clear the whole struct and not
// just its known fields.
bool IsZero(const UnitDef &d)
{
    static const UnitDef zero{};
    return memcmp(&d, &zero, sizeof d) == 0;
}

}  // namespace

TEST(UvdKeys, EdgeCasesAndDerivedFields)
{
    const std::string big(80, 'n');
    // The keys of each row are added to the minimal definition, and its check looks only at the
    // fields they touch. The row with every capability key expects all of the low 15 bits except
    // cloak and build, which have their own rows; repair also comes from being a builder, but only
    // with a workertime above 0.
    const KeyCase cases[] = {
        {"defaults", {},
         [](const UnitDef &d) {
             EXPECT_STREQ(d.unitname, "TESTUNIT");
             EXPECT_STREQ(d.soundclass, "unit_default");
             EXPECT_STREQ(d.bodytype, "default");
             EXPECT_FLOAT_EQ(d.buildtime, 100);
             // With no buildcost the cost follows buildtime, here its default of 100. The row with
             // an infinite cost shows the link again, with 250.
             EXPECT_EQ(d.buildcost, 100);
             EXPECT_EQ(d.experiencepoints, 666);
             EXPECT_EQ(d.minwaterdepth, -10000);
             EXPECT_EQ(d.maxwaterdepth, 10000);
             // The two bad depths fall back to the plain depths, so they carry the same wide
             // defaults.
             EXPECT_EQ(d.badminwaterdepth, -10000);
             EXPECT_EQ(d.badmaxwaterdepth, 10000);
             EXPECT_EQ(d.maxslope, 255);
             // Half of maxslope: 255 / 2 is cut to 127.
             EXPECT_EQ(d.badslope, 127);
             EXPECT_FLOAT_EQ(d.watermultiplier, 1.0f);
             EXPECT_FLOAT_EQ(d.roadmultiplier, 1.2f);
             EXPECT_EQ(d.unitstandorders, 1);
             EXPECT_EQ(d.selfdestructcountdown, 2);
             // The stored number is shifted in meaning: a missing key or -1 gives 0, while a
             // written 0 or any lower number, such as -5, gives -1. Positive values stay as they
             // are up to 32767.
             EXPECT_EQ(d.totalallowed, 0);
             // The flag tells a given order from the default of 2, which the value alone cannot
             // do.
             EXPECT_EQ(d.hasStandingUnitOrder, 0);
             EXPECT_EQ(d.standingUnitOrder, 2);
             EXPECT_EQ(d.roams, 1);
             EXPECT_EQ(d.capabilities, 0u);
             EXPECT_FLOAT_EQ(d.armourAura.Adjustment, 1.0f);
             EXPECT_EQ(d.joyAura.Radius, 0);
             // Without a footprint there are no cells, so no yard is allocated.
             EXPECT_EQ(d.yardmap, nullptr);
             EXPECT_EQ(d.modelTop, 32);
             EXPECT_EQ(d.modelBottom, 0);
             EXPECT_EQ(d.weaponCount, 0);
             EXPECT_EQ(d.deathWeaponBits, 0);
         }},
        {"buildtime 0", {{"buildtime", "0"}}, [](const UnitDef &d) {
             // A time of 0 is replaced by the default, and the cost then follows the replaced
             // value, not the 0.
             EXPECT_FLOAT_EQ(d.buildtime, 100);
             EXPECT_EQ(d.buildcost, 100);
         }},
        {"buildcost rounds", {{"buildcost", "80.6"}}, [](const UnitDef &d) { EXPECT_EQ(d.buildcost, 81); }},
        {"buildcost saturates", {{"buildcost", "1e12"}}, [](const UnitDef &d) { EXPECT_EQ(d.buildcost, INT32_MAX); }},
        {"buildcost saturates below", {{"buildcost", "-1e12"}}, [](const UnitDef &d) { EXPECT_EQ(d.buildcost, INT32_MIN); }},
        {"infinite buildcost is missing", {{"buildtime", "250"}, {"buildcost", "1e999"}},
         [](const UnitDef &d) { EXPECT_EQ(d.buildcost, 250); }},
        {"nan counts as missing", {{"watermultiplier", "nan"}, {"maxvelocity", "1e40"}},
         [](const UnitDef &d) {
             // Text that is not a finite number counts as not given. 1e40 fits a double but not a
             // float, whose largest value is about 3.4e38, so it must end as 0 and not as
             // infinity.
             EXPECT_FLOAT_EQ(d.watermultiplier, 1.0f);
             EXPECT_FLOAT_EQ(d.maxvelocity, 0.0f);
         }},
        {"integers saturate", {{"maxdamage", "99999999999"}, {"sightdistance", "-99999999999"}, {"maxmana", "1.5"}},
         [](const UnitDef &d) {
             // Integers stop at the ends of the 32-bit range instead of wrapping. A fraction is
             // cut, so 1.5 gives 1, whereas buildcost is rounded and turns 80.6 into 81.
             EXPECT_EQ(d.maxdamage, INT32_MAX);
             EXPECT_EQ(d.sightdistance, INT32_MIN);
             EXPECT_EQ(d.maxmana, 1);
         }},
        {"short fields saturate", {{"hoverattackdistance", "40000"}, {"attackrunlength", "-40000"}},
         [](const UnitDef &d) {
             // These fields hold 16 bits, so 40000 stops at 32767; a plain narrowing would have
             // made it -25536.
             EXPECT_EQ(d.hoverattackdistance, 32767);
             EXPECT_EQ(d.attackrunlength, -32768);
         }},
        {"totalallowed -1", {{"totalallowed", "-1"}}, [](const UnitDef &d) { EXPECT_EQ(d.totalallowed, 0); }},
        {"totalallowed 0", {{"totalallowed", "0"}}, [](const UnitDef &d) { EXPECT_EQ(d.totalallowed, -1); }},
        {"totalallowed -5", {{"totalallowed", "-5"}}, [](const UnitDef &d) { EXPECT_EQ(d.totalallowed, -1); }},
        {"totalallowed 7", {{"totalallowed", "7"}}, [](const UnitDef &d) { EXPECT_EQ(d.totalallowed, 7); }},
        {"totalallowed capped", {{"totalallowed", "40000"}}, [](const UnitDef &d) { EXPECT_EQ(d.totalallowed, 32767); }},
        {"standing order 1", {{"standingunitorder", "1"}, {"standingmoveorder", "2"}},
         [](const UnitDef &d) {
             // A valid order sets both the flag and the value. A move order of 2 turns roams off,
             // as 1 does in the next case; it is on when the key is missing.
             EXPECT_EQ(d.hasStandingUnitOrder, 1);
             EXPECT_EQ(d.standingUnitOrder, 1);
             EXPECT_EQ(d.roams, 0);
         }},
        {"standing order 5 ignored", {{"standingunitorder", "5"}, {"standingmoveorder", "1"}},
         [](const UnitDef &d) {
             // An order of 5 is out of range and is treated as missing, but that does not stop the
             // move order from being read.
             EXPECT_EQ(d.hasStandingUnitOrder, 0);
             EXPECT_EQ(d.roams, 0);
         }},
        {"cloak", {{"cloakcost", "2"}},
         [](const UnitDef &d) {
             // A cloak cost above 0 brings three things with it: the capability bit, a default
             // distance of 80 and a moving cost equal to the standing cost, here 2.
             EXPECT_EQ(d.mincloakdistance, 80);
             EXPECT_EQ(d.capabilities & UNITCAP_CLOAK, UNITCAP_CLOAK);
             EXPECT_FLOAT_EQ(d.cloakcostmoving, 2.0f);
         }},
        {"cloak with distance", {{"cloakcost", "2"}, {"mincloakdistance", "30"}, {"cloakcostmoving", "5"}},
         [](const UnitDef &d) {
             // Values that are given win over those derived from the cost.
             EXPECT_EQ(d.mincloakdistance, 30);
             EXPECT_FLOAT_EQ(d.cloakcostmoving, 5.0f);
         }},
        {"no cloak", {{"cloakcost", "0"}},
         [](const UnitDef &d) {
             // With no cost the default distance of 80 must not appear either.
             EXPECT_EQ(d.mincloakdistance, 0);
             EXPECT_EQ(d.capabilities & UNITCAP_CLOAK, 0u);
         }},
        {"builder repairs", {{"builder", "1"}, {"workertime", "0.5"}},
         [](const UnitDef &d) { EXPECT_EQ(d.capabilities, UNITCAP_BUILD | UNITCAP_REPAIR); }},
        {"idle builder does not", {{"builder", "1"}}, [](const UnitDef &d) { EXPECT_EQ(d.capabilities, UNITCAP_BUILD); }},
        {"every capability key",
         {{"canmove", "1"}, {"canstop", "2"}, {"canattack", "1"}, {"canguard", "1"}, {"canpatrol", "1"},
          {"cantransport", "1"}, {"canreclaim", "1"}, {"canresurrect", "1"}, {"canrepair", "1"}, {"canload", "1"},
          {"weaponswitching", "1"}, {"cananimate", "1"}, {"cancapture", "-1"}},
         [](const UnitDef &d) { EXPECT_EQ(d.capabilities, 0x7FFFu & ~(UNITCAP_CLOAK | UNITCAP_BUILD)); }},
        {"commander cannot be stoned", {{"commander", "1"}, {"cantbestoned", "0"}, {"cantbefrozen", "0"}, {"frozen", "ice"}},
         [](const UnitDef &d) {
             // Being a commander overrides the two zeros in the file. The frozen art is still
             // read, because that depends on the key as written and not on the forced result.
             EXPECT_EQ(d.cantbestoned, 1);
             EXPECT_EQ(d.cantbefrozen, 1);
             EXPECT_STREQ(d.frozen, "ice");
         }},
        {"structure cannot be frozen", {{"bmcode", "0"}, {"frozen", "ice"}, {"stone", "rock"}},
         [](const UnitDef &d) {
             // A bmcode of 0 forces the same two immunities, and again both art names are kept.
             EXPECT_EQ(d.cantbestoned, 1);
             EXPECT_EQ(d.cantbefrozen, 1);
             EXPECT_STREQ(d.frozen, "ice");
             EXPECT_STREQ(d.stone, "rock");
         }},
        {"frozen art not read", {{"cantbefrozen", "3"}, {"frozen", "ice"}, {"immunetoparalyzer", "2"}},
         [](const UnitDef &d) {
             // These flags take the lowest bit, so 3 gives 1 and 2 gives 0. Capability keys
             // differ: canstop is 2 in the row above and still sets its bit. Here the file itself
             // rules out freezing, so the art name stays empty.
             EXPECT_EQ(d.cantbefrozen, 1);
             EXPECT_STREQ(d.frozen, "");
             EXPECT_EQ(d.cantbestoned, 0);
             EXPECT_EQ(d.immunetoparalyzer, 0);  // bit 0 only
         }},
        {"dependent defaults",
         {{"cruisealt", "90"}, {"minwaterdepth", "12"}, {"maxwaterdepth", "40"}, {"maxwaterslope", "-5"},
          {"maxslope", "30"}},
         [](const UnitDef &d) {
             // With its own key missing, the attack altitude takes the value of cruisealt.
             EXPECT_EQ(d.hoverattackaltitude, 90);
             EXPECT_EQ(d.badminwaterdepth, 12);
             EXPECT_EQ(d.badmaxwaterdepth, 40);
             // Half of -5 rounds down to -3, as an arithmetic right shift does. Integer division
             // in C++ would give -2, so the two are not interchangeable here.
             EXPECT_EQ(d.badwaterslope, -3);
             EXPECT_EQ(d.badslope, 15);
         }},
        {"given badslope stays", {{"badslope", "4"}}, [](const UnitDef &d) { EXPECT_EQ(d.badslope, 4); }},
        {"masks", {{"maneuverleashlength", "74565"}, {"selfdestructcountdown", "10"}, {"fireatwillrandom", "3"}},
         [](const UnitDef &d) {
             // The leash keeps its low 16 bits: 74565 is 0x12345, which leaves 0x2345. This one
             // wraps instead of saturating, which is also why -1 becomes 0xFFFF in the next row.
             EXPECT_EQ(d.maneuverleashlength, 0x2345u);
             // 10 is binary 1010, and its low bits leave 2.
             EXPECT_EQ(d.selfdestructcountdown, 2);
             EXPECT_EQ(d.fireatwillrandom, 1);
         }},
        {"negative leash", {{"maneuverleashlength", "-1"}}, [](const UnitDef &d) { EXPECT_EQ(d.maneuverleashlength, 0xFFFFu); }},
        {"healtime", {{"healtime", "-4"}}, [](const UnitDef &d) { EXPECT_FLOAT_EQ(d.healtime, 0); }},
        {"wind", {{"wind", "1"}}, [](const UnitDef &d) { EXPECT_EQ(d.windGenerator, 1); }},
        {"long text cut", {{"name", big}, {"side", big}},
         [big](const UnitDef &d) {
             // Text is cut to 63 and 15 characters, which with the terminator fill 64 and 16
             // bytes.
             EXPECT_EQ(std::string(d.name), big.substr(0, 63));
             EXPECT_EQ(std::string(d.side), big.substr(0, 15));
         }},
        {"yard bit 7", {{"bmcode", "0"}, {"footprintx", "2"}, {"footprintz", "1"}, {"yardmap", "oS"}},
         [](const UnitDef &d) {
             // Fatal, since the next line reads a cell. The second letter yields a cell with bit 7
             // set, and one such cell is enough to mark the whole unit as not rotatable.
             ASSERT_NE(d.yardmap, nullptr);
             EXPECT_EQ(d.yardmap[1], 0x8F);
             EXPECT_EQ(d.notRotatable, 1);
             EXPECT_EQ(d.floatingStructure, 0);
         }},
        {"floating structure", {{"bmcode", "0"}, {"footprintx", "2"}, {"footprintz", "2"}, {"yardmap", "Y w . C"}},
         [](const UnitDef &d) {
             // Four letters for the 2 x 2 cells, written with spaces between them. No cell has bit
             // 7 here, so the unit stays rotatable.
             EXPECT_EQ(d.notRotatable, 0);
             EXPECT_EQ(d.floatingStructure, 1);
         }},
        {"mobile yard", {{"footprintx", "2"}, {"footprintz", "3"}, {"yardmap", "Y"}},
         [](const UnitDef &d) {
             // One letter serves all 2 x 3 = 6 cells; index 5 is the last of them. The unit is
             // mobile, so the letter does not make it a floating structure.
             ASSERT_NE(d.yardmap, nullptr);
             EXPECT_EQ(d.yardmap[5], 0x29);
             EXPECT_EQ(d.floatingStructure, 0);
         }},
        {"no footprint, no yard", {{"footprintx", "0"}, {"footprintz", "3"}, {"yardmap", "Y"}},
         [](const UnitDef &d) { EXPECT_EQ(d.yardmap, nullptr); }},
        {"largest footprint", {{"bmcode", "0"}, {"footprintx", "255"}, {"footprintz", "255"}},
         [](const UnitDef &d) {
             // The largest size allowed gives 255 * 255 = 65025 cells, the last at index 65024.
             // There is no yardmap text, so a structure's cells get a default value.
             ASSERT_NE(d.yardmap, nullptr);
             EXPECT_EQ(d.yardmap[255 * 255 - 1], 0x2F);
         }},
        {"safe odd names", {{"objectname", "..model"}, {"unitname", "A.B C"}},
         [](const UnitDef &d) { EXPECT_STREQ(d.objectname, "..model"); }},
    };

    // All cases go into one mount, one file each, numbered by their place in the table. The loop
    // below builds the same path from the same index.
    KitFileList files;
    for (size_t i = 0; i < std::size(cases); ++i)
        files.push_back({"units/case" + std::to_string(i) + ".uvd", Kit_Bytes(KitUvd_Text(Minimal(cases[i].keys)))});
    // Auras: one present, two missing; the first of repeated keys wins.
    KitUvd aura = Minimal({});
    aura.unitinfo.push_back(KitKvtNode::Section(
        "AdjustAttack", {KitKvtNode::Key("Adjustment", "1.25"), KitKvtNode::Key("Radius", "300"),
                         KitKvtNode::Key("EdgeEffectiveness", "0.5"), KitKvtNode::Key("AffectsEnemy", "4")}));
    // KitUvd_Add keeps both keys, which KitUvd_Set would not.
    KitUvd_Add(aura, "maxdamage", "70");
    KitUvd_Add(aura, "maxdamage", "90");
    files.push_back({"units/aura.uvd", Kit_Bytes(KitUvd_Text(aura))});
    MountedGame game(files);
    ASSERT_TRUE(game.ok());

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        // Left uninitialised, so the checks rest on the parser setting each field they read.
        UnitDef d;
        std::string path = "units/case" + std::to_string(i) + ".uvd";
        testing::internal::CaptureStderr();
        ASSERT_EQ(Units_ParseDef(path.c_str(), &d), 0);
        // Odd values are corrected without a word: a definition that loads must log nothing.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        cases[i].check(d);
        // The yard belongs to the caller. It is null in the cases without a footprint, and freeing
        // that is allowed.
        Mem_Free(d.yardmap);
    }
    UnitDef d;
    ASSERT_EQ(Units_ParseDef("units/aura.uvd", &d), 0);
    EXPECT_FLOAT_EQ(d.attackAura.Adjustment, 1.25f);
    EXPECT_EQ(d.attackAura.Radius, 300);
    EXPECT_FLOAT_EQ(d.attackAura.EdgeEffectiveness, 0.5f);
    // Any value other than 0 counts here, so 4 gives 1; a lowest-bit rule like that of
    // immunetoparalyzer would give 0.
    EXPECT_EQ(d.attackAura.AffectsEnemy, 1);
    // A missing aura section must leave a factor of 1, which changes nothing, and not 0.
    EXPECT_FLOAT_EQ(d.armourAura.Adjustment, 1.0f);
    EXPECT_FLOAT_EQ(d.joyAura.Adjustment, 1.0f);
    EXPECT_EQ(d.maxdamage, 70);
}

TEST(UvdWeapons, SectionsWalkInOrderThroughTheWeaponReader)
{
    // Puts the weapon sections beside the unit's own keys, in the order given, so a test can
    // choose their order in the file.
    auto with = [](std::vector<KitKvtNode> sections) {
        KitUvd u = Minimal({});
        u.sections = std::move(sections);
        return Kit_Bytes(KitUvd_Text(u));
    };
    MountedGame game({
        {"units/w13.uvd", with({KitUvd_Weapon("WEAPON1", "one", "melee"), KitUvd_Weapon("WEAPON3", "three", "x")})},
        {"units/death.uvd", with({KitUvd_Weapon("EXPLODEAS", "boom", "death")})},
        {"units/all.uvd", with({KitUvd_Weapon("SELFDESTRUCTAS", "self", "death"), KitUvd_Weapon("weapon2", "two", "b"),
                                KitUvd_Weapon("WEAPON1", "one", "a"), KitUvd_Weapon("WEAPON3", "three", "c"),
                                KitUvd_Weapon("EXPLODEAS", "boom", "death")})},
    });
    ASSERT_TRUE(game.ok());
    UnitDef d;
    ASSERT_EQ(Units_ParseDef("units/w13.uvd", &d), 0);
    // The walk stops at the first missing number. WEAPON2 is absent, so WEAPON3 is not reached and
    // both later slots stay empty.
    EXPECT_EQ(d.weaponCount, 1);
    EXPECT_STREQ(d.weapons[0].name, "one");
    EXPECT_STREQ(d.weapons[0].type, "melee");
    EXPECT_STREQ(d.weapons[1].name, "");
    EXPECT_STREQ(d.weapons[2].name, "");
    EXPECT_EQ(d.deathWeaponBits, 0);

    // The same d is used again, so the parse has to clear what the last file left; the weapon
    // count falls from 1 to 0.
    ASSERT_EQ(Units_ParseDef("units/death.uvd", &d), 0);
    EXPECT_EQ(d.weaponCount, 0);
    // Death weapons do not count as weapons. EXPLODEAS goes to slot 3 and sets bit 0,
    // SELFDESTRUCTAS goes to slot 4 and sets bit 1, so both together give 3.
    EXPECT_EQ(d.deathWeaponBits, 1);
    EXPECT_STREQ(d.weapons[3].name, "boom");

    ASSERT_EQ(Units_ParseDef("units/all.uvd", &d), 0);
    // Slots follow the section names and not their order in the file, and weapon2 in lower case is
    // found as well.
    EXPECT_EQ(d.weaponCount, 3);
    EXPECT_STREQ(d.weapons[0].type, "a");
    EXPECT_STREQ(d.weapons[1].type, "b");
    EXPECT_STREQ(d.weapons[2].type, "c");
    EXPECT_STREQ(d.weapons[3].name, "boom");
    EXPECT_STREQ(d.weapons[4].name, "self");
    EXPECT_EQ(d.deathWeaponBits, 3);
}

TEST(UvdRefused, BadFilesUnsafeNamesAndHugeFootprints)
{
    // With a null line the test checks only that the message speaks of a forbidden name, because
    // the name in it changes from row to row.
    struct Bad {
        std::string text;
        const char *line;  // after "Units_ParseDef: units/bad.uvd "
    };
    std::vector<Bad> bad = {
        {KitUvd_BadText(KitUvdBad::NoUnitInfo), "has no UNITINFO section\n"},
        {KitUvd_BadText(KitUvdBad::Unbalanced), "does not parse as a definition\n"},
        {KitUvd_BadText(KitUvdBad::HugeFootprint), "has a footprint of 256 x 2 cells; a side may have at most 255\n"},
        {KitUvd_BadText(KitUvdBad::UnsafeUnitName),
         "names \"../evil\", which may not hold / \\ : * ? or be \"..\"\n"},
        {KitUvd_BadText(KitUvdBad::UnsafeObjectName),
         "names \"c:model\", which may not hold / \\ : * ? or be \"..\"\n"},
        {KitUvd_Text(Minimal({{"footprintz", "100000"}, {"footprintx", "1"}})),
         "has a footprint of 1 x 100000 cells; a side may have at most 255\n"},
    };
    // Both names are held to the same rule. Only the whole name \"..\" is refused, which is why
    // \"..model\" loads in the key cases.
    for (const char *name : {"a\\b", "..", "x*", "what?", "a/b"}) {
        bad.push_back({KitUvd_Text(Minimal({{"objectname", name}})), nullptr});
        bad.push_back({KitUvd_Text(Minimal({{"unitname", name}})), nullptr});
    }
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.text);
        MountedGame game({{"units/bad.uvd", Kit_Bytes(b.text)}});
        ASSERT_TRUE(game.ok());
        uint32_t before = g_MemStats.liveBlocks;
        UnitDef d;
        // Filled with a pattern so that the check for zeros cannot pass by chance on memory that
        // was already clear.
        memset(&d, 0x5A, sizeof d);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Units_ParseDef("units/bad.uvd", &d), -1);
        std::string log = testing::internal::GetCapturedStderr();
        if (b.line)
            EXPECT_EQ(log, std::string("Units_ParseDef: units/bad.uvd ") + b.line);
        else
            EXPECT_NE(log.find("which may not hold"), std::string::npos) << log;
        // A refused file leaves the definition all zero, with no yard in it, so the caller has
        // nothing to free. The block count confirms that the parser released its own memory.
        EXPECT_TRUE(IsZero(d));
        EXPECT_EQ(g_MemStats.liveBlocks, before);
    }
    // Empty and missing files: the reader cannot open them.
    MountedGame game({{"units/empty.uvd", Kit_Bytes(KitUvd_BadText(KitUvdBad::Empty))}});
    UnitDef d;
    // Both paths end in the same message, so an empty definition looks just like a missing one.
    // The QSB loader does tell the two apart.
    for (const char *path : {"units/empty.uvd", "units/none.uvd"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(Units_ParseDef(path, &d), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Units_ParseDef: ") + path + " cannot be read\n");
        EXPECT_TRUE(IsZero(d));
    }
    EXPECT_EQ(Units_ParseDef(nullptr, &d), -1);
    EXPECT_EQ(Units_ParseDef("units/empty.uvd", nullptr), -1);
}

TEST(UvdModel, ExtentWalksSkipTheSelectionPrimAndAddOffsets)
{
    // Vertices and offsets are whole multiples of 65536, so the results can be read as small
    // numbers times u.
    const int32_t u = 65536;
    KitQ3mNode root;
    root.x = 10 * u;
    // The vertices are chosen so that a prim wrongly counted shows up at once: the first two would
    // stretch x to -90 and 110, and the last one would push it to 510.
    root.vertices = {{-100 * u, -50 * u, -100 * u}, {100 * u, 0, 100 * u}, {u, 2 * u, 3 * u}, {-u, -2 * u, -3 * u},
                     {500 * u, 500 * u, 500 * u}};
    root.prims = {{0, "", {0, 1, 2}},  // the selection prim: left out
                  {0, "", {2, 3, 2}},
                  {0, "", {4, 4}}};     // two corners: left out
    // This is an index into prims, so it names the first one.
    root.selectionPrim = 0;
    KitQ3mNode child;
    // Offsets add up along the tree: the child sits at x = 10 + 1 = 11 and z = -1, and its
    // vertices reach from 11 to 13 in x and from -1 to 1 in z.
    child.x = u;
    child.y = 4 * u;
    child.z = -u;
    child.vertices = {{0, 0, 0}, {2 * u, 0, 0}, {0, 0, 2 * u}};
    child.prims = {{0, "", {0, 1, 2}}};  // no selection prim: counted
    root.children.push_back(child);
    std::vector<uint8_t> bytes = KitQ3m_Write(root);
    Q3MNode *tree = Obj3D_ParseNode(bytes.data(), uint32_t(bytes.size()), 0);
    ASSERT_NE(tree, nullptr);

    // The walk only widens the ranges it is given, so they start inside out and the first vertex
    // sets both ends.
    float xmin = 1e30f, xmax = -1e30f, zmin = 1e30f, zmax = -1e30f;
    Units_ModelExtentXZ(tree, 0, 0, &xmin, &xmax, &zmin, &zmax);
    // The root's one counted prim spans x from 10 - 1 = 9 to 11 and z from -3 to 3. The child
    // raises the largest x to 13 and stays within that z range.
    EXPECT_FLOAT_EQ(xmin, 9.0f * u);
    EXPECT_FLOAT_EQ(xmax, 13.0f * u);
    EXPECT_FLOAT_EQ(zmin, -3.0f * u);
    EXPECT_FLOAT_EQ(zmax, 3.0f * u);

    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    // The starting offset of 100 is added to every height. The root then spans 98 to 102, and the
    // child lies at 100 + 4 = 104, which becomes the top.
    Units_ModelBounds(tree, 0, 100.0f * u, 0, lo, hi);
    EXPECT_FLOAT_EQ(lo[1], 98.0f * u);
    EXPECT_FLOAT_EQ(hi[1], 104.0f * u);
    EXPECT_FLOAT_EQ(hi[0], 13.0f * u);
    EXPECT_FLOAT_EQ(lo[2], -3.0f * u);
    Obj3D_FreeNode(tree);
}

/*
 * Builds small mod folders on disk and checks which mod sets are offered, in what order and with
 * which paths: vanilla first, then presets, then folders. Other tests hand text straight to the
 * preset and kvt readers, or ask for labels and join advice. Those last two rest on a selected set
 * and a known list that outlive a call, so the tests that set them put them back to vanilla and no
 * list at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "datakit/mods.h"
#include "net/modsets.h"
#include "support/tempdir.h"

namespace {

struct Sets {
    // The spare places keep a list that runs a little over its capacity inside the array, where it
    // shows as a wrong count.
    ModSetEntry e[MODSET_MAX_SETS + 8];
    int n = 0;
    std::string Ids() const
    {
        std::string s;
        for (int i = 0; i < n; ++i) s += std::string(i ? " " : "") + e[i].id;
        return s;
    }
};

Sets Enumerate(const std::string &root, int capacity = MODSET_MAX_SETS)
{
    Sets s;
    s.n = ModSets_Enumerate(root.c_str(), s.e, capacity);
    return s;
}

}  // namespace

TEST(ModSets, NullOrEmptyRootGivesVanillaOnly)
{
    Sets s;
    // A null, empty or absent root still gives vanilla. Without an array, or with a capacity of 0,
    // there is nowhere to put it and the count is 0.
    EXPECT_EQ(ModSets_Enumerate(nullptr, s.e, 4), 1);
    EXPECT_STREQ(s.e[0].id, "vanilla");
    EXPECT_STREQ(s.e[0].kind, "game");
    EXPECT_EQ(ModSets_Enumerate("", s.e, 4), 1);
    EXPECT_EQ(ModSets_Enumerate("/no/such/folder", s.e, 4), 1);
    EXPECT_EQ(ModSets_Enumerate("", nullptr, 4), 0);
    EXPECT_EQ(ModSets_Enumerate("", s.e, 0), 0);
}

TEST(ModSets, PresetsAreOfferedOnlyWhenTheyNameFilesTheyMayName)
{
    TempDir t;
    t.Write("Mods/a.qar", "A");
    t.Write("Mods/b.qar", "B");
    t.Write("Mods/sub/c.qar", "C");
    const std::string P = "Corvelpack/Presets/";
    // The digits in front fix the order by file name. It matters for 5Foo and 6foo, whose ids
    // differ in letter case alone: the first one stays.
    t.Write(P + "1off.json", KitMod_PresetJson("off", "", {"a.qar"}, false));
    t.Write(P + "2empty.json", KitMod_PresetJson("empty", "", {}));
    // None of these names may be used, as they hold a slash or a backslash, and a preset left
    // without names is not offered.
    t.Write(P + "3climb.json", KitMod_PresetJson("climb", "", {"../a.qar", "sub/c.qar", "x\\\\y"}));
    t.Write(P + "4Vanilla.json", KitMod_PresetJson("VANILLA", "", {"a.qar"}));
    t.Write(P + "5Foo.json", KitMod_PresetJson("Foo", "First", {"a.qar"}));
    t.Write(P + "6foo.json", KitMod_PresetJson("foo", "Second", {"b.qar"}));
    t.Write(P + "7three.preset.json", KitMod_PresetJson("three", "Three", {"a.qar", "gone.qar", "sub"}));
    // Shares the stem 7three with the preset, and its name wins over the preset's own Three.
    t.Write(P + "7three.mod.kvt", KitMod_Kvt("Three Named", "2.1", 0xABCDEF0123456789ull));
    t.Write(P + "8notjson.txt", KitMod_PresetJson("txt", "", {"a.qar"}));
    t.Write(P + "9bad.json", "{\"id\": \"bad\", \"mods\": {\"enabled\": true, \"selectedMods\": [\"a.qar\"");

    Sets s = Enumerate(t.path());
    // sub is the folder Mods/sub, offered for itself. The loose archives in Mods give no set of
    // their own.
    EXPECT_EQ(s.Ids(), "vanilla Foo three sub") << s.Ids();
    ASSERT_EQ(s.n, 4);
    EXPECT_STREQ(s.e[1].name, "First");
    EXPECT_EQ(s.e[1].pathCount, 1);
    EXPECT_EQ(s.e[1].paths[0], t.Path("Mods/a.qar"));
    const ModSetEntry &three = s.e[2];
    EXPECT_STREQ(three.kind, "preset");
    EXPECT_STREQ(three.name, "Three Named");
    EXPECT_STREQ(three.version, "2.1");
    EXPECT_EQ(three.declaredFingerprint, 0xABCDEF0123456789ull);
    // A folder named by a preset is not an archive: it counts as missing.
    EXPECT_EQ(three.pathCount, 1);
    EXPECT_EQ(three.missingCount, 2);
}

TEST(ModSets, FoldersGiveIdsNamesAndTheirArchivesInOrder)
{
    TempDir t;
    // The id is the folder name in lower case with the blank and the exclamation mark turned into
    // dashes, so big-pack-.
    t.Write("mods/Big Pack!/readme.txt", "x");
    // Its id would be vanilla, which is taken by the game's own set, so the folder is left out.
    t.Write("mods/Vanilla/a.qar", "x");
    // Written from 40 down, so sorted paths can't come from the order of creation.
    for (int i = 40; i >= 1; --i) t.Write("mods/Many/" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".QAR", "x");
    // Neither a [MOD] header nor a closing semicolon is needed. The empty version and the
    // fingerprint with zz do not stop the good lines after them from counting.
    t.Write("mods/Named/mod.kvt", "  name=Shown;\nversion=;\nversion=3\nfingerprint=12 34 zz\nfingerprint=00ff\n");
    t.Write("mods/Named/b.qub", "x");
    t.Write("mods/Named/a.qar", "x");

    Sets s = Enumerate(t.path());
    EXPECT_EQ(s.Ids(), "vanilla big-pack- many named") << s.Ids();
    ASSERT_EQ(s.n, 4);
    EXPECT_STREQ(s.e[1].name, "Big Pack!");
    EXPECT_STREQ(s.e[1].kind, "folder");
    EXPECT_EQ(s.e[1].pathCount, 1);  // the folder itself
    const ModSetEntry &many = s.e[2];
    // The folder itself takes the last of 32 places, so the first 31 of the 40 archives fit.
    ASSERT_EQ(many.pathCount, 32);
    EXPECT_EQ(many.paths[0], t.Path("mods/Many/01.QAR"));
    EXPECT_EQ(many.paths[30], t.Path("mods/Many/31.QAR"));
    EXPECT_EQ(many.paths[31], t.Path("mods/Many"));
    const ModSetEntry &named = s.e[3];
    EXPECT_STREQ(named.name, "Shown");
    EXPECT_STREQ(named.version, "3");
    EXPECT_EQ(named.declaredFingerprint, 0xffu);
    ASSERT_EQ(named.pathCount, 3);
    EXPECT_EQ(named.paths[0], t.Path("mods/Named/a.qar"));
    EXPECT_EQ(named.paths[1], t.Path("mods/Named/b.qub"));
}

TEST(ModSets, CapacityCutsTheList)
{
    TempDir t;
    for (int i = 0; i < 30; ++i) t.Write("Mods/m" + std::to_string(100 + i) + "/x.txt", "x");
    // Vanilla is counted in the 24, so 23 of the 30 folders are listed.
    EXPECT_EQ(Enumerate(t.path(), MODSET_MAX_SETS).n, 24);
    Sets s = Enumerate(t.path(), 3);
    EXPECT_EQ(s.Ids(), "vanilla m100 m101");
}

TEST(ModSets, KvtFingerprintValues)
{
    struct Case {
        const char *line;
        // 0 means no usable fingerprint. Blanks and tabs between digits are passed over, but a
        // seventeenth digit, a sign or a capital in the key gives 0.
        uint64_t want;
    } cases[] = {
        {"fingerprint=0123456789abcdef", 0x0123456789abcdefull},
        {"fingerprint=01234567 89AB\tCDEF;", 0x0123456789abcdefull},
        {"fingerprint=0123456789abcdef0", 0},
        {"fingerprint=-1", 0},
        {"fingerprint=", 0},
        {"Fingerprint=12", 0},
    };
    for (const Case &c : cases) {
        ModSetEntry e{};
        std::string text = std::string(c.line) + "\n";
        ModSets_ReadKvt(text.data(), text.size(), &e);
        EXPECT_EQ(e.declaredFingerprint, c.want) << c.line;
    }
}

TEST(ModSets, SelectAndLabel)
{
    ModSetEntry e{};
    std::snprintf(e.id, sizeof e.id, "castles");
    std::snprintf(e.name, sizeof e.name, "Castles");
    std::snprintf(e.version, sizeof e.version, "1.2");
    e.declaredFingerprint = 77;
    ModSets_Select(&e);
    EXPECT_STREQ(ModSets_GetCurrentLabel(), "Castles 1.2");
    EXPECT_EQ(ModSets_GetDeclaredFingerprint(), 77u);
    EXPECT_FALSE(ModSets_IsVanilla());
    ModSets_Select(nullptr);
    EXPECT_STREQ(ModSets_GetCurrentLabel(), "Vanilla");
    EXPECT_EQ(ModSets_GetDeclaredFingerprint(), 0u);
    EXPECT_TRUE(ModSets_IsVanilla());
    // Starts as x, so the empty result shows that the buffer was written. Longname 9 is cut to
    // seven characters and the NUL.
    char out[8] = "x";
    ModSets_FormatLabel("", "1", out, sizeof out);
    EXPECT_STREQ(out, "");
    ModSets_FormatLabel("Longname", "9", out, sizeof out);
    EXPECT_STREQ(out, "Longnam");
}

TEST(ModSets, JoinAdvice)
{
    ModSetEntry sets[4] = {};
    auto set = [&](int i, const char *id, const char *name, const char *version, uint64_t fp) {
        std::snprintf(sets[i].id, sizeof sets[i].id, "%s", id);
        std::snprintf(sets[i].name, sizeof sets[i].name, "%s", name);
        std::snprintf(sets[i].version, sizeof sets[i].version, "%s", version);
        sets[i].declaredFingerprint = fp;
    };
    set(0, "vanilla", "Vanilla", "", 0);
    set(1, "castles", "Castles", "1.0", 0);
    set(2, "forts", "Forts", "2.0", 0x1234);
    set(3, "castles-old", "Castles", "0.9", 0);
    // Two sets are called Castles. For version 3.0, which neither has, the advice names 1.0, the
    // selected one and the earlier in the list.
    ModSets_SetKnownList(sets, 4);
    ModSets_Select(&sets[1]);

    struct Case {
        const char *name, *version;
        uint64_t fp;
        // A matching fingerprint outweighs the name: Walls 5 with 0x1234 is the player's Forts
        // 2.0. With 0, name and version decide. If those agree but the fingerprints do not, as
        // with 0x99, the copies are said to differ.
        const char *want;
    } cases[] = {
        {"", "1", 0, "That game's data differs from yours (Castles 1.0)."},
        {"Castles", "1.0", 0, "That game plays Castles 1.0, and your copy of it differs."},
        {"Walls", "5", 0x1234, "That game plays Walls 5, which is your Forts 2.0. Choose it to join."},
        {"forts", "2.0", 0, "That game plays forts 2.0. Choose it as your mod set to join."},
        {"Castles", "3.0", 0, "That game plays Castles 3.0, and you have Castles 1.0."},
        {"Forts", "2.0", 0x99, "That game plays Forts 2.0, and your copy of it differs."},
        {"Towers", nullptr, 0, "That game plays Towers, which you do not have."},
    };
    for (const Case &c : cases) {
        char out[192];
        ModSets_JoinAdvice(c.name, c.version, c.fp, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.name;
    }
    // Clears the list and the selection for the last check as well as for later tests.
    ModSets_SetKnownList(nullptr, 0);
    ModSets_Select(nullptr);
    char out[192];
    ModSets_JoinAdvice("vanilla", "", 0, out, sizeof out);
    EXPECT_STREQ(out, "That game plays Vanilla on game data other than yours.");
}

TEST(ModSets, TheDemoFolderOffersItsPackAndPreset)
{
    TempDir t;
    std::string err;
    ASSERT_EQ(KitDemo_MakeMods(t.path(), &err), 0) << err;
    Sets s = Enumerate(t.path());
    EXPECT_EQ(s.Ids(), "vanilla demo-preset demo-pack");
    ASSERT_EQ(s.n, 3);
    EXPECT_STREQ(s.e[2].name, "Demo Pack");
    EXPECT_EQ(s.e[2].pathCount, 2);
    // With 0 missing, the files the demo preset names were all found.
    EXPECT_EQ(s.e[1].missingCount, 0);
}

TEST(ModSets, PresetTextsWithControlBytesNameNothing)
{
    // A raw NUL would cut the id or a file name short once copied ("\0x"
    // becomes an empty id); "." would name the mods folder itself.
    const std::string nulId = std::string("{\"id\":\"\0x\",\"mods\":{\"enabled\":true,\"selectedMods\":[\"a.qar\"]}}", 60);
    ModSetEntry e;
    EXPECT_EQ(ModSets_ParsePreset(nulId.data(), nulId.size(), "Mods", &e), -1);
    // The length, 84 here and 60 above, is given because a string made from the bare literal would
    // end at its first NUL. It has to be counted anew when the text changes.
    const std::string names =
        std::string("{\"id\":\"p\",\"mods\":{\"enabled\":true,\"selectedMods\":[\".\",\"a\0b.qar\",\"c\tq.qar\",\"ok.qar\"]}}", 84);
    // A bad name costs itself and not the preset, so ok.qar is left of the four. The test makes no
    // such file: the path comes from the text alone.
    ASSERT_EQ(ModSets_ParsePreset(names.data(), names.size(), "Mods", &e), 0);
    EXPECT_EQ(e.pathCount, 1);
    EXPECT_STREQ(e.paths[0], "Mods/ok.qar");
}

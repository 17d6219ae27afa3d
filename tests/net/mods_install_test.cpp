/*
 * Runs the mod installer on throwaway folders and compares a snapshot of the whole tree before and
 * after, so a stray file or a half-done change shows up as a difference. Zips are built in memory,
 * go through Install with a registry entry, and come back as a return code and the message for the
 * player. Some tests make the nth write or rename fail through hooks that outlast the call, so
 * they set a hook just before an install and put it back to 0 right after.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "datakit/mods.h"
#include "datakit/zip_writer.h"
#include "net/modinstall.h"
#include "net/modregistry.h"
#include "support/tempdir.h"
#include "support/tree_snapshot.h"


namespace {

// The id names the record file in Mods, while modset is the set the zip has to contain, so a test
// can vary them apart. The display name is fixed, which is why messages about other-pack still say
// Fine Pack.
ModRegistryEntry Entry(const char *id = "fine-pack", const char *modset = "fine-pack")
{
    ModRegistryEntry e{};
    std::snprintf(e.id, sizeof e.id, "%s", id);
    std::snprintf(e.name, sizeof e.name, "Fine Pack");
    std::snprintf(e.version, sizeof e.version, "1.0");
    std::snprintf(e.modset, sizeof e.modset, "%s", modset);
    e.fingerprint = 0x00c0ffee12345678ull;
    return e;
}

struct Result {
    int rc;
    std::string text;
};

Result Install(const std::string &root, const std::string &zip, const ModRegistryEntry &e = Entry())
{
    char out[512];
    // The zip goes in with its length because its bytes may hold NULs. The message becomes a
    // string on return, so it has to be terminated on success too.
    int rc = ModInstall_FromZip(root.c_str(), &e, zip.data(), zip.size(), out, sizeof out);
    return {rc, out};
}

// The snapshot of base with Fine Pack 2.0 installed in Mods/<folder> from
// these files (name, bytes), in the zip's order.
std::map<std::string, std::string> WithVersion2(std::map<std::string, std::string> base, const std::string &folder,
                                                const std::vector<std::pair<std::string, std::string>> &files)
{
    // base is a copy, so the caller's snapshot stays good for the check after removal. Whatever
    // the real tree holds beyond base and the entries added here makes the comparison fail.
    const std::string dir = "Mods/" + folder;
    std::string list = "# Installed from the Quorvane mod registry. Removing it deletes these files.\n"
                       "id=fine-pack\nversion=2.0\n";
    base[dir] = "dir";
    for (const auto &[name, bytes] : files) {
        base[dir + "/" + name] = TreeSnapshotFile(bytes);
        list += "file=" + dir + "/" + name + "\n";
    }
    base[dir + "/mod.kvt"] =
        TreeSnapshotFile("[MOD]\n{\nname=Fine Pack;\nversion=2.0;\nfingerprint=00c0ffee12345678;\n}\n");
    base["Mods/fine-pack.registry.txt"] = TreeSnapshotFile(list + "file=" + dir + "/mod.kvt\n");
    return base;
}

}  // namespace

TEST(ModsInstall, PathRule)
{
    struct Case {
        const char *name;
        int want;
        const char *out;
    } cases[] = {
        {"Mods/a.qar", 1, "Mods/a.qar"},
        {"MODS/Fine Pack/a.qar", 1, "Mods/Fine Pack/a.qar"},
        {"corvelpack/presets/x.json", 1, "Corvelpack/Presets/x.json"},
        {"Mods\\sub\\a.qar", 1, "Mods/sub/a.qar"},
        {"Mods/sub/", 0, ""},
        {"Mods/", 0, ""},
        {"readme.txt", 0, ""},
        {"Corvelpack/other.json", 0, ""},
        {"", -1, ""},
        {"/Mods/a", -1, ""},
        {"C:/x", -1, ""},
        {"Mods//a", -1, ""},
        {"mods/./a", -1, ""},
        {"../evil.qar", -1, ""},
        {"Mods\\..\\..\\x", -1, ""},
        {"Mods/a\x01.qar", -1, ""},
        {"Mods/x.registry.txt", -1, ""},
        {"Mods/x.REGISTRY.TXT", -1, ""},
        {"Mods/x.registry.journal", -1, ""},  // a planted journal would steer the next start
    };
    for (const Case &c : cases) {
        char out[400];
        EXPECT_EQ(ModInstall_MapZipPath(c.name, out, sizeof out), c.want) << c.name;
        if (c.want == 1) {
            EXPECT_STREQ(out, c.out) << c.name;
        }
    }
    // 5 + 395 characters make 400, which leaves no room for the NUL in 400 bytes; Mods/abc
    // likewise needs 9 bytes and gets 8. Such a path is refused and not cut, since a cut path
    // would name another file.
    std::string longName = "Mods/" + std::string(395, 'a');
    char out[400];
    EXPECT_EQ(ModInstall_MapZipPath(longName.c_str(), out, sizeof out), -1);
    EXPECT_EQ(ModInstall_MapZipPath("Mods/abc", out, 8), -1);  // does not fit
}

TEST(ModsInstall, FolderModInstallsAndRemovesBackToTheSameRoot)
{
    TempDir t;
    t.Write("mods/Other/keep.qar", "keep");
    auto before = TreeSnapshot(t.path());
    // The first two names map to the same path, and the first one's bytes win. The zip's own
    // mod.kvt gives way to one made from the registry entry.
    std::string zip = KitZip_Write({{"MODS/Fine Pack/a.qar", "archive bytes"},
                                    {"Mods/Fine Pack/a.qar", "second copy"},
                                    {"Mods/Fine Pack/mod.kvt", "name=Theirs;\n"},
                                    {"readme.txt", "ignored"}});
    Result r = Install(t.path(), zip);
    ASSERT_EQ(r.rc, 0) << r.text;
    // The root's lower-case "mods" folder takes the files.
    EXPECT_EQ(t.Read("mods/Fine Pack/a.qar"), "archive bytes");
    EXPECT_EQ(t.Read("mods/Fine Pack/mod.kvt"),
              "[MOD]\n{\nname=Fine Pack;\nversion=1.0;\nfingerprint=00c0ffee12345678;\n}\n");
    // The list says Mods/ although the folder on disk is mods, so removal has to find the real
    // spelling again.
    EXPECT_EQ(t.Read("mods/fine-pack.registry.txt"),
              "# Installed from the Quorvane mod registry. Removing it deletes these files.\n"
              "id=fine-pack\nversion=1.0\nfile=Mods/Fine Pack/a.qar\nfile=Mods/Fine Pack/mod.kvt\n");
    EXPECT_FALSE(t.Exists("readme.txt"));
    char version[16];
    EXPECT_EQ(ModInstall_GetInstalledVersion(t.path().c_str(), "fine-pack", version, sizeof version), 1);
    EXPECT_STREQ(version, "1.0");
    // The id becomes part of a file name, so one that climbs out of Mods finds nothing here and is
    // refused by the removal below.
    EXPECT_EQ(ModInstall_GetInstalledVersion(t.path().c_str(), "../fine-pack", version, sizeof version), 0);

    // Installing again over its own files is allowed.
    r = Install(t.path(), zip);
    EXPECT_EQ(r.rc, 0) << r.text;

    char out[256];
    ASSERT_EQ(ModInstall_Remove(t.path().c_str(), "fine-pack", out, sizeof out), 0) << out;
    EXPECT_EQ(TreeSnapshot(t.path()), before);
    EXPECT_EQ(ModInstall_Remove(t.path().c_str(), "fine-pack", out, sizeof out), -1);
    EXPECT_STREQ(out, "fine-pack was not installed from the registry.");
    EXPECT_EQ(ModInstall_Remove(t.path().c_str(), "../x", out, sizeof out), -1);
}

TEST(ModsInstall, PresetModPlacesItsKvtBesideThePreset)
{
    TempDir t;
    // The preset's id Fine-Pack answers the modset fine-pack, so letter case does not count. The
    // kvt takes its name from the preset's file: x.preset.json gives x.mod.kvt.
    std::string zip = KitZip_Write({{"Mods/fine.qar", "a"},
                                    {"Corvelpack/Presets/x.preset.json", KitMod_PresetJson("Fine-Pack", "", {"fine.qar"})}});
    Result r = Install(t.path(), zip);
    ASSERT_EQ(r.rc, 0) << r.text;
    EXPECT_TRUE(t.Exists("Corvelpack/Presets/x.mod.kvt"));
    r = Install(t.path(), KitZip_Write({{"readme.txt", "x"}}), Entry("other", "other"));
    EXPECT_EQ(r.text, "The download of Fine Pack has no mod set other in it. It was not installed.");
}

// Two registry mods that bring the same archive, both through the install:
// the second writes it over the first's copy (an install cut off at any
// rename leaves the first's copy), and removing either keeps it while the
// other still lists it; removing both leaves the root as it was.
TEST(ModsInstall, TwoModsShareAFileUntilBothAreRemoved)
{
    TempDir t;
    t.Write("Mods/Other/keep.qar", "keep");
    const auto empty = TreeSnapshot(t.path());
    ASSERT_EQ(Install(t.path(), KitZip_Write({{"Mods/Common/base.qar", "one"}, {"Mods/Fine Pack/a.qar", "a"}})).rc, 0);
    const auto first = TreeSnapshot(t.path());
    const std::string second = KitZip_Write({{"Mods/Common/base.qar", "two"}, {"Mods/Other Pack/b.qar", "b"}});
    const ModRegistryEntry other = Entry("other-pack", "other-pack");
    Result r;
    // Fails the first rename, then the second, and so on, until nth is past the last one and the
    // install goes through. If that never happens, the loop ends at 19 and the check of r.rc after
    // it fails.
    for (int nth = 1; nth < 20; ++nth) {
        ModInstall_FailRenameForTest(nth);
        r = Install(t.path(), second, other);
        ModInstall_FailRenameForTest(0);
        if (r.rc == 0) break;
        EXPECT_EQ(TreeSnapshot(t.path()), first) << "rename " << nth << " failed: " << r.text;
    }
    ASSERT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(t.Read("Mods/Common/base.qar"), "two");

    char out[256];
    // other-pack's list still names base.qar, so it stays, while the folder and record of
    // fine-pack alone go.
    ASSERT_EQ(ModInstall_Remove(t.path().c_str(), "fine-pack", out, sizeof out), 0) << out;
    EXPECT_EQ(t.Read("Mods/Common/base.qar"), "two");
    EXPECT_FALSE(t.Exists("Mods/Fine Pack"));
    EXPECT_FALSE(t.Exists("Mods/fine-pack.registry.txt"));
    ASSERT_EQ(ModInstall_Remove(t.path().c_str(), "other-pack", out, sizeof out), 0) << out;
    EXPECT_EQ(TreeSnapshot(t.path()), empty);

    // A file no installed mod lists is still refused.
    t.Write("Mods/Common/base.qar", "theirs");
    // This zip went in before because base.qar was then on an installed mod's list. With both
    // lists gone, the same path counts as somebody else's.
    r = Install(t.path(), second, other);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.text, "The download of Fine Pack would replace Mods/Common/base.qar, which it did not bring. It was not "
                      "installed.");
    EXPECT_EQ(t.Read("Mods/Common/base.qar"), "theirs");
}

TEST(ModsInstall, HostileZipsLeaveTheRootAsItWas)
{
    const std::string good = "Mods/Fine Pack/a.qar";
    // The good file goes in front, so an install that unpacked it before meeting the bad member
    // has something to clean up.
    auto withGood = [&](std::vector<KitZipMember> more) {
        more.insert(more.begin(), {good, std::string(5000, 'g')});
        return KitZip_Write(more);
    };
    // The members are empty, so it is their number and not their size that gets them refused.
    std::vector<KitZipMember> many;
    for (int i = 0; i < 4097; ++i) many.push_back({"Mods/Fine Pack/" + std::to_string(i), "", false});
    std::string huge = withGood({{"Mods/Fine Pack/big.qar", "small"}});
    // Declares 300 MiB (300 << 20 bytes) for five bytes of data, so the declared size alone has to
    // be enough for a refusal.
    ASSERT_TRUE(KitZip_SetSize(huge, "Mods/Fine Pack/big.qar", 300u << 20));
    // The reverse: 100000 bytes that claim to be 10, more than a buffer sized by the claim could
    // hold.
    std::string inflating = withGood({{"Mods/Fine Pack/b.qar", std::string(100000, 'x')}});
    ASSERT_TRUE(KitZip_SetSize(inflating, "Mods/Fine Pack/b.qar", 10));
    std::string badCrc = withGood({{"Mods/Fine Pack/b.qar", "payload"}});
    ASSERT_TRUE(KitZip_SetCrc(badCrc, "Mods/Fine Pack/b.qar", 0x12345678));
    // Six members, d0 to d5, in a folder each. The fifth write is d4's, so four files have been
    // written by then and must leave no trace.
    std::vector<KitZipMember> five;
    for (int i = 0; i < 6; ++i) five.push_back({"Mods/Fine Pack/d" + std::to_string(i) + "/f.qar", "x"});

    const std::string outside = "would land outside the game folder";
    struct Case {
        const char *what;
        std::string zip;
        // This has to occur somewhere in the message, so a case may give the whole sentence or
        // just the part that tells its reason from the others.
        std::string want;
        int failWrite = 0;
    } cases[] = {
        {"climb", withGood({{"../evil.qar", "x"}}),
         "The download of Fine Pack holds a file that would land outside the game folder (../evil.qar). It was not "
         "installed."},
        {"drive", withGood({{"C:/x", "x"}}), outside},
        {"empty part", withGood({{"Mods//a", "x"}}), outside},
        {"dot part", withGood({{"mods/./a", "x"}}), outside},
        {"back-slash climb", withGood({{"Mods\\..\\..\\evil", "x"}}), outside},
        {"control byte", withGood({{"Mods/a\x07.qar", "x"}}), outside},
        {"400 characters", withGood({{"Mods/" + std::string(395, 'n'), "x"}}), outside},
        // Each refusal says its own reason.
        {"planted list", withGood({{"Mods/beta.registry.txt", "file=Mods/keep.qar\n"}}),
         "The download of Fine Pack holds Mods/beta.registry.txt, a name the game keeps for its records of installed "
         "mods. It was not installed."},
        {"planted journal", withGood({{"MODS/beta.Registry.Journal", "state=swap\n"}}),
         "The download of Fine Pack holds MODS/beta.Registry.Journal, a name the game keeps for its records"},
        {"no mod set", KitZip_Write({{"readme.txt", "x"}, {"Mods/loose.qar", "x"}}),
         "The download of Fine Pack has no mod set fine-pack in it. It was not installed."},
        // The mod sets read names in any letter case: nothing lands beside
        // the player's own file or folder spelled otherwise.
        {"beside a folder in another case", withGood({{"Mods/Foreign/keep.qar", "x"}}),
         "The download of Fine Pack would put Mods/Foreign beside Mods/FOREIGN, which differs from it only in letter "
         "case. It was not installed."},
        {"beside a file in another case", withGood({{"mods/KEEP.qar", "x"}}),
         "would put Mods/KEEP.qar beside Mods/keep.qar, which differs from it only in letter case."},
        {"into a folder beside one in another case", withGood({{"Mods/foreign/sub/new.qar", "x"}}),
         "would put Mods/foreign beside Mods/FOREIGN,"},
        {"too many", KitZip_Write(many), "holds no files or too many"},
        {"not a zip", "PK\x03\x04 nothing", "is not a zip"},
        {"300 MiB declared", huge, "unpacks larger than a mod should"},
        {"inflates past its size", inflating, "is a damaged zip"},
        {"bad CRC", badCrc, "is a damaged zip"},
        // A link in the way is named as the link it is.
        {"behind a linked folder", KitZip_Write({{"Mods/Linked/a.qar", "x"}}),
         "The download of Fine Pack would write through the link Mods/Linked, which may lead outside the game folder. "
         "It was not installed."},
        {"onto a link", withGood({{"Mods/Linked", "x"}}), "would write through the link Mods/Linked,"},
        {"through a file", withGood({{"Mods/keep.qar/a.qar", "x"}}), "would replace Mods/keep.qar, which it did not bring"},
        {"foreign file", withGood({{"Mods/keep.qar", "x"}}), "would replace Mods/keep.qar, which it did not bring"},
        {"fifth write fails", KitZip_Write(five), "Could not write Mods/Fine Pack/d4/f.qar", 5},
    };
    for (Case &c : cases) {
        TempDir t;
        TempDir elsewhere;
        t.Write("Mods/keep.qar", "keep");
        t.Write("Mods/FOREIGN/keep.qar", "the player's own");
        // The link leads out of the root, so a write that followed it would land in elsewhere,
        // which is why that folder is checked too.
        ASSERT_EQ(symlink(elsewhere.path().c_str(), t.Path("Mods/Linked").c_str()), 0);
        auto before = TreeSnapshot(t.path());
        ModInstall_FailWriteForTest(c.failWrite);
        ModRegistryEntry e = Entry();
        // This zip holds no set but Linked. Under fine-pack it could be refused for lacking its
        // mod set, and the link would go untested.
        if (std::string(c.what) == "behind a linked folder") std::snprintf(e.modset, sizeof e.modset, "linked");
        Result r = Install(t.path(), c.zip, e);
        ModInstall_FailWriteForTest(0);
        EXPECT_EQ(r.rc, -1) << c.what;
        EXPECT_NE(r.text.find(c.want), std::string::npos) << c.what << ": " << r.text;
        EXPECT_EQ(TreeSnapshot(t.path()), before) << c.what;
        EXPECT_TRUE(TreeSnapshot(elsewhere.path()).empty()) << c.what;
    }
}

// An upgrade replaces the version in place whole: 1.0 brought a.qar and
// b.qar, 2.0 brings a.qar and c.qar, and nothing of 1.0 stays behind. A
// failure at any write or rename of the upgrade leaves 1.0 as it was.
TEST(ModsInstall, AnUpgradeReplacesTheOldVersionWhole)
{
    TempDir t;
    t.Write("Mods/Other/keep.qar", "keep");
    auto empty = TreeSnapshot(t.path());
    ModRegistryEntry v1 = Entry(), v2 = Entry();
    std::snprintf(v2.version, sizeof v2.version, "2.0");
    // 2.0 has no sub folder, so the upgrade must take away the folder of d.qar as well as the
    // file.
    const std::string zip1 = KitZip_Write({{"Mods/Fine Pack/a.qar", "a of 1.0"}, {"Mods/Fine Pack/b.qar", "b of 1.0"},
                                           {"Mods/Fine Pack/sub/d.qar", "d of 1.0"}});
    const std::string zip2 = KitZip_Write({{"Mods/Fine Pack/a.qar", "a of 2.0"}, {"Mods/Fine Pack/c.qar", "c of 2.0"}});
    ASSERT_EQ(Install(t.path(), zip1, v1).rc, 0);
    auto old = TreeSnapshot(t.path());

    // Every failure point: the nth rename (the old files aside, the new ones
    // in place, the list last) or the nth write.
    for (int nth = 1; nth <= 8; ++nth) {
        // Eight renames fit four files of 1.0 set aside (a.qar, b.qar, sub/d.qar, mod.kvt), three
        // of 2.0 put in place (a.qar, c.qar, mod.kvt) and the list.
        SCOPED_TRACE(nth);
        ModInstall_FailRenameForTest(nth);
        Result r = Install(t.path(), zip2, v2);
        ModInstall_FailRenameForTest(0);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(TreeSnapshot(t.path()), old);
    }
    // Four writes fit a.qar, c.qar, mod.kvt and the list. The tries share one root, so leftovers
    // of one failure would spoil the next.
    for (int nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE(nth);
        ModInstall_FailWriteForTest(nth);
        EXPECT_EQ(Install(t.path(), zip2, v2).rc, -1);
        ModInstall_FailWriteForTest(0);
        EXPECT_EQ(TreeSnapshot(t.path()), old);
    }

    Result r = Install(t.path(), zip2, v2);
    ASSERT_EQ(r.rc, 0) << r.text;
    // Built on the root as it was before 1.0, so anything that remains of 1.0 is a difference.
    EXPECT_EQ(TreeSnapshot(t.path()), WithVersion2(empty, "Fine Pack", {{"a.qar", "a of 2.0"}, {"c.qar", "c of 2.0"}}));
    char out[256];
    ASSERT_EQ(ModInstall_Remove(t.path().c_str(), "fine-pack", out, sizeof out), 0) << out;
    EXPECT_EQ(TreeSnapshot(t.path()), empty) << "no stray file of either version";
}

// A new version that spells its folder in another letter case moves the
// mod there whole: no file of the old spelling stays beside it, where the
// mod sets would read both as one set.
TEST(ModsInstall, AnUpgradeThatRespellsItsFolderLeavesOneFolder)
{
    TempDir t;
    t.Write("Mods/Other/keep.qar", "keep");
    const auto empty = TreeSnapshot(t.path());
    ModRegistryEntry v1 = Entry(), v2 = Entry();
    std::snprintf(v2.version, sizeof v2.version, "2.0");
    ASSERT_EQ(Install(t.path(), KitZip_Write({{"Mods/Fine Pack/a.qar", "a of 1.0"}, {"Mods/Fine Pack/b.qar", "b"}}), v1).rc,
              0);
    // A folder that differs in letter case alone is refused when it is a stranger's. This one
    // holds files on the mod's own list, so the upgrade may replace it.
    Result r = Install(t.path(), KitZip_Write({{"Mods/FINE PACK/a.qar", "a of 2.0"}}), v2);
    ASSERT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(TreeSnapshot(t.path()), WithVersion2(empty, "FINE PACK", {{"a.qar", "a of 2.0"}}));
    char out[256];
    ASSERT_EQ(ModInstall_Remove(t.path().c_str(), "fine-pack", out, sizeof out), 0) << out;
    EXPECT_EQ(TreeSnapshot(t.path()), empty);
}

// One change at a time: while another process holds the mod root, an
// install and a removal say so and touch nothing, and the start's recovery
// leaves the root to that process.
TEST(ModsInstall, AChangeWaitsForTheOneInProgress)
{
    TempDir t;
    const std::string zip = KitZip_Write({{"Mods/Fine Pack/a.qar", "a"}});
    ASSERT_EQ(Install(t.path(), zip).rc, 0);
    auto before = TreeSnapshot(t.path());
    // A flock lock belongs to the open file and not to the process, so this descriptor shuts out
    // the installer's own although both are in one process.
    int held = open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const std::string busy = "Another Quorvane is changing the mods in " + t.path() + ". Try again when it is done.";
    Result r = Install(t.path(), zip);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.text, busy);
    char out[512];
    EXPECT_EQ(ModInstall_Remove(t.path().c_str(), "fine-pack", out, sizeof out), -1);
    EXPECT_EQ(out, busy);
    // A locked root is no failure for recovery: it returns 0 where an install or a removal returns
    // -1.
    EXPECT_EQ(ModInstall_Recover(t.path().c_str(), out, sizeof out), 0);
    EXPECT_EQ(TreeSnapshot(t.path()), before);
    close(held);
    EXPECT_EQ(ModInstall_Remove(t.path().c_str(), "fine-pack", out, sizeof out), 0) << out;
}

/*
 * Checks how the data of a mounted game folder is boiled down to comparable numbers: a digest and
 * file count per group, a content value, a schema value and a separate value for loose models. A
 * test describes a folder in memory, mounts it, and then asks for the fingerprint or the printed
 * report, which both take their input from whatever is mounted at that moment. The mount and the
 * cached fingerprint are process-wide, so a mount has to exist before a successful request and
 * must end before a test that expects none.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/sha256.h"
#include "datakit/demo.h"
#include "datakit/sim_data.h"
#include "net/fingerprint.h"
#include "support/mount_game.h"
#include "support/tempdir.h"
#include "support/dirs.h"

namespace {

// Puts the simulated files into a single archive, data.qar, so two folders built with different
// options differ only in what those options change.
KitGameFolder SimGame(const KitSimDataOptions &o = {})
{
    KitGameFolder layout;
    layout.archives.push_back({"data.qar", KitQar_FromFiles(KitSimData_Files(o), KIT_QAR_RAW), {}, {}});
    return layout;
}

// The mount is a local, so it lasts only for this call; the fingerprint goes back by value and
// stays usable afterwards. A caller that also needs the report must hold a mount of its own.
DataFingerprint Compute(const KitGameFolder &layout)
{
    MountedGame game(MountedGame::Layout{}, layout);
    EXPECT_TRUE(game.ok());
    DataFingerprint fp;
    // Clears the padding between fields too, which lets LineEndsCountOnlyForBinaryFiles compare
    // whole structs with memcmp.
    std::memset(&fp, 0, sizeof fp);
    EXPECT_EQ(DataFingerprint_Compute(&fp, nullptr), 0);
    return fp;
}

// Needs a mount held by the caller. The report can only be written to a FILE, so it goes through a
// temporary one and is read back after a rewind. Failures use EXPECT with a plain return, because
// the ASSERT macros need a function returning void.
std::string Report()
{
    FILE *f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f) return "";
    EXPECT_EQ(DataFingerprint_Report(f), 0);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

// Takes the first eight digest bytes, highest first, as the expected form of a fingerprint value.
// For empty text the SHA-256 begins e3 b0 c4 42 98 fc 1c 14, which gives 0xe3b0c44298fc1c14.
uint64_t DigestKey(const std::string &text)
{
    uint8_t d[32];
    Sha256_Digest(text.data(), text.size(), d);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | d[i];
    return v;
}

}  // namespace

TEST(DataFingerprint, LineEndsCountOnlyForBinaryFiles)
{
    DataFingerprint lf = Compute(SimGame());
    KitSimDataOptions crlf;
    crlf.crlf = true;
    DataFingerprint converted = Compute(SimGame(crlf));
    EXPECT_EQ(std::memcmp(&lf, &converted, sizeof lf), 0);

    KitSimDataOptions script;
    // The length of 8 is spelled out because the script holds a NUL; without it the string would
    // end after five bytes. A lone CR or LF here is data, so a changed script must change its
    // group and the content value, but not the units.
    script.archerScript = std::string("QSB\x01\n\x00\x02\r", 8);  // one CR fewer
    DataFingerprint changed = Compute(SimGame(script));
    EXPECT_NE(changed.groups[DATAFP_GROUP_SCRIPTS], lf.groups[DATAFP_GROUP_SCRIPTS]);
    EXPECT_NE(changed.content, lf.content);
    EXPECT_EQ(changed.groups[DATAFP_GROUP_UNITS], lf.groups[DATAFP_GROUP_UNITS]);

    EXPECT_EQ(lf.fileCounts[DATAFP_GROUP_UNITS], 7);
    EXPECT_EQ(lf.fileCounts[DATAFP_GROUP_WEAPONS], 2);
    EXPECT_EQ(lf.fileCounts[DATAFP_GROUP_FEATURES], 2);
    EXPECT_EQ(lf.fileCounts[DATAFP_GROUP_SCRIPTS], 2);
    EXPECT_EQ(lf.fileCounts[DATAFP_GROUP_AI], 1);
    EXPECT_EQ(lf.schema, DigestKey("Quorvane data schema 4"));
}

TEST(DataFingerprint, TheFirstOfTwinPathsIsRead)
{
    DataFingerprint plain = Compute(SimGame());
    KitSimDataOptions twins;
    twins.twins = true;
    DataFingerprint withTwins = Compute(SimGame(twins));
    // "DATA\Units\Archer.UVD" and "data/weapons/bow.kvt" are the same files
    // as units/archer.uvd and weapons/bow.kvt, which are found first.
    EXPECT_EQ(withTwins.groups[DATAFP_GROUP_UNITS], plain.groups[DATAFP_GROUP_UNITS]);
    // Twins collapse into one entry, so the count stays level as well as the digest.
    EXPECT_EQ(withTwins.fileCounts[DATAFP_GROUP_UNITS], plain.fileCounts[DATAFP_GROUP_UNITS]);
    // data/weapons/sling.kvt has no twin: it joins as "weapons/sling.kvt".
    EXPECT_EQ(withTwins.fileCounts[DATAFP_GROUP_WEAPONS], 3);
    // The mounts inside Compute are gone by now, and the report needs one of its own.
    MountedGame game(MountedGame::Layout{}, SimGame(twins));
    ASSERT_TRUE(game.ok());
    std::string report = Report();
    EXPECT_NE(report.find("weapons  weapons/sling.kvt "), std::string::npos) << report;
    EXPECT_EQ(report.find(" data/"), std::string::npos) << report;

    struct Case {
        const char *path, *name;
    } cases[] = {
        {"DATA\\Units\\Archer.UVD", "units/archer.uvd"}, {"data/ai/x.txt", "ai/x.txt"},
        {"Data/data/x", "data/x"},                        {"database/x", "database/x"},
        {"data", "data"},                                 {"", ""},
    };
    // Names are lower-cased, backslashes become slashes, and one leading "data/" is removed:
    // "Data/data/x" keeps its second one and gives "data/x". "database/x" and a bare "data" stay,
    // since the slash is part of what is matched.
    for (const Case &c : cases) {
        char name[DATAFP_NAME_MAX + 1];
        DataFingerprint_NormalizeName(c.path, name);
        EXPECT_STREQ(name, c.name) << c.path;
    }
    char name[DATAFP_NAME_MAX + 1];
    // An overlong path is cut, not refused: 300 letters come out as 255, and the NUL still fits in
    // the buffer.
    DataFingerprint_NormalizeName(std::string(300, 'A').c_str(), name);
    EXPECT_EQ(std::string(name), std::string(255, 'a'));
}

TEST(DataFingerprint, AModReplacingOneUnitChangesUnitsAndContentOnly)
{
    KitGameFolder layout = SimGame();
    DataFingerprint before = Compute(layout);
    KitMod mod;
    mod.name = "veterans";
    mod.folder = true;
    // Spelled with other capitals than units/archer.uvd, yet it replaces that file instead of
    // joining it, which is why the unit count below must not move.
    mod.files = {{"Units/Archer.uvd", Kit_Bytes("[UNITINFO]\n{\n\tName=Veteran Archer;\n}\n")}};
    layout.mods.push_back(mod);
    DataFingerprint after = Compute(layout);
    EXPECT_NE(after.groups[DATAFP_GROUP_UNITS], before.groups[DATAFP_GROUP_UNITS]);
    EXPECT_NE(after.content, before.content);
    EXPECT_EQ(after.fileCounts[DATAFP_GROUP_UNITS], before.fileCounts[DATAFP_GROUP_UNITS]);
    // Starting at the weapons group relies on units coming before it in the enum; a group added
    // ahead of weapons would go unchecked here.
    for (int g = DATAFP_GROUP_WEAPONS; g < DATAFP_GROUP_COUNT; ++g) EXPECT_EQ(after.groups[g], before.groups[g]) << g;
    EXPECT_EQ(after.schema, before.schema);
}

TEST(DataFingerprint, CachedUntilTheFileSystemIsMountedAgain)
{
    // Must run before this test mounts anything, and relies on earlier tests having left nothing
    // mounted.
    EXPECT_EQ(DataFingerprint_Get(), nullptr) << "nothing mounted";
    DataFingerprint empty;
    EXPECT_EQ(DataFingerprint_Compute(&empty, nullptr), -1);
    // Starts at 1 so that the 0 expected below proves the function wrote to it.
    uint64_t value = 1;
    EXPECT_EQ(DataFingerprint_GameFolderModels(&value), 0);
    EXPECT_EQ(value, 0u);

    KitGameFolder layout = SimGame();
    uint64_t first;
    {
        // The inner block ends this mount before the second one is made. Capturing starts before
        // the first Get, because that call computes the fingerprint and prints the line.
        MountedGame game(MountedGame::Layout{}, layout);
        ASSERT_TRUE(game.ok());
        testing::internal::CaptureStderr();
        const DataFingerprint *fp = DataFingerprint_Get();
        ASSERT_NE(fp, nullptr);
        // Copied as a number, since the pointer is not followed once this mount has ended.
        first = fp->content;
        // The same pointer comes back from the cache. The comparison of the whole captured text
        // below would fail if this second call printed another line.
        EXPECT_EQ(DataFingerprint_Get(), fp);
        std::string err = testing::internal::GetCapturedStderr();
        char line[96];
        std::snprintf(line, sizeof line, "Data fingerprint: content %016llx, 7 unit files, 2 scripts\n",
                      (unsigned long long)first);
        EXPECT_EQ(err, line) << "one line, for the one computation";
    }
    KitMod mod;
    mod.name = "scripts";
    mod.folder = true;
    // A new path, not a replacement, so the scripts go from 2 to 3 and a stale cached fingerprint
    // would show in both checks at the end.
    mod.files = {{"scripts/extra.qsb", Kit_Bytes("QSB")}};
    layout.mods.push_back(mod);
    MountedGame game(MountedGame::Layout{}, layout);
    ASSERT_TRUE(game.ok());
    testing::internal::CaptureStderr();
    const DataFingerprint *fp = DataFingerprint_Get();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(fp, nullptr);
    EXPECT_NE(fp->content, first);
    EXPECT_EQ(fp->fileCounts[DATAFP_GROUP_SCRIPTS], 3);
}

TEST(DataFingerprint, AnEmptyGroupStillHasAValue)
{
    KitSimDataOptions o;
    o.emptyFeatures = true;
    DataFingerprint fp = Compute(SimGame(o));
    EXPECT_EQ(fp.fileCounts[DATAFP_GROUP_FEATURES], 0);
    EXPECT_EQ(fp.groups[DATAFP_GROUP_FEATURES], 0xe3b0c44298fc1c14ull);  // the digest of nothing
    EXPECT_EQ(fp.gameFolderModelCount, 0);
    EXPECT_EQ(fp.gameFolderModelValue, 0u);
    // Valid group numbers run from 0 to DATAFP_GROUP_COUNT - 1 and have names; numbers outside,
    // such as 5 and -1, give an empty string, not a null pointer.
    for (int g = 0; g < DATAFP_GROUP_COUNT; ++g) EXPECT_STRNE(DataFingerprint_GroupName(g), "");
    EXPECT_STREQ(DataFingerprint_GroupName(3), "scripts");
    EXPECT_STREQ(DataFingerprint_GroupName(5), "");
    EXPECT_STREQ(DataFingerprint_GroupName(-1), "");
}

TEST(DataFingerprint, LooseModelsOfTheGameFolderAreHashedApart)
{
    KitGameFolder layout = SimGame();
    DataFingerprint without = Compute(layout);
    layout.looseFiles = KitSimData_LooseModels();
    // Stays mounted to the end of the test, because the model count and the report below are read
    // from it too.
    MountedGame game(MountedGame::Layout{}, layout);
    ASSERT_TRUE(game.ok());
    DataFingerprint with;
    ASSERT_EQ(DataFingerprint_Compute(&with, nullptr), 0);
    EXPECT_EQ(with.content, without.content) << "matches never read them";
    EXPECT_EQ(with.gameFolderModelCount, 2);
    EXPECT_NE(with.gameFolderModelValue, 0u);
    uint64_t value = 0;
    EXPECT_EQ(DataFingerprint_GameFolderModels(&value), 2);
    EXPECT_EQ(value, with.gameFolderModelValue);

    // Each model: its name with the NUL, then the digest of its bytes.
    std::string feed;
    // Rebuilds the hashed bytes by hand, in the order of looseFiles, so that list has to stand in
    // the order the fingerprint uses. Text files are skipped, as they are not models.
    for (const KitFile &f : layout.looseFiles) {
        if (f.path.find(".txt") != std::string::npos) continue;
        std::string name = f.path == "objects3d/Tower.Q3M" ? "objects3d/tower.q3m" : f.path;
        uint8_t d[32];
        Sha256_Digest(f.data.data(), f.data.size(), d);
        // The explicit lengths keep zero bytes, both the separator and those inside a digest. For
        // objects3d/tower.q3m this adds 19 + 1 + 32 = 52 bytes.
        feed += name + std::string(1, '\0') + std::string((const char *)d, 32);
    }
    EXPECT_EQ(with.gameFolderModelValue, DigestKey(feed));

    std::string report = Report();
    EXPECT_NE(report.find("models   objects3d/tower.q3m"), std::string::npos) << report;
    EXPECT_NE(report.find(" game folder, not read in a match\n"), std::string::npos);
    char last[64];
    std::snprintf(last, sizeof last, "game folder models 2 %016llx\n", (unsigned long long)with.gameFolderModelValue);
    // Compares the tail of the report, so the models' total has to be its very last line.
    EXPECT_EQ(report.substr(report.size() - std::strlen(last)), last);
}

// The demo game folder's report, line for line. When the demo's data change
// on purpose, the new report is written beside the build for copying over the
// fixture.
TEST(DataFingerprint, DemoReportMatchesTheFixture)
{
    TempDir dir;
    std::string err;
    ASSERT_EQ(KitDemo_Make(dir.Path("demo"), &err), 0) << err;
    // The mod list and the received map folder are cleared before VFS_Init, so that only the demo
    // folder shapes the report.
    VFS_SetModList(nullptr, 0);
    VFS_SetReceivedMapDir(nullptr);
    ASSERT_EQ(VFS_Init(dir.Path("demo").c_str()), 0);
    std::string report = Report();
    // No MountedGame is used here, so the file system is shut down by hand, after the report has
    // been taken from it.
    VFS_Shutdown();
    std::string fixture = ReadWholeFile(std::string(QV_SOURCE_DIR) + "/tests/net/golden/data_report.txt");
    if (report != fixture) {
        std::string actual = std::string(QV_BINARY_DIR) + "/data_report.actual.txt";
        // Binary mode keeps the line ends as they are, so the copy can replace the fixture byte
        // for byte. If the file cannot be opened the test still fails below.
        if (FILE *f = std::fopen(actual.c_str(), "wb")) {
            std::fwrite(report.data(), 1, report.size(), f);
            std::fclose(f);
        }
        ADD_FAILURE() << "the report differs from tests/net/golden/data_report.txt; it is in " << actual;
    }
    // Holds apart from the fixture: a report without a content line fails even if the fixture
    // lacks it too.
    EXPECT_NE(report.find("\ncontent "), std::string::npos);
}

// A listed file that cannot be read (a member whose stored chunk fails its
// checksum) fails the fingerprint and names the file, in the report too;
// it is never hashed as if it were empty.
TEST(DataFingerprint, AnUnreadableFileFailsAndIsNamed)
{
    KitFileList files = KitSimData_Files(KitSimDataOptions{});
    // files.size() stands for "not found"; the loop stops at the first path beginning with
    // "units/". The index also picks the archive member to damage, as the archive is built from
    // the same list.
    size_t unit = files.size();
    for (size_t i = 0; i < files.size() && unit == files.size(); ++i)
        if (files[i].path.rfind("units/", 0) == 0) unit = i;
    ASSERT_LT(unit, files.size());
    KitGameFolder layout;
    KitQarOptions options;
    options.damage = KitQarDamage::BadChecksum;
    options.damageMember = unit;
    layout.archives.push_back({"data.qar", KitQar_FromFiles(files, KIT_QAR_LZ77), options, {}});
    MountedGame game(MountedGame::Layout{}, layout);
    // Mounting still succeeds: the damage only shows when the file is read.
    ASSERT_TRUE(game.ok());
    DataFingerprint fp;
    EXPECT_EQ(DataFingerprint_Compute(&fp, nullptr), -1);
    EXPECT_EQ(std::string(DataFingerprint_Error()), "The data file " + files[unit].path + " could not be read.");
    // fp was never initialised, so a zero here means the failing call cleared it.
    EXPECT_EQ(fp.content, 0u);
    EXPECT_EQ(DataFingerprint_Get(), nullptr);
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(DataFingerprint_Report(f), -1);
    std::fclose(f);
}

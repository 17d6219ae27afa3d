// A mod install, upgrade or removal killed (kill -9) at every change it
// makes to the disk: the next start of the program (here --list-mods)
// finishes the change or undoes it, so the root holds the old version whole
// or the new one whole and no temporary, and the mod can then be installed
// again and removed.
//
// The change runs in a forked child that stops itself (SIGSTOP) just before
// its nth change to the disk; the test then kills it with SIGKILL, so the
// process ends there as a crash or a power cut of the process would end it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datakit/zip_writer.h"
#include "net/modinstall.h"
#include "net/modregistry.h"
#include "support/long_proofs.h"
#include "support/program_run.h"
#include "support/tempdir.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;

namespace {

ModRegistryEntry Entry(const char *version, const char *id = "fine-pack", const char *name = "Fine Pack")
{
    ModRegistryEntry e{};
    std::snprintf(e.id, sizeof e.id, "%s", id);
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::snprintf(e.version, sizeof e.version, "%s", version);
    std::snprintf(e.modset, sizeof e.modset, "%s", id);
    e.fingerprint = 0x00c0ffee12345678ull;
    return e;
}

std::string Describe(const std::map<std::string, std::string> &snap)
{
    std::string s;
    for (const auto &[k, v] : snap) s += "  " + k + (v == "dir" ? "/" : " (" + v + ")") + "\n";
    return s;
}

int InstallHere(const std::string &root, const std::string &zip, const ModRegistryEntry &e, std::string *text)
{
    char out[512];
    int rc = ModInstall_FromZip(root.c_str(), &e, zip.data(), zip.size(), out, sizeof out);
    if (text) *text = out;
    return rc;
}

// Makes a change (an install or a removal: 0 when it succeeds) in a child
// that stops before its nth change to the disk, and kills it there. true
// when it was killed, false when it finished first.
bool KilledAt(const std::function<int()> &change, int nth)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        ModInstall_StopAtStepForTest(nth);
        _exit(change() == 0 ? 0 : 3);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    if (WIFSTOPPED(status)) {
        kill(pid, SIGKILL);
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the change failed at step " << nth;
    return false;
}

bool InstallKilledAt(const std::string &root, const std::string &zip, const ModRegistryEntry &e, int nth)
{
    return KilledAt([&] { return InstallHere(root, zip, e, nullptr); }, nth);
}

struct Scenario {
    const char *what;
    std::string before;  // the zip of version 1.0 installed first, "" for none
    std::string after;   // the zip of version 2.0
};

// The root every case starts from: another mod's folder the change must not touch.
void PrepareRoot(const std::string &root, const Scenario &s)
{
    fs::create_directories(root + "/Mods/Other");
    std::FILE *f = std::fopen((root + "/Mods/Other/keep.qar").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("keep", f);
    std::fclose(f);
    std::string text;
    if (!s.before.empty()) {
        ASSERT_EQ(InstallHere(root, s.before, Entry("1.0"), &text), 0) << text;
    }
}

struct Cut {
    int step;
    TempDir root;
    bool journal = false;  // a change was recorded when it was cut off
    RunResult run;         // the next start (or, for those recovered by the call, its sentence in err)
};

// Runs each(run, i) for every i below n, four lanes at a time, each lane
// with a program run of its own.
void InLanes(size_t n, const std::function<void(ProgramRun &, size_t)> &each)
{
    std::vector<std::thread> runners;
    const size_t lanes = 4;
    for (size_t lane = 0; lane < lanes; ++lane)
        runners.emplace_back([&, lane] {
            ProgramRun run;
            for (size_t i = lane; i < n; i += lanes) each(run, i);
        });
    for (std::thread &t : runners) t.join();
}

void Prove(const Scenario &s)
{
    SCOPED_TRACE(s.what);
    ProgramRun reference;
    std::string game = reference.MakeGameDir();
    auto listMods = [&](ProgramRun &run, const std::string &root) {
        return run.Run({"--game-dir", game, "--mod-root", root, "--list-mods"});
    };

    // The two whole states and what --list-mods prints for each.
    TempDir empty, oldRoot, newRoot;
    PrepareRoot(empty.path(), Scenario{s.what, "", s.after});
    PrepareRoot(oldRoot.path(), s);
    PrepareRoot(newRoot.path(), s);
    std::string text;
    ASSERT_EQ(InstallHere(newRoot.path(), s.after, Entry("2.0"), &text), 0) << text;
    const auto oldSnap = TreeSnapshot(oldRoot.path()), newSnap = TreeSnapshot(newRoot.path()), emptySnap = TreeSnapshot(empty.path());
    const RunResult oldList = listMods(reference, oldRoot.path()), newList = listMods(reference, newRoot.path());
    ASSERT_EQ(oldList.exitCode, 0) << oldList.err;
    ASSERT_EQ(newList.exitCode, 0) << newList.err;
    ASSERT_NE(newList.out.find("Fine Pack 2.0 (folder"), std::string::npos) << newList.out;
    if (!s.before.empty()) {
        ASSERT_NE(oldList.out.find("Fine Pack 1.0 (folder"), std::string::npos) << oldList.out;
    }

    // Killed at every change, in turn.
    std::vector<std::unique_ptr<Cut>> cuts;
    for (int nth = 1; nth < 400; ++nth) {
        auto cut = std::make_unique<Cut>();
        cut->step = nth;
        PrepareRoot(cut->root.path(), s);
        if (!InstallKilledAt(cut->root.path(), s.after, Entry("2.0"), nth)) {
            EXPECT_EQ(TreeSnapshot(cut->root.path()), newSnap) << "finished without a kill at step " << nth;
            break;
        }
        cut->journal = fs::exists(cut->root.path() + "/Mods/fine-pack.registry.journal");
        cuts.push_back(std::move(cut));
    }
    ASSERT_GT(cuts.size(), 10u) << "the install stopped nowhere";

    // The next start of each, four programs at a time. The short form starts
    // the program after every eighth cut (and the last ones) and recovers the
    // others by the call the start makes; the long form starts it after each.
    const size_t stride = size_t(Qv_ProofLength(8, 1));
    auto viaProgram = [&](size_t i) { return i % stride == 0 || i + 3 >= cuts.size(); };
    InLanes(cuts.size(), [&](ProgramRun &run, size_t i) {
        if (viaProgram(i)) cuts[i]->run = listMods(run, cuts[i]->root.path());
    });
    for (size_t i = 0; i < cuts.size(); ++i) {
        if (viaProgram(i)) continue;
        char note[400];
        EXPECT_GE(ModInstall_Recover(cuts[i]->root.path().c_str(), note, sizeof note), 0) << note;
        cuts[i]->run.exitCode = 0;
        cuts[i]->run.err = std::string("Mods: ") + note + "\n";
    }

    int finished = 0, undone = 0;
    for (size_t i = 0; i < cuts.size(); ++i) {
        Cut *cut = cuts[i].get();
        SCOPED_TRACE("killed before change " + std::to_string(cut->step));
        const std::string root = cut->root.path();
        const auto now = TreeSnapshot(root);
        EXPECT_EQ(cut->run.exitCode, 0) << cut->run.err;
        if (now == newSnap) {
            ++finished;
            if (viaProgram(i)) {
                EXPECT_EQ(cut->run.out, newList.out);
            }
            if (cut->journal) {
                EXPECT_NE(cut->run.err.find("Mods: The install of Fine Pack 2.0 was cut off; it is finished now.\n"),
                          std::string::npos)
                    << cut->run.err;
            }
        } else if (now == oldSnap) {
            ++undone;
            if (viaProgram(i)) {
                EXPECT_EQ(cut->run.out, oldList.out);
            }
            if (cut->journal) {
                EXPECT_NE(cut->run.err.find("Mods: The install of Fine Pack 2.0 was cut off; it is undone, and what "
                                            "was there before is back.\n"),
                          std::string::npos)
                    << cut->run.err;
            }
        } else {
            ADD_FAILURE() << "neither version whole after the next start:\n" << Describe(now) << cut->run.err;
        }
        // Whatever was cut off, the mod installs again and removes cleanly.
        ASSERT_EQ(InstallHere(root, s.after, Entry("2.0"), &text), 0) << text;
        EXPECT_EQ(TreeSnapshot(root), newSnap);
        char out[256];
        ASSERT_EQ(ModInstall_Remove(root.c_str(), "fine-pack", out, sizeof out), 0) << out;
        EXPECT_EQ(TreeSnapshot(root), emptySnap);
    }
    // Cut off while writing, the change is undone; cut off once every new
    // file is whole, it is finished.
    EXPECT_GT(finished, 0);
    EXPECT_GT(undone, 0);
}

struct Removal {
    const char *what;
    std::vector<std::pair<ModRegistryEntry, std::string>> installed;  // in this order
    const char *id;                                                   // the mod removed
    bool sharedStays;  // Mods/Common/base.qar stays: another list names it
};

// A removal killed before each of its changes: the next start finishes it
// (the list gone with every file only it named) or it removed nothing.
void ProveRemoval(const Removal &s)
{
    SCOPED_TRACE(s.what);
    ProgramRun reference;
    const std::string game = reference.MakeGameDir();
    auto listMods = [&](ProgramRun &run, const std::string &root) {
        return run.Run({"--game-dir", game, "--mod-root", root, "--list-mods"});
    };
    auto prepare = [&](const std::string &root) {
        PrepareRoot(root, Scenario{s.what, "", ""});
        for (const auto &[entry, zip] : s.installed) {
            std::string text;
            ASSERT_EQ(InstallHere(root, zip, entry, &text), 0) << text;
        }
    };
    auto remove = [&](const std::string &root, std::string *text) {
        char out[256];
        int rc = ModInstall_Remove(root.c_str(), s.id, out, sizeof out);
        if (text) *text = out;
        return rc;
    };

    TempDir before, after;
    prepare(before.path());
    prepare(after.path());
    std::string text;
    ASSERT_EQ(remove(after.path(), &text), 0) << text;
    const auto beforeSnap = TreeSnapshot(before.path()), afterSnap = TreeSnapshot(after.path());
    ASSERT_EQ(afterSnap.count("Mods/Common/base.qar"), s.sharedStays ? 1u : 0u);
    const RunResult beforeList = listMods(reference, before.path()), afterList = listMods(reference, after.path());
    ASSERT_NE(beforeList.out, afterList.out);

    std::vector<std::unique_ptr<Cut>> cuts;
    int nth = 1;
    for (; nth < 100; ++nth) {
        auto cut = std::make_unique<Cut>();
        cut->step = nth;
        prepare(cut->root.path());
        if (!KilledAt([&] { return remove(cut->root.path(), nullptr); }, nth)) {
            EXPECT_EQ(TreeSnapshot(cut->root.path()), afterSnap) << "finished without a kill at step " << nth;
            break;
        }
        cut->journal = fs::exists(cut->root.path() + "/Mods/" + s.id + ".registry.journal");
        cuts.push_back(std::move(cut));
    }
    ASSERT_LT(nth, 100) << "the removal never finished";
    // The next start of each: the program, every time.
    InLanes(cuts.size(), [&](ProgramRun &run, size_t i) { cuts[i]->run = listMods(run, cuts[i]->root.path()); });

    int finished = 0, untouched = 0;
    for (const auto &cut : cuts) {
        SCOPED_TRACE("killed before change " + std::to_string(cut->step));
        const std::string root = cut->root.path();
        EXPECT_EQ(cut->run.exitCode, 0) << cut->run.err;
        const auto now = TreeSnapshot(root);
        char version[16];
        const int installed = ModInstall_GetInstalledVersion(root.c_str(), s.id, version, sizeof version);
        if (now == afterSnap) {
            ++finished;
            EXPECT_EQ(cut->run.out, afterList.out);
            EXPECT_EQ(installed, 0);
            EXPECT_TRUE(cut->journal) << "the removal was finished before the next start";
            EXPECT_NE(cut->run.err.find(std::string("Mods: The removal of ") + s.id +
                                        " was cut off; it is finished now.\n"),
                      std::string::npos)
                << cut->run.err;
        } else if (now == beforeSnap) {
            ++untouched;
            EXPECT_FALSE(cut->journal) << "a removal once begun is finished";
            EXPECT_EQ(cut->run.out, beforeList.out);
            EXPECT_EQ(installed, 1);
            // Nothing was removed: the removal goes through now.
            ASSERT_EQ(remove(root, &text), 0) << text;
            EXPECT_EQ(TreeSnapshot(root), afterSnap);
        } else {
            ADD_FAILURE() << "neither before nor after the removal at the next start:\n"
                          << Describe(now) << cut->run.err;
        }
    }
    EXPECT_GT(finished, 0);
    EXPECT_GT(untouched, 0);
}

}  // namespace

TEST(ModsInstallKill, ARemovalKilledAtEveryChangeIsFinishedByTheNextStartOrRemovedNothing)
{
    const std::pair<ModRegistryEntry, std::string> alpha = {
        Entry("1.0", "alpha", "Alpha Pack"),
        KitZip_Write({{"Mods/Alpha/alpha.qar", "alpha"}, {"Mods/Alpha/maps/one.qar", "one"},
                      {"Mods/Common/base.qar", "base"}})};
    const std::pair<ModRegistryEntry, std::string> beta = {
        Entry("1.0", "beta", "Beta Pack"),
        KitZip_Write({{"Mods/Beta/beta.qar", "beta"}, {"Mods/Common/base.qar", "base"}})};
    const Removal cases[] = {
        {"a mod that shares a file with another", {alpha, beta}, "alpha", true},
        {"the last mod that names the shared file", {alpha}, "alpha", false},
    };
    for (const Removal &c : cases) ProveRemoval(c);
}

TEST(ModsInstallKill, AFreshInstallKilledAtEveryChangeIsFinishedOrUndoneByTheNextStart)
{
    // One file in several pieces, so a kill also falls between the pieces of a write.
    Prove({"fresh install", "",
           KitZip_Write({{"Mods/Fine Pack/a.qar", std::string(150000, 'a')},
                         {"Mods/Fine Pack/sub/b.qar", "b of 2.0"}})});
}

TEST(ModsInstallKill, AnUpgradeKilledAtEveryChangeIsFinishedOrUndoneByTheNextStart)
{
    Prove({"upgrade",
           KitZip_Write({{"Mods/Fine Pack/a.qar", "a of 1.0"}, {"Mods/Fine Pack/b.qar", "b of 1.0"},
                         {"Mods/Fine Pack/old/d.qar", "d of 1.0"}}),
           KitZip_Write({{"Mods/Fine Pack/a.qar", std::string(150000, 'a')},
                         {"Mods/Fine Pack/new/c.qar", "c of 2.0"}})});
}

// A new version that spells its folder in another letter case: the next
// start leaves one spelling whole, never both folders.
TEST(ModsInstallKill, AnUpgradeThatRespellsItsFolderKilledAtEveryChangeIsFinishedOrUndoneByTheNextStart)
{
    Prove({"respelt folder",
           KitZip_Write({{"Mods/Fine Pack/a.qar", "a of 1.0"}, {"Mods/Fine Pack/b.qar", "b of 1.0"}}),
           KitZip_Write({{"Mods/FINE PACK/a.qar", "a of 2.0"}})});
}

// Temporaries of an install cut off before it kept a journal (an older
// build) are deleted at the next start once no running process writes them.
TEST(ModsInstallKill, LeftoverTemporariesGoAtTheNextStart)
{
    ProgramRun run;
    std::string game = run.MakeGameDir();
    TempDir root;
    Scenario s{"leftovers", "", ""};
    PrepareRoot(root.path(), s);
    auto before = TreeSnapshot(root.path());
    // A process that has ended: a child reaped at once.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = ".qvpart-" + std::to_string(gone) + "-1";
    const std::string alive = ".qvpart-" + std::to_string(getpid()) + "-1";
    ASSERT_TRUE(root.Write("Mods/Fine Pack/a.qar" + dead, "half"));
    ASSERT_TRUE(root.Write("Mods/Other/keep.qar" + alive, "in use"));
    ASSERT_TRUE(root.Write("Corvelpack/Presets/x.json" + dead, "half"));
    RunResult r = run.Run({"--game-dir", game, "--mod-root", root.path(), "--list-mods"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto now = TreeSnapshot(root.path());
    EXPECT_EQ(now.count("Mods/Fine Pack/a.qar" + dead), 0u);
    EXPECT_EQ(now.count("Corvelpack/Presets/x.json" + dead), 0u);
    EXPECT_EQ(now.count("Mods/Other/keep.qar" + alive), 1u) << "a running process's temporary stays";
}

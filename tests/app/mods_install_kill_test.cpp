// A mod install or upgrade killed (kill -9) at every change it makes to the
// disk: the next start of the program (here --list-mods) finishes the change
// or undoes it, so the root holds the old version whole or the new one whole
// and no temporary, and the mod can then be installed again and removed.
//
// The install runs in a forked child that stops itself (SIGSTOP) just before
// its nth change to the disk; the test then kills it with SIGKILL, so the
// process ends there as a crash or a power cut of the process would end it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

ModRegistryEntry Entry(const char *version)
{
    ModRegistryEntry e{};
    std::snprintf(e.id, sizeof e.id, "fine-pack");
    std::snprintf(e.name, sizeof e.name, "Fine Pack");
    std::snprintf(e.version, sizeof e.version, "%s", version);
    std::snprintf(e.modset, sizeof e.modset, "fine-pack");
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

// Installs in a child that stops before its nth change to the disk, and
// kills it there. true when it was killed, false when it finished first.
bool InstallKilledAt(const std::string &root, const std::string &zip, const ModRegistryEntry &e, int nth)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        ModInstall_StopAtStepForTest(nth);
        char out[512];
        int rc = ModInstall_FromZip(root.c_str(), &e, zip.data(), zip.size(), out, sizeof out);
        _exit(rc == 0 ? 0 : 3);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    if (WIFSTOPPED(status)) {
        kill(pid, SIGKILL);
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the install failed at step " << nth;
    return false;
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
    std::vector<std::thread> runners;
    const size_t lanes = 4;
    for (size_t lane = 0; lane < lanes; ++lane)
        runners.emplace_back([&, lane] {
            ProgramRun run;
            for (size_t i = lane; i < cuts.size(); i += lanes)
                if (viaProgram(i)) cuts[i]->run = listMods(run, cuts[i]->root.path());
        });
    for (std::thread &t : runners) t.join();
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

}  // namespace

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

// What the scripts install before they build: the demo asks only for what
// the program needs, the tests for their own packages too. The scripts run
// as a newcomer starts them, with apt-get, sudo, npm and cmake replaced by
// stand-ins that write down what they were asked and install nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "support/child.h"
#include "support/dirs.h"
#include "support/tempdir.h"

namespace {

// The packages only the tests and the benchmarks use.
const char *const kTestOnly[] = {"googletest", "libgtest-dev", "libgmock-dev", "libbenchmark-dev", "xvfb",
                                 "xauth",      "locales",      "nodejs",       "npm"};
// Some of what the program cannot build or draw without.
const char *const kProgramNeeds[] = {"cmake", "ninja-build", "libsdl2-dev", "libavcodec-dev", "libminizip-dev",
                                     "libgl1-mesa-dri"};

// Stand-ins first on the path: each writes its name and arguments to
// calls.txt; cmake fails, so no script goes on to build. dpkg-query, when
// asked for, knows no package: a machine with nothing installed.
struct StandIns {
    TempDir dir;
    explicit StandIns(bool emptyMachine)
    {
        for (const char *tool : {"apt-get", "sudo", "npm", "cmake", "dpkg-query"}) {
            if (std::string(tool) == "dpkg-query" && !emptyMachine) continue;
            std::string body = "#!/bin/sh\necho \"" + std::string(tool) + " $*\" >>'" + dir.Path("calls.txt") + "'\n";
            if (std::string(tool) == "cmake" || std::string(tool) == "dpkg-query") body += "exit 1\n";
            dir.Write(std::string("bin/") + tool, body);
            std::filesystem::permissions(dir.Path(std::string("bin/") + tool), std::filesystem::perms::owner_all);
        }
    }
    // Runs a script of the checkout with the stand-ins and the environment
    // given; its standard output.
    std::string Run(const std::string &script, const std::string &environment, int *status) const
    {
        return CommandOutput("cd '" + dir.path() + "' && env PATH='" + dir.Path("bin") + "':\"$PATH\" " + environment +
                                 " bash '" + std::string(QV_SOURCE_DIR) + "/scripts/" + script + "' </dev/null 2>&1",
                             status);
    }
    std::string Calls() const { return dir.Read("calls.txt"); }
};

// The words after the prefix on the first line that starts with it.
std::set<std::string> WordsAfter(const std::string &text, const std::string &prefix)
{
    std::set<std::string> words;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::istringstream in(line.substr(prefix.size()));
        for (std::string w; in >> w;) words.insert(w);
        break;
    }
    return words;
}

}  // namespace

// The dry run lists every package a script asks for, installed or not, and
// ends it before anything is installed or built.
TEST(SetupPackages, TheDemoAsksForNoTestPackageAndTheTestsForAll)
{
    struct Case {
        const char *script;
        bool testPackages;
    } const cases[] = {{"demo", false}, {"test", true}, {"determinism", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        StandIns standIns(false);
        int status = -1;
        const std::string out = standIns.Run(c.script, "QV_SETUP_DRY_RUN=1", &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_EQ(standIns.Calls(), "") << "the dry run reached an installer or the build";
        const std::set<std::string> packages = WordsAfter(out, "packages: ");
        for (const char *p : kProgramNeeds) EXPECT_EQ(packages.count(p), 1u) << p << "\n" << out;
        for (const char *p : kTestOnly) EXPECT_EQ(packages.count(p), c.testPackages ? 1u : 0u) << p << "\n" << out;
        EXPECT_EQ(out.find("npm install: tools/wscheck") != std::string::npos, c.testPackages) << out;
    }
}

// On a machine that has none of the packages the demo's own install step
// asks apt-get for the program's packages alone, and runs no npm.
TEST(SetupPackages, TheDemoOnAnEmptyMachineInstallsOnlyWhatTheProgramNeeds)
{
    StandIns standIns(true);
    int status = -1;
    const std::string out = standIns.Run("demo", "", &status);
    const std::string calls = standIns.Calls();
    std::set<std::string> installed;
    std::istringstream lines(calls);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("sudo ", 0) == 0) line.erase(0, 5);
        EXPECT_NE(line.rfind("npm", 0), 0u) << line;
        if (line.rfind("apt-get install", 0) != 0) continue;
        std::istringstream in(line);
        for (std::string w; in >> w;)
            if (w[0] != '-' && w != "apt-get" && w != "install") installed.insert(w);
    }
    for (const char *p : kProgramNeeds) EXPECT_EQ(installed.count(p), 1u) << p << "\n" << calls << out;
    for (const char *p : kTestOnly) EXPECT_EQ(installed.count(p), 0u) << p << "\n" << calls << out;
    // After the install the demo went on to build (the stand-in cmake stops it).
    EXPECT_NE(calls.find("\ncmake -S"), std::string::npos) << calls << out;
}

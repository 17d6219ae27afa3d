// The determinism guard (scripts/sim-guard) over a copy of the simulation's
// modules with one call planted a file: every maths function a C library
// may round its own way is refused, in each of its spellings, and nothing
// else is (the exact functions, look-alike names, calls in comments and
// quoted text); the real tree passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/dirs.h"
#include "support/tempdir.h"

namespace {

struct Planted {
    const char *module;
    const char *code;  // the planted line; a refused call's is line 3 of its file
    bool refused;
};

const std::vector<Planted> kPlanted = {
    // Each of these passed the earlier scan.
    {"units", "float a = log10(x);", true},
    {"world", "double a = cbrt(x);", true},
    {"battle", "double a = std::tanh(x);", true},
    {"ai", "double a = exp2(x);", true},
    {"units", "double a = log1p(x);", true},
    {"world", "double a = ::sinh(x);", true},
    {"battle", "double a = expm1(x);", true},
    {"ai", "double a = erf(x);", true},
    {"units", "double a = lgamma(x);", true},
    {"world", "double a = __builtin_pow(x, 3.0);", true},
    // Float, long, builtin and reentrant forms, and a blank before the bracket.
    {"battle", "float a = log10f(x);", true},
    {"ai", "long double a = cbrtl(x);", true},
    {"units", "float a = __builtin_expm1f(x);", true},
    {"world", "double a = __builtin_powi(x, 3);", true},
    {"battle", "double a = std::erfc (x);", true},
    {"ai", "double a = lgamma_r(x, &sign);", true},
    {"units", "sincosf(x, &s, &c);", true},
    {"world", "double a = std::riemann_zeta(x);", true},
    {"battle", "double a = tgamma(x);", true},
    // The earlier rule's own: trigonometry, pow, hypot, fmod, rand.
    {"ai", "float a = std::atan2f(y, x);", true},
    {"units", "float a = powf(x, 2.0f);", true},
    {"world", "double a = std::hypot(x, y);", true},
    {"battle", "double a = fmod(x, y);", true},
    {"ai", "int a = std::rand();", true},
    // Exact or correctly rounded: allowed.
    {"units", "float a = std::sqrt(x) + sqrtf(y) + __builtin_sqrt(z);", false},
    {"world", "double a = std::fma(x, y, z) + fabsf(x) + floor(y) + ceilf(z) + truncl(w);", false},
    {"battle", "long a = lroundf(x) + llround(y); double b = round(x) + std::fmin(x, y) + fmaxf(y, z);", false},
    {"ai", "double a = copysign(x, y) + ldexp(x, 3) + frexpf(x, &e) + modf(x, &i);", false},
    // Not the library's: members, other namespaces, longer names.
    {"units", "float a = Math_Sin(x) + unit.log(3) + p->exp(2) + Fixed::pow(x, 2);", false},
    {"world", "int a = logger(3) + mylog10(x) + Rng_Below(6) + operand(1) + erfBand(2);", false},
    // Comments and quoted text.
    {"battle", "// a = pow(x, 2.0); tanh(x)", false},
    {"ai", "std::fprintf(stderr, \"log(%d) exp(%d)\\n\", a, b); /* cbrt(x) */", false},
};

// Runs the guard over a tree: its exit status and the "path:line" of each
// call it refused.
std::set<std::string> Guard(const std::string &root, int *status)
{
    const std::string out =
        CommandOutput("bash '" + std::string(QV_SOURCE_DIR) + "/scripts/sim-guard' '" + root + "' 2>&1", status);
    std::set<std::string> refused;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':'), second = line.find(':', colon + 1);
        if (line.rfind("src/", 0) == 0 && second != std::string::npos) refused.insert(line.substr(0, second));
    }
    return refused;
}

}  // namespace

TEST(SimGuard, RefusesEveryPlantedCallThatMayRoundItsOwnWay)
{
    TempDir copy;
    namespace fs = std::filesystem;
    std::error_code failed;
    fs::create_directory(copy.Path("src"), failed);
    for (const char *module : {"units", "world", "battle", "ai"})
        if (!failed)
            fs::copy(std::string(QV_SOURCE_DIR) + "/src/" + module, copy.Path(std::string("src/") + module),
                     fs::copy_options::recursive, failed);
    ASSERT_FALSE(failed) << failed.message();
    std::set<std::string> expected;
    for (size_t i = 0; i < kPlanted.size(); ++i) {
        const Planted &p = kPlanted[i];
        const std::string file = std::string("src/") + p.module + "/planted_" + std::to_string(i) + ".cpp";
        ASSERT_TRUE(copy.Write(file, "// planted\nvoid Planted() {\n    " + std::string(p.code) + "\n}\n"));
        if (p.refused) expected.insert(file + ":3");
    }
    // A comment over several lines hides what it holds.
    ASSERT_TRUE(copy.Write("src/world/planted_block.cpp", "/* pow(x,\n   exp(y)) */\nint a = 0;\n"));
    int status = 0;
    const std::set<std::string> refused = Guard(copy.path(), &status);
    EXPECT_NE(status, 0);
    for (const std::string &file : expected) EXPECT_TRUE(refused.count(file)) << file << " was not refused";
    for (const std::string &file : refused) EXPECT_TRUE(expected.count(file)) << file << " was refused";
}

TEST(SimGuard, TheRealTreePasses)
{
    int status = -1;
    const std::set<std::string> refused = Guard(QV_SOURCE_DIR, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(refused.empty()) << *refused.begin();
}

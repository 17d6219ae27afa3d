/*
 * Checks that mangled names and code addresses turn into readable function names, and that the
 * call stack can be captured. The demangler runs over a table of strings; its results drop
 * parameter lists and shorten template arguments to <...>. The address lookup is tried on two
 * functions of different linkage, then on a return address from a captured frame, with
 * Stack_Prepare called before any lookup.
 */
#include "platform/stack.h"

#include <gtest/gtest.h>
#include <string>

// Kept out of any namespace so that the dynamic symbol table names it.
__attribute__((noinline)) int StackTestExported(int x) { return x + 1; }

namespace {

// Only the program's full symbol table names this one.
__attribute__((noinline)) int HiddenHelper(int x) { return x * 3; }

TEST(Stack, DemangleTable) {
    struct Case {
        const char *mangled, *want;
    } cases[] = {
        {"_Z16CrashByNullWritev", "CrashByNullWrite"},
        {"_ZN2ns5Thing2GoEi", "ns::Thing::Go"},
        {"_ZNK2ns5Thing3GetEv", "ns::Thing::Get"},
        {"_ZN12_GLOBAL__N_16HelperEv", "(anonymous namespace)::Helper"},
        {"_ZL6Staticv", "Static"},
        {"_ZN3FooC2Ev", "Foo::Foo"},
        {"_ZN3FooD0Ev", "Foo::~Foo"},
        {"_Z4TmplIiEvT_", "Tmpl<...>"},
        {"_ZNSt6vectorIiSaIiEE9push_backERKi", "std::vector<...>::push_back"},
        {"_ZSt9terminatev", "std::terminate"},
        {"_ZN3Map3getB5cxx11Ev", "Map::get"},
        {"_ZN1AIXadL_Z1fvEEE1gEv", "A<...>::g"},
    };
    char out[256];
    for (const Case &c : cases) {
        EXPECT_EQ(Stack_Demangle(c.mangled, out, sizeof out), 1) << c.mangled;
        EXPECT_STREQ(out, c.want) << c.mangled;
    }
    // Names it does not read are refused, never half-read past their end.
    for (const char *bad : {"main", "_Z", "_ZN99FooEv", "_ZZ4mainENKUlvE_clEv", "_Z4TmplIiv", "_ZN3FooC2"}) {
        EXPECT_EQ(Stack_Demangle(bad, out, sizeof out), 0) << bad;
    }
    // The full result, ns::Thing::Go, needs 14 bytes with its terminator; a buffer too small makes
    // the call fail and not cut the name short.
    char small[6];
    EXPECT_EQ(Stack_Demangle("_ZN2ns5Thing2GoEi", small, sizeof small), 0);
    EXPECT_EQ(Stack_Demangle(nullptr, out, sizeof out), 0);
    EXPECT_EQ(Stack_Demangle("_Z3foov", nullptr, 4), 0);
}

TEST(Stack, NamesExportedAndPrivateFunctions) {
    Stack_Prepare();
    char out[256];
    ASSERT_EQ(Stack_SymbolName(reinterpret_cast<const void *>(&StackTestExported), out, sizeof out), 1);
    EXPECT_STREQ(out, "StackTestExported");
    ASSERT_EQ(Stack_SymbolName(reinterpret_cast<const void *>(&HiddenHelper), out, sizeof out), 1);
    EXPECT_STREQ(out, "(anonymous namespace)::HiddenHelper");
    EXPECT_EQ(Stack_SymbolName(nullptr, out, sizeof out), 0);
    // A failed lookup also empties the buffer, which still held the helper's name from the call
    // before.
    EXPECT_STREQ(out, "");
    EXPECT_EQ(HiddenHelper(StackTestExported(1)), 6);
}

TEST(Stack, CaptureStartsAtTheCaller) {
    Stack_Prepare();  // this test's own name is only in the program's full table
    void *frames[8];
    int n = Stack_Capture(frames, 8);
    ASSERT_GE(n, 2);
    char out[256];
    // A return address points just after the call, which may already be the start of another
    // function; one byte back lies inside the call itself.
    ASSERT_EQ(Stack_SymbolName(static_cast<const char *>(frames[0]) - 1, out, sizeof out), 1);
    // GoogleTest puts the body of a test in a generated class, so the name is searched for and not
    // compared whole.
    EXPECT_NE(std::string(out).find("CaptureStartsAtTheCaller"), std::string::npos) << out;
    EXPECT_EQ(Stack_Capture(nullptr, 8), 0);
    EXPECT_EQ(Stack_Capture(frames, 0), 0);
}

}  // namespace

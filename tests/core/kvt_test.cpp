// KVT grammar, nesting limit, comments and the typed getters.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/kvt.h"
#include "core/mem.h"
#include "datakit/kvt_writer.h"

namespace {

// Opens a text and closes it at the end of the scope. Several tests pass a temporary string that
// is gone before Parse runs, so Kvt_OpenText must not keep the pointer. Do not copy a Reader: both
// copies would close the same handle.
struct Reader {
    explicit Reader(const std::string &text) : r(Kvt_OpenText("test.kvt", text.c_str(), text.size())) {}
    ~Reader() { Kvt_Close(r); }
    int Parse() { return Kvt_Parse(r); }
    KvtReader *r;
};

TEST(Kvt, BracketCheck) {
    // The check wants an even number of brackets and of braces in the raw text, not matching
    // pairs. The sixth case has two of each bracket, four in all, and passes; the last has two
    // opening and three closing, five in all, and fails.
    struct Case {
        const char *text;
        int result;
    } cases[] = {
        {"a=1;\n", -1},                       // no brackets at all
        {"[S]\n{\na=1;\n}\n", 0},
        {"[S]\na=1;\n", -1},                  // no braces
        {"[S]\n{\na=1;\n", -1},               // odd brace count
        {"[S\n{\n}\n", -1},                   // odd bracket count
        {"// ]\n[S]\n{\nv=[;\n}\n", 0},        // comments and values count too
        {"// [x]\n[S]\n{\nv=];\n}\n", -1},
    };
    for (const Case &c : cases) {
        Reader r(c.text);
        ASSERT_NE(r.r, nullptr);
        EXPECT_EQ(r.Parse(), c.result) << c.text;
    }
    EXPECT_EQ(Kvt_OpenText("x", "", 0), nullptr);
    EXPECT_EQ(Kvt_Parse(nullptr), -1);
}

TEST(Kvt, GrammarEdgeCases) {
    // The closers in the leading comment are needed. They make up for the missing one in
    // "[NoClose" and for the extra brace before z=1, giving 10 brackets and 12 braces; without
    // them both counts would be odd and the parse would fail.
    Reader r(
        "// leading comment ] }\n"
        "[ UNIT ]\n"
        "{\n"
        "  name=Knight\n"
        "}\n"
        "[Text]\n"
        "{\n"
        "\tdescription=first\n"
        "  // a comment line inside the value\n"
        "second;\n"
        "x=1; y=2;\n"
        "{ z=1;\n"
        "open=no semicolon\n"
        "w=2;\n"
        "Title\n"
        "\n"
        "=5;\n"
        "Two\n"
        "Words\n"
        "=6;\n"
        "dup=first;\n"
        "dup=second;\n"
        "\r\t  spaced  =  padded value  ;  trailing\n"
        "}\n"
        "[]\n"
        "{\n"
        "}\n"
        "[NoClose\n"
        "{\n"
        "k=v;\n"
        "}\n"
        "[after]\n"
        "{\n"
        "}\n");
    ASSERT_EQ(r.Parse(), 0);
    KvtReader *k = r.r;
    EXPECT_EQ(Kvt_Enter(k, "UNIT"), -1);  // blanks inside the brackets are kept
    // Names match without regard to case, here and for keys.
    ASSERT_EQ(Kvt_Enter(k, " unit "), 0);
    EXPECT_STREQ(Kvt_GetString(k, "name", nullptr), "Knight");  // "}" ended the value search
    Kvt_Leave(k);

    ASSERT_EQ(Kvt_Enter(k, "text"), 0);
    EXPECT_STREQ(Kvt_GetString(k, "description", nullptr), "first\n  // a comment line inside the value\nsecond");
    EXPECT_STREQ(Kvt_GetString(k, "x", nullptr), "1");
    EXPECT_EQ(Kvt_GetString(k, "y", nullptr), nullptr);  // one key per line
    EXPECT_EQ(Kvt_GetString(k, "z", nullptr), nullptr);  // rest of a brace line ignored
    // Without a semicolon on its own line the value runs on to the next one, so the w line becomes
    // part of open and no key w exists.
    EXPECT_STREQ(Kvt_GetString(k, "open", nullptr), "no semicolon\nw=2");
    EXPECT_EQ(Kvt_GetString(k, "w", nullptr), nullptr);
    EXPECT_EQ(Kvt_GetInt(k, "Title", -1), 5);
    // Blank space around a key is trimmed, but a line break inside it stays part of the name.
    EXPECT_EQ(Kvt_GetInt(k, "Two\nWords", -1), 6);
    // A lookup stops at the first of two equal keys, while the key list below shows both.
    EXPECT_STREQ(Kvt_GetString(k, "DUP", nullptr), "first");
    EXPECT_STREQ(Kvt_GetString(k, "spaced", nullptr), "padded value");
    std::vector<std::string> keys;
    for (const char *n = Kvt_FirstKey(k); n; n = Kvt_NextKey(k)) keys.push_back(n);
    EXPECT_EQ(keys, (std::vector<std::string>{"description", "x", "open", "Title", "Two\nWords", "dup", "dup",
                                              "spaced"}));
    Kvt_Leave(k);

    // Top-level sections in order; a section without "]" is listed as "" and never entered by name.
    std::vector<std::string> sections;
    for (const char *n = Kvt_FirstSection(k); n; n = Kvt_NextSection(k)) sections.push_back(n);
    // The sections after Text are still top-level although Text holds a second opening brace. A
    // brace without a section opens no level, so the next closing one already ends Text.
    EXPECT_EQ(sections, (std::vector<std::string>{" UNIT ", "Text", "", "", "after"}));
    // Index 2 is "[]" and index 3 the section without a closing bracket. Both are listed with an
    // empty name, so only the index tells them apart.
    ASSERT_EQ(Kvt_EnterIndex(k, 3), 0);
    EXPECT_STREQ(Kvt_GetString(k, "k", nullptr), "v");
    Kvt_Leave(k);
    EXPECT_EQ(Kvt_Enter(k, ""), 0);  // "[]" has an empty name
    Kvt_Leave(k);
    // Five sections give the indices 0 to 4.
    EXPECT_EQ(Kvt_EnterIndex(k, 5), -1);
    EXPECT_EQ(Kvt_EnterIndex(k, -1), -1);
}

// Every key of the first section as "name=value" lines.
std::string KeysOfFirstSection(const std::string &text) {
    Reader r(text);
    // A text that fails to open or parse gives a different answer from a section without keys,
    // which returns an empty string.
    if (!r.r || r.Parse() != 0 || Kvt_EnterIndex(r.r, 0) != 0) return "(no section)";
    std::string out;
    // Walks the nodes directly, so repeated keys would show too. Nodes without a value, such as
    // nested sections, are left out.
    for (KvtNode *n = r.r->current->firstChild; n; n = n->next)
        if (n->value) out += std::string(n->name) + "=" + n->value + "|";
    return out;
}

TEST(Kvt, RunsOfKeyLinesWithoutSemicolons) {
    // Without its own semicolon a value runs to the next one, unless a brace or a section line
    // comes first; then it keeps just its line. So a=1, b=2 and c=3; on three lines make one key a
    // holding all three, but end as three keys when only the closing brace follows. A semicolon in
    // a comment line does not count, as the third case shows.
    struct Case {
        const char *text;
        const char *keys;
    } cases[] = {
        {"[S]\n{\na=1\nb=2\nc=3\n}\n", "a=1|b=2|c=3|"},
        {"[S]\n{\na=1\nb=2\nc=3;\nd=4;\n}\n", "a=1\nb=2\nc=3|d=4|"},
        {"[S]\n{\na=1\n// x;\n\nb=2\n}\n[T]\n{\nc=3;\n}\n", "a=1|b=2|"},
        {"[S]\n{\na=1\nb=2\n[T]\nc=3\nd=4;\n{\n}\n}\n", "a=1|b=2|c=3\nd=4|"},
        {"[S]\n{\na=1\nb=2\n{\nc=3\nd=4;\ne=5\n}\n}\n", "a=1|b=2|c=3\nd=4|e=5|"},
        {"[S]\n{\na=1\nb=2\n}\n", "a=1|b=2|"},
        {"[S]\n{\n}\na=1\nb=2", "(empty)"},
    };
    for (const Case &c : cases) {
        std::string keys = KeysOfFirstSection(c.text);
        EXPECT_EQ(keys.empty() ? "(empty)" : keys, c.keys) << c.text;
    }

    // A long run without semicolons is read in one pass: 200,000 lines of
    // "kN=N" each keep their own value (the closing brace ends every search).
    // Searching again from every line would take many minutes here.
    const int count = 200000;
    std::string text = "[S]\n{\n";
    for (int i = 0; i < count; i++) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    // T is never closed, yet the second opening brace brings the total to four, and an even count
    // is all the bracket check asks for.
    text += "}\n[T]\n{\n{\nlast=x\n";
    Reader r(text);
    ASSERT_EQ(r.Parse(), 0);
    ASSERT_EQ(Kvt_Enter(r.r, "S"), 0);
    int seen = 0;
    // Each value must equal its position, so a swallowed, lost or reordered line shows at the
    // first wrong node.
    for (KvtNode *n = r.r->current->firstChild; n; n = n->next, seen++)
        ASSERT_EQ(std::string(n->value), std::to_string(seen)) << n->name;
    EXPECT_EQ(seen, count);
    Kvt_Leave(r.r);
    ASSERT_EQ(Kvt_Enter(r.r, "T"), 0);
    EXPECT_STREQ(Kvt_GetString(r.r, "last", nullptr), "x");  // the text ends the search
}

TEST(Kvt, BracesWithoutSectionsAndStrayClosers) {
    // The second closing brace has no level left to close and is ignored, and T is still open when
    // the text ends. Neither makes the parse fail.
    Reader r("{\na=1;\n}\n}\n[S]\n{\nb=2;\n}\n[T]\n{\n");
    ASSERT_EQ(r.Parse(), 0);
    EXPECT_EQ(Kvt_GetInt(r.r, "a", -1), 1);  // a brace without a section joins the current level
    ASSERT_EQ(Kvt_Enter(r.r, "s"), 0);
    EXPECT_EQ(Kvt_GetInt(r.r, "b", -1), 2);
}

TEST(Kvt, NestingLimit) {
    std::string text;
    // Two levels more than the 32 that can be opened: L0 to L31 open, L32 and L33 do not.
    for (int i = 0; i < 34; i++) text += "[L" + std::to_string(i) + "]\n{\n";
    text += "deep=1;\n";
    for (int i = 0; i < 34; i++) text += "}\n";
    Reader r(text);
    ASSERT_EQ(r.Parse(), 0);
    KvtReader *k = r.r;
    for (int i = 0; i < 32; i++) ASSERT_EQ(Kvt_Enter(k, ("l" + std::to_string(i)).c_str()), 0) << i;
    EXPECT_EQ(k->depth, 32);
    // The 33rd level was not opened by the parser, and the reader refuses a 33rd enter.
    EXPECT_EQ(Kvt_Enter(k, "L32"), -1);
    EXPECT_EQ(Kvt_EnterIndex(k, 0), -1);
    // The reader stands in L31 here. The key was written inside L33, but as the two innermost
    // levels were not opened it landed in the deepest one that was.
    EXPECT_EQ(Kvt_GetInt(k, "deep", 0), 1);
    // Eight leaves more than there are levels: at the root a further leave changes nothing, and
    // depth does not go below zero.
    for (int i = 0; i < 40; i++) Kvt_Leave(k);
    EXPECT_EQ(k->depth, 0);
    EXPECT_EQ(k->current, k->root);
    EXPECT_STREQ(Kvt_FirstSection(k), "L0");
}

TEST(Kvt, TypedGettersAndDefaults) {
    Reader r("[S]\n{\ni1=12abc;\ni2=abc;\ni3=  -7;\ni4=+3;\ni5=99999999999;\ni6=1.9;\n"
             "f1=1.5;\nf2=-2.25e1;\nf3=3junk;\nf4=.5;\nf5=1e999;\nf6=0x10;\nf7=x;\ns=text;\n}\n");
    ASSERT_EQ(r.Parse(), 0);
    KvtReader *k = r.r;
    ASSERT_EQ(Kvt_Enter(k, "S"), 0);
    struct IntCase {
        const char *key;
        int want;
    } ints[] = {{"i1", 12}, {"i2", 0}, {"i3", -7}, {"i4", 3}, {"i5", 2147483647}, {"i6", 1}, {"none", 42}};
    for (const IntCase &c : ints) EXPECT_EQ(Kvt_GetInt(k, c.key, 42), c.want) << c.key;
    struct FloatCase {
        const char *key;
        float want;
    } floats[] = {{"f1", 1.5f}, {"f2", -22.5f}, {"f3", 3.0f}, {"f4", 0.5f}, {"f6", 16.0f}, {"f7", 0.0f},
                  {"none", 0.123f}};
    // For a missing key the float default comes back with three decimals, 0.12345 as 0.123, unlike
    // the NULL reader case below, which returns it untouched.
    for (const FloatCase &c : floats) EXPECT_EQ(Kvt_GetFloat(k, c.key, 0.12345f), c.want) << c.key;
    EXPECT_TRUE(std::isinf(Kvt_GetFloat(k, "f5", 0)));
    EXPECT_EQ(Kvt_GetFloat(nullptr, "f1", 0.12345f), 0.12345f);  // NULL reader: default unchanged
    EXPECT_STREQ(Kvt_GetString(k, "S", "dflt"), "text");
    EXPECT_STREQ(Kvt_GetString(k, "missing", "dflt"), "dflt");
    EXPECT_EQ(Kvt_GetInt(nullptr, "i1", 5), 5);
    EXPECT_EQ(Kvt_Enter(nullptr, "S"), -1);
    EXPECT_EQ(Kvt_Enter(k, nullptr), -1);
}

TEST(Kvt, NumbersIgnoreTheLocale) {
    const char *comma[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"};
    const char *set = nullptr;
    // Locale names differ between systems and setlocale returns NULL for one that is not
    // installed, so the list is tried until one works.
    for (const char *l : comma)
        if ((set = setlocale(LC_NUMERIC, l))) break;
    // Under a decimal comma the C library's own strtod would stop at the point and give 1.
    EXPECT_EQ(Kvt_ParseDouble("1.5"), 1.5);
    EXPECT_EQ(Kvt_ParseDouble("  -0.25e2x"), -25.0);
    EXPECT_EQ(Kvt_ParseInt(" 17,5"), 17);
    // The locale belongs to the whole process, so it is set back before GTEST_SKIP, which returns
    // from the test. The skip comes last so that the checks run even without a comma locale.
    setlocale(LC_NUMERIC, "C");
    if (!set) GTEST_SKIP() << "no locale with a decimal comma installed";
}

TEST(Kvt, KitWriterRoundTrip) {
    using N = KitKvtNode;
    // The kit's writer and the engine's reader have to agree on the format, so what one writes is
    // read back through the other, nested section included.
    std::string text = KitKvt_Write({
        N::Section("Unit", {N::Key("Name", "Knight"), N::Key("Speed", "1.25"),
                            N::Section("Weapon", {N::Key("Damage", "40")})}),
        N::Section("Other", {}),
    });
    Reader r(text);
    ASSERT_EQ(r.Parse(), 0);
    KvtReader *k = r.r;
    ASSERT_EQ(Kvt_Enter(k, "unit"), 0);
    EXPECT_STREQ(Kvt_GetString(k, "name", ""), "Knight");
    EXPECT_EQ(Kvt_GetFloat(k, "speed", 0), 1.25f);
    ASSERT_EQ(Kvt_Enter(k, "weapon"), 0);
    EXPECT_EQ(Kvt_GetInt(k, "damage", 0), 40);
    Kvt_Leave(k);
    Kvt_Leave(k);
    ASSERT_EQ(Kvt_EnterIndex(k, 1), 0);
    // An empty section can be entered like any other; it just has no first key.
    EXPECT_EQ(Kvt_FirstKey(k), nullptr);
    Kvt_Leave(k);

    // A loop over sections may enter each one and leave before the next.
    std::vector<std::string> names;
    // The place in the section list has to survive the enter, lookup and leave in the loop body,
    // or the walk would stop early or repeat a section.
    for (const char *s = Kvt_FirstSection(k); s; s = Kvt_NextSection(k)) {
        names.push_back(s);
        ASSERT_EQ(Kvt_Enter(k, s), 0);
        Kvt_GetString(k, "name", "");
        Kvt_Leave(k);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Unit", "Other"}));
}

TEST(Kvt, ParseTextUnderAGivenRootAndTrim) {
    // A null root makes the parser create one. The second call gets that same root and adds B
    // after A instead of starting over. The caller owns the tree and frees it once.
    KvtNode *root = nullptr;
    ASSERT_EQ(Kvt_ParseText("[A]\n{\n}\n", &root), 0);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, "__root__");
    ASSERT_EQ(Kvt_ParseText("[B]\n{\n}\n", &root), 0);
    ASSERT_NE(root->firstChild, nullptr);
    ASSERT_NE(root->firstChild->next, nullptr);
    EXPECT_STREQ(root->firstChild->next->name, "B");
    Kvt_FreeTree(root);

    const char *t = " \t\v\f\r\n x y \n";
    // The end pointer is one past the last character. The result is a separate string that the
    // caller frees with Mem_Free; the blank between x and y is kept.
    char *trimmed = Kvt_Trim(t, t + strlen(t));
    EXPECT_STREQ(trimmed, "x y");
    Kvt_FreeTree(nullptr);
    Mem_Free(trimmed);
}

}  // namespace

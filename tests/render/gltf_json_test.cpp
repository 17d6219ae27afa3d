// The JSON document reader under the glTF reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "render/json.h"

namespace {

struct Parsed {
    JsonDocument doc{};
    // Nodes are held in one array and refer to each other by index, so tests check indices. String
    // nodes are offsets into text, which is why the text is kept beside the document.
    std::string text;
    int root = -1;
    explicit Parsed(std::string t) : text(std::move(t)) { root = Json_Parse(&doc, text.data(), text.size()); }
    ~Parsed() { Json_Free(&doc); }
    const JsonNode &Node(int i) const { return doc.nodes[i]; }
};

TEST(GltfJson, AcceptsAndRefusesTheEdgeCases)
{
    // A complete root value is enough, so "7 trailing" parses. The same kind of leftover inside an
    // array, as in "[truex]" or "[0x10]", makes the whole document fail.
    const struct {
        const char *text;
        bool parses;
    } cases[] = {
        {"{}", true},          {"[]", true},          {"", false},           {" \t\r\n", false},
        {"7 trailing", true},  {"[1,]", false},       {"[,1]", false},       {"[1 2]", false},
        {"{\"a\" 1}", false},  {"{\"a\":1,}", false}, {"{,\"a\":1}", false}, {"{a:1}", false},
        {"[-]", false},        {"[1e]", false},       {"tru", false},        {"nul", false},
        {"[truex]", false},    {"[0x10]", false},     {"[Infinity]", false}, {"[NaN]", false},
        {"\"abc", false},      {"\"ab\\", false},     {"[\"a\\\"b\"]", true},{"{\"a\":", false},
        {"[true,false,null]", true},
    };
    for (const auto &c : cases) {
        Parsed p(c.text);
        EXPECT_EQ(p.root >= 0, c.parses) << c.text;
    }
}

TEST(GltfJson, EmptyContainersHaveNoChildren)
{
    for (const char *text : {"{}", "[]"}) {
        Parsed p(text);
        ASSERT_EQ(p.root, 0);
        // The root takes node 0 even when it is empty. An empty container adds no placeholder
        // node, and firstChild is -1 rather than an index.
        EXPECT_EQ(p.doc.nodeCount, 1);
        EXPECT_EQ(p.Node(0).childCount, 0);
        EXPECT_EQ(p.Node(0).firstChild, -1);
    }
}

TEST(GltfJson, BytesAfterTheRootAreIgnored)
{
    Parsed p("7 and more");
    ASSERT_EQ(p.root, 0);
    EXPECT_EQ(p.Node(0).kind, JSON_NUMBER);
    EXPECT_EQ(p.Node(0).number, 7.0);
}

TEST(GltfJson, NestingStopsAt64)
{
    Parsed ok(std::string(64, '[') + std::string(64, ']'));
    EXPECT_EQ(ok.root, 0);
    // One level too many refuses the whole document; the outer 64 arrays are not handed back as a
    // partial result.
    Parsed deep(std::string(65, '[') + std::string(65, ']'));
    EXPECT_EQ(deep.root, -1);
}

TEST(GltfJson, NodeCountStopsAt100000)
{
    // The array itself plus n - 1 elements is n values.
    auto array = [](int values) {
        // For example, array(3) gives "[0,0]": the array and two zeros.
        std::string s = "[";
        for (int i = 0; i < values - 1; i++) s += i ? ",0" : "0";
        return s + "]";
    };
    Parsed ok(array(JSON_MAX_NODES));
    EXPECT_EQ(ok.root, 0);
    EXPECT_EQ(ok.doc.nodeCount, JSON_MAX_NODES);
    // Capacity ends exactly on the limit, so growth is held to JSON_MAX_NODES instead of running
    // past it.
    EXPECT_EQ(ok.doc.capacity, JSON_MAX_NODES);
    Parsed over(array(JSON_MAX_NODES + 1));
    EXPECT_EQ(over.root, -1);
}

TEST(GltfJson, NumbersReadAsTheAccumulationGives)
{
    // Huge exponents scale by at most 1e308: "1e400" stays finite, and "2e-400" becomes 2 / 1e308
    // rather than zero.
    const struct {
        const char *text;
        double value;
    } cases[] = {
        {"[+5]", 5.0},     {"[.5]", 0.5},      {"[5.]", 5.0},     {"[.]", 0.0},         {"[-.]", -0.0},
        {"[007]", 7.0},    {"[1e400]", 1e308}, {"[1e999]", 1e308}, {"[2e-400]", 2.0 / 1e308},
        {"[1.5E+2]", 150.0}, {"[-25e-1]", -2.5},
    };
    for (const auto &c : cases) {
        Parsed p(c.text);
        ASSERT_EQ(p.root, 0) << c.text;
        ASSERT_EQ(p.Node(0).childCount, 1) << c.text;
        const double v = p.Node(1).number;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;  // the accumulation, not the rounded decimal
        EXPECT_TRUE(std::isfinite(v)) << c.text;
        // -0.0 compares equal to 0.0, so only the sign bit shows that "[-.]" kept its minus.
        EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
    }
}

// The plain one-digit loop the unrolled reader must match.
double OneDigitAtATime(const std::string &s)
{
    double v = 0.0;
    size_t i = 0;
    while (i < s.size() && s[i] != '.') v = v * 10.0 + (s[i++] - '0');
    if (i < s.size()) {
        // The scale is multiplied down step by step, so its rounding error is part of the expected
        // result. For "12.34" the sum is 12, then + 3 * 0.1, then + 4 * (0.1 * 0.1). Taking the
        // scale from a table or adding in another order could change the last bits, and the test
        // below compares exactly.
        double f = 0.1;
        for (i++; i < s.size(); i++) {
            v = v + (s[i] - '0') * f;
            f = f * 0.1;
        }
    }
    return v;
}

TEST(GltfJson, LongDigitStringsMatchTheOneDigitLoop)
{
    std::string digits;
    for (int n = 1; n <= 40; n++) {
        // The digits run 7, 4, 1, 8, 5, 2, 9, 6, 3, 0 and repeat. At 40 digits the value is far
        // beyond what a 64-bit integer holds.
        digits += char('0' + (n * 7) % 10);
        // At n = 1 the last form is ".7", with no digit before the point.
        for (const std::string &text : {digits, digits + "." + digits, "0." + digits, digits.substr(0, n / 2) + "." + digits}) {
            const char *position = text.data();
            const double v = Json_ParseNumber(text.data(), text.data() + text.size(), &position);
            EXPECT_EQ(position, text.data() + text.size()) << text;
            EXPECT_EQ(v, OneDigitAtATime(text)) << text;
        }
    }
}

TEST(GltfJson, NothingReadLeavesThePositionAlone)
{
    for (const char *text : {"-", "+", "x", "e5", "-x"}) {
        // An unmoved position is how a caller tells "nothing read" from a real zero, since both
        // return 0.0. A sign alone does not count as read.
        const char *position = text;
        EXPECT_EQ(Json_ParseNumber(text, text + strlen(text), &position), 0.0);
        EXPECT_EQ(position, text) << text;
    }
}

TEST(GltfJson, StringsStayRawBytes)
{
    Parsed p("[\"a\\\"b\\u0041\"]");
    ASSERT_EQ(p.root, 0);
    const JsonNode &s = p.Node(1);
    EXPECT_EQ(s.kind, JSON_STRING);
    EXPECT_EQ(std::string(p.text.data() + s.stringStart, s.stringLength), "a\\\"b\\u0041");
}

TEST(GltfJson, DuplicateKeysAllStayAndTheFirstIsFound)
{
    // Keys are compared as raw bytes and by case. The fourth key would spell "nodes" if its escape
    // were decoded, but it is stored undecoded.
    Parsed p("{\"nodes\":1,\"nodes\":2,\"Nodes\":3,\"n\\u006fdes\":4}");
    ASSERT_EQ(p.root, 0);
    EXPECT_EQ(p.Node(0).childCount, 4);
    const int first = Json_FindMember(&p.doc, 0, "nodes", 5);
    ASSERT_GE(first, 0);
    EXPECT_EQ(p.Node(first).number, 1.0);
    EXPECT_EQ(Json_FindMember(&p.doc, 0, "NODES", 5), -1);
    EXPECT_EQ(Json_FindMember(&p.doc, first, "nodes", 5), -1);  // not an object
}

TEST(GltfJson, AccessorsFallBackOnEveryMismatch)
{
    Parsed p("[3.9, -2147483648, 2147483648, 1e31, true, \"7\", 0, null]");
    ASSERT_EQ(p.root, 0);
    // For use with indices 0 to 7 only: a missing element gives -1, which is no node.
    auto at = [&](int i) { return &p.Node(Json_ArrayElement(&p.doc, 0, i)); };
    EXPECT_EQ(Json_GetInt(at(0), -9), 3);
    EXPECT_EQ(Json_GetInt(at(1), -9), INT32_MIN);
    EXPECT_EQ(Json_GetInt(at(2), -9), -9);
    // 1e31 would fit in a float, yet the accessor refuses it and returns the fallback.
    EXPECT_EQ(Json_GetFloat(at(3), 5.0f), 5.0f);
    EXPECT_EQ(Json_GetInt(at(4), -9), -9);
    EXPECT_EQ(Json_GetInt(at(5), -9), -9);
    EXPECT_EQ(Json_IsTrue(at(4)), 1);
    EXPECT_EQ(Json_IsTrue(at(6)), 0);
    EXPECT_EQ(Json_IsTrue(at(7)), 0);
    EXPECT_EQ(Json_ArrayFloat(&p.doc, 0, 0, 0.0f), 3.9f);
    EXPECT_EQ(Json_ArrayFloat(&p.doc, 0, 8, 2.0f), 2.0f);
    EXPECT_EQ(Json_ArrayElement(&p.doc, 0, -1), -1);
    // Node 99 does not exist: the document has nine nodes, the array and its eight elements.
    EXPECT_EQ(Json_ArrayElement(&p.doc, 99, 0), -1);
}

}  // namespace

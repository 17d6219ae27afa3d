/*
 * Turns a tree of keys and sections into KVT text by recursion, each level appending to one shared
 * string. The plain writer keeps nodes in the order given, while the styled one splits each level
 * into entries and sections, so a mixed level comes out grouped even with the default style. Flat
 * sections are first built into a two-level tree and then go through the plain writer. Names and
 * values are written without escaping.
 */
#include "datakit/kvt_writer.h"

#include <algorithm>

static void WriteNodes(const std::vector<KitKvtNode> &nodes, int depth, std::string &out) {
    std::string indent(size_t(depth), '\t');
    for (const KitKvtNode &n : nodes) {
        if (n.section) {
            out += indent + "[" + n.name + "]\n" + indent + "{\n";
            WriteNodes(n.children, depth + 1, out);
            out += indent + "}\n";
        } else {
            out += indent + n.name + "=" + n.value + ";\n";
        }
    }
}

std::string KitKvt_Write(const std::vector<KitKvtNode> &top) {
    std::string out;
    WriteNodes(top, 0, out);
    return out;
}

// Changes only a to z, whatever the locale, and works on a copy, so the node keeps its own
// spelling.
static std::string Capitals(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

static void WriteStyled(const std::vector<KitKvtNode> &nodes, int depth, const KitKvtStyle &st, std::string &out) {
    const char *eol = st.crlf ? "\r\n" : "\n";
    // With blanks, depth 2 gives 2 * 3 + 1 = 7 spaces and a tab; without, two tabs.
    std::string indent = st.blanks ? std::string(size_t(depth) * 3 + 1, ' ') + "\t" : std::string(size_t(depth), '\t');
    std::vector<const KitKvtNode *> entries, sections;
    for (const KitKvtNode &n : nodes) (n.section ? sections : entries).push_back(&n);
    // Only entries are reversed; sections keep their order.
    if (st.reverseKeys) std::reverse(entries.begin(), entries.end());
    auto writeEntries = [&] {
        if (st.comments && !entries.empty()) out += indent + "// the entries" + eol;
        for (const KitKvtNode *n : entries) {
            std::string key = st.capitalKeys ? Capitals(n->name) : n->name;
            out += indent + key + (st.blanks ? " \t= " : "=") + n->value + ";";
            if (st.noteAfterSemicolon) out += " a note = ignored";
            // The std::string is needed because two character pointers cannot be joined with +.
            out += (st.blanks ? " \t" : "") + std::string(eol);
            if (st.blanks) out += eol;
        }
    };
    auto writeSections = [&] {
        for (const KitKvtNode *n : sections) {
            if (st.comments) out += indent + "// section " + n->name + eol;
            out += indent + "[" + (st.capitalKeys ? Capitals(n->name) : n->name) + "]" + eol + indent + "{" + eol;
            WriteStyled(n->children, depth + 1, st, out);
            out += indent + "}" + eol;
            if (st.blanks) out += std::string("  ") + eol;
        }
    };
    if (st.sectionsFirst) {
        writeSections();
        writeEntries();
    } else {
        writeEntries();
        writeSections();
    }
}

std::string KitKvt_WriteStyled(const std::vector<KitKvtNode> &top, const KitKvtStyle &style) {
    std::string out;
    if (style.comments) out += std::string("// written by the data kit") + (style.crlf ? "\r\n" : "\n");
    WriteStyled(top, 0, style, out);
    return out;
}

std::string KitKvt_WriteSections(const std::vector<KitKvtSection> &sections)
{
    std::vector<KitKvtNode> top;
    for (const KitKvtSection &section : sections) {
        std::vector<KitKvtNode> keys;
        for (const auto &kv : section.keys) keys.push_back(KitKvtNode::Key(kv.first, kv.second));
        top.push_back(KitKvtNode::Section(section.name, std::move(keys)));
    }
    return KitKvt_Write(top);
}

// KVT text files from a tree, for tests and the demo game folder.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct KitKvtNode {
    std::string name;
    std::string value;                 // keys only; a value may not hold ';'
    bool section = false;
    std::vector<KitKvtNode> children;  // sections only

    static KitKvtNode Key(std::string name, std::string value) {
        KitKvtNode n;
        n.name = std::move(name);
        n.value = std::move(value);
        return n;
    }
    static KitKvtNode Section(std::string name, std::vector<KitKvtNode> children) {
        KitKvtNode n;
        n.name = std::move(name);
        n.section = true;
        n.children = std::move(children);
        return n;
    }
};

// "[Name]" / "{" / "\tkey=value;" / "}" lines, tab-indented by depth.
std::string KitKvt_Write(const std::vector<KitKvtNode> &top);

// Layouts a reader must not tell apart from the plain one: keys reordered and
// in capitals, blanks and blank lines, comment lines, notes after the ';',
// sub-sections before the entries of their section, CR LF line ends.
struct KitKvtStyle {
    bool reverseKeys = false;      // each section's entries in reverse order
    bool capitalKeys = false;      // keys and section names in capitals
    bool blanks = false;           // odd indentation, blank lines, blanks around '='
    bool comments = false;         // "//" lines before every section and entry group
    bool noteAfterSemicolon = false;
    bool sectionsFirst = false;    // a section's sub-sections before its entries
    bool crlf = false;
};

std::string KitKvt_WriteStyled(const std::vector<KitKvtNode> &top, const KitKvtStyle &style);

// A flat section: its name and its keys in file order, written as given.
struct KitKvtSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
};
std::string KitKvt_WriteSections(const std::vector<KitKvtSection> &sections);

// KVT text files from a tree, for tests and the demo game folder.
#pragma once
#include <string>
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

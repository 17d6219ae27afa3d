#include "datakit/kvt_writer.h"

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

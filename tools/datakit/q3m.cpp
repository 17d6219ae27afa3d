/*
 * Serialises a tree of model nodes into one flat byte buffer whose links are 32-bit offsets from
 * the start of the buffer. Writer appends a node's fixed header, then its data and children, and
 * patches each offset into place once its target is written; 0 means absent. KitQ3m_Write then
 * applies the requested damage to the finished bytes, guided by the recorded header offsets and
 * parents. KitQ3m_Damaged feeds it a small sample model, altered either in the tree or through the
 * options.
 */
#include "datakit/q3m.h"

#include "core/bytes.h"

namespace {

struct Writer {
    std::vector<uint8_t> out;
    KitQ3mLayout layout;
    std::vector<int> parent;

    uint32_t Here() const { return uint32_t(out.size()); }
    uint32_t Put32(uint32_t v)
    {
        uint32_t at = Here();
        out.resize(out.size() + 4);
        Bytes_PutU32(&out[at], v);
        return at;
    }
    // The four bytes at this offset must already exist. Callers hold offsets rather than pointers
    // because an append may move the buffer.
    void Patch(uint32_t at, uint32_t v) { Bytes_PutU32(&out[at], v); }
    uint32_t PutName(const std::string &name)
    {
        uint32_t at = Here();
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        return at;
    }

    // Writes the node's header and data, then its children; returns the
    // header offset.
    uint32_t Node(const KitQ3mNode &n, int parentIndex)
    {
        // Taken before the push, so it is this node's depth-first number; header, vertices and
        // parent must grow together for one index to fit all three.
        int index = int(layout.header.size());
        uint32_t header = Here();
        layout.header.push_back(header);
        layout.vertices.push_back(0);
        parent.push_back(parentIndex);
        // The zero fill matters: a node without a name, vertices, prims, children or a next
        // sibling keeps 0 in that field.
        out.resize(out.size() + 52, 0);
        Patch(header + 4, uint32_t(n.vertices.size()));
        Patch(header + 8, uint32_t(n.prims.size()));
        Patch(header + 12, uint32_t(n.selectionPrim));
        Patch(header + 16, uint32_t(n.x));
        Patch(header + 20, uint32_t(n.y));
        Patch(header + 24, uint32_t(n.z));
        if (!n.name.empty()) Patch(header + 28, PutName(n.name));
        if (!n.vertices.empty()) {
            layout.vertices[size_t(index)] = Here();
            Patch(header + 36, Here());
            for (const auto &v : n.vertices)
                for (int32_t c : v) Put32(uint32_t(c));
        }
        if (!n.prims.empty()) {
            uint32_t prims = Here();
            Patch(header + 40, prims);
            // The records are reserved as one run before any indices or texture names are
            // appended, so those land behind the table. With two prims at offset 200 the records
            // start at 200 and 232, and the first index list at 264.
            out.resize(out.size() + 32 * n.prims.size(), 0);
            for (size_t i = 0; i < n.prims.size(); ++i) {
                const KitQ3mPrim &p = n.prims[i];
                uint32_t rec = prims + uint32_t(32 * i);
                Patch(rec, uint32_t(p.colour));
                Patch(rec + 4, uint32_t(p.indices.size()));
                if (!p.indices.empty()) {
                    Patch(rec + 12, Here());
                    for (uint16_t k : p.indices) {
                        out.push_back(uint8_t(k));
                        out.push_back(uint8_t(k >> 8));
                    }
                }
                if (!p.texture.empty()) Patch(rec + 16, PutName(p.texture));
            }
        }
        // Offset 0 can stand for no previous child because only the root's header lies there. The
        // first child goes into this header at 48, later ones into the sibling before them at 44.
        // Siblings are looped over, so recursion follows the tree's depth, not its width.
        uint32_t previous = 0;
        for (const KitQ3mNode &child : n.children) {
            uint32_t at = Node(child, index);
            if (previous == 0)
                Patch(header + 48, at);
            else
                Patch(previous + 44, at);
            previous = at;
        }
        return header;
    }
};

}  // namespace

std::vector<uint8_t> KitQ3m_Write(const KitQ3mNode &root, const KitQ3mOptions &o, KitQ3mLayout *layoutOut)
{
    Writer w;
    w.Node(root, -1);
    const auto &h = w.layout.header;
    auto valid = [&](int i) { return i >= 0 && size_t(i) < h.size(); };
    if (valid(o.childToParentAt) && w.parent[size_t(o.childToParentAt)] >= 0)
        w.Patch(h[size_t(o.childToParentAt)] + 48, h[size_t(w.parent[size_t(o.childToParentAt)])]);
    if (valid(o.shareFrom) && valid(o.shareTo)) w.Patch(h[size_t(o.shareFrom)] + 48, h[size_t(o.shareTo)]);
    if (o.rootNameRunsToEnd) {
        uint32_t at = w.Here();
        std::string name = root.name.empty() ? std::string("unterminated") : root.name;
        w.out.insert(w.out.end(), name.begin(), name.end());
        // The root's header starts at offset 0, so 28 is its name field. A copy of the name
        // written earlier stays in the file unreferenced.
        w.Patch(28, at);
    }
    if (valid(o.nameOffsetPastEndAt)) w.Patch(h[size_t(o.nameOffsetPastEndAt)] + 28, w.Here() + 100);
    // Cutting comes last because the patches above need the full buffer; the layout handed back
    // still describes the uncut file.
    if (o.truncateTo >= 0 && size_t(o.truncateTo) < w.out.size()) w.out.resize(size_t(o.truncateTo));
    if (layoutOut) *layoutOut = w.layout;
    return w.out;
}

KitQ3mNode KitQ3m_Box(const std::string &name, int32_t hx, int32_t hy, int32_t hz, const std::string &topTexture,
                      int32_t colour)
{
    KitQ3mNode n;
    n.name = name;
    // Bottom corners 0..3, top corners 4..7. Every face is wound so that
    // (b - a) x (c - a) of its first three corners points out of the box, as
    // the views cull and shade (x east, y up, z south).
    n.vertices = {{-hx, 0, -hz}, {hx, 0, -hz}, {hx, 0, hz}, {-hx, 0, hz},
                  {-hx, 2 * hy, -hz}, {hx, 2 * hy, -hz}, {hx, 2 * hy, hz}, {-hx, 2 * hy, hz}};
    n.prims = {
        {colour, "", {0, 1, 2, 3}},          // ground quad, the selection prim
        {colour, topTexture, {7, 6, 5, 4}},  // top
        {colour, "", {4, 5, 1, 0}},          // north
        {colour, "", {5, 6, 2, 1}},          // east
        {colour, "", {6, 7, 3, 2}},          // south
        {colour, "", {7, 4, 0, 3}},          // west
    };
    n.selectionPrim = 0;
    return n;
}

KitQ3mNode KitQ3m_UnitModel(int32_t size, const std::string &texture)
{
    // size times 65536 has to fit an int32_t, so size must stay below 32768. For size 8 the base
    // is 4 units high, and the turret's y is 4 as well.
    const int32_t u = 65536;
    KitQ3mNode base = KitQ3m_Box("base", size * u, size * u / 4, size * u, texture, 3);
    KitQ3mNode turret = KitQ3m_Box("turret", size * u / 2, size * u / 4, size * u / 2, texture, 5);
    turret.y = size * u / 2;
    turret.selectionPrim = -1;
    KitQ3mNode barrel = KitQ3m_Box("barrel", size * u / 8, size * u / 8, size * u, "", 7);
    barrel.y = size * u / 4;
    barrel.z = size * u;
    barrel.selectionPrim = -1;
    KitQ3mNode light;
    light.name = "light";
    light.x = size * u / 2;
    light.y = size * u / 2;
    light.vertices = {{0, 0, 0}, {u, 0, 0}, {0, u, 0}};
    light.prims = {{9, "", {0, 1, 2}}};
    turret.children.push_back(std::move(barrel));
    base.children.push_back(std::move(turret));
    base.children.push_back(std::move(light));
    return base;
}

std::vector<uint8_t> KitQ3m_Damaged(KitQ3mDamage kind)
{
    KitQ3mNode model = KitQ3m_UnitModel(8, "metal");
    KitQ3mOptions o;
    switch (kind) {
    case KitQ3mDamage::ChildToAncestor: o.childToParentAt = 2; break;
    case KitQ3mDamage::SharedNode:
        o.shareFrom = 3;
        o.shareTo = 2;
        break;
    case KitQ3mDamage::SiblingChain:
        for (int i = 0; i < 100000; ++i) model.children.push_back(KitQ3mNode{});
        break;
    // The turret has 8 vertices, numbered 0 to 7, so index 8 is the first one out of range.
    case KitQ3mDamage::BadIndex: model.children[0].prims[1].indices[2] = uint16_t(model.children[0].vertices.size()); break;
    case KitQ3mDamage::Verts10001: model.children[0].children[0].vertices.resize(10001, {1, 2, 3}); break;
    case KitQ3mDamage::Indices65: model.children[1].prims[0].indices.resize(65, 1); break;
    case KitQ3mDamage::Truncated: {
        KitQ3mLayout layout;
        // A first, undamaged pass finds the barrel's vertices; the second writes the same bytes,
        // so the offset still holds. Six bytes keep one whole coordinate and half of the next.
        KitQ3m_Write(model, o, &layout);
        o.truncateTo = layout.vertices[2] + 6;
        break;
    }
    case KitQ3mDamage::NamePastEnd: o.nameOffsetPastEndAt = 1; break;
    case KitQ3mDamage::NameRunsToEnd: o.rootNameRunsToEnd = true; break;
    }
    return KitQ3m_Write(model, o);
}

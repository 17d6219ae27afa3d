/*
 * Reads a model file into an owned tree of nodes, frees such trees and prints them. Obj3D_Load
 * chooses between the loose file and the VFS, passes the bytes to Obj3D_ParseNode and wraps the
 * resulting root in a model. Below that, ParseChain links siblings and recurses into children,
 * while ParseOne and ParsePrims fill a single node; one ParseState travels through them all, so
 * its limits apply to the whole parse and not to one branch. A failure at any depth frees what was
 * built so far on the way up, so callers get either the complete tree or null.
 */
#include "units/obj3d.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "core/bytes.h"
#include "core/mem.h"
#include "data/vfs.h"
#include "world/world.h"

static int g_Obj3DPreferLoose = 1;
// Null means that no texture source is registered; Obj3D_DumpTree tests this before calling
// through it.
static Obj3DTextureLookup g_Obj3DTextureLookup = nullptr;

void Obj3D_SetPreferLooseFiles(int flag) { g_Obj3DPreferLoose = flag != 0; }
int Obj3D_PrefersLooseFiles() { return g_Obj3DPreferLoose; }
void Obj3D_SetTextureLookup(Obj3DTextureLookup lookup) { g_Obj3DTextureLookup = lookup; }

void Obj3D_FreeNode(Q3MNode *node)
{
    // Children and siblings form a binary tree; rotating each first child up
    // into the sibling chain frees it in one pass with no stack at all.
    while (node) {
        if (Q3MNode *child = node->firstChild) {
            // With a root A and children B and C, the first turn makes A follow B and leaves C as
            // A's first child. B is freed, then the same turn puts C in front of A, and A goes
            // last, when it has no children left.
            node->firstChild = child->nextSibling;
            child->nextSibling = node;
            node = child;
            continue;
        }
        Q3MNode *next = node->nextSibling;
        // Nodes that failed halfway through parsing come here too. They rely on the zero-filled
        // memory from Mem_Calloc: arrays not yet read are null and their counts are still 0.
        for (int i = 0; i < node->primCount && node->prims; ++i) Mem_Free(node->prims[i].indices);
        Mem_Free(node->prims);
        Mem_Free(node->vertices);
        Mem_Free(node);
        node = next;
    }
}

void Obj3D_Free(Q3MModel *model)
{
    if (!model) return;
    Obj3D_FreeNode(model->root);
    Mem_Free(model);
}

namespace {

// State of one parse, shared by reference through the whole recursion. The byte buffer is borrowed
// and must outlive the parse; the finished nodes keep no pointer into it.
struct ParseState {
    const uint8_t *bytes;
    uint64_t length;
    std::unordered_set<uint32_t> seen;  // node header offsets already parsed
    int nodes = 0;
    int64_t vertices = 0;
};

// Offsets come from 32-bit fields and sizes from counts that were limited beforehand, so the
// 64-bit sum cannot wrap. A range ending exactly at the end passes: offset 0 with size 52 fits a
// file of 52 bytes.
bool Within(const ParseState &s, uint64_t offset, uint64_t size) { return offset + size <= s.length; }

// At most 31 bytes, stopping at a NUL or the end of the file.
void CopyName(const ParseState &s, uint32_t offset, char out[32])
{
    // Clearing all 32 bytes and copying at most 31 guarantees the terminator. An offset past the
    // end of the file gives an empty name, not a failed parse.
    memset(out, 0, 32);
    for (uint64_t i = 0; i < 31 && offset + i < s.length && s.bytes[offset + i]; ++i) out[i] = char(s.bytes[offset + i]);
}

bool ParsePrims(ParseState &s, Q3MNode *node, uint32_t arrayOffset)
{
    // The caller has already checked that the whole record array lies inside the file, so only the
    // lists that the records point to need a check here.
    for (int32_t i = 0; i < node->primCount; ++i) {
        const uint8_t *rec = s.bytes + arrayOffset + uint64_t(i) * OBJ3D_PRIM_SIZE;
        Q3MPrim *prim = &node->prims[i];
        prim->colour = int32_t(Bytes_GetU32(rec));
        uint32_t count = Bytes_GetU32(rec + 4);
        uint32_t listOffset = Bytes_GetU32(rec + 12);
        uint32_t textureOffset = Bytes_GetU32(rec + 16);
        if (textureOffset != 0) CopyName(s, textureOffset, prim->texture);
        // A prim without indices is valid and keeps its null list and zero count, along with its
        // colour and texture.
        if (count == 0) continue;
        if (count > OBJ3D_MAX_PRIM_INDICES) {
            fprintf(stderr, "Obj3D: prim has %u vert indices (suspicious)\n", count);
            return false;
        }
        if (!Within(s, listOffset, 2ull * count)) {
            fprintf(stderr, "Obj3D: prim vert list at 0x%x out of bounds\n", listOffset);
            return false;
        }
        prim->indices = static_cast<uint16_t *>(Mem_Alloc(2u * count));
        if (!prim->indices) {
            fprintf(stderr, "Obj3D: out of memory reading a prim\n");
            return false;
        }
        prim->indexCount = int32_t(count);
        for (uint32_t k = 0; k < count; ++k) prim->indices[k] = Bytes_GetU16(s.bytes + listOffset + 2ull * k);
        // ParseOne sets vertexCount before calling this, and a node without vertices has 0, which
        // refuses every index. On failure the lists already read stay attached to the node, and
        // the caller frees them with it.
        for (uint32_t k = 0; k < count; ++k)
            if (prim->indices[k] >= node->vertexCount) {
                fprintf(stderr, "Obj3D: prim vertex index %u >= node verts %d\n", unsigned(prim->indices[k]),
                        node->vertexCount);
                return false;
            }
    }
    return true;
}

// One node without its child and sibling; their offsets go out.
Q3MNode *ParseOne(ParseState &s, uint32_t offset, uint32_t *childOffset, uint32_t *nextOffset)
{
    if (!Within(s, offset, OBJ3D_HEADER_SIZE)) {
        fprintf(stderr, "Obj3D: header at 0x%x out of bounds\n", offset);
        return nullptr;
    }
    // This catches only the same offset coming up again. Headers at different offsets may still
    // overlap, for example at 0 and 4, and the node count below puts a bound on those.
    if (!s.seen.insert(offset).second) {
        fprintf(stderr, "Obj3D: node at 0x%x is reached twice (a loop or a shared node); aborting parse\n", offset);
        return nullptr;
    }
    const uint8_t *h = s.bytes + offset;
    uint32_t verts = Bytes_GetU32(h + 4), prims = Bytes_GetU32(h + 8);
    // Limiting the counts before anything is allocated keeps the sizes below small: 10000 vertices
    // take 120000 bytes.
    if (verts > OBJ3D_MAX_NODE_VERTS || prims > OBJ3D_MAX_NODE_PRIMS) {
        fprintf(stderr, "Obj3D: node at 0x%x has implausible counts (verts=%u prims=%u); aborting parse\n", offset,
                verts, prims);
        return nullptr;
    }
    // Each node needs its header's bytes: a file holds no more nodes than
    // that, however many a well-formed tree of it has.
    if (uint64_t(++s.nodes) > s.length / OBJ3D_HEADER_SIZE) {
        fprintf(stderr, "Obj3D: node at 0x%x is one too many (a file of %llu bytes holds at most %llu nodes); aborting parse\n",
                offset, (unsigned long long)s.length, (unsigned long long)(s.length / OBJ3D_HEADER_SIZE));
        return nullptr;
    }
    // Added up before the allocation, so a model over the total is refused without reserving
    // memory for the node that exceeds it.
    s.vertices += verts;
    if (s.vertices > OBJ3D_MAX_VERTICES) {
        fprintf(stderr, "Obj3D: node at 0x%x brings the model above %d vertices; aborting parse\n", offset,
                OBJ3D_MAX_VERTICES);
        return nullptr;
    }
    Q3MNode *node = static_cast<Q3MNode *>(Mem_Calloc(1, sizeof(Q3MNode)));
    if (!node) {
        fprintf(stderr, "Obj3D: out of memory reading the node at 0x%x\n", offset);
        return nullptr;
    }
    node->x = int32_t(Bytes_GetU32(h + 16));
    node->y = int32_t(Bytes_GetU32(h + 20));
    node->z = int32_t(Bytes_GetU32(h + 24));
    node->selectionPrim = int32_t(Bytes_GetU32(h + 12));
    if (uint32_t nameOffset = Bytes_GetU32(h + 28)) CopyName(s, nameOffset, node->name);
    *nextOffset = Bytes_GetU32(h + 44);
    *childOffset = Bytes_GetU32(h + 48);

    if (verts != 0) {
        uint32_t at = Bytes_GetU32(h + 36);
        if (!Within(s, at, 12ull * verts)) {
            fprintf(stderr, "Obj3D: vertex array at 0x%x out of bounds\n", at);
            Obj3D_FreeNode(node);
            return nullptr;
        }
        node->vertices = static_cast<float *>(Mem_Alloc(12ull * verts));
        if (!node->vertices) {
            fprintf(stderr, "Obj3D: out of memory reading the node at 0x%x\n", offset);
            Obj3D_FreeNode(node);
            return nullptr;
        }
        // The count is set only once the array exists, so a node freed early never claims vertices
        // it does not have. The file stores whole numbers, which become floats here.
        node->vertexCount = int32_t(verts);
        for (uint32_t i = 0; i < 3 * verts; ++i) node->vertices[i] = float(int32_t(Bytes_GetU32(s.bytes + at + 4ull * i)));
    }
    if (prims != 0) {
        uint32_t at = Bytes_GetU32(h + 40);
        if (!Within(s, at, uint64_t(OBJ3D_PRIM_SIZE) * prims)) {
            fprintf(stderr, "Obj3D: prim array at 0x%x out of bounds\n", at);
            Obj3D_FreeNode(node);
            return nullptr;
        }
        node->prims = static_cast<Q3MPrim *>(Mem_Calloc(prims, sizeof(Q3MPrim)));
        if (!node->prims) {
            fprintf(stderr, "Obj3D: out of memory reading the node at 0x%x\n", offset);
            Obj3D_FreeNode(node);
            return nullptr;
        }
        // Must be set before ParsePrims, which loops up to it, and before any failure there, since
        // Obj3D_FreeNode uses it to find the index lists.
        node->primCount = int32_t(prims);
        if (!ParsePrims(s, node, at)) {
            Obj3D_FreeNode(node);
            return nullptr;
        }
    }
    return node;
}

// A node and its sibling chain, walked in a loop; only children recurse.
Q3MNode *ParseChain(ParseState &s, uint32_t offset, int depth)
{
    // link points at the place where the next node belongs, first head and then the nextSibling of
    // the last node, so head owns the whole chain whenever the loop breaks off.
    Q3MNode *head = nullptr, **link = &head;
    for (;;) {
        uint32_t childOffset = 0, nextOffset = 0;
        Q3MNode *node = ParseOne(s, offset, &childOffset, &nextOffset);
        if (!node) break;
        *link = node;
        link = &node->nextSibling;
        if (childOffset != 0) {
            // The top chain has depth 0, so with a limit of 256 the deepest nodes allowed have
            // depth 255.
            if (depth + 1 >= OBJ3D_MAX_DEPTH) {
                fprintf(stderr, "Obj3D: node at 0x%x lies deeper than %d levels; aborting parse\n", childOffset,
                        OBJ3D_MAX_DEPTH);
                break;
            }
            node->firstChild = ParseChain(s, childOffset, depth + 1);
            // Null here means that the child chain failed and has freed its own nodes; breaking
            // off makes this level free its nodes as well.
            if (!node->firstChild) break;
        }
        if (nextOffset == 0) return head;
        offset = nextOffset;
    }
    Obj3D_FreeNode(head);
    return nullptr;
}

}  // namespace

Q3MNode *Obj3D_ParseNode(const uint8_t *bytes, uint32_t length, uint32_t offset)
{
    if (!bytes) return nullptr;
    ParseState s;
    s.bytes = bytes;
    s.length = length;
    return ParseChain(s, offset, 0);
}

int Obj3D_Load(Q3MModel **out, const char *path)
{
    if (out) *out = nullptr;
    if (!out || !path) return -1;
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    bool have = false;
    // A loose file that is found but empty is released and the VFS is tried next, so an empty file
    // does not hide the archived model.
    if (g_Obj3DPreferLoose && VFS_ReadLooseFile(path, &bytes, &length) == 0) {
        have = bytes && length > 0;
        if (!have) VFS_FreeData(bytes);
    }
    if (!have && VFS_ReadFile(path, &bytes, &length) != 0) {
        fprintf(stderr, "Obj3D_Load: VFS_ReadFile failed for %s\n", path);
        return -1;
    }
    if (length < OBJ3D_HEADER_SIZE) {
        fprintf(stderr, "Obj3D_Load: %s too small (%u bytes)\n", path, length);
        VFS_FreeData(bytes);
        return -1;
    }
    Q3MNode *root = Obj3D_ParseNode(bytes, length, 0);
    // Names, vertices and indices were all copied into the nodes, so the file data can go whether
    // or not the parse succeeded.
    VFS_FreeData(bytes);
    if (!root) return -1;
    Q3MModel *model = static_cast<Q3MModel *>(Mem_Calloc(1, sizeof(Q3MModel)));
    if (!model) {
        Obj3D_FreeNode(root);
        return -1;
    }
    model->root = root;
    *out = model;
    return 0;
}

void Obj3D_DumpTree(const Q3MNode *node, int depth, int colour)
{
    if (!node) return;
    // Depth 3 indents by 6 spaces and depth 30 by 60, where it stays for deeper nodes; the
    // buffer's 61st byte holds the terminator.
    int width = depth < 0 ? 0 : (depth > 30 ? 60 : 2 * depth);
    char indent[61];
    memset(indent, ' ', size_t(width));
    indent[width] = 0;
    fprintf(stderr, "%snode='%s' v=%d p=%d offset=(%d,%d,%d)\n", indent, node->name, node->vertexCount,
            node->primCount, node->x, node->y, node->z);
    for (int i = 0; i < node->primCount; ++i) {
        const Q3MPrim &p = node->prims[i];
        GpuTexture *texture = nullptr;
        float region[4] = {0, 0, 0, 0};
        if (p.texture[0] && g_Obj3DTextureLookup) {
            texture = g_Obj3DTextureLookup(p.texture, colour, region);
            // Clears whatever a failed lookup may have written, so that a missing texture prints
            // as a zero region.
            if (!texture) region[0] = region[1] = region[2] = region[3] = 0;
        }
        fprintf(stderr, "%s  prim[%d] nv=%d tex='%s' atlas=%p uv=(%.4f,%.4f,%.4fx%.4f) clr=%u\n", indent, i,
                p.indexCount, p.texture[0] ? p.texture : "(none)", static_cast<void *>(texture), double(region[0]),
                double(region[1]), double(region[2]), double(region[3]), unsigned(p.colour));
    }
    // Siblings of the starting node are not printed; only the levels below it are walked through
    // their sibling chains.
    for (const Q3MNode *child = node->firstChild; child; child = child->nextSibling)
        Obj3D_DumpTree(child, depth + 1, colour);
}

// Loose model files come first again once a battle (or a restore) is over.
WORLD_STEP_REGISTRAR(kLooseFilesStep, WORLD_STEP_PREFER_LOOSE_FILES, [](GameWorld *, AppContext *) {
    Obj3D_SetPreferLooseFiles(1);
});

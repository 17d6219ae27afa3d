/*
 * Turns a map's parts into one digest. The two text parts are parsed into a tree of nodes, printed
 * back in one fixed spelling and then hashed, while the terrain and cmt bytes are hashed as they
 * are. CanonKvt_Parse, CanonKvt_Write and the growing CanonText do the rewriting,
 * MapFingerprint_FromParts puts a tag and length line before each part's bytes, and
 * MapFingerprint_Compute reads the parts from the VFS and passes them on.
 */
#include "net/mapfp.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "core/sha256.h"
#include "data/vfs.h"
#include "world/maplist.h"

static const char *const kPartExt[MAP_PART_COUNT] = {"trq", "mqh", "cmt", "kvt", "txt"};

const char *MapParts_Extension(int part) { return part >= 0 && part < MAP_PART_COUNT ? kPartExt[part] : ""; }

uint64_t MapFingerprint_Key(const uint8_t fingerprint[MAP_FINGERPRINT_SIZE])
{
    uint64_t key = 0;
    for (int i = 0; i < 8; ++i) key = key << 8 | fingerprint[i];
    return key;
}

// ---------------------------------------------------------------------------
// Canonical text

static void CanonText_Append(CanonText *t, const char *bytes, size_t n)
{
    if (t->failed || n == 0) return;
    if (t->length + n > t->capacity) {
        size_t capacity = t->capacity ? t->capacity : 1024;
        while (capacity < t->length + n) {
            // Tested before doubling, so the capacity cannot pass MEM_MAX_SIZE or wrap. A text of
            // 1000 bytes that takes 1500 more goes from 1024 to 2048 to 4096.
            if (capacity > MEM_MAX_SIZE / 2) {
                t->failed = 1;
                return;
            }
            capacity *= 2;
        }
        char *grown = (char *)Mem_Realloc(t->bytes, capacity);
        if (!grown) {
            t->failed = 1;
            return;
        }
        t->bytes = grown;
        t->capacity = capacity;
    }
    std::memcpy(t->bytes + t->length, bytes, n);
    t->length += n;
}

static void CanonText_Add(CanonText *t, const char *text) { CanonText_Append(t, text, std::strlen(text)); }

void CanonText_Free(CanonText *text)
{
    if (!text) return;
    Mem_FreeIfSet(text->bytes);
    std::memset(text, 0, sizeof *text);
}

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A copy of [begin, end), lower-cased when asked.
static char *CopyText(const char *begin, const char *end, bool lower)
{
    size_t n = size_t(end - begin);
    char *copy = (char *)Mem_Alloc(n + 1);
    if (!copy) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        char c = begin[i];
        copy[i] = lower && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    copy[n] = 0;
    return copy;
}

// A NULL valueBegin makes a section; an empty range makes an entry whose value is "". The line
// "name=" is thus an entry and not a section.
static CanonKvtNode *NewNode(const char *nameBegin, const char *nameEnd, const char *valueBegin, const char *valueEnd)
{
    CanonKvtNode *node = (CanonKvtNode *)Mem_Calloc(1, sizeof(CanonKvtNode));
    if (!node) return nullptr;
    node->name = CopyText(nameBegin, nameEnd, true);
    if (valueBegin) node->value = CopyText(valueBegin, valueEnd, false);
    if (!node->name || (valueBegin && !node->value)) {
        CanonKvt_FreeNodes(node);
        return nullptr;
    }
    return node;
}

static void AppendChild(CanonKvtNode *parent, CanonKvtNode *child)
{
    if (parent->lastChild) parent->lastChild->next = child;
    else parent->firstChild = child;
    parent->lastChild = child;
}

// Siblings are freed in a loop and recursion goes down into children, so a long list costs no
// stack.
void CanonKvt_FreeNodes(CanonKvtNode *first)
{
    while (first) {
        CanonKvtNode *next = first->next;
        CanonKvt_FreeNodes(first->firstChild);  // nesting is at most 64 deep
        Mem_FreeIfSet(first->name);
        Mem_FreeIfSet(first->value);
        Mem_Free(first);
        first = next;
    }
}

// Lengths are compared first, so begin is not read past its end and "missionnames" is kept. The
// parser asks this at every depth and for both text parts.
static bool IsDroppedKey(const char *begin, const char *end)
{
    static const char *const kDropped[] = {"missionname", "missiondescription"};
    size_t n = size_t(end - begin);
    for (const char *key : kDropped) {
        if (std::strlen(key) != n) continue;
        size_t i = 0;
        while (i < n && (begin[i] | 0x20) == key[i]) ++i;  // key letters only: folding is safe
        if (i == n) return true;
    }
    return false;
}

// Reads line by line. levels[depth] is the section that takes new entries, and pending is the last
// header still waiting for its brace: "[unit]" adds a section to the current one, the next "{"
// makes it current, and "}" goes back. A line that fits no form is skipped.
CanonKvtNode *CanonKvt_Parse(const char *text, size_t length)
{
    constexpr int kMaxDepth = 63;  // levels below the root
    CanonKvtNode *root = NewNode("", "", nullptr, nullptr);
    if (!root) return nullptr;
    if (!text) return root;
    if (const void *nul = std::memchr(text, 0, length)) length = size_t((const char *)nul - text);

    CanonKvtNode *levels[kMaxDepth + 1] = {root};
    int depth = 0;
    CanonKvtNode *pending = nullptr;
    bool failed = false;
    const char *end = text + length;
    for (const char *line = text; line < end && !failed;) {
        const char *lineEnd = (const char *)std::memchr(line, '\n', size_t(end - line));
        const char *next = lineEnd ? lineEnd + 1 : end;
        if (!lineEnd) lineEnd = end;
        // Trimming \r with the blanks gives files with CRLF and LF line ends the same tree.
        const char *b = line, *e = lineEnd;
        while (e > b && (IsBlank(e[-1]) || e[-1] == '\r')) --e;
        while (b < e && IsBlank(*b)) ++b;
        line = next;
        if (b == e || (e - b >= 2 && b[0] == '/' && b[1] == '/')) continue;

        CanonKvtNode *current = levels[depth];
        if (*b == '[') {
            // Without a closing bracket the name runs to the end of the line. The section joins
            // the tree here, so it is written out even if no brace follows.
            const char *nameEnd = (const char *)std::memchr(b + 1, ']', size_t(e - b - 1));
            CanonKvtNode *section = NewNode(b + 1, nameEnd ? nameEnd : e, nullptr, nullptr);
            if (!section) failed = true;
            else AppendChild(current, section);
            pending = section;
        } else if (*b == '{') {
            // A brace with no header before it reopens the current section, so its entries land
            // there and its "}" still pairs up. At the deepest level nothing is pushed, which
            // keeps the index inside levels.
            if (depth < kMaxDepth) {
                levels[depth + 1] = pending ? pending : current;
                ++depth;
            }
            pending = nullptr;
        } else if (*b == '}') {
            if (depth > 0) --depth;
            pending = nullptr;
        } else if (const char *eq = (const char *)std::memchr(b, '=', size_t(e - b))) {
            const char *keyEnd = eq;
            while (keyEnd > b && IsBlank(keyEnd[-1])) --keyEnd;
            const char *v = eq + 1;
            // The value stops at the first ';' and the rest of the line is lost: "Speed = 12; //
            // fast" gives key "speed" and value "12".
            const char *semi = (const char *)std::memchr(v, ';', size_t(e - v));
            const char *vEnd = semi ? semi : e;
            while (v < vEnd && IsBlank(*v)) ++v;
            while (vEnd > v && IsBlank(vEnd[-1])) --vEnd;
            if (IsDroppedKey(b, keyEnd)) continue;
            CanonKvtNode *entry = NewNode(b, keyEnd, v, vEnd);
            if (!entry) failed = true;
            else AppendChild(current, entry);
        }
    }
    if (failed) {  // memory ran out: nothing half-parsed is handed out
        CanonKvt_FreeNodes(root);
        return nullptr;
    }
    return root;
}

void CanonKvt_Write(CanonText *text, const CanonKvtNode *node)
{
    if (!text || !node) return;
    std::vector<const CanonKvtNode *> entries;
    for (const CanonKvtNode *c = node->firstChild; c; c = c->next)
        if (c->value) entries.push_back(c);
    // Stable, so two values of one key keep their file order and swapping them changes the digest.
    // "B = 2" above "a = 1" comes out as a=1, then b=2.
    std::stable_sort(entries.begin(), entries.end(), [](const CanonKvtNode *a, const CanonKvtNode *b) {
        return std::strcmp(a->name, b->name) < 0;
    });
    for (const CanonKvtNode *e : entries) {
        CanonText_Add(text, e->name);
        CanonText_Add(text, "=");
        CanonText_Add(text, e->value);
        CanonText_Add(text, "\n");
    }
    for (const CanonKvtNode *c = node->firstChild; c; c = c->next) {
        if (c->value) continue;
        CanonText_Add(text, "[");
        CanonText_Add(text, c->name);
        CanonText_Add(text, "]\n{\n");
        CanonKvt_Write(text, c);
        CanonText_Add(text, "}\n");
    }
}

int CanonKvt_Canonicalize(const uint8_t *bytes, size_t length, CanonText *out)
{
    std::memset(out, 0, sizeof *out);
    CanonKvtNode *root = CanonKvt_Parse((const char *)bytes, length);
    if (!root) return -1;
    CanonKvt_Write(out, root);
    CanonKvt_FreeNodes(root);
    // A failed text lacks some of its content, and hashing it would give a digest that does not
    // belong to this map.
    if (out->failed) {
        CanonText_Free(out);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The fingerprint

// Lengths go into the hashed text as the decimal of a 64-bit value, so the
// text is the same on every build.
static void HashLengthLine(Sha256Context *ctx, const char *tag, uint64_t length)
{
    char line[48];
    int n = std::snprintf(line, sizeof line, "%s %" PRIu64 "\n", tag, length);
    Sha256_Update(ctx, line, size_t(n));
}

// An absent part hashes as "cmt -" and an empty one as "cmt 0", so the two give different digests.
static void HashAbsentLine(Sha256Context *ctx, const char *tag)
{
    char line[16];
    int n = std::snprintf(line, sizeof line, "%s -\n", tag);
    Sha256_Update(ctx, line, size_t(n));
}

int MapFingerprint_FromParts(const MapParts *parts, uint8_t out[MAP_FINGERPRINT_SIZE])
{
    if (!parts || !out) return -1;
    const MapPart &trq = parts->part[MAP_PART_TRQ], &mqh = parts->part[MAP_PART_MQH];
    const MapPart &cmt = parts->part[MAP_PART_CMT], &kvt = parts->part[MAP_PART_KVT];
    if (!trq.bytes || !mqh.bytes) return -1;
    // kvtText starts zeroed because it is freed below even when there is no KVT part; mqhText is
    // cleared by CanonKvt_Canonicalize.
    CanonText mqhText, kvtText = {};
    if (CanonKvt_Canonicalize(mqh.bytes, size_t(mqh.length), &mqhText) != 0) return -1;
    if (kvt.bytes && CanonKvt_Canonicalize(kvt.bytes, size_t(kvt.length), &kvtText) != 0) {
        CanonText_Free(&mqhText);
        return -1;
    }
    Sha256Context ctx;
    Sha256_Init(&ctx);
    // The lengths fix where each part ends, so bytes cannot move from one part to the next
    // unnoticed. Changing this line, a tag or the order of the parts changes every digest, and
    // stored fingerprints and shipped-map keys would no longer match.
    Sha256_Update(&ctx, "QVMAP1\n", 7);
    HashLengthLine(&ctx, "trq", trq.length);
    Sha256_Update(&ctx, trq.bytes, size_t(trq.length));
    HashLengthLine(&ctx, "mqh", mqhText.length);
    Sha256_Update(&ctx, mqhText.bytes, mqhText.length);
    if (cmt.bytes) {
        HashLengthLine(&ctx, "cmt", cmt.length);
        Sha256_Update(&ctx, cmt.bytes, size_t(cmt.length));
    } else {
        HashAbsentLine(&ctx, "cmt");
    }
    if (kvt.bytes) {
        HashLengthLine(&ctx, "kvt", kvtText.length);
        Sha256_Update(&ctx, kvtText.bytes, kvtText.length);
    } else {
        HashAbsentLine(&ctx, "kvt");
    }
    Sha256_Final(&ctx, out);
    CanonText_Free(&mqhText);
    CanonText_Free(&kvtText);
    return 0;
}

int MapFingerprint_Compute(const char *mapName, uint8_t out[MAP_FINGERPRINT_SIZE])
{
    if (!mapName || !out) return -1;
    MapParts parts = {};
    for (int p = MAP_PART_TRQ; p <= MAP_PART_KVT; ++p) {
        char path[256];
        uint32_t length = 0;
        if (Maps_GetPartPath(mapName, kPartExt[p], path, sizeof path) != 0) continue;
        // A part that is not found or not read stays NULL, and MapFingerprint_FromParts decides
        // whether the map can do without it.
        if (VFS_ReadFile(path, &parts.part[p].bytes, &length) != 0) parts.part[p].bytes = nullptr;
        else parts.part[p].length = length;
    }
    int result = MapFingerprint_FromParts(&parts, out);
    for (MapPart &p : parts.part) VFS_FreeData(p.bytes);
    return result;
}

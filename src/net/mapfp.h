// The map fingerprint: one SHA-256 digest that says two machines, a save and
// a replay mean the same map, not only a map of the same name. It covers the
// terrain, the header, the cmt part and the map's KVT definitions; the two
// text parts are hashed in a canonical form, so layout, key order, the case
// of keys and the mission name and description do not count.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    MAP_PART_TRQ = 0,
    MAP_PART_MQH = 1,
    MAP_PART_CMT = 2,
    MAP_PART_KVT = 3,
    MAP_PART_TXT = 4,  // carried by map transfers, never hashed
    MAP_PART_COUNT = 5,
};

constexpr int MAP_FINGERPRINT_SIZE = 32;

// The file extension of a part id, "" for any other id.
const char *MapParts_Extension(int part);

struct MapPart {
    uint8_t *bytes;   // NULL when the part is absent
    uint64_t length;
};

// The parts of one map in memory. With an owner every part points into that
// one block; without one each part is its own VFS block.
struct MapParts {
    MapPart part[MAP_PART_COUNT];
    uint8_t *owner;
};

// 0 and the digest, or -1 when the TRQ or MQH part cannot be read or a text
// part cannot be made canonical. The parts are looked up like any map part.
int MapFingerprint_Compute(const char *mapName, uint8_t out[MAP_FINGERPRINT_SIZE]);
// The same digest over parts already in memory; -1 when TRQ or MQH is absent
// or memory runs out. The out bytes are untouched on failure.
int MapFingerprint_FromParts(const MapParts *parts, uint8_t out[MAP_FINGERPRINT_SIZE]);
// The first 8 bytes read big-endian: the key of the shipped-map table.
uint64_t MapFingerprint_Key(const uint8_t fingerprint[MAP_FINGERPRINT_SIZE]);

// One node of a canonical KVT tree. Sections have a NULL value; names and
// keys are lower-cased, values keep their case. The root is a section with
// an empty name.
struct CanonKvtNode {
    char *name;
    char *value;
    CanonKvtNode *firstChild;
    CanonKvtNode *lastChild;
    CanonKvtNode *next;
};

// A text that grows by doubling from 1024 bytes; a failed allocation marks it
// failed and later appends do nothing.
struct CanonText {
    char *bytes;
    size_t length;
    size_t capacity;
    int failed;
};

// Parses the text up to its first NUL byte (or its whole length); NULL only
// when memory ran out. Free with CanonKvt_FreeNodes.
CanonKvtNode *CanonKvt_Parse(const char *text, size_t length);
// Appends the canonical text of the node's contents: its entries sorted by
// key (equal keys in file order), then its sections in file order.
void CanonKvt_Write(CanonText *text, const CanonKvtNode *node);
// Frees a sibling list and everything under it.
void CanonKvt_FreeNodes(CanonKvtNode *first);
void CanonText_Free(CanonText *text);
// Parse and write in one: 0 with the canonical text in out (free with
// CanonText_Free), or -1 when memory ran out.
int CanonKvt_Canonicalize(const uint8_t *bytes, size_t length, CanonText *out);

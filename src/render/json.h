// A read-only JSON document: one flat node per value, linked into a tree by
// indices. Strings and keys stay byte ranges of the source text (escapes are
// not decoded); the first error gives up the whole text. Only the glTF reader
// uses it.
#pragma once
#include <cstddef>
#include <cstdint>

enum JsonKind : uint8_t { JSON_NULL = 0, JSON_BOOL = 1, JSON_NUMBER = 2, JSON_STRING = 3, JSON_ARRAY = 4, JSON_OBJECT = 5 };

constexpr int JSON_MAX_NODES = 100000;
constexpr int JSON_MAX_DEPTH = 64;
constexpr uint32_t JSON_NO_OFFSET = 0xFFFFFFFFu;

struct JsonNode {
    JsonKind kind;
    double number;         // 1.0 for true; 0.0 for false, null and the other kinds
    uint32_t stringStart;  // first byte after the opening quote; JSON_NO_OFFSET when not a string
    uint32_t stringLength;
    uint32_t keyStart;     // of the member key when an object member's value, else JSON_NO_OFFSET
    uint32_t keyLength;
    int32_t firstChild;    // -1 when none
    int32_t nextSibling;   // -1 for the last
    int32_t childCount;
};

struct JsonDocument {
    const char *text;      // not owned: kept alive by the caller while the document is read
    uint64_t textLength;
    JsonNode *nodes;       // owned (Mem_), freed with Json_Free
    int32_t nodeCount;
    int32_t capacity;
};

struct JsonParser {
    JsonDocument *doc;
    int64_t position;
    int32_t depth;
    int32_t valid;
};

// Root node index (0) or -1. Bytes after the root value are not examined. The
// node array is the caller's to free (Json_Free) in both cases.
int Json_Parse(JsonDocument *doc, const char *text, uint64_t length);
void Json_Free(JsonDocument *doc);

int Json_ParseValue(JsonParser *parser);
int Json_ParseObject(JsonParser *parser);
int Json_ScanString(JsonParser *parser, uint32_t *outStart, uint32_t *outLength);
// The number at *position; *position is left alone when nothing could be read.
double Json_ParseNumber(const char *text, const char *end, const char **position);
int Json_NewNode(JsonParser *parser, JsonKind kind);

// Read-only accessors: a mismatch gives -1 or the fallback.
int Json_FindMember(const JsonDocument *doc, int node, const char *key, size_t keyLength);
int Json_ArrayElement(const JsonDocument *doc, int node, int index);
int32_t Json_GetInt(const JsonNode *node, int32_t fallback);
float Json_GetFloat(const JsonNode *node, float fallback);
float Json_ArrayFloat(const JsonDocument *doc, int node, int index, float fallback);
int Json_IsTrue(const JsonNode *node);
// The node at index, or NULL when the index is outside the document.
const JsonNode *Json_Node(const JsonDocument *doc, int index);

/*
 * Parses JSON text by recursive descent into one growing array of nodes and reads values back out
 * of it. Json_Parse sets up the parser and calls Json_ParseValue, which dispatches on the first
 * byte and recurses through the array and object parsers. A container's node is made before its
 * children, and each finished child is linked behind the previous one. The parser's position,
 * depth and valid flag are shared by all steps, and once valid is cleared the parse yields -1.
 * Nodes are named by index, because growing the array moves them.
 */
#include "render/json.h"

#include <cmath>
#include <cstring>

#include "core/mem.h"

namespace {

// The flag is never set back, so a failure deep in the recursion reaches Json_Parse even if a
// level in between still holds a node index. The -1 lets callers fail and return in one statement.
int Fail(JsonParser *p)
{
    p->valid = 0;
    return -1;
}

bool AtEnd(const JsonParser *p)
{
    return uint64_t(p->position) >= p->doc->textLength;
}

// Has no bounds check: callers must have seen AtEnd false or SkipSpace return 1 since the position
// last moved.
char Byte(const JsonParser *p)
{
    return p->doc->text[p->position];
}

// 0 when the end of the text was reached.
int SkipSpace(JsonParser *p)
{
    while (!AtEnd(p)) {
        const char c = Byte(p);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return 1;
        p->position++;
    }
    return 0;
}

// Appends in constant time through last, the caller's running tail, which starts at -1. The child
// must be fresh, with nextSibling still -1, or the list would not end there.
void Link(JsonDocument *doc, int parent, int &last, int child)
{
    if (last < 0) doc->nodes[parent].firstChild = child;
    else doc->nodes[last].nextSibling = child;
    last = child;
    doc->nodes[parent].childCount++;
}

// The comma is expected only once an element is linked. In "[1,]" the comma is consumed and
// Json_ParseValue then meets ']', which starts no value, so a trailing comma fails the text.
int ParseArray(JsonParser *p)
{
    const int array = Json_NewNode(p, JSON_ARRAY);
    if (array < 0) return -1;
    p->position++;
    int last = -1;
    for (;;) {
        if (!SkipSpace(p)) return Fail(p);
        if (Byte(p) == ']') {
            p->position++;
            return array;
        }
        if (last >= 0) {
            if (Byte(p) != ',') return Fail(p);
            p->position++;
        }
        const int element = Json_ParseValue(p);
        if (element < 0) return Fail(p);
        Link(p->doc, array, last, element);
    }
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// v := v x 10 + digit while digits last; four a pass while four bytes remain,
// which gives exactly the one-digit loop's value.
const char *AccumulateDigits(const char *q, const char *end, double &v)
{
    // The distance to end is tested before the four bytes are read, as the text need not end in a
    // NUL.
    while (end - q >= 4 && IsDigit(q[0]) && IsDigit(q[1]) && IsDigit(q[2]) && IsDigit(q[3])) {
        v = v * 10.0 + (q[0] - '0');
        v = v * 10.0 + (q[1] - '0');
        v = v * 10.0 + (q[2] - '0');
        v = v * 10.0 + (q[3] - '0');
        q += 4;
    }
    while (q < end && IsDigit(*q)) {
        v = v * 10.0 + (*q - '0');
        q++;
    }
    return q;
}

// Starts just after the point and adds each digit times a weight that shrinks tenfold: "25" adds 2
// x 0.1 and 5 x 0.01. Both loops do the same operations in the same order, so the unrolling does
// not change the rounding.
const char *AccumulateFraction(const char *q, const char *end, double &v)
{
    double f = 0.1;
    while (end - q >= 4 && IsDigit(q[0]) && IsDigit(q[1]) && IsDigit(q[2]) && IsDigit(q[3])) {
        for (int k = 0; k < 4; k++) {
            v = v + (q[k] - '0') * f;
            f = f * 0.1;
        }
        q += 4;
    }
    while (q < end && IsDigit(*q)) {
        v = v + (*q - '0') * f;
        f = f * 0.1;
        q++;
    }
    return q;
}

}  // namespace

// Returns the new node's index, or -1 at the node limit or when memory runs out. Any JsonNode
// pointer or reference taken earlier may dangle after this call, so callers index doc->nodes
// afresh.
int Json_NewNode(JsonParser *p, JsonKind kind)
{
    JsonDocument *doc = p->doc;
    if (doc->nodeCount >= JSON_MAX_NODES) return Fail(p);
    if (doc->nodeCount == doc->capacity) {
        int64_t grown = doc->capacity == 0 ? 64 : int64_t(doc->capacity) * 2;
        // Capacity doubles from 64 up to 65536; the next doubling, 131072, is cut to the limit of
        // 100000.
        if (grown > JSON_MAX_NODES) grown = JSON_MAX_NODES;
        JsonNode *nodes = static_cast<JsonNode *>(Mem_Alloc(size_t(grown) * sizeof(JsonNode)));
        // The old array is still in the document here, so Json_Free can release it after the
        // failure.
        if (!nodes) return Fail(p);
        if (doc->nodeCount > 0) memcpy(nodes, doc->nodes, size_t(doc->nodeCount) * sizeof(JsonNode));
        Mem_FreeIfSet(doc->nodes);
        doc->nodes = nodes;
        doc->capacity = int32_t(grown);
    }
    JsonNode &n = doc->nodes[doc->nodeCount];
    memset(&n, 0, sizeof n);
    n.kind = kind;
    n.stringStart = JSON_NO_OFFSET;
    n.keyStart = JSON_NO_OFFSET;
    // Index 0 is the root, so links need -1 for none and cannot be left at the zero from memset.
    n.firstChild = -1;
    n.nextSibling = -1;
    return doc->nodeCount++;
}

// Overwrites the node pointer without freeing it, so a document used before must go through
// Json_Free first. Null text counts as empty, which fails as there is no value to read.
int Json_Parse(JsonDocument *doc, const char *text, uint64_t length)
{
    doc->text = text;
    doc->textLength = text ? length : 0;
    doc->nodes = nullptr;
    doc->nodeCount = 0;
    doc->capacity = 0;
    JsonParser p{doc, 0, 0, 1};
    const int root = Json_ParseValue(&p);
    return root >= 0 && p.valid ? root : -1;
}

// Clears the pointer and counts, so a second call frees nothing and later lookups by index find no
// node. The text is left to its owner.
void Json_Free(JsonDocument *doc)
{
    if (!doc) return;
    Mem_FreeIfSet(doc->nodes);
    doc->nodes = nullptr;
    doc->nodeCount = 0;
    doc->capacity = 0;
}

int Json_ParseValue(JsonParser *p)
{
    // Depth rises on entry and falls on every way out, so it counts open levels and not values.
    // Values may nest 64 deep; the next level fails, which bounds the recursion and so the stack.
    if (++p->depth > JSON_MAX_DEPTH) {
        p->depth--;
        return Fail(p);
    }
    if (!SkipSpace(p)) {
        p->depth--;
        return Fail(p);
    }
    const JsonDocument *doc = p->doc;
    int node = -1;
    const char c = Byte(p);
    if (c == '{') {
        node = Json_ParseObject(p);
    } else if (c == '[') {
        node = ParseArray(p);
    } else if (c == '"') {
        // The node comes before the scan. If the scan fails the node stays in the array, but the
        // text as a whole is already given up.
        node = Json_NewNode(p, JSON_STRING);
        if (node >= 0) {
            uint32_t start = 0, length = 0;
            if (Json_ScanString(p, &start, &length)) {
                p->doc->nodes[node].stringStart = start;
                p->doc->nodes[node].stringLength = length;
            } else {
                node = -1;
            }
        }
    } else if (c == 't' || c == 'f' || c == 'n') {
        const char *word = c == 't' ? "true" : c == 'f' ? "false" : "null";
        const uint64_t length = strlen(word);
        // The bytes left are counted before memcmp, so a text ending in "tr" is not read past its
        // end.
        if (doc->textLength - uint64_t(p->position) < length || memcmp(doc->text + p->position, word, length) != 0) {
            node = Fail(p);
        } else {
            node = Json_NewNode(p, c == 'n' ? JSON_NULL : JSON_BOOL);
            if (node >= 0) p->doc->nodes[node].number = c == 't' ? 1.0 : 0.0;
            p->position += int64_t(length);
        }
    } else {
        // Any other first byte is tried as a number. A position that has not moved means nothing
        // was read, so a stray letter or bracket ends up as a failure.
        const char *start = doc->text + p->position;
        const char *position = start;
        const double v = Json_ParseNumber(doc->text, doc->text + doc->textLength, &position);
        if (position == start) {
            node = Fail(p);
        } else {
            p->position += position - start;
            node = Json_NewNode(p, JSON_NUMBER);
            if (node >= 0) p->doc->nodes[node].number = v;
        }
    }
    p->depth--;
    return p->valid ? node : -1;
}

// A key gets no node of its own: its byte range is written on the value's node. {"a":1} thus makes
// two nodes, the object and a number that carries the key.
int Json_ParseObject(JsonParser *p)
{
    const int object = Json_NewNode(p, JSON_OBJECT);
    if (object < 0) return -1;
    p->position++;
    int last = -1;
    for (;;) {
        if (!SkipSpace(p)) return Fail(p);
        if (Byte(p) == '}') {
            p->position++;
            return object;
        }
        if (last >= 0) {
            if (Byte(p) != ',') return Fail(p);
            p->position++;
            if (!SkipSpace(p)) return Fail(p);
        }
        if (Byte(p) != '"') return Fail(p);
        uint32_t keyStart = 0, keyLength = 0;
        // Json_ScanString has already cleared valid when it returns 0, so -1 is enough here, and
        // likewise for a failed value below.
        if (!Json_ScanString(p, &keyStart, &keyLength)) return -1;
        if (!SkipSpace(p)) return Fail(p);
        if (Byte(p) != ':') return Fail(p);
        p->position++;
        const int value = Json_ParseValue(p);
        if (value < 0) return -1;
        // The array is indexed only now, after Json_ParseValue, which may have moved it.
        p->doc->nodes[value].keyStart = keyStart;
        p->doc->nodes[value].keyLength = keyLength;
        Link(p->doc, object, last, value);
    }
}

// Gives the range between the quotes and leaves the position after the closing one; returns 1, or
// 0 after failing the parser.
int Json_ScanString(JsonParser *p, uint32_t *outStart, uint32_t *outLength)
{
    const JsonDocument *doc = p->doc;
    if (AtEnd(p) || Byte(p) != '"') return Fail(p), 0;
    const uint64_t start = uint64_t(p->position) + 1;
    uint64_t q = start;
    for (;;) {
        if (q >= doc->textLength) return Fail(p), 0;
        const char c = doc->text[q];
        if (c == '"') break;
        if (c == '\\') {
            if (q + 1 >= doc->textLength) return Fail(p), 0;
            // Skips the backslash and the byte behind it, so an escaped quote does not end the
            // string. The raw bytes a\"b give a length of 4.
            q += 2;
        } else {
            q++;
        }
    }
    // Offsets are kept in 32 bits: a text past that cannot be addressed.
    if (q - start > uint64_t(INT32_MAX) || start > uint64_t(UINT32_MAX - 1)) return Fail(p), 0;
    *outStart = uint32_t(start);
    *outLength = uint32_t(q - start);
    p->position = int64_t(q + 1);
    return 1;
}

double Json_ParseNumber(const char *text, const char *end, const char **position)
{
    (void)text;
    const char *q = *position;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) {
        negative = *q == '-';
        q++;
    }
    if (q >= end) return 0.0;
    const char *digits = q;
    double v = 0.0;
    q = AccumulateDigits(q, end, v);
    if (q < end && *q == '.') q = AccumulateFraction(q + 1, end, v);
    if (q == digits) return 0.0;
    if (q < end && (*q == 'e' || *q == 'E')) {
        // The exponent is read through its own pointer and q moves only if a digit follows. In
        // "1e" the number ends before the e.
        const char *e = q + 1;
        bool negativeExponent = false;
        if (e < end && (*e == '+' || *e == '-')) {
            negativeExponent = *e == '-';
            e++;
        }
        if (e < end && IsDigit(*e)) {
            int exponent = 0;
            while (e < end && IsDigit(*e)) {
                // Digits stop being added once the value reaches 10000, so a long run cannot
                // overflow the int. The cap of 308 then keeps the scale s finite.
                if (exponent < 10000) exponent = exponent * 10 + (*e - '0');
                e++;
            }
            if (exponent > 308) exponent = 308;
            double s = 1.0;
            // Takes eight powers of ten at a time, then single ones: an exponent of 12 is one step
            // of 1e8 and four of 10.
            while (exponent >= 8) {
                s *= 1e8;
                exponent -= 8;
            }
            while (exponent-- > 0) s *= 10.0;
            v = negativeExponent ? v / s : v * s;
            q = e;
        }
    }
    *position = q;
    return negative ? -v : v;
}

// The pointer holds only until the next node is added, which is no concern once parsing is done.
const JsonNode *Json_Node(const JsonDocument *doc, int index)
{
    if (!doc || !doc->nodes || index < 0 || index >= doc->nodeCount) return nullptr;
    return &doc->nodes[index];
}

// Walks the members in text order, so the first of two equal keys wins. Keys are compared as raw
// bytes: one written with an escape does not match its plain spelling.
int Json_FindMember(const JsonDocument *doc, int node, const char *key, size_t keyLength)
{
    const JsonNode *object = Json_Node(doc, node);
    if (!object || object->kind != JSON_OBJECT) return -1;
    for (int c = object->firstChild; c >= 0; c = doc->nodes[c].nextSibling) {
        const JsonNode &m = doc->nodes[c];
        if (m.keyLength == keyLength && m.keyStart != JSON_NO_OFFSET && memcmp(doc->text + m.keyStart, key, keyLength) == 0)
            return c;
    }
    return -1;
}

// Follows the sibling links from the first child, so the cost grows with the index.
int Json_ArrayElement(const JsonDocument *doc, int node, int index)
{
    const JsonNode *array = Json_Node(doc, node);
    if (!array || array->kind != JSON_ARRAY || index < 0 || index >= array->childCount) return -1;
    int c = array->firstChild;
    for (int i = 0; i < index && c >= 0; i++) c = doc->nodes[c].nextSibling;
    return c;
}

int32_t Json_GetInt(const JsonNode *node, int32_t fallback)
{
    if (!node || node->kind != JSON_NUMBER) return fallback;
    const double v = node->number;
    // Tested before the cast, as converting an out-of-range double to int is undefined. Written as
    // a negated range so that NaN fails it too. What passes is cut towards zero: 2.9 gives 2.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return fallback;
    return int32_t(v);
}

float Json_GetFloat(const JsonNode *node, float fallback)
{
    if (!node || node->kind != JSON_NUMBER) return fallback;
    const double v = node->number;
    // The open range keeps infinities, such as an overflowing exponent produces, and NaN out of
    // the float result.
    if (!(v > -1e30 && v < 1e30)) return fallback;
    return float(v);
}

float Json_ArrayFloat(const JsonDocument *doc, int node, int index, float fallback)
{
    const int element = Json_ArrayElement(doc, node, index);
    if (element < 0) return fallback;
    return Json_GetFloat(&doc->nodes[element], fallback);
}

// A non-zero number counts as true as well; strings, containers, null and a missing node count as
// false.
int Json_IsTrue(const JsonNode *node)
{
    if (!node || (node->kind != JSON_BOOL && node->kind != JSON_NUMBER)) return 0;
    return node->number != 0.0 ? 1 : 0;  // NaN compares unequal, so it counts as true
}

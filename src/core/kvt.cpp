/*
 * Parses sectioned key and value text into a tree of nodes and lets a reader walk it. Parsing goes
 * line by line, keeps the open sections on a fixed-depth stack and appends nodes in text order.
 * The reader owns a copy of the text and the tree, and holds a current section that the lookups
 * search, so text must be opened and parsed before anything is entered or read. Values stay
 * strings in the tree and become numbers only when a getter asks for one.
 */
#include "core/kvt.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/text.h"

// ---------------------------------------------------------------------------
// Locale-free numbers

static bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int Kvt_ParseInt(const char *text) {
    if (!text) return 0;
    while (IsCSpace(*text)) text++;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        // The cap is one above INT_MAX so that "-2147483648" still comes out exactly; a positive
        // value held there is cut to INT_MAX below.
        if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;  // saturate, keep going
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

double Kvt_ParseDouble(const char *text) {
    if (!text) return 0.0;
    while (IsCSpace(*text)) text++;
    bool negative = false;
    // from_chars accepts no leading plus, so the sign is taken off here and applied to the result
    // at the end.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (*text == '+' || *text == '-') return 0.0;  // one sign only, as the C library reads it
    const char *end = text + strlen(text);
    double value = 0.0;
    std::from_chars_result r;
    bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) {
        // from_chars expects hex digits without the "0x" prefix, hence the two characters skipped.
        r = std::from_chars(text + 2, end, value, std::chars_format::hex);
        if (r.ptr == text + 2) return negative ? -0.0 : 0.0;  // "0x" alone reads as 0
    } else {
        r = std::from_chars(text, end, value, std::chars_format::general);
        if (r.ptr == text) return 0.0;
    }
    if (r.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small gives zero, as the C library does.
        bool tiny = false;
        // A range error leaves the value unset and does not tell which end was passed, so the
        // exponent's sign decides: "1e-400" gives 0, "1e400" gives infinity.
        for (const char *p = text; p < r.ptr; p++)
            if ((*p == 'e' || *p == 'E' || (hex && (*p == 'p' || *p == 'P'))) && p[1] == '-') tiny = true;
        value = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

// ---------------------------------------------------------------------------
// The tree

static KvtNode *NewNode(char *name, char *value) {
    // The node takes over both strings only on success; when NULL comes back they still belong to
    // the caller.
    KvtNode *n = static_cast<KvtNode *>(Mem_Calloc(1, sizeof(KvtNode)));
    if (!n) return nullptr;
    n->name = name;
    n->value = value;
    return n;
}

// Frees without recursion: each node's children are spliced in front of its
// following siblings before the node goes.
void Kvt_FreeTree(KvtNode *root) {
    // Cut off the root's own siblings, so that only this tree is freed.
    if (root) root->next = nullptr;
    KvtNode *n = root;
    while (n) {
        if (n->firstChild) {
            KvtNode *last = n->firstChild;
            while (last->next) last = last->next;
            // With children a, b and following sibling c, the list becomes a, b, c. Every
            // descendant thus reaches the one list being walked, and deep nesting costs no call
            // stack.
            last->next = n->next;
            n->next = n->firstChild;
            n->firstChild = nullptr;
        }
        KvtNode *next = n->next;
        Mem_Free(n->name);
        Mem_Free(n->value);
        Mem_Free(n);
        n = next;
    }
}

char *Kvt_Trim(const char *start, const char *end) {
    // A NULL or reversed range counts as empty and gives an allocated "". Otherwise the caller
    // gets a fresh copy without the blanks at either end, and owns it.
    if (!start || !end || end < start) end = start;
    while (start < end && IsCSpace(*start)) start++;
    while (end > start && IsCSpace(end[-1])) end--;
    size_t len = size_t(end - start);
    char *out = static_cast<char *>(Mem_Alloc(len + 1));
    if (!out) return nullptr;
    if (len) memcpy(out, start, len);
    out[len] = 0;
    return out;
}

namespace {

struct Line {
    const char *start;  // first character after leading spaces, tabs and CRs
    const char *end;    // the LF or the end of the text
    const char *next;   // start of the following line
};

// Needs p <= textEnd. Leading CRs are skipped like blanks, so an empty CRLF line has start == end;
// a CR at the end of a longer line stays in it and is trimmed from keys and values later.
Line LineAt(const char *p, const char *textEnd) {
    Line l;
    const char *e = static_cast<const char *>(memchr(p, '\n', size_t(textEnd - p)));
    l.end = e ? e : textEnd;
    l.next = e ? e + 1 : textEnd;
    while (p < l.end && (*p == ' ' || *p == '\t' || *p == '\r')) p++;
    l.start = p;
    return l;
}

// Tests the line's first two characters after blanks, so "//" further along a line does not make
// it a comment.
bool IsComment(const Line &l) { return l.end - l.start >= 2 && l.start[0] == '/' && l.start[1] == '/'; }

const char *FindIn(const char *from, const char *to, char c) {
    return static_cast<const char *>(memchr(from, c, size_t(to - from)));
}

// Where the search for a value's semicolon over the lines after its key line
// ended: the line it stopped on (a section or brace line, or the end of the
// text), and the semicolon found there, if any.
struct ValueSearch {
    const char *lineBegin = nullptr;  // where that line begins; nullptr before any search
    const char *semi = nullptr;       // NULL when the search stopped without one
    const char *after = nullptr;      // the line after the semicolon's
};

// Starts at the line after the key's. Blank and comment lines are passed over, so a semicolon
// inside a comment line does not end a value. A section or brace line stops the search, which
// keeps an unterminated value from swallowing the structure after it.
ValueSearch SearchValueEnd(const char *q, const char *textEnd) {
    ValueSearch r;
    while (q < textEnd) {
        const char *begin = q;
        Line l = LineAt(q, textEnd);
        q = l.next;
        if (l.start == l.end || IsComment(l)) continue;
        if (*l.start == '[' || *l.start == '{' || *l.start == '}') {
            r.lineBegin = begin;
            return r;
        }
        if (const char *s = FindIn(l.start, l.end, ';')) {
            r.lineBegin = begin;
            r.semi = s;
            r.after = l.next;
            return r;
        }
    }
    // Recording the end of the text as the stopping line lets later searches reuse this answer
    // too.
    r.lineBegin = textEnd;
    return r;
}

// The caller's prev is the parent's last child, or NULL while it has none, so appending needs no
// walk along the list.
void Append(KvtNode *parent, KvtNode **prev, KvtNode *node) {
    if (*prev)
        (*prev)->next = node;
    else
        parent->firstChild = node;
    *prev = node;
}

}  // namespace

int Kvt_ParseText(const char *text, KvtNode **root) {
    if (!text || !root) return -1;
    size_t length = strlen(text);
    size_t brackets = 0, braces = 0;
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        if (c == '[' || c == ']') brackets++;
        if (c == '{' || c == '}') braces++;
    }
    // The counts cover the whole text, comments and values included. A refusal here happens before
    // anything is allocated and leaves *root as it was.
    if (brackets == 0 || braces == 0 || (brackets & 1) || (braces & 1)) return -1;

    bool ownRoot = *root == nullptr;
    KvtNode *top = *root;
    if (ownRoot) {
        top = NewNode(Mem_Strdup("__root__"), nullptr);
        if (!top || !top->name) {
            Kvt_FreeTree(top);
            fputs("Unable to parse KVT File - not enough memory available", stdout);
            return -1;
        }
    }
    KvtNode *parent = top, *prev = top->firstChild;
    while (prev && prev->next) prev = prev->next;  // a given root keeps what it held
    // These carry state from one line to the next: the section still waiting for its "{", and the
    // start of a key whose "=" has not been seen yet.
    KvtNode *pendingSection = nullptr;
    const char *pendingKey = nullptr;
    struct Level {
        KvtNode *parent, *prev;
    } stack[KVT_MAX_DEPTH];
    int depth = 0;
    bool failed = false;
    ValueSearch search;

    const char *textEnd = text + length;
    const char *p = text;
    while (p < textEnd && !failed) {
        Line line = LineAt(p, textEnd);
        p = line.next;
        if (line.start == line.end || IsComment(line)) continue;
        char first = *line.start;
        if (first == '[') {
            pendingKey = nullptr;
            const char *close = FindIn(line.start + 1, line.end, ']');
            char *name = nullptr;
            // Without "]" the node is still added, with a NULL name, so that the section keeps its
            // position. The name is copied with its blanks, unlike keys and values, and whatever
            // follows "]" on the line is ignored.
            if (close) {
                size_t len = size_t(close - line.start - 1);
                name = static_cast<char *>(Mem_Alloc(len + 1));
                if (!name) {
                    failed = true;
                    break;
                }
                memcpy(name, line.start + 1, len);
                name[len] = 0;
            }
            KvtNode *node = NewNode(name, nullptr);
            if (!node) {
                Mem_Free(name);
                failed = true;
                break;
            }
            Append(parent, &prev, node);
            pendingSection = node;
        } else if (first == '{') {
            pendingKey = nullptr;
            if (pendingSection && depth < KVT_MAX_DEPTH) {
                // The saved prev is normally the section itself, already appended to its parent,
                // so nodes read after the closing brace follow it as siblings. A brace with no
                // waiting section, or one past the depth limit, opens no level.
                stack[depth++] = {parent, prev};
                parent = pendingSection;
                prev = nullptr;
            }
            pendingSection = nullptr;
        } else if (first == '}') {
            pendingKey = nullptr;
            // A closing brace at the top level has nothing to restore and merely cancels a waiting
            // section.
            if (depth > 0) {
                depth--;
                parent = stack[depth].parent;
                prev = stack[depth].prev;
            } else {
                pendingSection = nullptr;
            }
        } else {
            const char *eq = FindIn(line.start, line.end, '=');
            if (!eq) {
                // Only the first such line is remembered, so a key may span lines: "max" followed
                // by "speed = 3;" gives one name made of both words with the line break between
                // them.
                if (!pendingKey) pendingKey = line.start;
                continue;
            }
            const char *keyStart = pendingKey ? pendingKey : line.start;
            const char *valueStart = eq + 1, *valueEnd = line.end;
            // Text after the semicolon is dropped, because p already points at the next line: "a =
            // 1; b = 2;" yields only a.
            const char *semi = FindIn(valueStart, line.end, ';');
            if (semi) {
                valueEnd = semi;
            } else {
                // The value may run over following lines up to a semicolon.
                // A run of key lines without one all end their searches at
                // the same line: the last answer holds for every search that
                // starts before that line, so the text is scanned once.
                if (!search.lineBegin || line.next > search.lineBegin) search = SearchValueEnd(line.next, textEnd);
                // The lines up to the semicolon become part of the value: "a = 1" followed by "b =
                // 2;" gives a the value "1", a line break, "b = 2", and no key b. If a section
                // line comes first, a is just "1" and parsing goes on with the next line.
                if (search.semi) {
                    valueEnd = search.semi;
                    p = search.after;
                }
            }
            char *name = Kvt_Trim(keyStart, eq);
            char *value = Kvt_Trim(valueStart, valueEnd);
            KvtNode *node = (name && value) ? NewNode(name, value) : nullptr;
            if (!node) {
                Mem_Free(name);
                Mem_Free(value);
                failed = true;
                break;
            }
            Append(parent, &prev, node);
            pendingKey = nullptr;
        }
    }
    // Only a root made here is freed. A root passed in stays with the caller and keeps the nodes
    // added before the failure.
    if (failed) {
        if (ownRoot) Kvt_FreeTree(top);
        return -1;
    }
    *root = top;
    return 0;
}

// ---------------------------------------------------------------------------
// The reader

KvtReader *Kvt_OpenText(const char *path, const char *text, size_t length) {
    if (!text || length == 0) return nullptr;
    KvtReader *r = static_cast<KvtReader *>(Mem_Calloc(1, sizeof(KvtReader)));
    if (!r) return nullptr;
    r->path = Mem_Strdup(path ? path : "");
    r->text = static_cast<char *>(Mem_Alloc(length + 1));
    // The reader was zeroed on allocation, so closing a half-built one finds a NULL root and no
    // stray pointers.
    if (!r->path || !r->text) {
        Kvt_Close(r);
        return nullptr;
    }
    memcpy(r->text, text, length);
    // The parser measures the text with strlen, so it needs this terminator, and a NUL inside the
    // text ends the parse there.
    r->text[length] = 0;
    r->length = length;
    return r;
}

int Kvt_Parse(KvtReader *reader) {
    if (!reader || !reader->text) return -1;
    // An existing root is handed back in, so a second parse appends to the same tree. Success also
    // returns the reader to the top level.
    KvtNode *root = reader->root;
    if (Kvt_ParseText(reader->text, &root) != 0) return -1;
    reader->root = root;
    reader->current = root;
    reader->depth = 0;
    return 0;
}

// Names and values returned by the reader point into the tree and die with it.
void Kvt_Close(KvtReader *reader) {
    if (!reader) return;
    Kvt_FreeTree(reader->root);
    Mem_Free(reader->text);
    Mem_Free(reader->path);
    Mem_Free(reader);
}

// Entering and leaving keep the iterators, so a loop over sections may enter
// each one, read it and leave before asking for the next.
static int EnterNode(KvtReader *reader, KvtNode *section) {
    if (!section) return -1;
    // Callers must have checked that depth is below KVT_MAX_DEPTH, as the push does not.
    reader->stack[reader->depth++] = reader->current;
    reader->current = section;
    return 0;
}

// Looks only at direct children of the current section and skips keys. When several sections share
// a name the first one wins; the others can be reached by index.
int Kvt_Enter(KvtReader *reader, const char *name) {
    if (!reader || !reader->current || !name || reader->depth >= KVT_MAX_DEPTH) return -1;
    for (KvtNode *n = reader->current->firstChild; n; n = n->next)
        if (!n->value && Text_EqualNoCase(n->name, name)) return EnterNode(reader, n);
    return -1;
}

// The index counts sections alone: with children key, A, key, B, index 1 enters B.
int Kvt_EnterIndex(KvtReader *reader, int index) {
    if (!reader || !reader->current || index < 0 || reader->depth >= KVT_MAX_DEPTH) return -1;
    for (KvtNode *n = reader->current->firstChild; n; n = n->next)
        if (!n->value && index-- == 0) return EnterNode(reader, n);
    return -1;
}

void Kvt_Leave(KvtReader *reader) {
    if (!reader || reader->depth <= 0) return;
    reader->current = reader->stack[--reader->depth];
}

// A section without a name is listed as "" so that positions still match
// Kvt_EnterIndex.
static const char *SectionName(const KvtNode *n) { return n->name ? n->name : ""; }

// Returns the first node of the wanted kind from here on and remembers it. At the end the iterator
// becomes NULL, so further calls for the next one keep returning NULL.
static const char *NextOfKind(KvtNode *from, bool sections, KvtNode **iter) {
    for (KvtNode *n = from; n; n = n->next) {
        if ((n->value == nullptr) == sections) {
            *iter = n;
            return sections ? SectionName(n) : n->name;
        }
    }
    *iter = nullptr;
    return nullptr;
}

const char *Kvt_FirstSection(KvtReader *reader) {
    if (!reader || !reader->current) return nullptr;
    return NextOfKind(reader->current->firstChild, true, &reader->sectionIter);
}

// Continues from the remembered node, not from the current section. The reader has one section
// iterator, so listing sections inside an entered one replaces the outer loop's position.
const char *Kvt_NextSection(KvtReader *reader) {
    if (!reader || !reader->sectionIter) return nullptr;
    return NextOfKind(reader->sectionIter->next, true, &reader->sectionIter);
}

const char *Kvt_FirstKey(KvtReader *reader) {
    if (!reader || !reader->current) return nullptr;
    return NextOfKind(reader->current->firstChild, false, &reader->keyIter);
}

// Keys have an iterator of their own, so a key loop does not disturb a section loop.
const char *Kvt_NextKey(KvtReader *reader) {
    if (!reader || !reader->keyIter) return nullptr;
    return NextOfKind(reader->keyIter->next, false, &reader->keyIter);
}

// The first of several equal keys wins, and enclosing sections are not searched.
static const char *FindValue(KvtReader *reader, const char *key) {
    if (!reader || !reader->current || !key) return nullptr;
    for (KvtNode *n = reader->current->firstChild; n; n = n->next)
        if (n->value && Text_EqualNoCase(n->name, key)) return n->value;
    return nullptr;
}

const char *Kvt_GetString(KvtReader *reader, const char *key, const char *def) {
    const char *v = FindValue(reader, key);
    return v ? v : def;
}

// The default stands in for an absent key only: "key = ;" holds an empty string and reads as 0.
int Kvt_GetInt(KvtReader *reader, const char *key, int def) {
    const char *v = FindValue(reader, key);
    return v ? Kvt_ParseInt(v) : def;
}

void Kvt_CopyString(KvtReader *reader, const char *key, char *out, size_t size) {
    Text_Copy(out, size, Kvt_GetString(reader, key, ""));
}

// A default of 0.12345 comes back as 0.123, just as if the text had held its printed form. With a
// NULL reader it is returned unrounded.
float Kvt_GetFloat(KvtReader *reader, const char *key, float def) {
    if (!reader) return def;
    const char *v = FindValue(reader, key);
    if (v) return float(Kvt_ParseDouble(v));
    // Defaults are exact to three decimals, as the printed form reads back.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf - 1, double(def), std::chars_format::fixed, 3);
    if (r.ec != std::errc()) return def;
    *r.ptr = 0;
    return float(Kvt_ParseDouble(buf));
}

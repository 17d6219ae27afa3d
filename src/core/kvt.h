// KVT text definitions: "[Section]" lines, braces around a section's
// contents, and "key = value;" lines. A file is parsed once into a tree that
// the caller walks like folders: enter a section, read keys with defaults,
// leave. The parser is forgiving and only checks that the bracket and brace
// counts are even and nonzero.
//
// Names are compared folding only ASCII A-Z. Numbers parse the same whatever
// the process locale is.
#pragma once
#include <cstddef>

constexpr int KVT_MAX_DEPTH = 32;

struct KvtNode {
    char *name;         // may be NULL for a section line without "]"
    char *value;        // NULL marks a section
    KvtNode *firstChild;
    KvtNode *next;
};

struct KvtReader {
    char *path;
    char *text;         // the file, NUL-terminated
    size_t length;
    KvtNode *root;      // "__root__"; NULL before parsing
    KvtNode *stack[KVT_MAX_DEPTH];
    int depth;
    KvtNode *current;
    KvtNode *sectionIter;
    KvtNode *keyIter;
};

// A reader over text already in memory (copied); NULL for NULL or empty text.
KvtReader *Kvt_OpenText(const char *path, const char *text, size_t length);
int Kvt_Parse(KvtReader *reader);
void Kvt_Close(KvtReader *reader);

int Kvt_Enter(KvtReader *reader, const char *name);
int Kvt_EnterIndex(KvtReader *reader, int index);
void Kvt_Leave(KvtReader *reader);

const char *Kvt_FirstSection(KvtReader *reader);
const char *Kvt_NextSection(KvtReader *reader);
const char *Kvt_FirstKey(KvtReader *reader);
const char *Kvt_NextKey(KvtReader *reader);

const char *Kvt_GetString(KvtReader *reader, const char *key, const char *def);
int Kvt_GetInt(KvtReader *reader, const char *key, int def);
// Copies the key's value (or "" when missing) into a fixed field, cut to fit.
void Kvt_CopyString(KvtReader *reader, const char *key, char *out, size_t size);
float Kvt_GetFloat(KvtReader *reader, const char *key, float def);

// Builds the tree under *root (a new "__root__" when *root is NULL).
int Kvt_ParseText(const char *text, KvtNode **root);
char *Kvt_Trim(const char *start, const char *end);
void Kvt_FreeTree(KvtNode *root);

// Locale-free number rules of the getters, for other text readers.
int Kvt_ParseInt(const char *text);      // as atoi: blanks, sign, digits, rest ignored
double Kvt_ParseDouble(const char *text); // as atof in the C locale

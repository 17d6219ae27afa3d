// The English wording of dialog texts, map and mission names and messages,
// kept in KVT files under "english/translate/": one section per text named by
// its key, with an English value. The first file loaded wins on a repeated key.
#pragma once
#include <cstddef>
#include <cstdint>

struct GUIDialog;

constexpr int TRANSLATE_KEY_SIZE = 96;
constexpr int TRANSLATE_ENGLISH_SIZE = 128;
constexpr const char *TRANSLATE_MESSAGES_PATH = "english/translate/messages.kvt";

struct TranslationEntry {
    char key[TRANSLATE_KEY_SIZE];
    char english[TRANSLATE_ENGLISH_SIZE];
};

struct TranslationTable {
    TranslationEntry *items;
    int32_t count;
    int32_t capacity;  // 0, then 128, then doubled
};

void Translate_Load(TranslationTable *table, const char *path);
void Translate_Free(TranslationTable *table);
const char *Translate_Find(const TranslationTable *table, const char *key);
const char *Translate_Get(const TranslationTable *table, const char *key);
void Translate_Text(const TranslationTable *table, const char *key, char *out, size_t size);
void Translate_Dialog(const TranslationTable *table, GUIDialog *dialog);
void Translate_Message(const char *messageName, char *out, size_t size);
// The message scan over a file's text already in memory (terminated).
void Translate_MessageFromText(const char *fileText, const char *messageName, char *out, size_t size);

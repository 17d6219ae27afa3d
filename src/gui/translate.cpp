// Translation tables and single messages.
#include "gui/translate.h"

#include <algorithm>
#include <cstring>

#include "core/mem.h"
#include "core/text.h"
#include "data/kvt_open.h"
#include "data/vfs.h"
#include "gui/dialog.h"

namespace {

// Asks for room for one entry more than the table can hold now; Translate_Load takes 0 as success.
int GrowTable(TranslationTable *table)
{
    return Mem_Grow(table->items, table->capacity, int64_t(table->capacity) + 1, 128);
}

}  // namespace

// Appends to whatever the table already holds, so several files can share one table. A file that
// does not open or parse adds nothing.
void Translate_Load(TranslationTable *table, const char *path)
{
    if (!table || !path)
        return;
    KvtReader *reader = Kvt_Open(path);
    if (!reader)
        return;
    if (Kvt_Parse(reader) != 0) {
        Kvt_Close(reader);
        return;
    }
    // Sections are entered by position (leaving a section ends a name walk),
    // so a key repeated in one file still reaches its own section.
    for (int index = 0; Kvt_EnterIndex(reader, index) == 0; index++) {
        // The buffer has the same size as the entry's key, which lets the memcpy below copy it
        // whole.
        char key[TRANSLATE_KEY_SIZE];
        Text_Copy(key, sizeof key, reader->current->name);
        const char *english = Kvt_GetString(reader, "English", "");
        // Sections without a key or an English value are skipped. Growing is tried only when the
        // table is full, and if it fails this entry is dropped while the walk goes on.
        if (english && english[0] && key[0] && (table->count < table->capacity || GrowTable(table) == 0)) {
            TranslationEntry *entry = &table->items[table->count++];
            memcpy(entry->key, key, sizeof key);
            Text_Copy(entry->english, sizeof entry->english, english);
        }
        Kvt_Leave(reader);
    }
    Kvt_Close(reader);
}

void Translate_Free(TranslationTable *table)
{
    if (!table)
        return;
    Mem_FreeIfSet(table->items);
    table->items = nullptr;
    table->count = 0;
    table->capacity = 0;
}

// Searches from the front, ignoring case, which is why the first of two equal keys wins. The
// result points into the table, so it must not be kept past Translate_Free or a Translate_Load
// that may move the items.
const char *Translate_Find(const TranslationTable *table, const char *key)
{
    if (!table || !key || !key[0])
        return nullptr;
    for (int i = 0; i < table->count; i++)
        if (Text_EqualNoCase(table->items[i].key, key))
            return table->items[i].english;
    return nullptr;
}

// Falls back to the key itself, then to an empty string, so callers never get NULL.
const char *Translate_Get(const TranslationTable *table, const char *key)
{
    const char *english = Translate_Find(table, key);
    return english ? english : key ? key : "";
}

void Translate_Text(const TranslationTable *table, const char *key, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    const char *english = Translate_Find(table, key);
    if (english) {
        Text_Copy(out, size, english);
        return;
    }
    // Without a translation the key is shown with each word's first letter raised: "old stone
    // bridge" becomes "Old Stone Bridge". Only a to z at the start or after a blank change.
    size_t n = Text_Copy(out, size, key);
    for (size_t i = 0; i < n; i++)
        if (out[i] >= 'a' && out[i] <= 'z' && (i == 0 || out[i - 1] == ' '))
            out[i] = char(out[i] - 'a' + 'A');
}

// The widget's current text serves as the key and is overwritten in place, so a second pass would
// look up the English wording instead. Texts without an entry stay as they are.
void Translate_Dialog(const TranslationTable *table, GUIDialog *dialog)
{
    if (!table || !dialog)
        return;
    for (int i = 0; i < dialog->count; i++) {
        GUIWidget *widget = &dialog->widgets[i];
        const char *english = widget->text[0] ? Translate_Find(table, widget->text) : nullptr;
        if (english)
            Text_Copy(widget->text, sizeof widget->text, english);
        english = widget->help[0] ? Translate_Find(table, widget->help) : nullptr;
        if (english)
            Text_Copy(widget->help, sizeof widget->help, english);
    }
}

// Finds the "[name]" header, then the English value in the braces after it. The output holds the
// name from the start, so every early return leaves the name as the message.
void Translate_MessageFromText(const char *text, const char *name, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    Text_Copy(out, size, name);
    if (!name || !name[0] || !text)
        return;
    size_t nameLength = strlen(name);
    const char *header = nullptr;
    // The bracket must close right after the name: looking for "Win" passes over "[Winter]".
    for (const char *p = strchr(text, '['); p; p = strchr(p + 1, '[')) {
        if (Text_StartsWithNoCase(p + 1, name) && strnlen(p + 1, nameLength + 1) > nameLength &&
            p[1 + nameLength] == ']') {
            header = p;
            break;
        }
    }
    if (!header)
        return;
    const char *open = strchr(header, '{');
    if (!open)
        return;
    // Without a closing brace the section runs to the end of the text.
    const char *close = strchr(open, '}');
    if (!close)
        close = open + strlen(open);
    for (const char *q = open + 1; q < close; q++) {
        // "English" counts only at the start of a word, so "OldEnglish" is not taken for it.
        bool candidate = q == open + 1 || q[-1] == ' ' || q[-1] == '\t' || q[-1] == '\n';
        if (!candidate || !Text_StartsWithNoCase(q, "English"))
            continue;
        const char *equals = strchr(q, '=');
        const char *semicolon = equals ? strchr(equals, ';') : nullptr;
        // The value needs an equals sign and a semicolon before the closing brace; otherwise the
        // search would run on into the next section.
        if (!equals || !semicolon || semicolon > close)
            return;
        const char *start = equals + 1;
        while (start < semicolon && (*start == ' ' || *start == '\t'))
            start++;
        const char *end = semicolon;
        while (end > start && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
            end--;
        // The extra byte is for the terminator: from "= Well done ;" the trimmed value has 9
        // characters, so at most 10 bytes are written, or fewer if the output is smaller. A blank
        // value keeps the name.
        if (end > start)
            Text_Copy(out, std::min(size, size_t(end - start) + 1), start);
        return;
    }
}

// Reads the messages file afresh on each call and keeps nothing. The name is copied out first, so
// it remains if the read or the allocation fails.
void Translate_Message(const char *name, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    Text_Copy(out, size, name);
    if (!name || !name[0])
        return;
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (VFS_ReadFile(TRANSLATE_MESSAGES_PATH, &bytes, &length) != 0 || !bytes)
        return;
    // The file's bytes are copied with one extra for a terminator, because the scan relies on
    // string functions.
    char *text = static_cast<char *>(Mem_Alloc(size_t(length) + 1));
    if (text) {
        memcpy(text, bytes, length);
        text[length] = 0;
        Translate_MessageFromText(text, name, out, size);
        Mem_Free(text);
    }
    VFS_FreeData(bytes);
}

// The mod registry's index document, read with a strict JSON reader, and the
// checks of a finished download.
#include <cstring>
#include <new>
#include <string>

#include "core/sha256.h"
#include "core/text.h"
#include "net/modinstall.h"
#include "net/modregistry.h"
#include "net/modsets.h"

namespace {

// A place in a text that need not end with a NUL: each read compares p with end first. Reading
// moves p forward and leaves it near the spot where it failed, which ParseIndex reports as a byte
// number. Once error is set nothing clears it, so a document that broke anywhere cannot be
// accepted at the end.
struct RegistryJsonCursor {
    const char *p;
    const char *end;
    bool error;
};

// An entry while it is read: the record and what was seen of it.
struct EntryDraft {
    ModRegistryEntry e;
    // These tell a member that was absent from one that was there. sizeGiven is set even when the
    // value turned out not to be a number.
    bool sizeGiven, sha256Given, fingerprintGiven;
    // Both texts have more room than the 64 and 16 digits they should hold, so a value a little
    // too long still reaches DecodeHex and gets the reason that names its field.
    char sha256Text[80];
    char fingerprintText[40];
    // Null while the entry may still be used. A refused entry is read to its end all the same, so
    // that the entries after it can be reached.
    const char *refusal;
};

bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
void SkipWs(RegistryJsonCursor *c)
{
    while (c->p < c->end && IsWs(*c->p)) ++c->p;
}
// White space before the character is passed even when the character is not there. A miss does not
// set the error flag, so callers can try one character after another.
bool Eat(RegistryJsonCursor *c, char ch)
{
    SkipWs(c);
    if (c->p < c->end && *c->p == ch) {
        ++c->p;
        return true;
    }
    return false;
}
int HexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
// The cursor moves only when all four digits are good. "00e9" builds up as 0, 0, 14 and then 14 *
// 16 + 9 = 233.
bool Hex4(RegistryJsonCursor *c, unsigned *out)
{
    if (c->end - c->p < 4) return false;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        int d = HexDigit(c->p[i]);
        if (d < 0) return false;
        v = v << 4 | unsigned(d);
    }
    c->p += 4;
    *out = v;
    return true;
}
// Appends one code point in 1 to 4 bytes. 0xE9 takes the two-byte form: 0xC0 | 3 and 0x80 | 0x29
// give C3 A9. Surrogate halves must not get here; ReadString joins or refuses them first.
void PutUtf8(std::string *s, unsigned cp)
{
    if (cp < 0x80) {
        s->push_back(char(cp));
    } else if (cp < 0x800) {
        s->push_back(char(0xC0 | cp >> 6));
        s->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        s->push_back(char(0xE0 | cp >> 12));
        s->push_back(char(0x80 | (cp >> 6 & 0x3F)));
        s->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        s->push_back(char(0xF0 | cp >> 18));
        s->push_back(char(0x80 | (cp >> 12 & 0x3F)));
        s->push_back(char(0x80 | (cp >> 6 & 0x3F)));
        s->push_back(char(0x80 | (cp & 0x3F)));
    }
}

// A string at the cursor (after white space) decoded into out; false and the
// error flag when it is malformed. A NUL from \u0000 is malformed: every
// field is a C text, and a hidden NUL would show one thing and hold another.
bool ReadString(RegistryJsonCursor *c, std::string *out)
{
    out->clear();
    SkipWs(c);
    // The assignment yields true, so this sets the flag and returns false in one step. The same
    // form is used throughout the reader.
    if (c->p >= c->end || *c->p != '"') return !(c->error = true);
    for (++c->p; c->p < c->end;) {
        unsigned char ch = (unsigned char)*c->p++;
        if (ch == '"') return true;
        // JSON allows control characters in a string only as escapes. Each break in this loop
        // leads to the error at the end of the function.
        if (ch < 0x20) break;
        if (ch != '\\') {
            out->push_back(char(ch));
            continue;
        }
        if (c->p >= c->end) break;
        char esc = *c->p++;
        // The two texts pair up by position: the "n" in the first stands where the line feed
        // stands in the second. A NUL is kept from strchr, which would find the text's own end and
        // call it a match.
        const char *from = "\"\\/bfnrt", *to = "\"\\/\b\f\n\r\t";
        if (const char *at = esc ? std::strchr(from, esc) : nullptr) {
            out->push_back(to[at - from]);
            continue;
        }
        unsigned cp;
        // A low surrogate with no high one before it stands for no character, so it is refused
        // along with NUL.
        if (esc != 'u' || !Hex4(c, &cp) || cp == 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) break;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low;
            if (c->end - c->p < 2 || c->p[0] != '\\' || c->p[1] != 'u') break;
            c->p += 2;
            if (!Hex4(c, &low) || low < 0xDC00 || low > 0xDFFF) break;
            // Joins the pair. For D83D DE00: 0x3D << 10 is 0xF400, and adding 0x200 and 0x10000
            // gives 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        PutUtf8(out, cp);
    }
    c->error = true;
    return false;
}

// An unsigned decimal that fits 64 bits and is not followed by ".", "e" or
// "E"; the cursor moves only on success.
bool ReadUnsigned(RegistryJsonCursor *c, uint64_t *out)
{
    SkipWs(c);
    const char *p = c->p;
    uint64_t v = 0;
    if (p >= c->end || *p < '0' || *p > '9') return false;
    for (; p < c->end && *p >= '0' && *p <= '9'; ++p) {
        unsigned d = unsigned(*p - '0');
        // Tests for overflow before it happens. With v at 1844674407370955161 a next digit of 5
        // gives exactly UINT64_MAX and passes, while a 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    if (p < c->end && (*p == '.' || *p == 'e' || *p == 'E')) return false;
    c->p = p;
    *out = v;
    return true;
}

// Passes over one value of any kind without keeping it. The callers outside start at depth 1, and
// a value at depth 17 is an error, so a deeply nested document cannot use up the stack.
bool SkipValue(RegistryJsonCursor *c, int depth)
{
    if (depth > 16) return !(c->error = true);
    SkipWs(c);
    if (c->p >= c->end) return !(c->error = true);
    char ch = *c->p;
    std::string dropped;
    if (ch == '"') return ReadString(c, &dropped);
    if (ch == '-' || (ch >= '0' && ch <= '9')) {
        // A number that is dropped is passed over by its characters alone. The test for NUL is
        // needed because strchr would match it with the end of its list.
        ++c->p;
        while (c->p < c->end && std::strchr("0123456789.eE+-", *c->p) && *c->p) ++c->p;
        return true;
    }
    if (ch == '[' || ch == '{') {
        char close = ch == '[' ? ']' : '}';
        ++c->p;
        if (Eat(c, close)) return true;
        for (;;) {
            if (ch == '{') {
                // An object differs from an array only in the key and colon before each value, so
                // one loop serves both.
                if (!ReadString(c, &dropped) || !Eat(c, ':')) return !(c->error = true);
            }
            // The inner call has already set the error flag when it fails.
            if (!SkipValue(c, depth + 1)) return false;
            if (Eat(c, ',')) continue;
            if (Eat(c, close)) return true;
            return !(c->error = true);
        }
    }
    for (const char *word : {"true", "false", "null"}) {
        size_t n = std::strlen(word);
        if (size_t(c->end - c->p) >= n && std::memcmp(c->p, word, n) == 0) {
            c->p += n;
            return true;
        }
    }
    return !(c->error = true);
}

void Refuse(EntryDraft *d, const char *reason)
{
    // The first reason is kept, so a later fault in the same entry does not replace it.
    if (!d->refusal) d->refusal = reason;
}

void CopyField(EntryDraft *d, char *field, size_t size, const std::string &value)
{
    // The closing NUL needs a place too: an id of 47 characters fits its 48 bytes and one of 48 is
    // refused. Only this entry is lost, not the document.
    if (value.size() >= size) Refuse(d, "a field is too long");
    Text_Copy(field, size, value.c_str());
}

// One member of an entry; false when the document is malformed.
bool ModRegistry_ReadField(RegistryJsonCursor *c, const std::string &key, EntryDraft *d)
{
    ModRegistryEntry &e = d->e;
    // Ties each text member to its field and the room there, so a new text member needs only a row
    // here.
    struct Text {
        const char *key;
        char *field;
        size_t size;
    } texts[] = {
        {"id", e.id, sizeof e.id},           {"name", e.name, sizeof e.name},
        {"version", e.version, sizeof e.version}, {"author", e.author, sizeof e.author},
        {"page", e.page, sizeof e.page},     {"modset", e.modset, sizeof e.modset},
        {"url", e.url, sizeof e.url},        {"manual", e.manual, sizeof e.manual},
        {"sha256", d->sha256Text, sizeof d->sha256Text},
        {"fingerprint", d->fingerprintText, sizeof d->fingerprintText},
    };
    for (const Text &t : texts) {
        if (key != t.key) continue;
        std::string value;
        // A value that is not a string makes the whole document malformed, unlike a bad size
        // below, which costs only the entry.
        if (!ReadString(c, &value)) return false;
        CopyField(d, t.field, t.size, value);
        if (key == "sha256") d->sha256Given = true;
        if (key == "fingerprint") d->fingerprintGiven = true;
        return true;
    }
    if (key == "size") {
        d->sizeGiven = true;
        // On failure the cursor still stands before the value, so SkipValue can pass over it, for
        // example 1.5 or a string, and the reading goes on.
        if (ReadUnsigned(c, &e.size)) return true;
        Refuse(d, "size is not a whole number of bytes");
        return SkipValue(c, 1);
    }
    // Unknown members are passed over, so a registry may carry more than this build knows.
    return SkipValue(c, 1);
}

// Not empty and without control characters. Bytes from 0x80 up pass, so names in UTF-8 are
// accepted.
bool IsCleanText(const char *s)
{
    if (!s[0]) return false;
    for (; *s; ++s)
        if ((unsigned char)*s < 0x20 || *s == 0x7f) return false;
    return true;
}

bool IsHttps(const char *s)
{
    if (std::strncmp(s, "https://", 8) != 0 || !s[8] || s[8] == '/') return false;
    for (; *s; ++s) {
        unsigned char ch = (unsigned char)*s;
        // 0x20 is below 0x21, so spaces are refused together with control characters.
        if (ch < 0x21 || ch == 0x7f || std::strchr("\"<>\\", ch)) return false;
    }
    return true;
}

// The text must have exactly the given count of digits, which must be even, as they are read in
// pairs: "a7" becomes the byte 0xA7. out needs digits / 2 bytes and may be partly written when a
// later digit is bad.
bool DecodeHex(const char *text, size_t digits, uint8_t *out)
{
    if (std::strlen(text) != digits) return false;
    for (size_t i = 0; i < digits; i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i / 2] = uint8_t(hi << 4 | lo);
    }
    return true;
}

// Gives null when the entry can be used, else the first reason against it. It also completes the
// record, turning the two hex texts into sha256 and fingerprint, so an entry must pass through
// here before it goes into the index.
const char *ModRegistry_ValidateEntry(EntryDraft *d, const ModRegistryIndex *index)
{
    ModRegistryEntry &e = d->e;
    if (d->refusal) return d->refusal;
    if (!ModInstall_IsModId(e.id, 47)) return "id must be lower case letters, digits and dashes";
    // index holds only what was accepted so far: the first good entry of an id stays, and one
    // refused earlier does not block a later one.
    if (ModRegistry_FindById(index, e.id)) return "an id is listed twice";
    if (!IsCleanText(e.name)) return "name is missing";
    if (!IsCleanText(e.version)) return "version is missing";
    if (!IsCleanText(e.author)) return "author is missing";
    if (!IsHttps(e.page)) return "page must be an https address";
    if (e.url[0] && e.manual[0]) return "an entry is one click or manual, not both";
    // An entry installed by hand ends here, with nothing to download and so no size, checksum or
    // modset to check. Its fingerprint stays 0, which ModRegistry_FindForGame never matches.
    if (e.manual[0]) return IsCleanText(e.manual) ? nullptr : "manual has control characters";
    if (!e.url[0]) return "an entry needs a url or manual";
    if (!IsHttps(e.url)) return "url must be an https address";
    if (!d->sizeGiven || e.size == 0) return "size is missing";
    if (e.size > MODREGISTRY_MAX_DOWNLOAD) return "size is over the limit the relay streams";
    if (!d->sha256Given || !DecodeHex(d->sha256Text, 64, e.sha256)) return "sha256 must be 64 hex digits";
    uint8_t fp[8];
    if (!d->fingerprintGiven || !DecodeHex(d->fingerprintText, 16, fp)) return "fingerprint must be 16 hex digits";
    e.fingerprint = 0;
    // The first pair of digits is the highest byte: "00000000000001a2" gives 0x1a2, which is 418.
    for (uint8_t b : fp) e.fingerprint = e.fingerprint << 8 | b;
    // Zero stands for an unknown fingerprint in ModRegistry_FindForGame and
    // ModRegistry_CheckGameData, so no entry may claim it.
    if (e.fingerprint == 0) return "fingerprint must not be zero";
    if (!ModInstall_IsModId(e.modset, 63)) return "modset must be a mod set id";
    return nullptr;
}

// Reads a key (cut at 31 characters so a longer one matches nothing).
bool ReadKey(RegistryJsonCursor *c, std::string *key)
{
    if (!ReadString(c, key)) return false;
    if (key->size() > 31) *key = std::string(1, '\0');
    return Eat(c, ':') || !(c->error = true);
}

// Why one entry (by its id) was left out of an index, when asked.
struct LeftOut {
    // Borrowed from the caller, so it must last until the parse is over.
    const char *id;
    // Empty until an entry of that id is left out; the first such sentence is kept.
    std::string sentence;
};

// The sentence for an entry left out for a reason.
std::string LeftOutSentence(const EntryDraft &d, const char *reason)
{
    char text[400];
    // An entry over the size limit gets this sentence whatever the reason passed in, since the two
    // sizes tell the player more.
    if (d.sizeGiven && d.e.size > MODREGISTRY_MAX_DOWNLOAD) {
        // Both sizes are copied at once because ModRegistry_FormatSize gives the same buffer each
        // time; without the copies the sentence would show one size twice.
        std::string size = ModRegistry_FormatSize(d.e.size);
        std::string limit = ModRegistry_FormatSize(MODREGISTRY_MAX_DOWNLOAD);
        Text_Format(text, sizeof text,
                    "The registry lists %s, but at %s it is larger than the %s a mod download may be, so it cannot be "
                    "installed from here.",
                    d.e.id, size.c_str(), limit.c_str());
    } else {
        Text_Format(text, sizeof text, "The registry lists %s, but its entry cannot be used: %s.", d.e.id, reason);
    }
    return text;
}

// Reads the array, adding each usable entry to out. False means the JSON itself broke; an entry
// that merely fails its checks is left out and the reading goes on. Entries added before a break
// stay in out, so the caller must go by the result.
bool ReadMods(RegistryJsonCursor *c, ModRegistryIndex *out, LeftOut *leftOut)
{
    if (!Eat(c, '[')) return false;
    if (Eat(c, ']')) return true;
    for (;;) {
        if (!Eat(c, '{')) return false;
        // A fresh, zeroed draft for each entry, so a member it lacks reads as empty or not given
        // and nothing carries over from the entry before.
        EntryDraft d{};
        if (!Eat(c, '}')) {
            for (;;) {
                std::string key;
                if (!ReadKey(c, &key) || !ModRegistry_ReadField(c, key, &d)) return false;
                if (Eat(c, ',')) continue;
                if (Eat(c, '}')) break;
                return false;
            }
        }
        // Checked only once the closing brace is read, because the members may come in any order.
        const char *reason = ModRegistry_ValidateEntry(&d, out);
        if (!reason && out->count < MODREGISTRY_MAX_ENTRIES) {
            out->entries[out->count++] = d.e;
        } else if (leftOut && leftOut->sentence.empty() && std::strcmp(d.e.id, leftOut->id) == 0) {
            // A null reason here means the entry was good but the index already held 32. Entries
            // past that are still read and checked, so a break in the JSON further on is still
            // found.
            leftOut->sentence = reason ? LeftOutSentence(d, reason)
                                       : "The registry lists " + std::string(d.e.id) +
                                             " after more mods than this build reads (32).";
        }
        // After a comma the loop wants another "{", so a comma before the closing bracket is
        // malformed.
        if (Eat(c, ',')) continue;
        return Eat(c, ']');
    }
}

}  // namespace

namespace {

// The count of accepted entries, or -1 with why (when asked) the text is not
// a registry document this build reads.
int ParseIndex(const char *text, size_t length, ModRegistryIndex *out, LeftOut *leftOut, std::string *why = nullptr)
{
    if (!out) return -1;
    // Clears what the caller's memory held before, which lets ModRegistry_WhyLeftOut pass in an
    // index it has not set up itself.
    std::memset(out, 0, sizeof *out);
    RegistryJsonCursor c = {text, text + (text ? length : 0), false};
    // Where the reading stopped, as a sentence.
    auto refuse = [&](const char *reason) {
        if (why) {
            char sentence[160];
            // A null reason means the JSON broke, and the sentence then gives the cursor's place
            // instead. A null text never gets that far, since it is refused as empty first.
            if (reason) Text_Format(sentence, sizeof sentence, "The answer is not a registry document: %s.", reason);
            else
                Text_Format(sentence, sizeof sentence,
                            "The answer is not a registry document: its JSON breaks at byte %zu.", size_t(c.p - text));
            *why = sentence;
        }
        return -1;
    };
    SkipWs(&c);
    if (!text || c.p == c.end) return refuse("it is empty");
    if (!Eat(&c, '{')) return refuse("it is not a JSON object");
    // An empty object is caught here because the loop below begins by wanting a key.
    if (Eat(&c, '}')) return refuse("it has no \"registry\" version");
    bool registryOk = false, modsSeen = false;
    for (;;) {
        std::string key;
        if (!ReadKey(&c, &key)) return refuse(nullptr);
        if (key == "registry") {
            uint64_t v;
            // The version must be a plain whole number: "1" in quotes or 1.0 is refused like any
            // other version.
            if (!ReadUnsigned(&c, &v) || v != 1) return refuse("its \"registry\" version is not 1");
            registryOk = true;
        } else if (key == "mods") {
            if (!ReadMods(&c, out, leftOut)) return refuse(nullptr);
            modsSeen = true;
        } else if (!SkipValue(&c, 1)) {
            return refuse(nullptr);
        }
        if (Eat(&c, ',')) continue;
        if (Eat(&c, '}')) break;
        return refuse(nullptr);
    }
    SkipWs(&c);
    // Only white space may follow the closing brace, so two documents in a row or a cut and joined
    // text are refused.
    if (c.p != c.end || c.error) return refuse(nullptr);
    // Looked at after the loop, since "mods" may come before "registry".
    if (!registryOk) return refuse("it has no \"registry\" version");
    if (!modsSeen) return refuse("it has no \"mods\" list");
    return out->count;
}

}  // namespace

int ModRegistry_ParseIndex(const char *text, size_t length, ModRegistryIndex *out)
{
    return ParseIndex(text, length, out, nullptr);
}

int ModRegistry_ReadIndex(const char *text, size_t length, ModRegistryIndex *out, char *why, size_t whySize)
{
    Text_Clear(why, whySize);
    std::string reason;
    const int count = ParseIndex(text, length, out, nullptr, &reason);
    if (count < 0) Text_Copy(why, whySize, reason.c_str());
    return count;
}

// Reads the whole document again into an index of its own, because whether an entry is left out
// can depend on those before it, through a repeated id or the limit of 32. The text must therefore
// still be at hand. out stays empty when the document is malformed or memory runs out.
void ModRegistry_WhyLeftOut(const char *text, size_t length, const char *id, char *out, size_t size)
{
    Text_Clear(out, size);
    if (!id || !id[0]) return;
    // On the heap because 32 entries come to about 50 KB, much to put on a thread's stack.
    auto *index = new (std::nothrow) ModRegistryIndex;
    if (!index) return;
    LeftOut leftOut = {id, ""};
    if (ParseIndex(text, length, index, &leftOut) >= 0) Text_Copy(out, size, leftOut.sentence.c_str());
    delete index;
}

// The pointer goes into index itself, so it holds only while index lives and is not filled anew.
const ModRegistryEntry *ModRegistry_FindById(const ModRegistryIndex *index, const char *id)
{
    if (!index || !id) return nullptr;
    for (int i = 0; i < index->count; ++i)
        if (std::strcmp(index->entries[i].id, id) == 0) return &index->entries[i];
    return nullptr;
}

// Looks for the fingerprint first and then for name and version without regard to case. The second
// search also runs when a fingerprint was given but not found, so the entry it returns may carry
// different data; ModRegistry_CheckGameData is the test for that.
const ModRegistryEntry *ModRegistry_FindForGame(const ModRegistryIndex *index, const char *setName,
                                                const char *setVersion, uint64_t fingerprint)
{
    if (!index) return nullptr;
    // An unknown fingerprint must not be searched for: entries installed by hand hold 0 and the
    // first of them would match.
    if (fingerprint != 0)
        for (int i = 0; i < index->count; ++i)
            if (index->entries[i].fingerprint == fingerprint) return &index->entries[i];
    if (!setName || !setName[0]) return nullptr;
    for (int i = 0; i < index->count; ++i)
        if (Text_EqualNoCase(index->entries[i].name, setName) &&
            Text_EqualNoCase(index->entries[i].version, setVersion ? setVersion : ""))
            return &index->entries[i];
    return nullptr;
}

int ModRegistry_IsOneClick(const ModRegistryEntry *entry)
{
    return entry && entry->url[0] && !entry->manual[0] ? 1 : 0;
}

int ModRegistry_CheckGameData(const ModRegistryEntry *entry, uint64_t gameFingerprint, char *out, size_t size)
{
    Text_Clear(out, size);
    if (!entry) return -1;
    // Zero means there is no game to compare with, and any entry passes.
    if (gameFingerprint == 0 || gameFingerprint == entry->fingerprint) return 0;
    Text_Format(out, size, "The registry's %s %s plays other data than that game, so it would not let you join.",
                entry->name, entry->version);
    return -1;
}

// Three checks in turn: the game's data, the length and then the checksum, so the whole download
// is hashed only when its length is right. A null entry is refused by the first check, before its
// fields are used.
int ModRegistry_CheckDownload(const ModRegistryEntry *entry, const void *bytes, size_t length,
                              uint64_t gameFingerprint, char *out, size_t size)
{
    if (ModRegistry_CheckGameData(entry, gameFingerprint, out, size) != 0) return -1;
    char label[64];
    Text_Format(label, sizeof label, "%s %s", entry->name, entry->version);
    if (uint64_t(length) != entry->size) {
        Text_Format(out, size, "The download of %s is %llu bytes and the registry says %llu. It was not installed.",
                    label, (unsigned long long)length, (unsigned long long)entry->size);
        return -1;
    }
    uint8_t digest[32];
    Sha256_Digest(bytes, length, digest);
    // All 32 bytes must agree with the digest decoded from the index, so the result is only as
    // good as the index it was read from.
    if (std::memcmp(digest, entry->sha256, 32) != 0) {
        Text_Format(out, size,
                    "The download of %s does not match the registry's SHA-256 checksum, so it was changed or damaged "
                    "on the way. It was not installed.",
                    label);
        return -1;
    }
    return 0;
}

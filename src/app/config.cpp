#include "app/config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/paths.h"
#include "core/text.h"
#include "platform/fs.h"

ConfigStore g_Config;

namespace {

// Room for the longest key, "=", the longest value and a line end.
constexpr size_t kLineSize = CONFIG_KEY_SIZE + CONFIG_TEXT_SIZE + 16;

char g_path[PATHS_DIR_SIZE];  // the configuration folder and the file name

// Keys compare over at most the stored length, so a long key finds the entry
// that holds its cut form instead of adding a copy each time.
bool KeyEquals(const char *stored, const char *key) {
    return Text_CompareNoCaseN(stored, key, CONFIG_KEY_SIZE - 1) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A stored key (already cut) that a saved line would not give back: the
// reader trims blanks around the key, ends it at the first "=" and splits
// lines at line ends. A leading "#" is not listed: it is saved behind a blank.
bool ReadsBack(const char *key) {
    size_t n = strlen(key);
    if (n == 0 || IsBlank(key[0]) || IsBlank(key[n - 1])) return false;
    // Control characters are no key anyone typed: the garbage of a file
    // written half way.
    for (const char *c = key; *c; ++c)
        if ((unsigned char)*c < 32 && *c != '\t') return false;
    return strpbrk(key, "=\r\n") == nullptr;
}

// The whole value as a decimal integer (leading white space, sign, digits,
// nothing after), clamped to the 32-bit range.
bool ParseInt(const char *v, int32_t *out) {
    while (IsSpace(*v)) ++v;
    bool neg = false;
    if (*v == '+' || *v == '-') neg = *v++ == '-';
    if (*v < '0' || *v > '9') return false;
    long long acc = 0;
    for (; *v >= '0' && *v <= '9'; ++v)
        if (acc < 10000000000LL) acc = acc * 10 + (*v - '0');
    if (*v) return false;
    if (neg) acc = -acc;
    if (acc > 2147483647LL) acc = 2147483647LL;
    if (acc < -2147483648LL) acc = -2147483648LL;
    *out = int32_t(acc);
    return true;
}

// Takes one line; false when it cannot be read as a setting (no "=", no key,
// or a key that would not be kept). Comments and blank lines are read.
bool ApplyLine(char *line) {
    if (line[0] == '#') return true;
    bool blank = true;
    for (const char *c = line; *c && blank; ++c) blank = IsSpace(*c);
    if (blank) return true;
    char *eq = strchr(line, '=');
    if (!eq) return false;
    *eq = 0;
    char *key = line;
    while (IsBlank(*key)) ++key;
    char *end = key + strlen(key);
    while (end > key && IsBlank(end[-1])) --end;
    *end = 0;
    if (!*key) return false;
    char cut[CONFIG_KEY_SIZE];
    Text_Copy(cut, sizeof cut, key);
    if (!Config_Find(key) && !ReadsBack(cut)) return false;
    char *value = eq + 1;
    size_t vlen = strlen(value);
    while (vlen > 0 && (value[vlen - 1] == '\r' || value[vlen - 1] == '\n')) value[--vlen] = 0;
    ConfigEntry *e = Config_FindOrAdd(key);
    if (!e) return true;  // a full store says so itself
    int32_t number;
    if (ParseInt(value, &number)) {
        e->kind = CONFIG_INT;
        e->intValue = number;
        e->textValue[0] = 0;
    } else {
        e->kind = CONFIG_TEXT;
        e->intValue = 0;
        Text_Copy(e->textValue, sizeof e->textValue, value);
    }
    return true;
}

}  // namespace

const char *Config_GetPath(void) {
    if (!g_path[0]) snprintf(g_path, sizeof g_path, "%soptions.cfg", Paths_ConfigDir());
    return g_path;
}

int Config_Load(void) {
    FILE *f = fopen(Config_GetPath(), "r");
    if (!f) return 0;
    char line[kLineSize];
    for (int number = 1; fgets(line, sizeof line, f); ++number) {
        size_t len = strlen(line);
        bool whole = len > 0 && line[len - 1] == '\n';
        // A line that is no setting (a file written half way) is dropped,
        // with one line on the log, and not written back.
        if (!ApplyLine(line))
            fprintf(stderr, "Config: line %d of options.cfg is not a setting; it is dropped\n", number);
        if (!whole) {
            // Drop the rest of an overlong line rather than read it as a line of its own.
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {
            }
        }
    }
    fclose(f);
    return 0;
}

int Config_Save(void) {
    const char *path = Config_GetPath();
    char tmp[PATHS_DIR_SIZE + 8];
    snprintf(tmp, sizeof tmp, "%s.tmp", path);
    // The settings hold this install's device token: only its owner may read them.
    FILE *f = Fs_OpenPrivateWrite(tmp);
    int failure = f ? 0 : (errno ? errno : EIO);
    if (f) {
        for (int i = 0; i < g_Config.count; ++i) {
            const ConfigEntry &e = g_Config.entries[i];
            // A line that begins with "#" is a comment; a blank in front keeps the key.
            const char *lead = e.key[0] == '#' ? " " : "";
            if (e.kind == CONFIG_TEXT)
                fprintf(f, "%s%s=%s\n", lead, e.key, e.textValue);
            else
                fprintf(f, "%s%s=%d\n", lead, e.key, e.intValue);
        }
        if (fflush(f) != 0 || ferror(f)) failure = errno ? errno : EIO;
        if (fclose(f) != 0 && !failure) failure = errno ? errno : EIO;
        if (!failure && Fs_SyncAndReplace(tmp, path) != 0) failure = errno ? errno : EIO;
        if (failure) remove(tmp);
    }
    if (!failure) return 0;
    // Every caller goes on with the values in memory; the log says they were
    // not kept, and where and why.
    fprintf(stderr, "Config: the settings could not be saved to %s: %s\n", path, strerror(failure));
    return -1;
}

ConfigEntry *Config_Find(const char *key) {
    if (!key) return nullptr;
    for (int i = 0; i < g_Config.count; ++i)
        if (KeyEquals(g_Config.entries[i].key, key)) return &g_Config.entries[i];
    return nullptr;
}

ConfigEntry *Config_FindOrAdd(const char *key) {
    if (!key || !*key) return nullptr;
    if (ConfigEntry *e = Config_Find(key)) return e;
    if (g_Config.count >= CONFIG_MAX_ENTRIES) return nullptr;
    char cut[CONFIG_KEY_SIZE];
    Text_Copy(cut, sizeof cut, key);
    if (!ReadsBack(cut)) {
        // It would be lost (or become another key) on the next save and load.
        for (char *c = cut; *c; ++c)
            if ((unsigned char)*c < 32) *c = '?';  // one line on the log
        fprintf(stderr, "Config: the key \"%s\" cannot be kept in options.cfg; it is not stored\n", cut);
        return nullptr;
    }
    ConfigEntry *e = &g_Config.entries[g_Config.count++];
    memset(e, 0, sizeof *e);
    Text_Copy(e->key, sizeof e->key, cut);
    return e;
}

int Config_GetInt(const char *key, int defaultValue) {
    const ConfigEntry *e = Config_Find(key);
    return (e && e->kind == CONFIG_INT) ? e->intValue : defaultValue;
}

const char *Config_GetString(const char *key, const char *defaultValue) {
    const ConfigEntry *e = Config_Find(key);
    return (e && e->kind == CONFIG_TEXT) ? e->textValue : defaultValue;
}

void Config_SetInt(const char *key, int value) {
    ConfigEntry *e = Config_FindOrAdd(key);
    if (!e) return;
    e->kind = CONFIG_INT;
    e->intValue = value;
    e->textValue[0] = 0;
}

void Config_SetString(const char *key, const char *text) {
    if (!key || !*key || !text || strpbrk(text, "\r\n")) return;
    ConfigEntry *e = Config_FindOrAdd(key);
    if (!e) return;
    e->kind = CONFIG_TEXT;
    e->intValue = 0;
    Text_Copy(e->textValue, sizeof e->textValue, text);
}

void Config_Reset(void) {
    memset(&g_Config, 0, sizeof g_Config);
    g_path[0] = 0;
}

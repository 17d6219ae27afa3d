// The settings store: up to 128 integer or text values kept in "options.cfg"
// in the configuration folder, read once and rewritten whole on save.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int CONFIG_MAX_ENTRIES = 128;
constexpr size_t CONFIG_KEY_SIZE = 80;     // at most 79 characters; longer keys are cut
constexpr size_t CONFIG_TEXT_SIZE = 1024;  // at most 1023 characters, room for a whole path

enum ConfigKind : uint32_t { CONFIG_INT = 0, CONFIG_TEXT = 1 };

struct ConfigEntry {
    char key[CONFIG_KEY_SIZE];
    uint32_t kind;
    int32_t intValue;
    char textValue[CONFIG_TEXT_SIZE];
};

struct ConfigStore {
    ConfigEntry entries[CONFIG_MAX_ENTRIES];  // insertion order, never removed
    int count;
};

extern ConfigStore g_Config;

const char *Config_GetPath(void);
int Config_Load(void);
// Rewrites the whole file: 0, or -1 with one line on the log naming the file
// and the reason (the values stay in the store for this run).
int Config_Save(void);
int Config_GetInt(const char *key, int defaultValue);
const char *Config_GetString(const char *key, const char *defaultValue);
void Config_SetInt(const char *key, int value);
void Config_SetString(const char *key, const char *text);
ConfigEntry *Config_FindOrAdd(const char *key);
ConfigEntry *Config_Find(const char *key);

// Empties the store and forgets the path (tests, and a fresh start).
void Config_Reset(void);

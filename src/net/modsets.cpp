// Stand-in until mod sets are built: only the game itself is found.
#include "net/modsets.h"
#include "core/text.h"

// The game itself, with nothing mounted over it.
static constexpr ModSetEntry kVanilla = {"vanilla", "Vanilla", "", "game", 0, {}, 0, 0};

static char s_modRoot[260] = ".";
static ModSetEntry s_current = kVanilla;
static ModSetEntry s_known[MODSET_MAX_SETS];
static int s_knownCount;

void ModSets_SetGameDir(const char *folder) { Text_Copy(s_modRoot, sizeof s_modRoot, folder ? folder : "."); }
const char *ModSets_GetGameDir(void) { return s_modRoot; }

int ModSets_Enumerate(const char *modRoot, ModSetEntry *out, int capacity)
{
    if (!out || capacity < 1) return 0;
    out[0] = kVanilla;
    return 1;
}

const ModSetEntry *ModSets_Find(const ModSetEntry *entries, int count, const char *id)
{
    if (!entries || !id) return nullptr;
    for (int i = 0; i < count; ++i)
        if (Text_EqualNoCase(entries[i].id, id)) return &entries[i];
    return nullptr;
}

void ModSets_Select(const ModSetEntry *entry) { s_current = entry ? *entry : kVanilla; }

void ModSets_SetKnownList(const ModSetEntry *entries, int count)
{
    s_knownCount = 0;
    if (!entries) return;
    for (int i = 0; i < count && i < MODSET_MAX_SETS; ++i) s_known[s_knownCount++] = entries[i];
}

const char *ModSets_GetCurrentName(void) { return s_current.name; }
const char *ModSets_GetCurrentVersion(void) { return s_current.version; }

void ModSets_FormatLabel(const char *name, const char *version, char *out, size_t size)
{
    if (!out || size == 0) return;
    if (!name || !name[0]) out[0] = '\0';
    else if (version && version[0]) Text_Format(out, size, "%s %s", name, version);
    else Text_Copy(out, size, name);
}

const char *ModSets_GetCurrentLabel(void)
{
    static char label[128];
    ModSets_FormatLabel(s_current.name, s_current.version, label, sizeof label);
    return label;
}

int ModSets_IsVanilla(void) { return Text_EqualNoCase(s_current.id, "vanilla"); }

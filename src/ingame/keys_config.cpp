// The key schemes' names, the two key options and keys.cfg, the player's
// overrides over the scheme.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/text.h"
#include "ingame/ingame_links.h"
#include "ingame/keys.h"
#include "platform/fs.h"

namespace {

const char *const kSchemeNames[KEY_SCHEME_COUNT] = {"standard", "xvgr", "grid"};
const char *const kSchemeLabels[KEY_SCHEME_COUNT] = {"Standard", "XVGR", "Grid"};

constexpr size_t kPathMax = 1100;

const char *const kHeader =
    "# Your own keys, over the scheme the options name.\n"
    "# Action=key, and Action.alt for a second key.\n"
    "# Ctrl+ and Shift+ go before a key. In brackets, (Shift)+, the\n"
    "# key answers with it held or not. Nothing after = is no key.\n";

int FindAction(const char *name)
{
    for (int a = 0; a < KEY_ACTION_COUNT; ++a)
        if (Text_EqualNoCase(Keys_GetAction(a)->name, name)) return a;
    return -1;
}

// One line of keys.cfg; lines it cannot understand change nothing.
void ReadLine(char *line)
{
    while (*line == ' ' || *line == '\t') ++line;
    char *equals = std::strchr(line, '=');
    if (!equals || line[0] == '#') return;
    *equals = 0;
    char *end = equals;
    while (end > line && (end[-1] == ' ' || end[-1] == '\t')) *--end = 0;
    int slot = 0;
    if (char *dot = std::strrchr(line, '.'); dot && Text_EqualNoCase(dot, ".alt")) {
        *dot = 0;
        slot = 1;
    }
    const int action = FindAction(line);
    if (action < 0) return;
    KeyBinding binding = 0;
    if (Keys_ParseBinding(equals + 1, &binding) != 0) return;
    Keys_SetOverride(action, slot, binding);
}

}  // namespace

const char *Keys_SchemeName(int index) { return kSchemeNames[index >= 0 && index < KEY_SCHEME_COUNT ? index : 0]; }
const char *Keys_SchemeLabel(int index) { return kSchemeLabels[index >= 0 && index < KEY_SCHEME_COUNT ? index : 0]; }

int Keys_SchemeFromName(const char *text)
{
    if (!text) return 0;
    for (int i = 0; i < KEY_SCHEME_COUNT; ++i)
        if (Text_EqualNoCase(text, kSchemeNames[i])) return i;
    return 0;
}

int Keys_LoadCustomFile(const char *path)
{
    Keys_ClearAllCustom();
    if (!path) return -1;
    FILE *f = std::fopen(path, "r");
    if (!f) return -1;
    // Pieces of at most 159 characters: the rest of a longer line is read as
    // a line of its own.
    char line[160];
    while (std::fgets(line, sizeof line, f)) ReadLine(line);
    std::fclose(f);
    return 0;
}

int Keys_SaveCustomFile(const char *path)
{
    if (!path || !path[0]) return -1;
    std::string text = kHeader;
    for (int a = 0; a < KEY_ACTION_COUNT; ++a) {
        if (!Keys_IsCustom(a)) continue;
        KeyBindingState state;
        Keys_ExportState(&state);
        char primary[64], alternate[64], line[200];
        Keys_FormatBinding(state.custom[a][0], 1, primary, sizeof primary);
        Keys_FormatBinding(state.custom[a][1], 1, alternate, sizeof alternate);
        std::snprintf(line, sizeof line, "%s=%s\n%s.alt=%s\n", Keys_GetAction(a)->name, primary,
                      Keys_GetAction(a)->name, alternate);
        text += line;
    }
    // A crash or a full disk never leaves half a file: the text goes to a
    // temporary beside it, which replaces the old file once it is whole.
    char temporary[kPathMax + 8];
    if (std::snprintf(temporary, sizeof temporary, "%s.tmp", path) >= int(sizeof temporary)) return -1;
    return Fs_WriteReplace(temporary, path, text.data(), text.size()) == 0 ? 0 : -1;
}

int Keys_CustomFilePath(char *out, size_t size)
{
    if (!out || !size) return -1;
    out[0] = 0;
    const char *dir = InGame_Links().configDir();
    if (!dir) return -1;
    const int n = std::snprintf(out, size < kPathMax ? size : kPathMax, "%skeys.cfg", dir);
    if (n < 0 || size_t(n) >= (size < kPathMax ? size : kPathMax)) {
        out[0] = 0;
        return -1;
    }
    return 0;
}

void Keys_LoadSettings(void)
{
    const InGameLinks &links = InGame_Links();
    Keys_SetScheme(Keys_SchemeFromName(links.getSetting("KeyScheme", "standard")));
    char path[kPathMax];
    if (Keys_CustomFilePath(path, sizeof path) == 0) Keys_LoadCustomFile(path);
    else Keys_ClearAllCustom();
    Keys_SetCustomOn(links.getSettingInt("KeysCustom", 1));
}

int Keys_SaveSettings(void)
{
    const InGameLinks &links = InGame_Links();
    links.setSetting("KeyScheme", Keys_SchemeName(Keys_GetScheme()));
    links.setSettingInt("KeysCustom", Keys_GetCustomOn());
    // Without a settings folder (no program around, as with the empty links)
    // nothing is kept, and nothing failed.
    if (!links.configDir()) return 0;
    char path[kPathMax];
    if (Keys_CustomFilePath(path, sizeof path) != 0) {
        std::fprintf(stderr, "Keys: the key bindings could not be saved: the path of keys.cfg is too long\n");
        return -1;
    }
    errno = 0;
    // A missing file is no error; one that stays would bring the old keys
    // back at the next start.
    const bool failed = Keys_HasCustom() ? Keys_SaveCustomFile(path) != 0 : Fs_Remove(path) != 0 && errno != ENOENT;
    if (!failed) return 0;
    std::fprintf(stderr, "Keys: the key bindings could not be saved to %s: %s\n", path,
                 std::strerror(errno ? errno : EIO));
    return -1;
}

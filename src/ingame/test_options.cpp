#include "ingame/test_options.h"
#include <cstring>
#include "core/text.h"

void TestOptions_Init(TestOptions *options)
{
    if (!options) return;
    *options = TestOptions{};
    options->los = -1;
}

int TestOptions_Parse(TestOptions *options, int argc, char **argv, int *index, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    if (!options || !argv || !index || *index < 0 || *index >= argc) return 0;
    const char *arg = argv[*index];
    if (std::strcmp(arg, "--scout") == 0) {
        options->scout = 1;
        return 1;
    }
    bool isMap = std::strcmp(arg, "--map") == 0;
    bool isSeed = std::strcmp(arg, "--seed") == 0;
    bool isLos = std::strcmp(arg, "--los") == 0;
    bool isFog = std::strcmp(arg, "--fog-dump") == 0;
    if (!isMap && !isSeed && !isLos && !isFog) return 0;

    const char *value = *index + 1 < argc ? argv[*index + 1] : nullptr;
    if (!value || !value[0] || std::strncmp(value, "--", 2) == 0) {
        Text_Format(err, errSize, "%s needs a value", arg);
        return -1;
    }
    if (isMap) {
        options->map = value;
    } else if (isSeed) {
        // Base 10, the whole text, no sign, at most 2^32 - 1.
        uint64_t n = 0;
        bool ok = true;
        for (const char *p = value; *p; ++p) {
            if (*p < '0' || *p > '9') { ok = false; break; }
            n = n * 10 + uint64_t(*p - '0');
            if (n > 4294967295ull) { ok = false; break; }
        }
        if (!ok) {
            Text_Format(err, errSize, "--seed takes a whole number from 0 to 4294967295, not \"%s\"", value);
            return -1;
        }
        options->seed = uint32_t(n);
        options->seedGiven = 1;
    } else if (isLos) {
        if (Text_EqualNoCase(value, "on")) {
            options->los = 1;
        } else if (Text_EqualNoCase(value, "off")) {
            options->los = 0;
        } else {
            Text_Format(err, errSize, "--los takes on or off, not \"%s\"", value);
            return -1;
        }
    } else {
        options->fogDump = value;
    }
    *index += 1;
    return 1;
}

int TestOptions_Check(const TestOptions *options, int skirmish, int screenshot, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    if (!options) return 0;
    if (!skirmish && (options->map || options->seedGiven || options->los >= 0 || options->scout)) {
        Text_Format(err, errSize, "--map, --seed, --los and --scout need --skirmish");
        return -1;
    }
    if (!screenshot && (options->scout || options->fogDump)) {
        Text_Format(err, errSize, "--scout and --fog-dump need --screenshot");
        return -1;
    }
    return 0;
}

// Stand-ins until the scout walk and the fog dump are built: with no units or
// fog to read, the scout never acts and a fog dump cannot be written.
void TestOptions_ResetScout(void) {}
int TestOptions_DriveScout(GameWorld *world, uint32_t battleTick, uint32_t tickLimit) { return 0; }
int TestOptions_WriteFogDump(GameWorld *world, const char *path) { return -1; }

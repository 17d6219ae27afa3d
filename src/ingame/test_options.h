// Command-line test options: a fixed skirmish (--map, --seed, --los), the
// scout walk and the fog dump taken with --screenshot.
#pragma once
#include <cstddef>
#include <cstdint>

struct GameWorld;

struct TestOptions {
    const char *map;      // NULL when not given
    int32_t seedGiven;
    uint32_t seed;
    int32_t los;          // -1 not given, 0 off, 1 on
    int32_t scout;
    const char *fogDump;  // NULL when not given
    int32_t computers;    // every seat with a player is the computer's
    int32_t fast;         // the battle runs as fast as the machine allows
    const char *hashLog;  // NULL when not given
};

void TestOptions_Init(TestOptions *options);
// 1 when the argument at *index was a test option (the index moves past its
// value), 0 when it is none, -1 with a sentence in err when its value is bad.
int TestOptions_Parse(TestOptions *options, int argc, char **argv, int *index, char *err, size_t errSize);
// 0, or -1 with a sentence when an option lacks --skirmish or --screenshot.
int TestOptions_Check(const TestOptions *options, int skirmish, int screenshot, char *err, size_t errSize);
void TestOptions_ResetScout(void);
int TestOptions_DriveScout(GameWorld *world, uint32_t battleTick, uint32_t tickLimit);
int TestOptions_WriteFogDump(GameWorld *world, const char *path);  // 0 / -1

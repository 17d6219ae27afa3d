// The command line: display choices go into the DisplayConfig, everything
// else into g_Launch for start-up and the screen machine.
#pragma once
#include <cstdint>
#include <cstdio>
#include "base/platform.h"
#include "ingame/test_options.h"

struct LaunchOptions {
    int32_t explicitSize;  // --width or --height given
    // Texts point into argv; NULL when not given.
    const char *scaleText;
    const char *missionText;
    const char *relayText;
    const char *gameDirText;
    const char *modsText;
    const char *modRootText;
    const char *registryVerb;   // "list", "install" or "remove"
    const char *registryModId;
    const char *perfProbeName;
    const char *cam3dText;
    const char *screenshotPath;
    int32_t perfTicks;          // 0: the scenario's own
    int32_t screenshotTick;     // 300 unless --screenshot-tick
    int32_t skirmish;
    int32_t multiplayer;
    int32_t campaign;
    int32_t skipLogo;
    int32_t listMods;
    int32_t dataReport;
    int32_t view3d;
    TestOptions testOptions;
    int32_t testOptionsInit;
    int32_t exitCode;           // the process exit code once the loop ends
};

extern LaunchOptions g_Launch;

// Clears g_Launch to its start values (screenshot tick 300, exit code 0).
void App_ResetLaunchOptions(void);

// Above 0: go on; 0: end with exit code 0 (help printed); below 0: a refused
// command line, end with exit code 2 (the sentence is on standard error).
int App_ParseArgs(int argc, char **argv, DisplayConfig *config);

// Writes the usage text for the program name (NULL gives "vgr-re").
void App_PrintUsage(FILE *out, const char *programName);

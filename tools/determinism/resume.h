// Battles saved part way and resumed (the proof that a save resumes a
// battle exactly): "skirmish" (two computer seats on the kit battle map,
// saved at tick 1,200), "mission" (the demo mission, saved at tick 300) and
// "scenario_map" (the demo scenario map, saved at tick 240); each may be
// saved at another tick too ("mission@640").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "determinism/scenarios.h"

struct DetResumable {
    const char *name;
    KitFileList (*files)();
    int (*start)(std::string *err);
    void (*orders)(int tick);  // what happens before a tick, or NULL
    int saveAt;                // ticks played before the save
    int resumeFor;             // ticks played after it
};

// The battle of the name into *out: "skirmish", "mission", "scenario_map",
// or one of them with "@<tick>", which saves at that tick instead (and
// resumes to the same end). false for an unknown name or a tick that is not
// inside the battle.
bool Det_FindResumable(const std::string &name, DetResumable *out);
// Calls watch (when not NULL) before every tick of the battles played and
// resumed below, with the ticks the battle has run (the resumed one's count
// goes on from the save's): a test looks at the same moments of both.
void Det_SetResumeWatch(void (*watch)(int tick));
// Plays the battle to its saving tick, calls atSave (when set), saves it
// to the file (when path is set) and into snapshot (when set), and plays
// on: the whole chain. 0, or -1 with a sentence in err.
int Det_PlayAndSave(const std::string &name, const char *path, std::vector<uint8_t> *snapshot, DetChain *chain,
                    void (*atSave)(), std::string *err);
// Loads the file (path set) or the image into a fresh world of the battle's
// folder, checks the hash the save gives and plays the ticks after the
// save: their chain. 0, or -1 with a sentence in err.
int Det_ResumeSave(const std::string &name, const char *path, const std::vector<uint8_t> *image, DetChain *chain,
                   std::string *err);

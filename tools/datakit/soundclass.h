// Sound-class definition files: unit classes (events with plain or weighted
// sounds) and the hit classes of "soundclasses.kvt".
#pragma once
#include <string>
#include <utility>
#include <vector>

struct KitSoundEvent {
    std::string name;
    // Sound names with weights; the weights are written only for a
    // prioritized class, others get "sound0", "sound1", ... keys.
    std::vector<std::pair<std::string, float>> sounds;
};

struct KitUnitSoundClass {
    std::string name;
    bool prioritized = false;
    std::vector<KitSoundEvent> events;
};

struct KitHitKind {
    std::string name;
    std::vector<std::string> sounds;
};

struct KitHitClass {
    std::string name;
    std::vector<KitHitKind> kinds;
};

// The text of a unit sound-class file ("gamedata/soundclasses/<any>.kvt").
std::string KitSoundClass_WriteUnit(const std::vector<KitUnitSoundClass> &classes);
// The text of "gamedata/soundclasses/soundclasses.kvt".
std::string KitSoundClass_WriteHit(const std::vector<KitHitClass> &classes);

// The sound interface the rest of the program uses: named sounds through a
// sample cache, unit sound classes (class + event -> weighted choice), hit
// classes (class + kind -> even choice), centred and positioned play calls,
// and the synthesised fallen sound (ambient feature sounds: world/ambient.h).
#pragma once
#include <cstddef>
#include <cstdint>

struct SoundSample;
struct KvtReader;

enum {
    SOUNDCLASS_MAX_UNIT = 512,
    SOUNDCLASS_MAX_HIT = 32,
    SOUNDCLASS_MAX_EVENTS = 16,
    SOUNDCLASS_MAX_SOUNDS = 16,
    SOUNDCLASS_MAX_KINDS = 8,
    SOUNDCLASS_MAX_SECTIONS = 64,
    SOUND_NAME_MAX = 64,       // names of at most 63 characters
    SOUND_EVENT_NAME_MAX = 32, // at most 31 characters
};

// Voice priorities of the play calls.
enum {
    SOUND_PRIORITY_INTERFACE = 7,
    SOUND_PRIORITY_HIT = 4,
    SOUND_PRIORITY_AMBIENT = 1,
};

struct UnitSoundEventSound {
    char name[SOUND_NAME_MAX];
    float weight;
};

struct UnitSoundEvent {
    char name[SOUND_EVENT_NAME_MAX];
    UnitSoundEventSound sounds[SOUNDCLASS_MAX_SOUNDS];
    int soundCount;
    float weightSum;
};

struct UnitSoundClass {
    char name[SOUND_NAME_MAX];
    int prioritized;
    UnitSoundEvent events[SOUNDCLASS_MAX_EVENTS];
    int eventCount;
};

struct HitSoundKind {
    char name[SOUND_EVENT_NAME_MAX];
    char sounds[SOUNDCLASS_MAX_SOUNDS][SOUND_NAME_MAX];
    int soundCount;
};

struct HitSoundClass {
    char name[SOUND_EVENT_NAME_MAX];
    HitSoundKind kinds[SOUNDCLASS_MAX_KINDS];
    int kindCount;
};

struct SoundClassTable {
    UnitSoundClass unitClasses[SOUNDCLASS_MAX_UNIT];
    int unitCount;
    HitSoundClass hitClasses[SOUNDCLASS_MAX_HIT];
    int hitCount;
};

int SoundClass_LoadAll();
void SoundClass_Reset();
int SoundClass_Find(const char *className);
const char *SoundClass_PickEvent(int classIndex, const char *eventName);
const char *SoundClass_PickHit(const char *hitClass, const char *kind);
void SoundClass_ReadUnitClass(KvtReader *reader);
void SoundClass_ReadHitClasses(KvtReader *reader);
const SoundClassTable *SoundClass_GetTable();  // for tests and fuzzers

SoundSample *SoundCache_Get(const char *name);
int SoundCache_Find(const char *name, SoundSample **outSample);
// What the cached sounds may hold together (Sound_SampleBytes): a mod's
// sounds each stay under the decoder's limits, but many of them together
// could take any memory. A sound that would pass it is refused with one line
// and its name remembered as silent.
constexpr size_t SOUND_CACHE_MAX_BYTES = size_t(256) << 20;
// 1, or 0 when there is no memory for the entry; the sample's bytes count
// toward the cache's total.
int SoundCache_Add(const char *name, SoundSample *sample);
// The bytes the cached sounds hold, and the budget (SOUND_CACHE_MAX_BYTES
// unless a test sets another; the previous one is returned).
size_t SoundCache_Bytes();
// For tests.
size_t SoundCache_SetBudget(size_t bytes);
void SoundCache_Clear();
void SoundCache_Free();
int SoundCache_Count();  // for tests
int SoundCache_PlayCentred(const char *name, int volume, int priority);
int SoundCache_PlayAt(const char *name, int priority, int x, int y,
                      int viewX, int viewY, int viewW, int viewH);

int Sound_PlayName(const char *name, int volume, int priority);
int Sound_PlayNameDefault(const char *name);
int Sound_PlayNameAt(const char *name, int priority, int x, int y,
                     int viewX, int viewY, int viewW, int viewH);
int Sound_PlayClassEvent(const char *className, const char *eventName, int volume, int priority);
int Sound_PlayUnitEvent(const char *className, const char *eventName);
int Sound_PlayHitAt(const char *hitClass, const char *kind, int x, int y,
                    int viewX, int viewY, int viewW, int viewH);
void Sound_SetUnitSounds(int flag);
int Sound_GetUnitSounds();

int Sound_MakeFallen();
size_t Sound_SynthFallenWav(uint8_t *buffer, size_t size);
size_t Sound_FallenWavSize();  // for tests


// Sound classes, the sample cache, the play calls the program uses and the
// synthesised fallen sound.
#include "media/soundclass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/kvt_open.h"
#include "data/vfs.h"
#include "media/sound.h"

namespace {

// Filled by the two class readers and read by the pick functions. unitCount and hitCount bound the
// valid slots; a slot past them may still hold leftovers of a dropped class or an earlier load.
SoundClassTable g_SoundClasses;

// A NULL sample is a valid entry: it records that the name failed to load or was refused, so that
// later plays don't go to the files again.
struct SoundCacheEntry {
    char name[SOUND_NAME_MAX];
    SoundSample *sample;
};
SoundCacheEntry *g_Cache;
int g_CacheCount;
int g_CacheCapacity;
// Sum of Sound_SampleBytes over the entries, each taken when its entry was added. Clearing the
// cache sets it back to 0.
size_t g_CacheBytes;
size_t g_CacheBudget = SOUND_CACHE_MAX_BYTES;

int g_UnitSounds = 1;

// Tried in this order, and the first one that yields a sample wins: a file in sounds/ hides one of
// the same name in english/sounds/.
const char *const kSoundFolders[] = {"sounds/", "english/sounds/", ""};
constexpr char kFallenName[] = "#fallen";
// 44 header bytes plus 24255 samples of 2 bytes: 44 + 48510 = 48554. At 22050 samples a second
// that is 1.1 seconds.
constexpr size_t kFallenWavBytes = 48554;
constexpr int kFallenSamples = 24255;

// The C library's rand cut to the 15 bits the pick formulas are written for.
int Rand15() { return rand() & 0x7FFF; }

// The first key child of a section with that name (A-Z folded), or NULL.
const char *KeyValue(const KvtNode *section, const char *key)
{
    // A node with a value is a key and one without is a section, so a section that shares the
    // key's name is passed over. A NULL section has no keys.
    for (const KvtNode *n = section ? section->firstChild : nullptr; n; n = n->next)
        if (n->value && n->name && Text_EqualNoCase(n->name, key)) return n->value;
    return nullptr;
}

// Up to `max` child sections in file order.
int ChildSections(const KvtNode *parent, const KvtNode **out, int max)
{
    int count = 0;
    // Sections beyond max are ignored. Sections without a name are returned too, so callers check
    // the name themselves.
    for (const KvtNode *n = parent ? parent->firstChild : nullptr; n && count < max; n = n->next)
        if (!n->value) out[count++] = n;
    return count;
}

// Reads "sound0", "sound1", ... up to "sound15" until the first missing key.
template <typename Store>
int ReadNumberedSounds(const KvtNode *section, Store store)
{
    int count = 0;
    // A gap ends the list: with sound0, sound1 and sound3 the result is 2 and sound3 is not read.
    // The indexes given to store therefore run from 0 without holes.
    for (int i = 0; i < SOUNDCLASS_MAX_SOUNDS; i++) {
        char key[16];
        Text_Format(key, sizeof key, "sound%d", i);
        const char *value = KeyValue(section, key);
        if (!value) break;
        store(count++, value);
    }
    return count;
}

// Each named child section of the reader's current section is read into the
// table's next slot while there is room; read answers whether it is kept (a
// class with nothing to play is dropped and its slot reused).
template <typename Read>
void ReadClasses(KvtReader *reader, int max, int &count, Read read)
{
    if (!reader || !reader->current) return;
    const KvtNode *classes[SOUNDCLASS_MAX_SECTIONS];
    const int classCount = ChildSections(reader->current, classes, SOUNDCLASS_MAX_SECTIONS);
    for (int ci = 0; ci < classCount && count < max; ci++) {
        // A section without a name cannot be entered: nothing to read, dropped.
        if (!classes[ci]->name) continue;
        // count is the table's own counter and also the slot being filled. When read answers false
        // it stays put, so the next class overwrites that slot.
        if (read(classes[ci], count)) count++;
    }
}

} // namespace

// ---- Sound classes ---------------------------------------------------------

void SoundClass_Reset()
{
    // Only the counts are reset. The readers clear each slot before they fill it, so the old
    // contents do no harm.
    g_SoundClasses.unitCount = 0;
    g_SoundClasses.hitCount = 0;
}

const SoundClassTable *SoundClass_GetTable() { return &g_SoundClasses; }

void SoundClass_ReadUnitClass(KvtReader *reader)
{
    // A class comes in two layouts. With a nonzero "prioritized" key, each key of an event is a
    // sound's name and its value the weight; otherwise the event lists sound0, sound1 and so on,
    // all with weight 1.
    ReadClasses(reader, SOUNDCLASS_MAX_UNIT, g_SoundClasses.unitCount, [](const KvtNode *section, int slot) {
        UnitSoundClass &c = g_SoundClasses.unitClasses[slot];
        // The slot may hold a dropped class or an earlier load, and eventCount, soundCount and
        // weightSum below are all counted up from zero.
        memset(&c, 0, sizeof c);
        Text_Copy(c.name, sizeof c.name, section->name);
        const char *prioritized = KeyValue(section, "prioritized");
        c.prioritized = prioritized ? Kvt_ParseInt(prioritized) : 0;
        const KvtNode *events[SOUNDCLASS_MAX_EVENTS];
        const int eventCount = ChildSections(section, events, SOUNDCLASS_MAX_EVENTS);
        for (int ei = 0; ei < eventCount; ei++) {
            // The event is counted before its contents are read, so one without a name or sounds
            // still takes a place. eventCount stays in range because at most SOUNDCLASS_MAX_EVENTS
            // sections were collected.
            UnitSoundEvent &e = c.events[c.eventCount++];
            Text_Copy(e.name, sizeof e.name, events[ei]->name);
            if (!events[ei]->name) continue;  // cannot be entered: an event without sounds
            if (!c.prioritized) {
                e.soundCount = ReadNumberedSounds(events[ei], [&](int i, const char *value) {
                    Text_Copy(e.sounds[i].name, sizeof e.sounds[i].name, value);
                    e.sounds[i].weight = 1.0f;
                });
            } else {
                for (const KvtNode *k = events[ei]->firstChild; k && e.soundCount < SOUNDCLASS_MAX_SOUNDS; k = k->next) {
                    if (!k->value) continue;
                    UnitSoundEventSound &s = e.sounds[e.soundCount++];
                    Text_Copy(s.name, sizeof s.name, k->name);
                    s.weight = (float)Kvt_ParseDouble(k->value);
                }
            }
            // Kept with the event so that a pick can scale its random number without adding up the
            // weights again.
            for (int i = 0; i < e.soundCount; i++) e.weightSum += e.sounds[i].weight;
        }
        // One event section is enough to keep the class, even if it lists no sounds;
        // SoundClass_PickEvent answers NULL for such an event.
        return c.eventCount > 0;
    });
}

void SoundClass_ReadHitClasses(KvtReader *reader)
{
    ReadClasses(reader, SOUNDCLASS_MAX_HIT, g_SoundClasses.hitCount, [](const KvtNode *section, int slot) {
        HitSoundClass &h = g_SoundClasses.hitClasses[slot];
        memset(&h, 0, sizeof h);
        Text_Copy(h.name, sizeof h.name, section->name);
        const KvtNode *kinds[SOUNDCLASS_MAX_KINDS];
        const int kindCount = ChildSections(section, kinds, SOUNDCLASS_MAX_KINDS);
        for (int ki = 0; ki < kindCount; ki++) {
            if (!kinds[ki]->name) continue;
            // Works like the class slots: kindCount moves on only once the kind has sounds, so a
            // kind without them is overwritten by the next. That is why the slot is cleared again
            // here although the whole class was zeroed above.
            HitSoundKind &k = h.kinds[h.kindCount];
            memset(&k, 0, sizeof k);
            Text_Copy(k.name, sizeof k.name, kinds[ki]->name);
            k.soundCount = ReadNumberedSounds(kinds[ki], [&](int i, const char *value) {
                Text_Copy(k.sounds[i], sizeof k.sounds[i], value);
            });
            if (k.soundCount > 0) h.kindCount++;
        }
        return h.kindCount > 0;
    });
}

// Reads each .kvt file in the folder into the class table. The table is emptied first, so after a
// failed listing (-1) no old classes remain. A file that doesn't open or parse is skipped and the
// result is still 0; only the logged file count shows it.
int SoundClass_LoadAll()
{
    SoundClass_Reset();
    char **names = nullptr;
    int count = 0;
    if (VFS_ListFiles("gamedata/soundclasses/*", &names, &count) != 0 || count == 0) {
        // A listing that fails part way may still have handed over names, which are freed here
        // along with the array.
        for (int i = 0; i < count; i++) Mem_Free(names[i]);
        Mem_FreeIfSet(names);
        fprintf(stderr, "SoundClass: no KVT files found in gamedata/soundclasses/\n");
        return -1;
    }
    int files = 0;
    for (int i = 0; i < count; i++) {
        const char *path = names[i];
        if (Text_EndsWithNoCase(path, ".kvt")) {
            KvtReader *reader = Kvt_Open(path);
            if (reader && Kvt_Parse(reader) == 0) {
                // The file's name alone decides the reader: soundclasses.kvt holds hit classes,
                // and the other .kvt files hold unit classes.
                if (Text_EqualNoCase(VFS_LastComponent(path), "soundclasses.kvt"))
                    SoundClass_ReadHitClasses(reader);
                else
                    SoundClass_ReadUnitClass(reader);
                files++;
            }
            Kvt_Close(reader);
        }
        Mem_Free(names[i]);
    }
    Mem_Free(names);
    fprintf(stderr, "SoundClass: loaded %d files \xE2\x86\x92 %d unit classes, %d hit classes\n", files,
            g_SoundClasses.unitCount, g_SoundClasses.hitCount);
    return 0;
}

// Index of the first unit class with that name, ignoring case, or -1. With duplicate names the one
// loaded earlier wins.
int SoundClass_Find(const char *className)
{
    if (!className) return -1;
    for (int i = 0; i < g_SoundClasses.unitCount; i++)
        if (Text_EqualNoCase(g_SoundClasses.unitClasses[i].name, className)) return i;
    return -1;
}

// Picks one of the event's sounds at random by weight. An unknown or NULL event name falls back to
// the class's first event. The -1 of SoundClass_Find is accepted and gives NULL. The returned name
// points into the class table, so a reload can change it.
const char *SoundClass_PickEvent(int classIndex, const char *eventName)
{
    if (classIndex < 0 || classIndex >= g_SoundClasses.unitCount) return nullptr;
    const UnitSoundClass &c = g_SoundClasses.unitClasses[classIndex];
    if (c.eventCount == 0) return nullptr;
    const UnitSoundEvent *e = &c.events[0];
    if (eventName) {
        for (int i = 0; i < c.eventCount; i++) {
            if (Text_EqualNoCase(c.events[i].name, eventName)) {
                e = &c.events[i];
                break;
            }
        }
    }
    if (e->soundCount == 0) return nullptr;
    // Draws a point from 0 to weightSum and walks the weights until it is used up. With weights 1
    // and 3, a random value of 16384 gives about 2.0; taking off 1 leaves 1.0, taking off 3 goes
    // below zero, so the second sound is chosen.
    double x = Rand15() / 32767.0 * e->weightSum;
    for (int i = 0; i < e->soundCount; i++) {
        x -= e->sounds[i].weight;
        if (x <= 0.0) return e->sounds[i].name;
    }
    // Rounding in the float sum can leave x just above zero after the last weight; the last sound
    // then takes the pick.
    return e->sounds[e->soundCount - 1].name;
}

// Only the first hit class of that name is looked at. A NULL or unknown kind falls back to the
// class's first kind, and its sounds are all drawn with the same weight.
const char *SoundClass_PickHit(const char *hitClass, const char *kind)
{
    if (!hitClass) return nullptr;
    for (int i = 0; i < g_SoundClasses.hitCount; i++) {
        const HitSoundClass &h = g_SoundClasses.hitClasses[i];
        if (!Text_EqualNoCase(h.name, hitClass)) continue;
        const HitSoundKind *k = &h.kinds[0];
        if (kind) {
            for (int j = 0; j < h.kindCount; j++) {
                if (Text_EqualNoCase(h.kinds[j].name, kind)) {
                    k = &h.kinds[j];
                    break;
                }
            }
        }
        // Also keeps the remainder below from dividing by zero.
        if (h.kindCount == 0 || k->soundCount == 0) return nullptr;
        return k->sounds[rand() % k->soundCount];
    }
    return nullptr;
}

// ---- Sample cache ----------------------------------------------------------

int SoundCache_Find(const char *name, SoundSample **outSample)
{
    if (!name) return 0;
    // Entries keep at most 63 characters of a name; a longer name must still
    // find its entry, or it would be loaded and added again at every play.
    char key[SOUND_NAME_MAX];
    Text_Copy(key, sizeof key, name);
    for (int i = 0; i < g_CacheCount; i++) {
        if (Text_EqualNoCase(g_Cache[i].name, key)) {
            if (outSample) *outSample = g_Cache[i].sample;
            return 1;
        }
    }
    return 0;
}

// On 1 the cache owns the sample and frees it in SoundCache_Clear; on 0 it still belongs to the
// caller. Duplicates are not checked here, so callers look the name up first. A NULL sample is
// stored too and adds 0 bytes.
int SoundCache_Add(const char *name, SoundSample *sample)
{
    if (!name) return 0;
    if (Mem_Grow(g_Cache, g_CacheCapacity, int64_t(g_CacheCount) + 1, 256) != 0) return 0;
    SoundCacheEntry &e = g_Cache[g_CacheCount++];
    Text_Copy(e.name, sizeof e.name, name);
    e.sample = sample;
    g_CacheBytes += Sound_SampleBytes(sample);
    return 1;
}

size_t SoundCache_Bytes() { return g_CacheBytes; }

// Returns the old budget so that a caller can put it back. Samples already loaded stay, even above
// a lower budget; the limit is tested when SoundCache_Get loads a new one.
size_t SoundCache_SetBudget(size_t bytes)
{
    const size_t previous = g_CacheBudget;
    g_CacheBudget = bytes;
    return previous;
}

int SoundCache_Count() { return g_CacheCount; }

// Answers from the cache, or loads the file and stores the outcome under the name as given. The
// sample belongs to the cache: callers must not free it, and it is gone after SoundCache_Clear.
SoundSample *SoundCache_Get(const char *name)
{
    if (!name || !*name) return nullptr;
    SoundSample *cached = nullptr;
    if (SoundCache_Find(name, &cached)) return cached;
    char base[SOUND_NAME_MAX];
    Text_Copy(base, sizeof base, name);
    const size_t len = strlen(base);
    // The path below adds ".wav" itself, so "click.wav" and "click" lead to the same file. A name
    // that is just ".wav" is left whole.
    if (len > 4 && Text_EndsWithNoCase(base, ".wav")) base[len - 4] = '\0';
    SoundSample *sample = nullptr;
    // Names come from scripts and mods: they stay inside the sound folders.
    if (Media_IsContainedPath(base)) {
        for (const char *folder : kSoundFolders) {
            char path[160];
            Text_Format(path, sizeof path, "%s%s.wav", folder, base);
            if ((sample = Sound_LoadSample(path)) != nullptr) break;
        }
    }
    const size_t bytes = Sound_SampleBytes(sample);
    // Written as a subtraction because the sum of both sizes could wrap around. The first test
    // makes sure that budget - bytes can't go below zero. With a budget of 64 MB and 60 MB loaded,
    // a 4 MB sample still fits (60 > 60 is false) and a 5 MB one is refused (60 > 59).
    if (sample && (bytes > g_CacheBudget || g_CacheBytes > g_CacheBudget - bytes)) {
        fprintf(stderr, "Sound: %s is refused: the loaded sounds would hold more than %zu MB\n", base,
                g_CacheBudget >> 20);
        Sound_FreeSample(sample);
        sample = nullptr;
    }
    // Reached with a NULL sample too, which makes a missing or refused sound stay silent until the
    // cache is cleared. If no entry can be made, nobody would own the sample, so it is freed.
    if (!SoundCache_Add(name, sample)) {
        Sound_FreeSample(sample);
        return nullptr;
    }
    return sample;
}

void SoundCache_Clear()
{
    // No voice may go on reading a sample that is about to be freed.
    Sound_StopAll();
    for (int i = 0; i < g_CacheCount; i++) Sound_FreeSample(g_Cache[i].sample);
    // The array and its capacity are kept for the next entries; SoundCache_Free releases them.
    g_CacheCount = 0;
    g_CacheBytes = 0;
}

void SoundCache_Free()
{
    SoundCache_Clear();
    Mem_FreeIfSet(g_Cache);
    g_Cache = nullptr;
    // Must be zeroed along with the pointer, or the next SoundCache_Add would count on room that
    // is no longer there.
    g_CacheCapacity = 0;
}

int SoundCache_PlayCentred(const char *name, int volume, int priority)
{
    if (!name || !*name) return 0;
    SoundSample *sample = SoundCache_Get(name);
    // Pan 64 is the centre. 0 means that there was nothing to play; otherwise the result is that
    // of Sound_PlaySample.
    return sample ? Sound_PlaySample(sample, volume, 64, priority) : 0;
}

int SoundCache_PlayAt(const char *name, int priority, int x, int y, int viewX, int viewY, int viewW, int viewH)
{
    if (!name || !*name) return 0;
    int volume = 0, pan = 64;
    // Turns the position relative to the view into volume and pan. The sample is loaded and cached
    // whatever volume comes out.
    Sound_VolumePanAt(x, y, viewX, viewY, viewW, viewH, &volume, &pan);
    SoundSample *sample = SoundCache_Get(name);
    return sample ? Sound_PlaySample(sample, volume, pan, priority) : 0;
}

// ---- Play calls ------------------------------------------------------------

int Sound_PlayName(const char *name, int volume, int priority)
{
    return SoundCache_PlayCentred(name, volume, priority);
}

int Sound_PlayNameDefault(const char *name)
{
    return SoundCache_PlayCentred(name, 127, SOUND_PRIORITY_INTERFACE);
}

int Sound_PlayNameAt(const char *name, int priority, int x, int y, int viewX, int viewY, int viewW, int viewH)
{
    return SoundCache_PlayAt(name, priority, x, y, viewX, viewY, viewW, viewH);
}

int Sound_PlayClassEvent(const char *className, const char *eventName, int volume, int priority)
{
    // An unknown class needs no check of its own: its index of -1 makes the pick answer NULL.
    const char *name = SoundClass_PickEvent(SoundClass_Find(className), eventName);
    return name ? SoundCache_PlayCentred(name, volume, priority) : 0;
}

int Sound_PlayUnitEvent(const char *className, const char *eventName)
{
    // The unit sound switch is tested only here; Sound_PlayClassEvent and the hit sounds play
    // regardless of it.
    if (!g_UnitSounds || !className || !eventName) return 0;
    return Sound_PlayClassEvent(className, eventName, 127, SOUND_PRIORITY_INTERFACE);
}

int Sound_PlayHitAt(const char *hitClass, const char *kind, int x, int y, int viewX, int viewY, int viewW, int viewH)
{
    const char *name = SoundClass_PickHit(hitClass, kind);
    return name ? SoundCache_PlayAt(name, SOUND_PRIORITY_HIT, x, y, viewX, viewY, viewW, viewH) : 0;
}

void Sound_SetUnitSounds(int flag) { g_UnitSounds = flag ? 1 : 0; }
int Sound_GetUnitSounds() { return g_UnitSounds; }

// ---- The fallen sound ------------------------------------------------------

size_t Sound_FallenWavSize() { return kFallenWavBytes; }

// Writes a complete WAV file, header and samples, into the buffer and returns its size, or 0
// without writing when the buffer is NULL or too small. It uses no random numbers, so each call
// gives the same sound.
size_t Sound_SynthFallenWav(uint8_t *buffer, size_t size)
{
    if (!buffer || size < kFallenWavBytes) return 0;
    memcpy(buffer, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: 48554 - 8 = 48546. The fields below describe
    // 16-bit mono PCM at 22050 Hz, hence 2 bytes a frame and 44100 bytes a second. They must
    // change together with the sample count and rate.
    Bytes_PutU32(buffer + 4, 48546);
    memcpy(buffer + 8, "WAVEfmt ", 8);
    Bytes_PutU32(buffer + 16, 16);
    Bytes_PutU16(buffer + 20, 1);
    Bytes_PutU16(buffer + 22, 1);
    Bytes_PutU32(buffer + 24, 22050);
    Bytes_PutU32(buffer + 28, 44100);
    Bytes_PutU16(buffer + 32, 2);
    Bytes_PutU16(buffer + 34, 16);
    memcpy(buffer + 36, "data", 4);
    Bytes_PutU32(buffer + 40, 48510);

    const double twoPi = 6.283185307179586;
    const double twoPi58 = 364.424747816416;   // 2 pi x 58
    const double tenPi = 31.41592653589793;    // 10 pi
    double phase = 0.0;
    for (int i = 0; i < kFallenSamples; i++) {
        const double t = i / 22050.0;
        // Stays 0 for the first 0.55 seconds, then rises to nearly 1 at the end, which lowers the
        // tone by up to 3 percent, from 110 Hz to about 106.7 Hz.
        const double d = t > 0.55 ? (t - 0.55) / 0.55 : 0.0;
        // The phase is summed step by step because the frequency changes with time; computing it
        // as frequency times t would make the wave jump. The sine adds a 5 Hz vibrato of 0.4
        // percent.
        phase += (sin(tenPi * t) * 0.004 + 1.0) * ((1.0 - d * 0.03) * 110.0) * twoPi / 22050.0;
        double e;
        if (t < 0.09) {
            e = t / 0.09;
        } else if (t < 0.54) {
            e = 1.0;
        } else {
            const double h = ((t - 0.09) - 0.45) / 0.55;
            // Squared fade from 0.54 seconds on: at t = 0.815 h is 0.5 and e is 0.25. h passes 1
            // at 1.09 seconds, shortly before the end, and without the cut to 0 the square would
            // grow again.
            e = h >= 1.0 ? 0.0 : (1.0 - h) * (1.0 - h);
        }
        // A 58 Hz thump that dies away quickly (about 17 percent is left after 0.1 seconds) plus
        // the tone with its second, third and fourth harmonics under the envelope e.
        double v = 0.55 * sin(twoPi58 * t) * exp(-18.0 * t) +
                   0.42 * e * (0.55 * sin(2.0 * phase) + sin(phase) + 0.28 * sin(3.0 * phase) + 0.12 * sin(4.0 * phase));
        // The parts can add up to more than 1 in theory. The clamp keeps the scaled value within
        // 26000 either way, which fits 16 bits.
        v = std::clamp(v, -1.0, 1.0);
        Bytes_PutU16(buffer + 44 + (size_t)i * 2, (uint16_t)(int16_t)(v * 26000.0));
    }
    return kFallenWavBytes;
}

// Plays the synthesised sound, building it on the first call and keeping it in the cache under its
// own name. It is added without the budget test of SoundCache_Get. After SoundCache_Clear the next
// call builds it again.
int Sound_MakeFallen()
{
    SoundSample *sample = nullptr;
    if (!SoundCache_Find(kFallenName, &sample)) {
        auto *bytes = static_cast<uint8_t *>(Mem_Alloc(kFallenWavBytes));
        // Nothing is cached here, so a later call tries again. A failed decode, in contrast, is
        // stored as NULL and not repeated.
        if (!bytes) return 0;
        Sound_SynthFallenWav(bytes, kFallenWavBytes);
        sample = Sound_DecodeSample(bytes, kFallenWavBytes);
        Mem_Free(bytes);
        if (!SoundCache_Add(kFallenName, sample)) {
            Sound_FreeSample(sample);
            sample = nullptr;
        }
    }
    return sample ? Sound_PlaySample(sample, 127, 64, SOUND_PRIORITY_INTERFACE) : 0;
}


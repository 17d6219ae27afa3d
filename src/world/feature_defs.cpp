// Feature definitions from KVT files and the registry of their die, burn
// and flame animations.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mathx.h"
#include "core/bytes.h"
#include "core/kvt.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/kvt_open.h"
#include "data/sprite.h"
#include "data/vfs.h"
#include "world/features.h"
#include "world/terrain.h"

// Loads feature definitions into one growing array and resolves their animation names later, on
// demand. Features_LoadAll clears the old data, sorts the paths it finds and hands them to
// Features_ReadDef, so a definition's index follows from the sorted order. Features_GetAnimSet
// then turns names into indexes of a registry of sequences, which FeatureAnims_Find and
// FeatureAnims_FindFlame fill by reading sprite files. The arrays may move when they grow, so keep
// indexes, not pointers, across calls that can load or add.
FeatureDefTable g_FeatureDefs;

namespace {

constexpr int kFirstDefCapacity = 256;

// Per definition, built on first use.
FeatureAnimSet *g_AnimSets;
int32_t g_AnimSetCount, g_AnimSetCapacity;
FeatureAnim *g_Anims;
int32_t g_AnimCount, g_AnimCapacity;
// Frame durations of the registered sequences, back to back. A FeatureAnim finds its own by
// firstDuration and frameCount.
uint16_t *g_Durations;
int32_t g_DurationCount, g_DurationCapacity;
// The sprite files read for animations, kept to 47 characters as the
// registry entries hold them.
struct LoadedKey {
    char key[48];
};
LoadedKey *g_LoadedKeys;
int32_t g_LoadedKeyCount, g_LoadedKeyCapacity;
int g_LoadAttempts = 0;

// Seconds (or any scale) to whole ticks, truncated; values beyond int stay in range.
int32_t ScaledTicks(float value, double scale)
{
    return Math_SaturateToInt32((double)value * scale);
}

// Expects a zeroed record, since the sound class is written only under a condition. Decompose and
// spark times become 30 ticks a second, sound times 60.
void FillDef(KvtReader *kvt, const char *section, FeatureDef *d)
{
    Text_Copy(d->name, sizeof d->name, section);
    Kvt_CopyString(kvt, "description", d->description, sizeof d->description);
    d->noDisplayInfo = (uint8_t)(Kvt_GetInt(kvt, "nodisplayinfo", 0) & 1);
    Kvt_CopyString(kvt, "world", d->world, sizeof d->world);
    Kvt_CopyString(kvt, "category", d->category, sizeof d->category);
    Kvt_CopyString(kvt, "filename", d->spriteFile, sizeof d->spriteFile);
    Kvt_CopyString(kvt, "seqname", d->sequence, sizeof d->sequence);
    Kvt_CopyString(kvt, "seqnameshad", d->shadowSequence, sizeof d->shadowSequence);
    d->shadowTransparency = Kvt_GetInt(kvt, "shadtrans", 0);
    d->noShadow = Kvt_GetInt(kvt, "noshadow", 0);
    d->noDrawUnderGrey = Kvt_GetInt(kvt, "nodrawundergray", 0);
    Kvt_CopyString(kvt, "object", d->object, sizeof d->object);
    d->footprintX = Kvt_GetInt(kvt, "footprintx", 1);
    d->footprintZ = Kvt_GetInt(kvt, "footprintz", 1);
    d->height = Kvt_GetInt(kvt, "height", 0);
    d->blocking = Kvt_GetInt(kvt, "blocking", 0);
    d->reclaimable = Kvt_GetInt(kvt, "reclaimable", 0);
    d->indestructible = Kvt_GetInt(kvt, "indestructible", 0);
    d->damage = Kvt_GetInt(kvt, "damage", 0);
    d->sacredSite = Kvt_GetFloat(kvt, "sacredsite", 0.0f);
    d->energy = Kvt_GetFloat(kvt, "energy", 0.0f);
    d->autoReclaimable = Kvt_GetInt(kvt, "autoreclaimable", 1);
    // The mask keeps the low 16 bits: 10 seconds give 300, while 3000 seconds give 90000, which is
    // stored as 24464.
    d->decomposeTime = ScaledTicks(Kvt_GetFloat(kvt, "decomposetime", 0.0f), 30.0) & 0xFFFF;
    d->resurrectable = Kvt_GetInt(kvt, "resurrectable", 0);
    d->animatable = Kvt_GetInt(kvt, "animatable", 0);
    d->isBuilding = Kvt_GetInt(kvt, "isbuilding", 0);
    d->isStone = (uint8_t)(Kvt_GetInt(kvt, "isstone", 0) & 1);
    d->isFrozen = (uint8_t)(Kvt_GetInt(kvt, "isfrozen", 0) & 1);
    Kvt_CopyString(kvt, "featuredead", d->deadFeature, sizeof d->deadFeature);
    const float delaySeconds = Kvt_GetFloat(kvt, "SoundDelay", -1.0f);
    // A missing delay reads as -1, which leaves the class empty and makes soundDelay -60. A delay
    // of half a second gives 30 ticks but no class either, and the ambient pass skips a feature
    // without one.
    if (delaySeconds >= 1.0f) Kvt_CopyString(kvt, "SoundClass", d->soundClass, sizeof d->soundClass);
    d->soundDelay = ScaledTicks(delaySeconds, 60.0);
    const int32_t variance = ScaledTicks(Kvt_GetFloat(kvt, "SoundVariance", 0.0f), 60.0);
    d->soundVariance = variance > 0 ? variance : 0;
    Kvt_CopyString(kvt, "featureburnt", d->burntFeature, sizeof d->burntFeature);
    Kvt_CopyString(kvt, "seqnamedie", d->dieSequence, sizeof d->dieSequence);
    Kvt_CopyString(kvt, "seqnamedieshad", d->dieShadowSequence, sizeof d->dieShadowSequence);
    Kvt_CopyString(kvt, "seqnameburn", d->burnSequence, sizeof d->burnSequence);
    Kvt_CopyString(kvt, "seqnameburnshad", d->burnShadowSequence, sizeof d->burnShadowSequence);
    Kvt_CopyString(kvt, "seqnamefrontflame", d->frontFlameSequence, sizeof d->frontFlameSequence);
    Kvt_CopyString(kvt, "seqnamebackflame", d->backFlameSequence, sizeof d->backFlameSequence);
    d->flammable = Kvt_GetInt(kvt, "flamable", 0) & 1;
    d->spreadChance = Kvt_GetInt(kvt, "spreadchance", 0) & 0xFF;
    d->sparkTime = ScaledTicks(Kvt_GetFloat(kvt, "sparktime", 0.0f), 30.0) & 0xFFFF;
}

// Capacity runs 256, 512, 1024 and so on, and stops growing once it has reached 2^24. Growing may
// move the block, so a FeatureDef pointer taken earlier does not outlast an added definition.
bool MakeRoomForDef()
{
    FeatureDefTable &t = g_FeatureDefs;
    if (t.count < t.capacity) return true;
    if (t.capacity >= (1 << 24)) return false;
    const int32_t capacity = t.capacity ? t.capacity * 2 : kFirstDefCapacity;
    FeatureDef *defs = (FeatureDef *)Mem_Realloc(t.defs, (size_t)capacity * sizeof(FeatureDef));
    if (!defs) return false;
    t.defs = defs;
    t.capacity = capacity;
    return true;
}

bool KeyLoaded(const char *key)
{
    // Cut to the same length as MarkLoaded stores, so a key of more than 47 characters still
    // matches its own entry.
    char cut[48];
    Text_Copy(cut, sizeof cut, key);
    for (int32_t i = 0; i < g_LoadedKeyCount; ++i)
        if (Text_EqualNoCase(g_LoadedKeys[i].key, cut)) return true;
    return false;
}

// Without room the file is simply read again when next asked for.
void MarkLoaded(const char *key)
{
    if (Mem_Grow(g_LoadedKeys, g_LoadedKeyCapacity, int64_t(g_LoadedKeyCount) + 1, 16) != 0) return;
    Text_Copy(g_LoadedKeys[g_LoadedKeyCount++].key, sizeof(LoadedKey::key), key);
}

// A null sequence matches the first entry registered under the key. Where names repeat, the
// earliest entry wins.
int FindEntry(const char *fullKey, const char *sequence)
{
    char key[48];
    Text_Copy(key, sizeof key, fullKey);
    for (int32_t i = 0; i < g_AnimCount; ++i)
        if (Text_EqualNoCase(g_Anims[i].fileKey, key) && (!sequence || Text_EqualNoCase(g_Anims[i].sequence, sequence)))
            return int(i);
    return -1;
}

// The channel's delay is a signed 16-bit field: longer frames are held at its limit.
int16_t ChannelDelay(int duration) { return (int16_t)std::min(duration, 32767); }

// Only paths of the form <prefix><folder>/<file>.
bool IsDefinitionPath(const char *path, const char *prefix)
{
    if (!Text_StartsWithNoCase(path, prefix)) return false;
    const char *rest = path + std::strlen(prefix);
    const char *slash = std::strchr(rest, '/');
    // After the prefix, "trees/oak.kvt" passes. "oak.kvt" has no folder, "/oak.kvt" has an empty
    // one, "trees/" has no file name and "a/b/oak.kvt" lies one folder too deep.
    return slash && slash != rest && slash[1] && !std::strchr(slash + 1, '/');
}

}  // namespace

// Returns how many definitions the file added, 0 when it cannot be opened or parsed. One file may
// hold several, one per section.
int Features_ReadDef(const char *path)
{
    KvtReader *kvt = Kvt_Open(path);
    if (!kvt) return 0;
    if (Kvt_Parse(kvt) != 0) {
        Kvt_Close(kvt);
        return 0;
    }
    int read = 0;
    std::vector<std::string> sections;
    // The names are gathered before a section is entered, so that index i below belongs to the
    // i-th name of this walk.
    for (const char *s = Kvt_FirstSection(kvt); s; s = Kvt_NextSection(kvt)) sections.emplace_back(s);
    for (size_t i = 0; i < sections.size(); ++i) {
        if (Kvt_EnterIndex(kvt, (int)i) != 0) continue;
        if (MakeRoomForDef()) {
            FeatureDef *d = &g_FeatureDefs.defs[g_FeatureDefs.count];
            // The grown block is not cleared, and FillDef may leave fields unwritten. The count
            // rises only after the record is filled, so a lookup cannot reach a half-read
            // definition.
            std::memset(d, 0, sizeof *d);
            FillDef(kvt, sections[i].c_str(), d);
            g_FeatureDefs.count++;
            ++read;
        }
        Kvt_Leave(kvt);
    }
    Kvt_Close(kvt);
    return read;
}

// Compares the folders first and the file names after that, byte by byte. "features/a/x.kvt" comes
// before "features/a-b/x.kvt", because the shorter folder wins when it begins the longer one; a
// plain strcmp would reverse them, as '-' sorts before '/'.
int Features_ComparePaths(const char *a, const char *b)
{
    const char *sa = std::strrchr(a, '/'), *sb = std::strrchr(b, '/');
    const size_t fa = sa ? (size_t)(sa - a) : 0, fb = sb ? (size_t)(sb - b) : 0;
    const int c = std::memcmp(a, b, std::min(fa, fb));
    if (c != 0) return c < 0 ? -1 : 1;
    if (fa != fb) return fa < fb ? -1 : 1;
    const int n = std::strcmp(sa ? sa + 1 : a, sb ? sb + 1 : b);
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

int Features_LoadAll()
{
    Features_FreeDefs();
    static const char *const kPrefixes[] = {"features/", "data/features/"};
    std::vector<std::string> paths;
    for (const char *prefix : kPrefixes) {
        char pattern[64];
        std::snprintf(pattern, sizeof pattern, "%s*/*.kvt", prefix);
        char **names = nullptr;
        int count = 0;
        if (VFS_ListFiles(pattern, &names, &count) != 0) count = 0;
        for (int i = 0; i < count; ++i) {
            if (IsDefinitionPath(names[i], prefix)) paths.emplace_back(names[i]);
            Mem_Free(names[i]);
        }
        Mem_FreeIfSet(names);
        // The second prefix is tried only when the first lists nothing. Names that
        // IsDefinitionPath rejects count as listed here.
        if (count > 0) break;
    }
    // The sort makes definition indexes independent of the order in which the files are listed. It
    // also decides which of two definitions with the same name Features_FindDef returns.
    std::stable_sort(paths.begin(), paths.end(), [](const std::string &a, const std::string &b) {
        return Features_ComparePaths(a.c_str(), b.c_str()) < 0;
    });
    for (const std::string &p : paths) Features_ReadDef(p.c_str());
    std::fprintf(stderr, "Features_LoadAll: %d feature defs registered\n", g_FeatureDefs.count);
    return g_FeatureDefs.count;
}

// The animation sets hold definition and registry indexes, so they must go together with both. The
// loaded keys go too: were they kept, FeatureAnims_Find would take a file as read although its
// sequences are gone.
void Features_FreeDefs()
{
    Mem_FreeIfSet(g_FeatureDefs.defs);
    g_FeatureDefs = FeatureDefTable{};
    Mem_FreeIfSet(g_AnimSets);
    Mem_FreeIfSet(g_Anims);
    Mem_FreeIfSet(g_Durations);
    Mem_FreeIfSet(g_LoadedKeys);
    g_AnimSets = nullptr;
    g_Anims = nullptr;
    g_Durations = nullptr;
    g_LoadedKeys = nullptr;
    g_AnimSetCount = g_AnimSetCapacity = g_AnimCount = g_AnimCapacity = 0;
    g_DurationCount = g_DurationCapacity = g_LoadedKeyCount = g_LoadedKeyCapacity = 0;
    g_LoadAttempts = 0;
    Features_BumpGeneration();
}

// Searches from the start without regard to case, so the lowest index wins among equal names.
// Returns -1 for a null or unknown name.
int Features_FindDef(const char *name)
{
    if (!name || !g_FeatureDefs.defs) return -1;
    for (int i = 0; i < g_FeatureDefs.count; ++i)
        if (Text_EqualNoCase(g_FeatureDefs.defs[i].name, name)) return i;
    return -1;
}

const FeatureDef *Features_GetDef(int index)
{
    if (index < 0 || index >= g_FeatureDefs.count || !g_FeatureDefs.defs) return nullptr;
    return &g_FeatureDefs.defs[index];
}

int Features_GetDefCount() { return g_FeatureDefs.count; }

// Builds the set on the first request and keeps it, failed lookups included. The pointer leads
// into an array that can move when a later call grows it, so copy the set before doing further
// lookups.
const FeatureAnimSet *Features_GetAnimSet(int defIndex)
{
    const FeatureDef *d = Features_GetDef(defIndex);
    if (!d) return nullptr;
    // Grows straight to the present definition count. The new slots start with built at 0, so they
    // are resolved when first asked for.
    if (defIndex >= g_AnimSetCount) {
        const int32_t count = g_FeatureDefs.count;
        if (Mem_Grow(g_AnimSets, g_AnimSetCapacity, count, kFirstDefCapacity) != 0) return nullptr;
        for (int32_t i = g_AnimSetCount; i < count; ++i) g_AnimSets[i] = FeatureAnimSet{0, {-1, -1, -1, -1}, -1, -1};
        g_AnimSetCount = count;
    }
    FeatureAnimSet &set = g_AnimSets[defIndex];
    if (set.built) return &set;
    set.built = 1;
    for (int16_t &a : set.anims) a = -1;
    // A definition with an object has no sprite animations and keeps -1 in all four channels. Its
    // successors are still resolved below.
    if (!d->object[0]) {
        if (d->spriteFile[0] && d->dieSequence[0])
            set.anims[FEATURE_ANIM_DIE] = (int16_t)FeatureAnims_Find(d->spriteFile, d->dieSequence);
        if (d->spriteFile[0] && d->burnSequence[0])
            set.anims[FEATURE_ANIM_BURN] = (int16_t)FeatureAnims_Find(d->spriteFile, d->burnSequence);
        if (d->frontFlameSequence[0])
            set.anims[FEATURE_ANIM_FRONT_FLAME] = (int16_t)FeatureAnims_FindFlame(d->frontFlameSequence);
        if (d->backFlameSequence[0])
            set.anims[FEATURE_ANIM_BACK_FLAME] = (int16_t)FeatureAnims_FindFlame(d->backFlameSequence);
    }
    // The names can be resolved here because loading is over by now; during loading the successor
    // might sit in a file that sorts later.
    set.deadDef = d->deadFeature[0] ? Features_FindDef(d->deadFeature) : -1;
    set.burntDef = d->burntFeature[0] ? Features_FindDef(d->burntFeature) : -1;
    return &set;
}

// Total ticks of one run, or -1 without an animation. A frame counts as at least one tick, because
// FeatureAnim_Step spends a call even on a duration of 0: durations 3, 0 and 5 give 9.
int Features_AnimDuration(int defIndex, int channel)
{
    const FeatureAnimSet *set = Features_GetAnimSet(defIndex);
    if (!set || channel < 0 || channel > 3 || set->anims[channel] < 0) return -1;
    const FeatureAnim *a = FeatureAnims_Get(set->anims[channel]);
    if (!a) return -1;
    int total = 0;
    for (int f = 0; f < a->frameCount; ++f) total += std::max(1, (int)g_Durations[a->firstDuration + f]);
    return total;
}

const FeatureAnim *FeatureAnims_Get(int anim)
{
    if (anim < 0 || anim >= g_AnimCount) return nullptr;
    return &g_Anims[anim];
}

int FeatureAnims_FrameDuration(int anim, int frame)
{
    const FeatureAnim *a = FeatureAnims_Get(anim);
    if (!a || frame < 0 || frame >= a->frameCount) return 0;
    return g_Durations[a->firstDuration + frame];
}

// A missing or empty animation switches the channel off, so callers may pass -1 for one the
// definition lacks.
void FeatureAnim_Start(int anim, uint8_t *active, uint16_t *frame, int16_t *delay)
{
    const FeatureAnim *a = FeatureAnims_Get(anim);
    *frame = 0;
    if (a && a->frameCount > 0) {
        *active = 1;
        *delay = ChannelDelay(g_Durations[a->firstDuration]);
    } else {
        *active = 0;
        *delay = 0;
    }
}

// Advances a channel by one tick. A delay of 3 lasts three calls: 3 to 2, 2 to 1, then the next
// frame; delays of 0 and 1 both last one call. Without loop the channel turns inactive after the
// last frame, which is how the fire tick notices the end.
void FeatureAnim_Step(int anim, int loop, uint8_t *active, uint16_t *frame, int16_t *delay)
{
    const FeatureAnim *a = FeatureAnims_Get(anim);
    if (!*active || !a) return;
    if (*delay >= 2) {
        --*delay;
        return;
    }
    int next = *frame + 1;
    if (next >= a->frameCount) {
        if (!loop) {
            *active = 0;
            return;
        }
        next = 0;
    }
    *frame = (uint16_t)next;
    *delay = a->frameCount > 0 ? ChannelDelay(g_Durations[a->firstDuration + next]) : ChannelDelay(65535);
}

// Returns the number of sequences registered, or -1 when the file cannot be read. A file with
// another version gives 0, which FeatureAnims_FindFlame still takes as found.
int FeatureAnims_LoadFile(const char *path, const char *key)
{
    ++g_LoadAttempts;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if (!path || !key || VFS_ReadFile(path, &data, &length) != 0) return -1;
    int registered = 0;
    if (length > 11 && Bytes_GetU32(data) == PXA_VERSION) {
        PxaFile file{};
        file.data = data;
        file.length = length;
        file.sequenceCount = Bytes_GetU32(data + 4);
        Text_Copy(file.path, sizeof file.path, path);
        // The offset table starts at byte 12, so entry i ends at 16 + 4 * i; a length of 20 admits
        // entries 0 and 1. The 64-bit index keeps a huge count from wrapping the sum.
        for (uint64_t i = 0; i < file.sequenceCount && 16 + 4 * i <= length; ++i) {
            const uint64_t entry = Bytes_GetU32(data + 12 + 4 * i);
            // A sequence needs its 40 header bytes before the frame count may be read, and then 8
            // more bytes per frame: with 3 frames, (3 + 5) * 8 = 64. One that runs past the end is
            // left out and the rest are still read.
            if (entry + 40 > length) continue;
            const uint16_t frames = Bytes_GetU16(data + entry);
            if (entry + ((uint64_t)frames + 5) * 8 > length) continue;
            FeatureAnim a{};
            Text_Copy(a.fileKey, sizeof a.fileKey, key);
            // The name field may fill its 32 bytes without a terminator, so one is added.
            char name[33];
            std::memcpy(name, data + entry + 8, 32);
            name[32] = 0;
            Text_Copy(a.sequence, sizeof a.sequence, name);
            a.frameCount = std::min<uint16_t>(frames, FEATURE_ANIM_MAX_FRAMES);
            // Without room the sequence is left out, as one the file lacks.
            if (Mem_Grow(g_Durations, g_DurationCapacity, int64_t(g_DurationCount) + a.frameCount, 256) != 0 ||
                Mem_Grow(g_Anims, g_AnimCapacity, int64_t(g_AnimCount) + 1, 64) != 0)
                continue;
            // Room in both arrays was made above, so durations cannot be stored without their
            // entry.
            a.firstDuration = uint32_t(g_DurationCount);
            for (int f = 0; f < a.frameCount; ++f)
                g_Durations[g_DurationCount++] = uint16_t(Pxa_FrameDuration(&file, int32_t(entry), f));
            g_Anims[g_AnimCount++] = a;
            ++registered;
        }
    }
    VFS_FreeData(data);
    return registered;
}

// Asks the registry first and reads the file only for a key not yet marked. Marking comes before
// reading, so a missing file or sequence does not cause a read on each later request.
int FeatureAnims_Find(const char *file, const char *sequence)
{
    if (!file || !sequence) return -1;
    int found = FindEntry(file, sequence);
    if (found >= 0 || KeyLoaded(file)) return found;
    MarkLoaded(file);
    char path[128];
    std::snprintf(path, sizeof path, "data/anims/%s.pxa", file);
    FeatureAnims_LoadFile(path, file);
    return FindEntry(file, sequence);
}

// Flames come from files named after the sequence. Their key has a leading '*', which keeps them
// apart from a sprite file of the same name in the registry.
int FeatureAnims_FindFlame(const char *sequence)
{
    if (!sequence) return -1;
    char key[48];
    std::snprintf(key, sizeof key, "*%s", sequence);
    if (!KeyLoaded(key)) {
        MarkLoaded(key);
        static const char *const kForms[] = {"data/anims/%s_4444.pxb", "data/anims/%s_1555.pxb", "data/anims/%s.pxa"};
        for (const char *form : kForms) {
            char path[128];
            std::snprintf(path, sizeof path, form, sequence);
            // The first form that can be read ends the search, even if it registers nothing.
            if (FeatureAnims_LoadFile(path, key) >= 0) break;
        }
    }
    const int found = FindEntry(key, sequence);
    // When the file has no sequence of that name, its first one serves instead.
    return found >= 0 ? found : FindEntry(key, nullptr);
}

int FeatureAnims_LoadAttempts() { return g_LoadAttempts; }

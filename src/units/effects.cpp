// The effects table, the damage flames and the explosion classes.
#include "units/effects.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/kvt.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/kvt_open.h"
#include "data/vfs.h"
#include "units/fx_anim.h"

namespace {

// names[i] and translucent[i] belong to the same section of the file. A count of 0 means read but
// empty or unreadable, so a missing file is not opened again at each lookup.
struct EffectsTable {
    int32_t count;  // -1 until read
    char names[EFFECTS_MAX][EFFECT_NAME];
    uint8_t translucent[EFFECTS_MAX];
};

EffectsTable g_Effects = {-1, {}, {}};
DamageFlameLists g_Flames;
bool g_FlamesLoaded = false;
ExplosionClassTable g_Classes;
bool g_ClassesLoaded = false;

const char *const kBuiltInClasses[] = {
    "blood explosion",        "small smoke explosion", "medium smoke explosion", "large smoke explosion",
    "xlarge smoke explosion", "small water explosion", "medium water explosion", "large water explosion",
    "water splash",           "small dust puff",       "medium dust puff",       "large dust puff",
};

// Up to max top-level section names, cut to EFFECT_NAME - 1 characters.
int SectionNames(KvtReader *kvt, char (*out)[EFFECT_NAME], int max)
{
    int n = 0;
    // The place of a name in out is its section's number in the file, which the callers hand to
    // Kvt_EnterIndex.
    for (const char *s = Kvt_FirstSection(kvt); s && n < max; s = Kvt_NextSection(kvt))
        Text_Copy(out[n++], EFFECT_NAME, s);
    return n;
}

void ReadEffectsTable()
{
    g_Effects.count = 0;
    KvtReader *kvt = Kvt_Open("gamedata/effects/effects.kvt");
    if (!kvt) return;
    if (Kvt_Parse(kvt) == 0) {
        int n = SectionNames(kvt, g_Effects.names, EFFECTS_MAX);
        for (int i = 0; i < n; ++i) {
            g_Effects.translucent[i] = 0;
            // A section that cannot be entered keeps its name in the table with the flag at 0, so
            // the later indices still match.
            if (Kvt_EnterIndex(kvt, i) != 0) continue;
            g_Effects.translucent[i] = Kvt_GetInt(kvt, "translucent", 0) != 0;
            Kvt_Leave(kvt);
        }
        g_Effects.count = n;
    }
    Kvt_Close(kvt);
}

// "pxa" and "anim" of the current section, lower-cased and cut.
void ReadArtKeys(KvtReader *kvt, char file[EFFECT_NAME], char anim[EFFECT_NAME], bool lower)
{
    Kvt_CopyString(kvt, "pxa", file, EFFECT_NAME);
    Kvt_CopyString(kvt, "anim", anim, EFFECT_NAME);
    // The damage flames keep their spelling; only the explosion classes ask for lower case.
    if (!lower) return;
    for (char *p : {file, anim})
        for (; *p; ++p) *p = char(Text_FoldChar((unsigned char)*p));
}

}  // namespace

int Projectiles_LoadEffectsTable(const char *name)
{
    if (g_Effects.count < 0) ReadEffectsTable();
    if (!name) return 0;
    char key[EFFECT_NAME];
    // Cut to the same length as the stored names, so a name of 45 characters still finds its entry
    // of 39.
    Text_Copy(key, sizeof key, name);
    for (int i = 0; i < g_Effects.count; ++i)
        if (Text_EqualNoCase(g_Effects.names[i], key)) return g_Effects.translucent[i];
    return 0;
}

int Projectiles_LightmapSize(const char *word)
{
    if (!word) return 0;
    if (Text_EqualNoCase(word, "small")) return 1;
    if (Text_EqualNoCase(word, "medium")) return 2;
    if (Text_EqualNoCase(word, "large")) return 3;
    return 0;
}

void Particles_LoadDamageFlames()
{
    if (g_FlamesLoaded) return;
    // Set before the reading, so a failed listing also counts as loaded and is not repeated until
    // Effects_ForgetDamageFlames.
    g_FlamesLoaded = true;
    memset(&g_Flames, 0, sizeof g_Flames);
    char **files = nullptr;
    int fileCount = 0;
    if (VFS_ListFiles("gamedata/damageflames/*.kvt", &files, &fileCount) != 0) return;
    static const char *const kLists[DAMAGE_FLAME_LISTS] = {"smallflame", "mediumflame", "largeflame"};
    for (int f = 0; f < fileCount; ++f) {
        KvtReader *kvt = Kvt_Open(files[f]);
        if (!kvt) continue;
        if (Kvt_Parse(kvt) == 0) {
            char names[16][EFFECT_NAME];
            int n = SectionNames(kvt, names, 16);
            // The sections of all the files add to the same three lists, so several files may each
            // bring flames of one size. Sections with other names, and those beyond a full list,
            // are skipped.
            for (int s = 0; s < n; ++s) {
                int list = -1;
                // The match is exact in case, unlike that of the explosion classes: "mediumflame"
                // gives list 1.
                for (int k = 0; k < DAMAGE_FLAME_LISTS; ++k)
                    if (strcmp(names[s], kLists[k]) == 0) list = k;
                if (list < 0 || g_Flames.counts[list] >= DAMAGE_FLAME_MAX) continue;
                if (Kvt_EnterIndex(kvt, s) != 0) continue;
                char file[EFFECT_NAME], anim[EFFECT_NAME];
                ReadArtKeys(kvt, file, anim, false);
                Kvt_Leave(kvt);
                int e = FxAnim_Register(file, anim);
                // Keeps out art without frames, so each listed animation has at least one to show.
                if (e < 0 || FxAnim_FrameCount(e) < 1) continue;
                FxAnim_UseEffectsPalette(e, 1);
                g_Flames.anims[list][g_Flames.counts[list]++] = int16_t(e);
            }
        }
        Kvt_Close(kvt);
    }
    // The names and the array that holds them are both ours to free.
    for (int f = 0; f < fileCount; ++f) Mem_Free(files[f]);
    Mem_Free(files);
}

const DamageFlameLists *Particles_DamageFlames() { return &g_Flames; }

void Projectiles_LoadExplosionClasses()
{
    if (g_ClassesLoaded) return;
    g_ClassesLoaded = true;
    memset(&g_Classes, 0, sizeof g_Classes);
    // Zero would name the first class, so the places without a class need -1 after the memset.
    for (int16_t &c : g_Classes.scriptClasses) c = -1;
    KvtReader *kvt = Kvt_Open("gamedata/explosions/explosions.kvt");
    if (!kvt || Kvt_Parse(kvt) != 0) {
        Kvt_Close(kvt);
        fprintf(stderr, "Projectiles: explosions.kvt unavailable\n");
        return;
    }
    char names[EXPLOSION_CLASS_MAX][EFFECT_NAME];
    int n = SectionNames(kvt, names, EXPLOSION_CLASS_MAX);
    for (int j = 0; j < n; ++j) {
        if (Kvt_EnterIndex(kvt, j) != 0) continue;
        // Filled in place at the next free entry. The count rises only once a layer was found, so
        // a section without art is overwritten by the next one.
        ExplosionClass &c = g_Classes.classes[g_Classes.count];
        memset(&c, 0, sizeof c);
        memcpy(c.name, names[j], EFFECT_NAME);
        for (int k = 0; k < EXPLOSION_LAYERS; ++k) {
            char digit[2] = {char('0' + k), 0};
            // The layers are the subsections "0" to "7". Gaps are closed: with only "0" and "3"
            // present they become layers 0 and 1.
            if (Kvt_Enter(kvt, digit) != 0) continue;
            char file[EFFECT_NAME], anim[EFFECT_NAME];
            ReadArtKeys(kvt, file, anim, true);
            Kvt_Leave(kvt);
            if (!*file) continue;
            // A layer without art would show nothing where it is picked.
            int e = FxAnim_Register(file, *anim ? anim : file);
            if (e >= 0 && FxAnim_FrameCount(e) >= 1) c.layers[c.layerCount++] = int16_t(e);
        }
        c.custom = 1;
        for (const char *b : kBuiltInClasses)
            if (Text_EqualNoCase(c.name, b)) c.custom = 0;
        Kvt_Leave(kvt);
        if (c.layerCount > 0) {
            // j counts sections and the table counts classes, and the two drift apart after a
            // section without art. If section 0 has none, section 1 becomes class 0:
            // scriptClasses[0] stays -1 and scriptClasses[1] is 0.
            if (j < EXPLOSION_SCRIPT_CLASSES) g_Classes.scriptClasses[j] = int16_t(g_Classes.count);
            ++g_Classes.count;
        }
    }
    Kvt_Close(kvt);
    fprintf(stderr, "Projectiles: %d explosion classes loaded\n", g_Classes.count);
}

// Does not load anything: the table is empty until Projectiles_LoadExplosionClasses has run, which
// Projectiles_FindExplosionClass does by itself.
const ExplosionClassTable *Projectiles_ExplosionClasses() { return &g_Classes; }

int Projectiles_FindExplosionClass(const char *name)
{
    if (!name || !*name) return -1;
    Projectiles_LoadExplosionClasses();
    char key[EFFECT_NAME];
    Text_Copy(key, sizeof key, name);
    for (int i = 0; i < g_Classes.count; ++i)
        if (Text_EqualNoCase(g_Classes.classes[i].name, key)) return i;
    return -1;
}

// The explosion count drops to 0 at once, because Projectiles_ExplosionClasses hands out the table
// without reading it again.
void Effects_ForgetDefs()
{
    g_Effects.count = -1;
    g_ClassesLoaded = false;
    g_Classes.count = 0;
}

// Emptied at once for the same reason: Particles_DamageFlames returns the lists as they stand.
void Effects_ForgetDamageFlames()
{
    g_FlamesLoaded = false;
    memset(&g_Flames, 0, sizeof g_Flames);
}

// Effect data of the kit: the effects table, explosion classes with layers
// "0".."7", damage-flame files, the effects palette, effect animations of
// known durations (8-bit and 16-bit), and UVD weapon presets of every flight
// kind.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/kit_files.h"
#include "datakit/kvt_writer.h"
#include "datakit/pxa.h"

struct KitEffect {
    std::string name;
    bool translucent = false;
};
std::string KitEffects_Table(const std::vector<KitEffect> &effects);

struct KitExplosionLayer {
    int slot;  // the subsection "0".."7"
    std::string pxa;
    std::string anim;  // may be empty
};
struct KitExplosionClass {
    std::string name;
    std::vector<KitExplosionLayer> layers;
};
std::string KitEffects_Explosions(const std::vector<KitExplosionClass> &classes);

// One damage-flame file: sections "smallflame", "mediumflame", "largeflame"
// (or any other name, which readers skip) with "pxa" and "anim".
struct KitDamageFlame {
    std::string section;
    std::string pxa;
    std::string anim;
};
std::string KitEffects_DamageFlames(const std::vector<KitDamageFlame> &flames);

// A sequence of frames w x h with these durations (8-bit, solid index, hot
// spot in the middle), or 16-bit ARGB4444 frames with an opaque block.
KitPxaSequence KitEffects_Sequence(const std::string &name, const std::vector<uint32_t> &durations, int w = 8,
                                   int h = 8);
KitPxaSequence KitEffects_Sequence16(const std::string &name, const std::vector<uint32_t> &durations, int w = 8,
                                     int h = 8);

// A flame that sways from frame to frame, red, orange and yellow in the
// default palette, its hot spot at its foot: the damage flames' art.
KitPxaSequence KitEffects_FlameSequence(const std::string &name, const std::vector<uint32_t> &durations, int w, int h);

// Sparkles in "fx.pxa", sequences "<prefix>build", for the prefixes given:
// art a side record might name, which the construction code passes over
// (tests show it does; the classic view's scene draws them glowing).
void KitEffects_AddSideSparkles(KitFileList &files, const std::vector<std::string> &prefixes);

// The build sparkles the construction code draws ("data/anims/<name>.pxa",
// sequence <name>; it picks one by a unit's side prefix): each a star in a
// demo side's colours, three frames of 1, 1 and 2.
struct KitSparkleArt {
    const char *name;        // "selvanebuild", "gulvardbuild", "ombrithbuild", "ixtrabuild"
    const char *sidePrefix;  // the demo side whose colours it wears
};
const std::vector<KitSparkleArt> &KitEffects_BuildSparkleArt();
KitPxaSequence KitEffects_SparkleSequence(const std::string &name, const std::string &sidePrefix);
void KitEffects_AddBuildSparkles(KitFileList &files);

// UVD weapon sections of each kind, for tests and the demo.
enum class KitWeaponKind { FlameBeam, RemoteRings, Hailstorm, Wandering, Ballistic, DamageTable };
KitKvtNode KitEffects_Weapon(KitWeaponKind kind, const std::string &section = "WEAPON1");

// The demo's effect set: effects.kvt, explosions.kvt, damage flames, fx.pcx
// and the art they name (explosions, smoke, flames, build sparkles, rings,
// hail).
void KitEffects_AddDemo(KitFileList &files);

/*
 * Makes the effect part of a demo game's data: text tables, animations and palettes, either
 * returned to the caller or appended to a file list. The text builders turn plain records into KVT
 * nodes, one top section per record in the order given, and KitKvt_Write makes the string. The
 * sequence builders return frames in memory, which Kit_WritePxa turns into file bytes.
 * KitEffects_AddDemo joins the two, so the animation names in its tables must match the files and
 * sequences it adds further down. Nothing is kept between calls apart from one constant art table.
 */
#include "datakit/effects.h"

#include <algorithm>

#include "datakit/pcx.h"
#include "datakit/sides.h"

std::string KitEffects_Table(const std::vector<KitEffect> &effects)
{
    std::vector<KitKvtNode> top;
    for (const KitEffect &e : effects)
        top.push_back(KitKvtNode::Section(e.name, {KitKvtNode::Key("translucent", e.translucent ? "1" : "0")}));
    return KitKvt_Write(top);
}

std::string KitEffects_Explosions(const std::vector<KitExplosionClass> &classes)
{
    std::vector<KitKvtNode> top;
    for (const KitExplosionClass &c : classes) {
        std::vector<KitKvtNode> layers;
        for (const KitExplosionLayer &l : c.layers) {
            std::vector<KitKvtNode> keys = {KitKvtNode::Key("pxa", l.pxa)};
            // An empty anim leaves the key out altogether rather than writing an empty value, so
            // such a layer names its pxa alone.
            if (!l.anim.empty()) keys.push_back(KitKvtNode::Key("anim", l.anim));
            // The slot number becomes the subsection's name as it stands. Neither its range nor a
            // repeated slot is checked here, so the caller must keep to 0..7 and use each slot
            // once.
            layers.push_back(KitKvtNode::Section(std::to_string(l.slot), keys));
        }
        top.push_back(KitKvtNode::Section(c.name, layers));
    }
    return KitKvt_Write(top);
}

// Unlike the explosion layers, both keys are written even when anim is empty.
std::string KitEffects_DamageFlames(const std::vector<KitDamageFlame> &flames)
{
    std::vector<KitKvtNode> top;
    for (const KitDamageFlame &f : flames)
        top.push_back(KitKvtNode::Section(f.section, {KitKvtNode::Key("pxa", f.pxa), KitKvtNode::Key("anim", f.anim)}));
    return KitKvt_Write(top);
}

KitPxaSequence KitEffects_Sequence(const std::string &name, const std::vector<uint32_t> &durations, int w, int h)
{
    KitPxaSequence s{name, {}};
    for (size_t i = 0; i < durations.size(); ++i) {
        // The solid index steps through 20..27 and starts over, so frames 0 and 8 look alike but
        // neighbouring frames always differ. Without durations the sequence has a name and no
        // frames.
        KitPxaFrame f = Kit_PxaSolidFrame(w, h, uint8_t(20 + i % 8));
        f.xOffset = w / 2;
        f.yOffset = h / 2;
        f.duration = durations[i];
        s.frames.push_back(f);
    }
    return s;
}

KitPxaSequence KitEffects_Sequence16(const std::string &name, const std::vector<uint32_t> &durations, int w, int h)
{
    KitPxaSequence s{name, {}};
    for (uint32_t d : durations) {
        KitPxaFrame f;
        f.width = w;
        f.height = h;
        f.xOffset = w / 2;
        f.yOffset = h / 2;
        f.format = KIT_PXA_ARGB4444;
        // An opaque block in the upper-left quarter, the rest clear.
        f.pixels16.assign(size_t(w) * h, 0);
        // Halves round down: the 8 x 16 hail frame gets an opaque block 4 wide and 8 high. 0xFF80
        // is full alpha, full red, half green and no blue, while the zeros around it have no
        // alpha. A width or height of 1 leaves the frame wholly clear.
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) f.pixels16[size_t(y) * w + x] = 0xFF80;
        f.duration = d;
        s.frames.push_back(f);
    }
    return s;
}

// Each case is a fixed preset and only the section name comes from the caller. The art and
// explosion classes named here are looked up by name, so renaming them in KitEffects_AddDemo means
// changing them here too. Letter case varies between presets, as in REMOTE and remote.
KitKvtNode KitEffects_Weapon(KitWeaponKind kind, const std::string &section)
{
    using K = KitKvtNode;
    switch (kind) {
    case KitWeaponKind::FlameBeam:
        return K::Section(section, {K::Key("name", "Dragon Breath"), K::Key("type", "Line Of Sight"),
                                    K::Key("subtype", "BlueFire"), K::Key("range", "180"),
                                    K::Key("reloadtime", "2.5"), K::Key("hweffect", "flamebeam"),
                                    K::Key("innercolor", "255 200 40"), K::Key("explosionclass", "small fire")});
    case KitWeaponKind::RemoteRings:
        return K::Section(section, {K::Key("name", "Quake Rings"), K::Key("type", "REMOTE"),
                                    K::Key("radiusart0", "ring"), K::Key("radiusart1", "ring"),
                                    K::Key("radiusart2", "ring"), K::Key("ringcount", "3"),
                                    K::Key("spritecount", "16"), K::Key("ringdelay", "0.5"),
                                    K::Key("ringduration", "1.0"), K::Key("areaofeffect", "96"),
                                    K::Key("range", "300")});
    case KitWeaponKind::Hailstorm:
        return K::Section(section, {K::Key("name", "Ice Storm"), K::Key("type", "remote"),
                                    K::Key("subtype", "HailStorm"), K::Key("weaponart", "hail"),
                                    K::Key("explosionclass", "Small Smoke Explosion"), K::Key("duration", "2"),
                                    K::Key("particlespersecond", "10"), K::Key("areaofeffect", "64"),
                                    K::Key("weaponvelocity", "600"), K::Key("builduptime", "0.5")});
    case KitWeaponKind::Wandering:
        return K::Section(section, {K::Key("name", "Wisp"), K::Key("type", "Wandering"),
                                    K::Key("wanderstartart", "wispstart"), K::Key("wanderloopart", "wisp"),
                                    K::Key("wanderendart", "wispend"), K::Key("duration", "3"),
                                    K::Key("variationtime", "0.5"), K::Key("maxvariation", "40"),
                                    K::Key("weaponvelocity", "15")});
    case KitWeaponKind::Ballistic:
        return K::Section(section, {K::Key("name", "Catapult"), K::Key("type", "ballistic"),
                                    K::Key("model", "Boulder.Q3M"), K::Key("explosionclass", "medium smoke explosion"),
                                    K::Key("lightmap", "Medium"), K::Key("range", "400"),
                                    K::Key("weaponvelocity", "250")});
    // The only preset with a nested section. Its figures cover a whole number, fractions below and
    // above one, and a negative value.
    case KitWeaponKind::DamageTable:
        return K::Section(section, {K::Key("name", "Lance"), K::Key("type", "melee"),
                                    K::Section("DAMAGE", {K::Key("default", "100"), K::Key("Cavalry", "0.5"),
                                                          K::Key("WALLS", "2.25"), K::Key("ghosts", "-3")})});
    }
    // Reached only by a value that is none of the enumerators; it gives a section with the name
    // and no keys.
    return K::Section(section, {});
}

// All prefixes share one archive member, with one sequence each: SEL gives SELbuild, the prefix
// keeping its letter case. A second call would append another member with the same path, so pass
// all prefixes at once.
void KitEffects_AddSideSparkles(KitFileList &files, const std::vector<std::string> &prefixes)
{
    std::vector<KitPxaSequence> sparkles;
    for (const std::string &p : prefixes) sparkles.push_back(KitEffects_Sequence(p + "build", {1, 1, 2}, 6, 6));
    files.push_back({"data/anims/fx.pxa", Kit_WritePxa(sparkles)});
}

// Draws each frame row by row: a row's height above the foot sets the flame's half width and
// middle, and a pixel's distance from that middle sets its shade. h must be at least 2, because
// the height share divides by h - 1.
KitPxaSequence KitEffects_FlameSequence(const std::string &name, const std::vector<uint32_t> &durations, int w, int h)
{
    const KitPalette pal = Kit_DefaultPalette();
    // Red at the rim, orange within, yellow at the heart.
    const uint8_t shades[3] = {Kit_PaletteNearest(pal, 204, 51, 0), Kit_PaletteNearest(pal, 255, 153, 0),
                               Kit_PaletteNearest(pal, 255, 255, 102)};
    KitPxaSequence s{name, {}};
    for (size_t i = 0; i < durations.size(); ++i) {
        KitPxaFrame f;
        f.width = w;
        f.height = h;
        f.xOffset = w / 2;
        f.yOffset = h - 1;  // standing on the point it burns at
        f.transparentIndex = KIT_PAL_TRANSPARENT;
        f.indices.assign(size_t(w) * h, KIT_PAL_TRANSPARENT);
        // A tongue widest near the foot, its tip swaying from frame to frame.
        const double sway = (i % 2 == 0 ? 1.0 : -1.0) * (i % 3 == 2 ? 0.5 : 1.0);
        for (int y = 0; y < h; ++y) {
            const double up = double(h - 1 - y) / (h - 1);  // 0 at the foot, 1 at the tip
            // For w = 8 the half width is 2.8 at the foot, swells to 4 at three tenths of the
            // height and shrinks to 0 at the tip. Both branches give the full w / 2 at 0.3, so the
            // outline has no step there.
            const double half = (w / 2.0) * (up < 0.3 ? 0.7 + up : 1.0 - (up - 0.3) / 0.7);
            // Squaring the height keeps the foot still while the tip moves by up to a quarter of
            // the width: with w = 8 and sway 1 the middle goes from 3.5 to 5.5.
            const double mid = (w - 1) / 2.0 + sway * up * up * (w / 4.0);
            for (int x = 0; x < w; ++x) {
                // The floor of 0.5 prevents a division by zero at the tip, where the half width is
                // 0. In the case above it leaves columns 5 and 6 painted in the top row, both
                // exactly at distance 1.
                const double d = (x - mid) / (half > 0.5 ? half : 0.5);
                if (d * d > 1.0) continue;
                // Shades run from 0 at the rim to 2 at the heart. Yellow stops at six tenths of
                // the height, so the middle of the upper flame is orange.
                const int shade = d * d < 0.2 && up < 0.6 ? 2 : d * d < 0.55 ? 1 : 0;
                f.indices[size_t(y) * w + x] = shades[shade];
            }
        }
        f.duration = durations[i];
        s.frames.push_back(f);
    }
    return s;
}

const std::vector<KitSparkleArt> &KitEffects_BuildSparkleArt()
{
    // The fixed art names in the construction code's order; the demo's
    // second side (side prefix GVD) gets the second art's colours.
    static const std::vector<KitSparkleArt> art = {
        {"selvanebuild", "SEL"}, {"gulvardbuild", "GVD"}, {"ombrithbuild", "OBR"}, {"ixtrabuild", "IXT"}};
    return art;
}

KitPxaSequence KitEffects_SparkleSequence(const std::string &name, const std::string &sidePrefix)
{
    // The side's model palette is the default one drawn halfway toward its
    // tint: its black is half the tint, its white the tint made pale.
    const KitPalette side = KitSide_ModelPalette(sidePrefix);
    // Indices are matched against the default palette, the same one KitEffects_AddDemo stores as
    // fx.pcx, and not against the side's own palette.
    const KitPalette fx = Kit_DefaultPalette();
    // The cap must come before the narrowing to a byte: a doubled channel of 160 makes 320, which
    // would wrap to 64 instead of staying at 255.
    auto nearest = [&](int r, int g, int b) {
        return Kit_PaletteNearest(fx, uint8_t(std::min(255, r)), uint8_t(std::min(255, g)), uint8_t(std::min(255, b)));
    };
    const uint8_t *black = side.rgb[KIT_PAL_BLACK], *white = side.rgb[KIT_PAL_WHITE];
    // Black holds half the tint, so doubling it gives the tint back at full strength.
    const uint8_t deep = nearest(black[0] * 2, black[1] * 2, black[2] * 2);
    const uint8_t pale = nearest(white[0], white[1], white[2]);
    // A star that flares and fades: its arms in the side's colour, its heart pale.
    const int n = 9, c = n / 2;
    // Arm lengths must not exceed c, which is 4: the longest arm just reaches columns and rows 0
    // and 8, and a longer one would write outside the frame.
    const int arms[] = {2, 4, 3};
    const uint32_t durations[] = {1, 1, 2};
    KitPxaSequence s{name, {}};
    for (int f = 0; f < 3; ++f) {
        KitPxaFrame frame;
        frame.width = frame.height = n;
        frame.xOffset = frame.yOffset = c;
        frame.transparentIndex = KIT_PAL_TRANSPARENT;
        frame.indices.assign(size_t(n) * n, KIT_PAL_TRANSPARENT);
        for (int d = -arms[f]; d <= arms[f]; ++d) {
            frame.indices[size_t(c) * n + size_t(c + d)] = deep;
            frame.indices[size_t(c + d) * n + size_t(c)] = deep;
        }
        // The middle frame alone gets the four pixels diagonal to the centre, which thicken the
        // star at its brightest.
        for (int d = -1; d <= 1; d += 2)
            if (f == 1) frame.indices[size_t(c + d) * n + size_t(c + d)] = frame.indices[size_t(c + d) * n + size_t(c - d)] = deep;
        // Painted last, since both arms cross the centre and would cover it.
        frame.indices[size_t(c) * n + size_t(c)] = pale;
        frame.duration = durations[f];
        s.frames.push_back(frame);
    }
    return s;
}

// The art name serves as both file name and sequence name, so the two cannot drift apart.
void KitEffects_AddBuildSparkles(KitFileList &files)
{
    for (const KitSparkleArt &a : KitEffects_BuildSparkleArt())
        files.push_back({std::string("data/anims/") + a.name + ".pxa",
                         Kit_WritePxa({KitEffects_SparkleSequence(a.name, a.sidePrefix)})});
}

void KitEffects_AddDemo(KitFileList &files)
{
    // Stores the characters as bytes, with no terminating zero.
    auto text = [&](const std::string &path, const std::string &t) {
        files.push_back({path, std::vector<uint8_t>(t.begin(), t.end())});
    };
    text("gamedata/effects/effects.kvt", KitEffects_Table({{"flamebeam", true}, {"lightning", false}}));
    // Each pxa value is the base name of a file under data/anims added below, and each anim that
    // is given is a sequence inside it: flames and flamea lead to flames.pxa. Change either side
    // and the other must follow.
    text("gamedata/explosions/explosions.kvt",
         KitEffects_Explosions({
             {"small smoke explosion", {{0, "smoke", ""}, {1, "smoke", "smokeb"}}},
             {"medium smoke explosion", {{0, "explode", ""}}},
             {"large smoke explosion", {{0, "explode", ""}, {1, "bigsmoke", ""}}},
             {"small fire", {{0, "flames", "flamea"}}},
         }));
    text("gamedata/damageflames/flames.kvt", KitEffects_DamageFlames({{"smallflame", "flames", "flamea"},
                                                                      {"mediumflame", "flames", "flameb"},
                                                                      {"largeflame", "flames", "flameb"}}));
    KitPalette pal = Kit_DefaultPalette();
    files.push_back({"data/palettes/fx.pcx", Kit_WritePcxPalette(pal)});
    files.push_back({"data/anims/smoke.pxa", Kit_WritePxa({KitEffects_Sequence("smoke", {2, 2, 3, 3}, 16, 16),
                                                           KitEffects_Sequence("smokeb", {1, 2, 2}, 12, 12),
                                                           KitEffects_Sequence("Smoke01", {2, 2, 3}, 12, 12)})});
    // What unit scripts, reclaiming and raising show.
    files.push_back({"data/anims/steam.pxa", Kit_WritePxa({KitEffects_Sequence("steam", {1, 1, 2}, 10, 10)})});
    files.push_back({"data/anims/deathmagic.pxa", Kit_WritePxa({KitEffects_Sequence("purpledeath", {1, 2, 2}, 16, 16),
                                                                KitEffects_Sequence("Death01", {1, 1, 2}, 12, 12)})});
    files.push_back({"data/anims/pillaroflight.pxa",
                     Kit_WritePxa({KitEffects_Sequence("pillaroflight", {1, 1, 1, 2}, 8, 24)})});
    files.push_back({"data/anims/explode.pxa", Kit_WritePxa({KitEffects_Sequence("explode", {1, 1, 2, 2, 3}, 24, 24)})});
    files.push_back({"data/anims/bigsmoke.pxa", Kit_WritePxa({KitEffects_Sequence("bigsmoke", {2, 2, 2, 2, 3, 3})})});
    files.push_back({"data/anims/flames.pxa", Kit_WritePxa({KitEffects_FlameSequence("flamea", {1, 1, 1}, 8, 12),
                                                            KitEffects_FlameSequence("flameb", {1, 1, 1, 1}, 12, 16)})});
    files.push_back({"data/anims/ring.pxa", Kit_WritePxa({KitEffects_Sequence("ring", {1, 1, 1, 1})})});
    // The only 16-bit art in this set; the Hailstorm preset names it as its weaponart.
    files.push_back({"data/anims/hail_4444.pxb", Kit_WritePxa({KitEffects_Sequence16("hail", {1, 1}, 8, 16)})});
    KitEffects_AddBuildSparkles(files);
    // Each demo side's build palette, a tint of its own.
    const std::vector<std::string> prefixes = {"SEL", "GVD", "OBR", "IXT"};
    for (size_t i = 0; i < prefixes.size(); i++) {
        KitPalette build = Kit_DefaultPalette();
        // Raises one colour channel, picked by the side's place in the list, in the lower 128
        // entries; the upper half keeps the default colours. The cap turns 230 + 60 into 255,
        // where a bare byte would wrap to 34.
        for (int c = 0; c < 128; c++) build.rgb[c][i % 3] = uint8_t(std::min(255, build.rgb[c][i % 3] + 60));
        files.push_back({"palettes/" + prefixes[i] + "build.pal", Kit_WritePcxPalette(build)});
    }
}

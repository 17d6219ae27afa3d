#include "datakit/effects.h"

#include <algorithm>

#include "datakit/pcx.h"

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
            if (!l.anim.empty()) keys.push_back(KitKvtNode::Key("anim", l.anim));
            layers.push_back(KitKvtNode::Section(std::to_string(l.slot), keys));
        }
        top.push_back(KitKvtNode::Section(c.name, layers));
    }
    return KitKvt_Write(top);
}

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
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) f.pixels16[size_t(y) * w + x] = 0xFF80;
        f.duration = d;
        s.frames.push_back(f);
    }
    return s;
}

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
    case KitWeaponKind::DamageTable:
        return K::Section(section, {K::Key("name", "Lance"), K::Key("type", "melee"),
                                    K::Section("DAMAGE", {K::Key("default", "100"), K::Key("Cavalry", "0.5"),
                                                          K::Key("WALLS", "2.25"), K::Key("ghosts", "-3")})});
    }
    return K::Section(section, {});
}

void KitEffects_AddSideSparkles(KitFileList &files, const std::vector<std::string> &prefixes)
{
    std::vector<KitPxaSequence> sparkles;
    for (const std::string &p : prefixes) sparkles.push_back(KitEffects_Sequence(p + "build", {1, 1, 2}, 6, 6));
    files.push_back({"data/anims/fx.pxa", Kit_WritePxa(sparkles)});
}

void KitEffects_AddDemo(KitFileList &files)
{
    auto text = [&](const std::string &path, const std::string &t) {
        files.push_back({path, std::vector<uint8_t>(t.begin(), t.end())});
    };
    text("gamedata/effects/effects.kvt", KitEffects_Table({{"flamebeam", true}, {"lightning", false}}));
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
    files.push_back({"data/anims/flames.pxa", Kit_WritePxa({KitEffects_Sequence("flamea", {1, 1, 1}, 8, 12),
                                                            KitEffects_Sequence("flameb", {1, 1, 1, 1}, 12, 16)})});
    files.push_back({"data/anims/ring.pxa", Kit_WritePxa({KitEffects_Sequence("ring", {1, 1, 1, 1})})});
    files.push_back({"data/anims/hail_4444.pxb", Kit_WritePxa({KitEffects_Sequence16("hail", {1, 1}, 8, 16)})});
    for (const char *side : {"selvanebuild", "gulvardbuild", "ombrithbuild", "ixtrabuild"})
        files.push_back({std::string("data/anims/") + side + ".pxa",
                         Kit_WritePxa({KitEffects_Sequence(side, {1, 1, 2})})});
    // Each demo side's build sparkles and build palette, a tint of its own.
    const std::vector<std::string> prefixes = {"SEL", "VRN", "OBR", "IXT"};
    KitEffects_AddSideSparkles(files, prefixes);
    for (size_t i = 0; i < prefixes.size(); i++) {
        KitPalette build = Kit_DefaultPalette();
        for (int c = 0; c < 128; c++) build.rgb[c][i % 3] = uint8_t(std::min(255, build.rgb[c][i % 3] + 60));
        files.push_back({"palettes/" + prefixes[i] + "build.pal", Kit_WritePcxPalette(build)});
    }
}

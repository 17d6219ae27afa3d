/*
 * Builds a campaign mission as text and bytes: the header and unit list as key-value trees, the
 * map script as assembler source, and the saved mission state as a hand-laid byte stream. A
 * description goes in, is optionally damaged on a private copy, becomes a tree of nodes and is
 * then written out. The demo mission starts from the same sample description and adds terrain and
 * an assembled script. Numbers in the unit descriptions stay strings throughout, which lets
 * damaged values reach the output unchanged.
 */
#include "datakit/mission.h"
#include "datakit/ground_pictures.h"

#include "datakit/kvt_writer.h"
#include "datakit/qsb_program.h"
#include "datakit/qsbasm.h"
#include "datakit/trq.h"

namespace {

using N = KitKvtNode;

// Twenty digits, about 1e20, which is beyond even an unsigned 64-bit integer (about 1.8e19).
const std::string kHuge = "99999999999999999999";

// Turns one placement into a section. The first six keys are written even when empty; the other
// four are left out when empty, so a reader sees a missing key and not a blank one.
N UnitNode(const KitMissionUnit &u)
{
    std::vector<N> keys = {N::Key("Unitname", u.unitName), N::Key("Player", u.player), N::Key("XPos", u.x),
                           N::Key("YPos", u.y),            N::Key("ZPos", u.z),         N::Key("Angle", u.angle)};
    if (!u.ident.empty()) keys.push_back(N::Key("Ident", u.ident));
    if (!u.health.empty()) keys.push_back(N::Key("HealthPercentage", u.health));
    if (!u.mana.empty()) keys.push_back(N::Key("ManaPercentage", u.mana));
    if (!u.initialMission.empty()) keys.push_back(N::Key("InitialMission", u.initialMission));
    return N::Section(u.section, std::move(keys));
}

// Looks at the given level only and returns the first match, or null if there is none. The pointer
// goes into the vector, so adding nodes to that vector afterwards can leave it dangling.
N *FindSection(std::vector<N> &nodes, const std::string &name)
{
    for (N &n : nodes)
        if (n.section && n.name == name) return &n;
    return nullptr;
}

}  // namespace

std::string KitMission_HeaderText(const KitMissionDesc &in)
{
    // The damage is applied to this copy, so the caller's description can be reused for the next
    // variant.
    KitMissionDesc d = in;
    const KitMissionDamage damage = d.damage;
    if (damage == KitMissionDamage::LongTexts) {
        std::string big(600, 'L');
        d.map.missionName = big;
        d.map.dominion = big;
        // The role words stay in front, so the excess length falls on the tail of the text.
        for (std::string &p : d.players) p = "strategic opponent logo 3 " + big;
        d.aiProfile = big;
        for (KitMissionUnit &u : d.units) {
            u.section = big;
            u.unitName = big;
            u.ident = big;
            u.initialMission = "m 1 1 " + big;
        }
        d.conditions.push_back({"KillAllOfType", big + " 5"});
    }
    if (damage == KitMissionDamage::HugeNumbers) {
        d.maxUnits = kHuge;
        d.mapping = "-" + kHuge;
        // Adds a further player, so the two-player sample gets a "Player3" here.
        d.players.push_back("strategic opponent logo 0x7fffffffffff");
        for (KitMissionUnit &u : d.units) {
            u.player = kHuge;
            u.x = kHuge;
            u.z = "-" + kHuge;
            u.angle = kHuge;
            u.health = kHuge;
            u.initialMission = "m " + kHuge + " -" + kHuge + ", w " + kHuge + " " + kHuge;
        }
        d.conditions.push_back({"VictoryTimerRunsOut", kHuge});
        d.conditions.push_back({"MoveUnitToRadius", "ANYTYPE " + kHuge + " -" + kHuge + " " + kHuge});
    }
    if (damage == KitMissionDamage::PlayerEleven) {
        KitMissionUnit u;
        u.section = "eleven";
        u.player = "11";
        d.units.push_back(u);
    }
    if (damage == KitMissionDamage::OffMap) {
        KitMissionUnit u;
        u.section = "offmap";
        // On a map 16 cells wide this gives x = 56, with z below zero, so the unit is outside on
        // both axes.
        u.x = std::to_string(d.map.width + 40);
        u.z = "-3";
        d.units.push_back(u);
    }
    std::vector<N> top = KitMap_HeaderNodes(d.map);
    N &global = top[0];
    // Keys count from 1 while the vector counts from 0: players[0] becomes "Player1".
    for (size_t i = 0; i < d.players.size(); ++i)
        global.children.push_back(N::Key("Player" + std::to_string(i + 1), d.players[i]));
    if (!d.maxUnits.empty()) global.children.push_back(N::Key("maxunits", d.maxUnits));
    if (!d.mapping.empty()) global.children.push_back(N::Key("mapping", d.mapping));
    for (const auto &c : d.conditions) global.children.push_back(N::Key(c.first, c.second));
    // Looked up after the last key is added to the global section, because a later push_back could
    // move the children and invalidate this pointer.
    N *mapData = FindSection(global.children, "Map Data");
    if (!d.aiProfile.empty()) mapData->children.push_back(N::Key("aiprofile", d.aiProfile));
    std::vector<N> units;
    for (const KitMissionUnit &u : d.units) units.push_back(UnitNode(u));
    mapData->children.push_back(N::Section("units", std::move(units)));
    // Renames the section after it has been filled, so its contents stay the same and just the
    // name is wrong.
    if (damage == KitMissionDamage::NoGlobalHeader) global.name = "GlobalHeadr";
    std::string text = KitKvt_Write(top);
    // Appended to the finished text, since the open brace has no counterpart in the node tree;
    // what comes before it is written as usual.
    if (damage == KitMissionDamage::Unparsable) text += "[Broken]\n{\n";
    return text;
}

std::string KitMission_UnitListText(const std::vector<std::string> &names)
{
    std::vector<N> top;
    // The sections carry a single key, x = 1. Names keep their order, and a repeated name gives a
    // repeated section.
    for (const std::string &n : names) top.push_back(N::Section(n, {N::Key("x", "1")}));
    return KitKvt_Write(top);
}

// Unit 0 is player 1's hero near one corner and unit 1 is player 2's guard near the opposite one.
// KitMission_AddDemo changes them by these indices, so keep the order.
KitMissionDesc KitMission_Sample(int w, int h)
{
    KitMissionDesc d;
    d.map.missionName = "Kit Mission";
    d.map.description = "A small mission of the data kit.";
    d.map.width = w;
    d.map.height = h;
    d.map.dominion = "greenworld";
    d.players = {"passive", "strategic opponent logo 2"};
    d.maxUnits = "100";
    d.conditions = {{"DestroyAllUnits", "ANYTYPE"}, {"AllUnitsKilled", ""}};
    KitMissionUnit mine;
    mine.section = "hero";
    mine.ident = "Hero";
    mine.x = "3";
    mine.z = "3";
    KitMissionUnit foe;
    foe.section = "guard";
    foe.player = "2";
    foe.ident = "Guard";
    // Four cells in from the far edge: 16 cells give 12. Sizes below 4 would make the position
    // negative.
    foe.x = std::to_string(w - 4);
    foe.z = std::to_string(h - 4);
    foe.angle = "90";
    foe.initialMission = "o 0";
    d.units = {mine, foe};
    return d;
}

// In TriggerHit the value left by "create" is the one argument of "setmission", which is why
// nothing is pushed between the two and why their order matters. The names in the .host lines
// repeat those of the mission commands, orders included, so edit both together.
std::string KitMission_DemoScriptSource()
{
    // "Start" sets trigger 0 around the map's middle, then sleeps seven
    // seconds (to tick 421) and marks its waking in static 0; each unit of
    // player index 0 that reaches the trigger makes one enemy archer that
    // marches to the hero's start. The header's condition wins the mission
    // once every enemy unit has died.
    return R"(
.statics 1
.host "settrigger"
.host "create SELARCHER"
.host "setmission m 3 3"
script Start:
	push #0
	push #8
	push #8
	push #2
	mission-command "settrigger" 4
	pop-stack
	push #7000
	sleep
	push #1
	pop static[0]
	return
script TriggerHit:
	push local[2]
	push #0
	eq
	jump-if-false done
	push #1
	push #12
	push #12
	mission-command "create SELARCHER" 3
	mission-command "setmission m 3 3" 1
	pop-stack
done:
	return
)";
}

void KitMission_AddDemo(KitFileList &files)
{
    KitMissionDesc d = KitMission_Sample(16, 16);
    d.map.missionName = "Demo Mission";
    d.units[0].unitName = "SELSWORD";
    // Sends the hero to the centre of the script's trigger, so the script's reaction can be seen
    // without the player doing anything.
    d.units[0].initialMission = "m 8 8";
    d.units[1].unitName = "SELARCHER";
    // The guard stands six seconds (to tick 361), then steps aside.
    d.units[1].initialMission = "o 0, w 6, m 12 8";
    files.push_back({"missions/missions/kitmission.mqh", Kit_Bytes(KitMission_HeaderText(d))});
    files.push_back({"missions/missions/kitmission.kvt",
                     Kit_Bytes(KitMission_UnitListText({"SELMONARCH", "SELBUILDER", "SELSWORD", "SELARCHER"}))});
    KitTrqDesc t;
    t.width = 16;
    t.height = 16;
    // One height for each of the 16 x 16 cells; 256 has to follow the width and height above,
    // which in turn match the sample's map size.
    t.heights.assign(256, 40);
    // Painted first, so that both the ground pictures and the packed terrain work from the
    // finished description.
    KitTrq_PaintMinimaps(t);
    KitGround_AddPictures(files, t);
    files.push_back({"missions/missions/kitmission.trq", KitTrq_Build(t)});
    files.push_back({"missions/missions/kitmission.qsb",
                     KitQsb_Write(KitQsb_MustAssemble(KitMission_DemoScriptSource()))});
}

namespace {

// Byte sink in little-endian order: U16(0x1234) appends 34 12. Wider values are cut to their low
// bits, and negative numbers cast to unsigned arrive as two's complement.
struct Out {
    std::vector<uint8_t> b;
    void U8(uint32_t v) { b.push_back(uint8_t(v)); }
    void U16(uint32_t v) { U8(v), U8(v >> 8); }
    void U32(uint32_t v) { U16(v), U16(v >> 16); }
};

}  // namespace

std::vector<uint8_t> KitMission_State(const KitMissionState &s)
{
    Out o;
    // The version becomes a single digit, so 3 gives "MSC3"; it also decides below which fields
    // exist.
    const char tag[4] = {'M', 'S', 'C', char('0' + s.version)};
    for (char c : tag) o.U8(uint8_t(c));
    o.U32(uint32_t(s.outcome));
    o.U32(uint32_t(s.tick));
    for (int i = 0; i < 3; ++i) o.U32(0);  // steps completed, pending shake
    // Sixteen fixed records of 14 bytes, written even when inactive, so the part has a constant
    // length of 224 bytes.
    for (int k = 0; k < 16; ++k) {
        o.U8(k == 1);  // trigger 1 active, a circle at (5, 6) of radius 3
        o.U8(k == 1);
        o.U16(k == 1 ? 5 : 0);
        o.U16(k == 1 ? 6 : 0);
        o.U16(0);
        o.U16(0);
        o.U32(k == 1 ? 3 : 0);
    }
    o.U16(uint32_t(s.named.size()));
    for (const auto &n : s.named) {
        // A fixed field of 32 bytes holding at most 31 characters, so a zero always ends it.
        // "Hero" takes 4 bytes and 28 zeros.
        for (size_t i = 0; i < 32; ++i) o.U8(i < n.first.size() && i < 31 ? uint8_t(n.first[i]) : 0);
        o.U16(uint16_t(n.second));
        o.U32(1);
    }
    o.U16(uint32_t(s.tracked.size()));
    for (const auto &t : s.tracked) {
        o.U32(t.first);
        o.U32(0x80000000u);
        // Version 1 entries end here at 8 bytes; later versions add the definition and the owner,
        // making 11.
        if (s.version == 1) continue;
        o.U16(0);  // definition 0
        o.U8(t.second);
    }
    o.U16(uint32_t(s.programs.size()));
    for (const KitMissionProgram &p : s.programs) {
        o.U16(uint16_t(p.slot));
        o.U8(p.started);
        // A byte present from version 3 on; writing it earlier would shift the remaining fields of
        // the program.
        if (s.version >= 3) o.U8(p.takesControl);
        o.U32(p.handle);
        o.U16(uint32_t(p.steps.size()));
        o.U16(p.current);
        o.U16(uint16_t(p.watched));
        o.U32(uint32_t(p.countdown));
        o.U32(uint32_t(p.hp));
        for (const KitMissionStep &st : p.steps) {
            o.U8(st.kind);
            o.U16(uint16_t(st.ref));
            o.U16(uint16_t(st.a));
            o.U16(uint16_t(st.b));
            o.U16(uint16_t(st.c));
        }
    }
    if (s.version >= 3) {
        o.U16(uint32_t(s.scripted.size()));
        for (const auto &h : s.scripted) {
            o.U16(h.first);
            o.U32(h.second);
        }
    }
    o.U8(s.engine ? 1 : 0);
    // Without an engine the zero flag is the payload's last byte.
    if (!s.engine) return o.b;
    o.U32(uint32_t(s.statics.size()));
    for (int32_t v : s.statics) o.U32(uint32_t(v));
    for (int t = 0; t < 16; ++t) {
        // Slots beyond the given threads get default values, and threads past the sixteenth are
        // dropped, so the count stays fixed.
        KitMissionThread th = t < int(s.threads.size()) ? s.threads[t] : KitMissionThread{};
        o.U32(th.pc);
        o.U32(uint32_t(th.sleep));
        o.U32(0);  // signal mask
        o.U32(0);  // return value
        o.U16(uint16_t(th.waitNode));
        o.U8(th.callee);
        o.U8(th.waitAxis);
        o.U8(th.waitKind);
        o.U8(th.depth);
        o.U8(th.active);
        o.U8(0);
        // Forty stack slots regardless of depth, with recognizable values in the used ones: depth
        // 3 gives 0, 7, 14 and then zeros.
        for (int i = 0; i < 40; ++i) o.U32(i < th.depth ? uint32_t(i * 7) : 0);
    }
    return o.b;
}

// Start puts 5 into static[1] and then loops for good, so its thread stays alive between sleeps.
std::string KitMission_StateScriptSource()
{
    return R"(
.statics 3
script Start:
	push #5
	pop static[1]
loop:
	push #100
	sleep
	jump loop
)";
}

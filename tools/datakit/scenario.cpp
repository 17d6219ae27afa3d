/*
 * Builds map scenario files, saved scenario states and a demo map as byte lists for tests. The
 * scenario writer makes zero-filled records of fixed size, sets fields at their offsets through
 * the Set helpers and appends each record whole, so bytes that no field claims stay zero. The
 * state writer has no padding: it appends field after field, and a reader finds its place only
 * through the counts. Numbers go out low byte first by shifting, whatever the host's byte order.
 * The fixtures at the end describe scenarios and states that fit each other, and the demo map runs
 * its description through the same writer.
 */
#include "datakit/scenario.h"
#include "datakit/ground_pictures.h"

#include <cstring>

#include "datakit/maps.h"
#include "datakit/trq.h"

namespace {

void PutU32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The record must already reach past at + 1: this overwrites bytes in place and never grows the
// vector.
void SetU16(std::vector<uint8_t> &rec, size_t at, uint16_t v)
{
    rec[at] = uint8_t(v);
    rec[at + 1] = uint8_t(v >> 8);
}

void SetU32(std::vector<uint8_t> &rec, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) rec[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A 64-byte text field; unterminated fills every byte.
void SetText(std::vector<uint8_t> &rec, size_t at, const std::string &text, bool unterminated)
{
    // Text shorter than the field is filled up with 'x' and longer text is cut at 64, so no
    // padding zero is left: "ab" becomes ab and 62 x.
    if (unterminated) {
        for (size_t i = 0; i < 64; ++i) rec[at + i] = uint8_t(i < text.size() ? text[i] : 'x');
        return;
    }
    // Stops at 63 characters so the last byte keeps the zero the record was created with; the
    // terminator depends on that zero fill.
    for (size_t i = 0; i < text.size() && i < 63; ++i) rec[at + i] = uint8_t(text[i]);
}

void Append(std::vector<uint8_t> &out, const std::vector<uint8_t> &rec) { out.insert(out.end(), rec.begin(), rec.end()); }

}  // namespace

std::string KitScenario_Header(const std::string &mapName, int hasScenario, int size)
{
    KitMapHeader h;
    h.missionName = mapName;
    h.width = h.height = size;
    h.hasScenario = hasScenario;
    return KitMap_HeaderText(h);
}

KitScenarioEntry KitScenario_Entry(uint32_t kind, std::string s0, std::string s1, std::string s2, std::string s3,
                                   std::string s4)
{
    KitScenarioEntry e;
    e.kind = kind;
    e.texts = {std::move(s0), std::move(s1), std::move(s2), std::move(s3), std::move(s4)};
    return e;
}

std::vector<uint8_t> KitScenario_Write(const KitScenarioDesc &d)
{
    const bool open = d.damage == KitScenarioDamage::UnterminatedTexts;
    std::vector<uint8_t> out;
    // 0x3F800000 is the bit pattern of the float 1.0; the damaged mark is 2.0, still a valid float
    // but the wrong one.
    PutU32(out, d.damage == KitScenarioDamage::BadMark ? 0x40000000u : 0x3F800000u);

    // Only the count is falsified; the records that follow are still those in d.modifiers.
    PutU32(out, d.damage == KitScenarioDamage::CountTooLarge ? 4097u : uint32_t(d.modifiers.size()));
    for (const KitScenarioModifier &m : d.modifiers) {
        // The name fills bytes 0 to 63 and the numbers start at 260; the gap between stays zero.
        // Negative values keep their two's complement bits through the cast.
        std::vector<uint8_t> rec(272, 0);
        SetText(rec, 0, m.unitName, open);
        SetU32(rec, 260, uint32_t(m.armorPercent));
        SetU32(rec, 264, uint32_t(m.attackPercent));
        SetU32(rec, 268, uint32_t(m.veteranLevel));
        Append(out, rec);
    }

    PutU32(out, uint32_t(d.startUnits.size()));
    for (const KitScenarioStartUnit &u : d.startUnits) {
        std::vector<uint8_t> rec(568, 0);
        SetText(rec, 0, u.unitName, open);
        SetU16(rec, 512, uint16_t(u.cellX));
        SetU16(rec, 520, uint16_t(u.cellZ));
        rec[524] = u.startIndex;
        SetU32(rec, 528, uint32_t(u.healthPercent));
        SetU32(rec, 532, uint32_t(u.armorPercent));
        SetU32(rec, 536, uint32_t(u.attackPercent));
        SetU32(rec, 544, uint32_t(u.veteranLevel));
        Append(out, rec);
    }

    PutU32(out, d.damage == KitScenarioDamage::GroupCountTooLarge ? 4097u : uint32_t(d.groups.size()));
    for (const KitScenarioGroup &g : d.groups) {
        // Every level carries its own count, so an empty group still writes a zero here and keeps
        // its place in the group order.
        PutU32(out, uint32_t(g.size()));
        for (const KitScenarioRule &r : g) {
            // Conditions come before actions, each list behind its own count, even when it is
            // empty.
            for (const auto *list : {&r.conditions, &r.actions}) {
                PutU32(out, uint32_t(list->size()));
                for (const KitScenarioEntry &e : *list) {
                    // 324 bytes are the 4-byte kind and five 64-byte texts; text t starts at 4 + t
                    // * 64, so the last one starts at 260 and ends the record.
                    std::vector<uint8_t> rec(324, 0);
                    SetU16(rec, 0, uint16_t(e.kind));
                    SetU16(rec, 2, uint16_t(e.kind >> 16));
                    for (size_t t = 0; t < 5; ++t) SetText(rec, 4 + t * 64, e.texts[t], open);
                    Append(out, rec);
                }
            }
        }
    }

    PutU32(out, uint32_t(d.areas.size()));
    for (const KitScenarioArea &a : d.areas) {
        std::vector<uint8_t> rec(272, 0);
        SetText(rec, 0, a.name, open);
        SetU32(rec, 256, uint32_t(a.minX));
        SetU32(rec, 260, uint32_t(a.minZ));
        SetU32(rec, 264, uint32_t(a.maxX));
        SetU32(rec, 268, uint32_t(a.maxZ));
        Append(out, rec);
    }
    // There is always a byte to drop: the mark and the four counts alone make 20 bytes. Without
    // areas, the byte lost belongs to the area count.
    if (d.damage == KitScenarioDamage::CutShort) out.pop_back();
    if (d.damage == KitScenarioDamage::ByteAfterAreas) out.push_back(0);
    return out;
}

KitScenarioDesc KitScenario_Demo(const std::string &unitName, int winAfterSeconds)
{
    KitScenarioDesc d;
    d.modifiers = {{unitName, 150, 120, 2}};
    d.startUnits = {
        {unitName, 6, 6, 0, 80, 100, 100, 1},
        {unitName, 8, 6, 0, 100, 100, 100, 0},
        {unitName, 56, 56, 1, 100, 100, 100, 0},
    };
    // Bounds are inclusive: 28 to 35 is a square of 8 by 8 cells, and 0 to 63 spans the full width
    // of a 64-cell map.
    d.areas = {{"Spawn field", 28, 28, 35, 35}, {"North", 0, 0, 63, 15}};
    KitScenarioRule greet{{KitScenario_Entry(0)},
                          {KitScenario_Entry(13, "All Players", "The realm awaits."), KitScenario_Entry(1, "1", "0"),
                           KitScenario_Entry(12)}};
    KitScenarioRule spawn{{KitScenario_Entry(1, "0")}, {KitScenario_Entry(7, unitName, "Spawn field")}};
    // The text holds one second less than asked: 8 gives "7".
    KitScenarioRule win{{KitScenario_Entry(3, "1", std::to_string(winAfterSeconds - 1))},
                        {KitScenario_Entry(13, "All Players", "Victory is near."), KitScenario_Entry(5)}};
    d.groups = {{greet}, {spawn, win}, {}};
    return d;
}

// A fixed part of 25 bytes is followed by all eight seats, used or not. A default seat takes 12
// bytes plus one per rule, so a state of three rules with untouched seats is 25 + 8 * 15 = 145
// bytes.
std::vector<uint8_t> KitScenario_WriteState(const KitScenarioState &s)
{
    std::vector<uint8_t> out;
    auto u8 = [&](uint8_t v) { out.push_back(v); };
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    // Written low byte first, this word reads SCN1 in the file.
    PutU32(out, 0x314E4353u);
    PutU32(out, s.rules);
    PutU32(out, s.startUnits);
    PutU32(out, s.tick);
    PutU32(out, s.seconds);
    u8(s.showClock);
    PutU32(out, s.lastHandle);
    for (const KitScenarioSeatState &seat : s.seats) {
        u8(seat.takesPart);
        u8(seat.startIndex);
        u8(seat.out);
        PutU32(out, uint32_t(seat.incomeHold));
        // No length is written for the flags, so a list given by hand must hold exactly s.rules
        // entries or everything after it shifts.
        if (seat.ruleFlags.empty())
            out.insert(out.end(), s.rules, 1);
        else
            out.insert(out.end(), seat.ruleFlags.begin(), seat.ruleFlags.end());
        u8(uint8_t(seat.timers.size()));
        for (const KitScenarioTimer &t : seat.timers) {
            PutU32(out, uint32_t(t.id));
            u8(t.countingUp);
            PutU32(out, uint32_t(t.value));
        }
        // This count needs two bytes: there can be 256 variables, one for each code, and a single
        // byte stops at 255.
        u16(uint16_t(seat.variables.size()));
        for (const auto &v : seat.variables) {
            u8(v.first);
            PutU32(out, uint32_t(v.second));
        }
        for (const auto *list : {&seat.gained, &seat.lost}) {
            u8(uint8_t(list->size()));
            for (const auto &e : *list) {
                u16(uint16_t(e.first));
                PutU32(out, uint32_t(e.second));
            }
        }
    }
    return out;
}

KitScenarioDesc KitScenario_StateFixture()
{
    KitScenarioDesc d;
    d.startUnits = {{"SELSWORD", 4, 4, 0}, {"SELSWORD", 10, 10, 1}};
    d.areas = {{"Field", 2, 2, 12, 12}};
    KitScenarioRule count{{KitScenario_Entry(19)}, {KitScenario_Entry(1, "7", "0")}};
    KitScenarioRule once{{KitScenario_Entry(0)}, {KitScenario_Entry(2, "a", "5"), KitScenario_Entry(14)}};
    KitScenarioRule mine{{KitScenario_Entry(17, "a", "1")}, {KitScenario_Entry(3, "1", "a")}};
    // Three rules over two groups and two start units: KitScenario_StateFixtureState repeats these
    // totals, so a change here must be made there too.
    d.groups = {{count, once}, {mine}};
    return d;
}

KitScenarioState KitScenario_StateFixtureState(int variant)
{
    KitScenarioState s;
    s.rules = 3;
    s.startUnits = 2;
    // Variant 0 is a state with only the totals set. Variant 1 fills two seats, and variant 2 adds
    // a crowded seat to those.
    if (variant == 0) return s;
    s.tick = 725;
    s.seconds = 12;
    s.showClock = 1;
    s.lastHandle = 41;
    for (int i = 0; i < 2; ++i) {
        KitScenarioSeatState &seat = s.seats[size_t(i)];
        seat.takesPart = 1;
        seat.startIndex = uint8_t(i);
        seat.ruleFlags = {1, 0, uint8_t(i == 0)};
        // The negative id and value check that signed numbers survive the unsigned writing.
        seat.timers = {{7, 1, 12}, {-3, 0, -40}};
        seat.variables = {{'a', 17}, {'s', i}};
        seat.gained = {{2, 3}};
        seat.lost = {{2, 1}, {0, 4}};
    }
    if (variant == 2) {
        // Every list at its limit.
        KitScenarioSeatState &seat = s.seats[7];
        // ruleFlags stays empty here, so the writer puts in three ones.
        seat.takesPart = 1;
        seat.startIndex = 255;
        for (int t = 0; t < 64; ++t) seat.timers.push_back({t, uint8_t(t & 1), t * 1000});
        for (int v = 0; v < 256; ++v) seat.variables.push_back({uint8_t(v), -v});
        // Gained types run from 0 to 127 and lost types from 100 to 227, so 100 to 127 appear in
        // both lists.
        for (int e = 0; e < 128; ++e) {
            seat.gained.push_back({int16_t(e), e + 1});
            seat.lost.push_back({int16_t(e + 100), 1});
        }
    }
    return s;
}

void KitDemo_AddScenarioMap(KitFileList &files, const std::string &gameDir)
{
    (void)gameDir;  // everything goes into the archive list
    KitMapHeader header;
    header.missionName = "Kingsfield";
    header.description = "Hold the field until the heralds call the day.";
    header.width = header.height = 64;
    header.dominion = "selvane";
    header.starts = {{1, 8, 8}, {2, 54, 54}};
    header.hasScenario = 1;
    KitTrqDesc terrain;
    terrain.width = terrain.height = 64;
    // Rows of x within z. The remainder keeps heights between 40 and 46: x = 1, z = 1 gives 40 + 8
    // % 7 = 41.
    for (uint32_t z = 0; z < 64; ++z)
        for (uint32_t x = 0; x < 64; ++x) terrain.heights.push_back(uint8_t(40 + (x * 3 + z * 5) % 7));
    KitTrq_PaintMinimaps(terrain);
    KitGround_AddPictures(files, terrain);
    KitMap_Add(files, "maps/", "Kingsfield", header, KitTrq_Build(terrain));
    // Shares the map's base name and goes with hasScenario = 1 in the header above.
    files.push_back({"maps/Kingsfield.cmt", KitScenario_Write(KitScenario_Demo("SELSWORD", 8))});
}

/*
 * Builds sample inputs for a set of fuzz targets in memory and writes them out as one file per
 * seed, at folder/target/name. Helper functions, mostly one per family of formats, append to a
 * shared SeedList, and KitFuzz_Seeds runs them in a fixed order and moves the list out. Formats
 * that need several files travel as one byte string: KitFuzz_Join puts a mark between the parts
 * and KitFuzz_Split cuts them apart again. Many inputs also go in with standard damage, so both
 * good and broken data are covered. KitFuzz_WriteSeeds creates the folder first, because the movie
 * seeds use it as scratch space, then empties each target's folder before it writes.
 */
#include "datakit/fuzz_seeds.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/mem.h"
#include "core/savefile.h"
#include "datakit/ai_profile.h"
#include "datakit/aist.h"
#include "datakit/battle_units.h"
#include "datakit/save_image.h"
#include "datakit/cursor.h"
#include "datakit/effects.h"
#include "datakit/features.h"
#include "datakit/font.h"
#include "datakit/gui.h"
#include "datakit/gltf.h"
#include "datakit/gui_demo.h"
#include "datakit/jpeg.h"
#include "datakit/kvt_writer.h"
#include "datakit/map_blob.h"
#include "datakit/maps.h"
#include "datakit/mission.h"
#include "datakit/movie.h"
#include "datakit/canbuild.h"
#include "datakit/moveclass.h"
#include "datakit/mods.h"
#include "datakit/pcx.h"
#include "datakit/pictures_demo.h"
#include "datakit/pxa.h"
#include "datakit/q3m.h"
#include "datakit/qar_writer.h"
#include "datakit/relay_frames.h"
#include "datakit/replay.h"
#include "datakit/qsbasm.h"
#include "datakit/campaign_kit.h"
#include "datakit/scenario.h"
#include "datakit/sides.h"
#include "datakit/soundclass.h"
#include "datakit/textures.h"
#include "datakit/translate.h"
#include "datakit/trq.h"
#include "datakit/units_demo.h"
#include "datakit/uvd.h"
#include "datakit/hud_kit.h"
#include "datakit/skirmish_kit.h"
#include "datakit/wav.h"
#include "datakit/zip_writer.h"
#include "gui/dialog.h"

using Bytes = std::vector<uint8_t>;

// The mark goes only between files, so one file comes out unchanged and an empty file still keeps
// its place as an empty part. Parts are found by position alone, and a file that itself holds the
// mark would split into more parts than went in.
std::vector<uint8_t> KitFuzz_Join(const std::vector<std::vector<uint8_t>> &files)
{
    Bytes out;
    for (size_t i = 0; i < files.size(); i++) {
        if (i > 0) out.insert(out.end(), KIT_FUZZ_FILE_MARK, KIT_FUZZ_FILE_MARK + KIT_FUZZ_FILE_MARK_SIZE);
        out.insert(out.end(), files[i].begin(), files[i].end());
    }
    return out;
}

// Undoes KitFuzz_Join for at most maxParts parts. The last allowed part takes all the rest, marks
// included: A, mark, B, mark, C with maxParts 2 gives A and "B, mark, C". With maxParts above zero
// there is at least one part, even for empty input, so a caller can read the first without a
// check.
std::vector<std::vector<uint8_t>> KitFuzz_Split(const uint8_t *data, size_t size, size_t maxParts)
{
    std::vector<Bytes> parts;
    if (maxParts == 0) return parts;
    const uint8_t *mark = reinterpret_cast<const uint8_t *>(KIT_FUZZ_FILE_MARK);
    const uint8_t *end = data + size;
    const uint8_t *start = data;
    // One place is held back for the tail that is added after the loop. With maxParts 1 the loop
    // never runs and the whole input is the single part.
    while (parts.size() + 1 < maxParts) {
        const uint8_t *hit = std::search(start, end, mark, mark + KIT_FUZZ_FILE_MARK_SIZE);
        if (hit == end) break;
        parts.emplace_back(start, hit);
        start = hit + KIT_FUZZ_FILE_MARK_SIZE;
    }
    // Added even when nothing is left, so input that ends in a mark gives an empty last part, as
    // KitFuzz_Join makes from an empty last file.
    parts.emplace_back(start, end);
    return parts;
}

namespace {

// Collects seeds in the order they are added. Target and name together become the path on disk, so
// a pair used twice would end up in the same file.
struct SeedList {
    std::vector<KitFuzzSeed> seeds;
    void Add(const char *target, const std::string &name, Bytes data)
    {
        // The data came in by value and is moved on, so a caller that passes an lvalue keeps its
        // own bytes and may go on changing them.
        seeds.push_back({target, name, std::move(data)});
    }
    // The file and the damage every reader must survive: cut short, cut by one
    // byte, and stamped with large numbers where headers keep sizes and offsets.
    void AddWithDamage(const char *target, const std::string &name, const Bytes &data)
    {
        Add(target, name, data);
        // With fewer than two bytes the cut copies would both be empty, so only the plain seed is
        // kept.
        if (data.size() < 2) return;
        // The division rounds down: 7 bytes leave the first 3.
        Add(target, name + "-half", Bytes(data.begin(), data.begin() + long(data.size() / 2)));
        Add(target, name + "-short", Bytes(data.begin(), data.end() - 1));
        Bytes stamped = data;
        // Each stamp is FF FF FF 7F, which read as a little-endian 32-bit number is 2147483647,
        // the largest signed value. For 100 bytes the stamps sit at 4, 8, 12, 33 and 66. Bytes
        // past the end are dropped, so a 5-byte input gets just one byte at offset 4 and none at 8
        // or 12.
        for (size_t at : {size_t(4), size_t(8), size_t(12), stamped.size() / 3, stamped.size() * 2 / 3})
            for (size_t k = 0; k < 4 && at + k < stamped.size(); k++) stamped[at + k] = k == 3 ? 0x7F : 0xFF;
        Add(target, name + "-stamped", stamped);
    }
    // A multi-file input, whole and with its first file damaged.
    void AddJoined(const char *target, const std::string &name, const std::vector<Bytes> &files)
    {
        Add(target, name, KitFuzz_Join(files));
        // The plain joined seed is already in the list here; only the damaged copy is left out
        // when the first file is too short to halve.
        if (files.empty() || files[0].size() < 2) return;
        std::vector<Bytes> cut = files;
        // Only the first part shrinks. The mark and the later parts stay whole, so a reader still
        // finds them in their usual places behind a broken first file.
        cut[0].resize(cut[0].size() / 2);
        Add(target, name + "-half", KitFuzz_Join(cut));
    }
};

// Copies by length, so zero bytes inside the string survive and no terminating zero is added. The
// zip and HTTP seeds pass through here too.
Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Writes v with the low byte first: 2000 (0x7D0) becomes D0 07 00 00. There is no bounds check, so
// b must already reach at + 4.
void Put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void AddQar(SeedList &s)
{
    // The same small files go into every archive seed, so those differ only in packing or damage.
    // The last one lies two folders deep.
    KitFileList files = {
        {"gamedata/demo.kvt", Text("[Demo]\n{\n\tName=Fuzz;\n}\n")},
        {"data/palettes/gameart.pal", Kit_WriteRawPalette(Kit_DefaultPalette())},
        {"data/anims/dot.pxa", Kit_WritePxa({{"Dot", {Kit_PxaSolidFrame(4, 4, 3)}}})},
        {"maps/deep/er/one.txt", Text("a member in nested folders\n")},
    };
    // Numbers the archives in method order: archive-0 is raw, archive-1 LZ77 and archive-2 zlib.
    int n = 0;
    for (int method : {KIT_QAR_RAW, KIT_QAR_LZ77, KIT_QAR_ZLIB}) {
        std::vector<KitQarMember> members = KitQar_FromFiles(files, method, method == KIT_QAR_LZ77, 0x5F000000u);
        for (KitQarMember &m : members) m.chunkSize = 64;  // several chunks a member
        KitQarOptions packed;
        // The directory and the names are packed only in the two compressed rounds. The raw round
        // leaves them plain, although the next line still gives it zlib as its block method.
        packed.packDirectory = packed.packNames = method != KIT_QAR_RAW;
        packed.blockMethod = method == KIT_QAR_LZ77 ? KIT_QAR_LZ77 : KIT_QAR_ZLIB;
        s.Add("qar_vfs", "archive-" + std::to_string(n++), KitQar_Build(members, packed));
    }
    std::vector<KitQarMember> members = KitQar_FromFiles(files, KIT_QAR_LZ77);
    // Walks the enum by number, so a kind added between these two ends gets its seed without a
    // change here. The number is also part of the seed's name, so reordering the enum renames
    // seeds.
    for (int d = int(KitQarDamage::WrongVersion); d <= int(KitQarDamage::HeaderTruncated); d++) {
        KitQarOptions damaged;
        damaged.damage = KitQarDamage(d);
        s.Add("qar_vfs", "damaged-" + std::to_string(d), KitQar_Build(members, damaged));
    }
}

void AddKvt(SeedList &s)
{
    using N = KitKvtNode;
    // Covers nested sections, an empty section, a negative number, an exponent and a value with a
    // space in it.
    s.AddWithDamage("kvt", "tree", Text(KitKvt_Write({
                                       N::Section("Top", {N::Key("Name", "Fuzz"), N::Key("Count", "-12"),
                                                          N::Key("Scale", "1.5e3"),
                                                          N::Section("Inner", {N::Key("a", "b c")})}),
                                       N::Section("Second", {}),
                                   })));
    // Written by hand, unlike the tree above, to mix CRLF with LF, leave out a semicolon, put a
    // section on one line, leave a bracket open, give a key no value and a value no key, and end
    // on an open brace.
    s.Add("kvt", "grammar",
          Text("// a comment\n[A]\r\n{\r\n  k = v ; // trailing\n  nosemicolon=1\n  [B]{x=1;}\n}\n"
               "[Unclosed\n{\n\tz=;\n=\n}\n}\n{\n"));
    // Forty opening brackets come before forty braces, so the brackets never close; only the
    // braces balance.
    s.Add("kvt", "deep", Text(std::string(40, '[') + std::string(40, '{') + "k=v;" + std::string(40, '}')));
    s.Add("kvt", "sides", Text(KitSides_Text({KitSide_Make("SELVANE", "SEL", "SELMONARCH")})));
}

void AddSprites(SeedList &s)
{
    KitPxaFrame raw = Kit_PxaSolidFrame(6, 5, 3);
    raw.xOffset = 2;
    raw.yOffset = -1;
    KitPxaFrame rle = Kit_PxaSolidFrame(7, 4, 9, KIT_PXA_RLE);
    rle.transparentIndex = 9;
    // Sets pixels 0, 2, 4 and 6 of the first row to 5. Between them stays index 9, the transparent
    // one, so the run-length data has to switch with every pixel of that row.
    for (int x = 0; x < 7; x += 2) rle.indices[size_t(x)] = 5;
    KitPxaFrame argb = Kit_PxaSolidFrame(3, 3, 0, KIT_PXA_ARGB4444);
    // The count must match width times height, here 3 x 3. In the 4444 layout 0xF0F0 is full alpha
    // and full green.
    argb.pixels16.assign(9, 0xF0F0);
    KitPxaFrame argb1555 = Kit_PxaSolidFrame(2, 2, 0, KIT_PXA_ARGB1555);
    // Four pixels for 2 x 2. In the 1555 layout 0x801F is the alpha bit plus blue at its maximum
    // of 31.
    argb1555.pixels16.assign(4, 0x801F);
    KitPxaFrame composed;
    composed.width = 8;
    composed.height = 8;
    // Nests an indexed raw frame that has a negative y offset and a run-length frame inside one 8
    // x 8 frame.
    composed.subFrames = {raw, rle};
    // Larger than 65535, so a reader that keeps durations in 16 bits would lose part of it.
    composed.duration = 70000;
    s.AddWithDamage("sprite", "frames",
                    Kit_WritePxa({{"Raw", {raw, raw}}, {"Rle", {rle}}, {"Composed", {composed}}, {"Sixteen", {argb, argb1555}}}));
    s.AddWithDamage("sprite", "cursors", Kit_WritePxa(Kit_CursorSequences(2)));

    KitPalette pal = Kit_DefaultPalette();
    s.AddWithDamage("palette", "pcx-palette", Kit_WritePcxPalette(pal));
    uint8_t picture[8 * 6];
    // The factor is odd, so all 48 bytes differ and PCX run-length coding finds no runs. Bytes
    // from 0xC0 up, such as 6 * 37 = 222, must still be written as a run of one.
    for (size_t i = 0; i < sizeof picture; i++) picture[i] = uint8_t(i * 37);
    s.AddWithDamage("palette", "pcx-picture", Kit_WritePcx(8, 6, picture, pal));
    s.Add("palette", "raw", Kit_WriteRawPalette(pal));
}

void AddFonts(SeedList &s)
{
    KitFontDesc plain;
    KitFontFiles a = Kit_MakeFont(plain);
    // The usual order of the parts is sprite, palette picture, then text; every part is known only
    // by its position.
    s.AddJoined("font", "plain", {a.pxa, a.pcx, a.kvt});
    KitFontDesc odd;
    odd.scale = 2;
    odd.tracking = -3;
    odd.numeralTracking = 5;
    // One glyph gets a frame of its own size, 5 x 9, among glyphs made by the font builder.
    odd.glyphs[200] = Kit_PxaSolidFrame(5, 9, 4);
    // The pair offsets run from -128, the lowest signed 8-bit value, up to 120, far beyond normal
    // kerning.
    odd.pairSections = {{"Uppercase Uppercase Pairs", {{"AV", -2}, {"VA", 120}}},
                        {"Lowercase Lowercase Pairs", {{"ab", -128}}}};
    KitFontFiles b = Kit_MakeFont(odd);
    s.AddJoined("font", "kerned", {b.pxa, b.pcx, b.kvt});
    // Whole files in rotated places, so each parser is handed well-formed data of another kind.
    s.AddJoined("font", "kerning-first", {b.kvt, b.pxa, b.pcx});
}

void AddGui(SeedList &s)
{
    // Small stand-ins for the kit's dialog art (same sequence names): the
    // runtime scales frames to their widgets, and small inputs fuzz faster.
    auto box = [](int w, int h, uint8_t fill) {
        KitPxaFrame f = Kit_GuiBoxFrame(w, h, fill, KIT_PAL_GOLD);
        f.format = KIT_PXA_RLE;
        return f;
    };
    // The order counts: the seeds below take art[0] as the sprite file and art[1] as its palette.
    KitFileList art = {
        {"dialogs.pxa", Kit_WritePxa({{"Panel", {box(16, 9, KIT_PAL_DARK)}},
                                      {"MenuPanel", {box(20, 18, KIT_PAL_DARK)}},
                                      {"Button", {box(10, 3, 20), box(10, 3, 21), box(10, 3, 22)}},
                                      {"MenuButton", {box(12, 3, 30), box(12, 3, 31), box(12, 3, 32)}}})},
        {"dialogs.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())},
    };
    // The first widget's name goes into the seed name, so the two dialogs need different first
    // widgets to keep both seeds apart.
    for (const KitGuiDialog &d : {Kit_DemoMainMenuDialog(), Kit_DemoOkDialog()})
        s.AddJoined("gui", d.widgets.empty() ? "dialog" : "dialog-" + d.widgets[0].name,
                    {Kit_WriteGui(d), art[0].data, art[1].data});
    // One widget of every type the reader knows, with odd geometry.
    KitGuiDialog every;
    every.root = Kit_GuiPanel(0, 0, 320, 180, "dialogs", "Panel");
    for (int type = 1; type <= 21; type++) {
        if (type == GUI_TYPE_REFUSED) continue;  // would stop the reader before type 21
        // The position grows with the type, so the widgets overlap in a staircase: type 21 lands
        // at 189, 105.
        KitGuiWidget w = Kit_GuiButton("W" + std::to_string(type), type * 9, type * 5, 30, 12, "dialogs", "Button",
                                       "help text");
        w.type = type;
        // Only type 21 is written as version 2; the other types keep version 0.
        w.version = type == 21 ? 2 : 0;
        w.text = "Line one\nLine two";
        w.font = type % 2 ? "times new roman (100b).pxa" : "lombardic (cd).pxa";
        // Keeps the low four bits, so types 1 to 15 give every non-zero mix of those flags, type
        // 16 gives 0 and type 21 gives 5.
        w.textFlags = type & 15;
        every.widgets.push_back(w);
    }
    // One above the smallest 32-bit integer, so adding any negative offset below -1 to it
    // overflows. It must come after the loop, since back() is then the last widget added.
    every.widgets.back().x = -2147483647;
    // A single file gets no mark, so this input holds a dialog without its art, plus the halved
    // copy.
    s.AddJoined("gui", "every-type", {Kit_WriteGui(every)});
    s.AddWithDamage("hud_layout", "inner-bar", Kit_WriteGui(Kit_HudDialog(true)));
    s.Add("hud_layout", "no-inner-bar", Kit_WriteGui(Kit_HudDialog(false)));
    // The literals are split after the hex escapes on purpose. A hex escape takes in every hex
    // digit that follows, so the B of "Bertram" and the a of "a word" would otherwise become part
    // of the number.
    s.Add("messages_text", "lines", Kit_Bytes(std::string("\x05\x30" "Bertram: hail and well met\n\x82\x10" "+radar\n") +
                                                 "\x0e\xff" "a word longer than any line can hold in the log"));
    s.Add("briefing_text", "first-mission", Kit_Bytes(KIT_FIRST_BRIEFING));
    // Words of 170, 96 and 3000 letters give a line breaker no space to break at. A tab, a doubled
    // carriage return and a line holding just a space sit between them.
    s.Add("briefing_text", "long-words",
          Kit_Bytes(std::string(170, 'W') + " a\tb\r\r\n" + std::string(96, 'x') + "\n \n" + std::string(3000, 'z')));
}

void AddTexts(SeedList &s)
{
    // Includes an empty key and a key of 120 letters with a text of 200, to go past short fixed
    // buffers.
    KitTranslations entries = {{"QUIT_CONFIRM", "Leave Velgard Realms?"}, {"W1", "Button one"}, {"", "empty key"},
                               {std::string(120, 'K'), std::string(200, 'e')}};
    s.AddWithDamage("translate", "crlf", Kit_WriteTranslations(entries, true));
    s.Add("translate", "lf", Kit_WriteTranslations(entries, false));

    std::vector<KitSide> sides = {KitSide_Make("SELVANE", "SEL", "SELMONARCH"), KitSide_Make("V", "V", ""),
                                  KitSide_Make(std::string(40, 'n'), "LONGPREFIX", "C")};
    // Eighteen tracks in one list, for readers that hold a fixed number of them.
    sides[1].keys.push_back({"musictracks", "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18"});
    // 1e30 fits in a float but in no 32-bit or 64-bit integer, so it matters how and when the
    // value is converted.
    sides[1].keys.push_back({"underattackdelay", "1e30"});
    s.AddWithDamage("sides", "sides", Text(KitSides_Text(sides)));

    {
        // Builds a file with the NoMenu damage; the first file of the result becomes the third
        // part of the seed below, between good entries.
        KitCanbuild noMenu{"FUZZBUILDER", {{"FUZZUNIT", 3}}};
        noMenu.damage = KitCanbuildDamage::NoMenu;
        const KitFileList damaged = KitCanbuild_Files(noMenu);
        // The entry numbers include a negative one and zero besides the ordinary 2.
        s.AddJoined("canbuild", "entries",
                    {Text(KitCanbuild_EntryText(2)), Text(KitCanbuild_EntryText(-7)), damaged[0].data,
                     Text(KitCanbuild_EntryText(0))});
    }
    // The first class is ordinary, the second has large limits, and the third has an empty name,
    // negative sizes and values at both ends of the 32-bit range.
    s.AddWithDamage("moveclass", "classes",
                    Text(KitMoveClass_Text({KitMoveClass_Make("CLASS0", "KBOT1", 1, 24, 0, 12),
                                            KitMoveClass_Make("CLASS1", "BOAT3", 3, 255, 14, 10000),
                                            KitMoveClass_Make("CLASS2", "", -5, -1, 2147483647, -2147483647)})));

    // Holds spaces around a key and its value, a line with no equals sign, a number beyond 32 bits
    // (99999999999 against 4294967295) and a key of 100 letters.
    s.Add("config", "options", Text("Volume=80\nName=Player One\n  spaced key  =  7  \n# comment\n\nbad line\n"
                                    "Big=99999999999\n" + std::string(100, 'k') + "=1\nPath=/some/where\n"));

    // Aims at the separators: one binding names the equals sign itself as its key, another a key
    // whose name ends in a plus, and one stops right after its plus. Mixed case, an empty binding,
    // a repeated modifier and a name of 200 letters follow the same idea.
    s.Add("keys_cfg", "keys", Text("# Your own keys\nattack.ALT = x\nMove.alt.alt=K\nMove=\nGuard=1\nPatrol=M # no\n"
                                   "SpeedUp=(Ctrl)+(Shift)+=\nHeal=ctrl+shift+Keypad +\nStop.alt=(Shift)+Shift+Tab\n"
                                   "Radar=Ctrl+\n" + std::string(200, 'K') + "=A\n"));

    KitUnitSoundClass soldier{"Soldier", false, {{"select", {{"select", 1}, {"select2", 1}}}, {"Move", {{"move", 1}}}}};
    // The weights add up to 3.25 rather than 1, and the last one is zero, so a weighted pick has
    // to scale by the sum and cope with a sound that has no share.
    KitUnitSoundClass weighted{"Knight", true, {{"attack", {{"a1", 0.25f}, {"a2", 3.0f}, {"a3", 0.0f}}}}};
    KitHitClass flesh{"flesh", {{"default", {"hit1", "hit2"}}, {"fire", {"burn"}}}};
    // Unit classes go first and hit classes second, since the parts are told apart only by
    // position.
    s.AddJoined("soundclass", "classes",
                {Text(KitSoundClass_WriteUnit({soldier, weighted})), Text(KitSoundClass_WriteHit({flesh}))});
}

void AddSave(SeedList &s)
{
    SaveFileHeaderRecord header;
    // Fills the record before the tick is set; the other way round the default would replace the
    // 600.
    SaveFile_DefaultHeader(&header);
    header.tick = 600;
    SaveWriter *w = SaveFile_NewWriter(&header);
    // Without a writer there are no save seeds at all, and the rest of the list is built as usual.
    if (!w) return;
    Bytes zeros(3000, 0);
    StrTable *names = StrTable_New();
    // A repeated string and an empty one, so the table has to deal with both when it interns and
    // encodes.
    for (const char *t : {"alpha", "beta", "alpha", ""}) StrTable_Intern(names, t);
    size_t namesLength = 0;
    uint8_t *encoded = StrTable_Encode(names, &namesLength);
    // Six 32-bit numbers are 24 bytes, which must match the three records of 8 bytes stated to
    // SaveFile_AddTable.
    uint32_t records[6] = {1, 2, 3, 4, 5, 6};
    SaveFile_AddBlob(w, "STRT", 2, 0, "hello", 5);
    SaveFile_AddBlob(w, "UNIT", 3, SAVESECTION_MUST_UNDERSTAND, zeros.data(), zeros.size());  // compresses
    SaveFile_AddBlob(w, "STRS", 1, 0, encoded, namesLength);
    SaveFile_AddTable(w, "RECS", 1, 0, 3, 8, records);
    size_t length = 0;
    const uint8_t *bytes = SaveFile_FinishToMemory(w, &length);
    // Copies the result into the list while the writer still exists; the pointer is not used after
    // the writer is freed.
    if (bytes) s.AddWithDamage("savefile", "save", Bytes(bytes, bytes + length));
    SaveFile_FreeWriter(w);
    // Freed after the writer has finished and gone, so the order holds whether or not the writer
    // kept a pointer to the encoded names.
    Mem_Free(encoded);
    StrTable_Free(names);
}

void AddTrq(SeedList &s)
{
    KitTrqDesc plain;
    plain.width = plain.height = 8;
    plain.seaLevel = 20;
    plain.featureNames = {"tree01", "rock01"};
    // One entry for each of the 8 x 8 cells. The three entries set next are indexes into
    // featureNames, which holds just 0 and 1.
    plain.featureLayer.assign(64, 0xFFFF);
    plain.featureLayer[9] = 0;
    plain.featureLayer[20] = 1;
    plain.featureLayer[30] = 7;  // past the name table
    s.AddWithDamage("trq", "map", KitTrq_Build(plain));
    // Starts from a fresh description for each kind of damage, so the kinds never add up.
    // truncateTo is set every time, not only for a kind that cuts.
    for (int d = int(KitTrqDamage::BadMagic); d <= int(KitTrqDamage::HugeSize); d++) {
        KitTrqDesc damaged;
        damaged.damage = KitTrqDamage(d);
        damaged.truncateTo = 60;
        s.Add("trq", "damaged-" + std::to_string(d), KitTrq_Build(damaged));
    }
}

void AddLineup(SeedList &s)
{
    // The layout is 96 bytes of head, eight seats of 56 bytes, and a tail from 96 + 8 * 56 = 544.
    // The buffer starts as zeros, which also end the names copied in without a terminator.
    Bytes b(592, 0);
    memcpy(b.data(), "Greenvale", 9);
    for (int i = 0; i < 8; i++) {
        size_t at = 96 + size_t(i) * 56;
        // Seat 0 gets 1, seat 1 gets 2 and the other six get 0, so used and empty seats are both
        // present.
        Put32(b, at, i < 2 ? uint32_t(i + 1) : 0);  // human, computer, empty...
        Put32(b, at + 4, uint32_t(i % 2));
        Put32(b, at + 8, uint32_t(i < 2 ? i + 1 : 0));
        Put32(b, at + 12, uint32_t(i));
        Put32(b, at + 16, uint32_t(i % 4));
        // The name field has 32 bytes, from 20 up to the number at 52; the zeros after the six
        // letters end it.
        memcpy(&b[at + 20], "Player", 6);
        Put32(b, at + 52, uint32_t(i));
    }
    // First field after the last seat: seat 7 starts at 488 and its final number ends at 544.
    Put32(b, 544, 2000);
    Put32(b, 548, 1);
    Put32(b, 576, 12345);
    s.AddWithDamage("lineup", "lineup", b);
}

void AddSounds(SeedList &s)
{
    KitTone tone;
    // At 8000 Hz this is 160 samples, which keeps the inputs small.
    tone.seconds = 0.02;
    tone.rate = 8000;
    for (int bits : {8, 16, 24, 32}) {
        // The same tone is changed from pass to pass, and whatever the last pass leaves carries on
        // below. Only the 16-bit file has two channels.
        tone.bits = bits;
        tone.channels = bits == 16 ? 2 : 1;
        s.AddWithDamage("sound", "wav" + std::to_string(bits), KitWav_Tone(tone));
    }
    tone.bits = 32;
    tone.floating = true;
    s.Add("sound", "wav-float", KitWav_Tone(tone));
    // Puts the tone back to plain 16-bit mono before it goes to the FLAC and MP3 encoders.
    tone.floating = false;
    tone.bits = 16;
    tone.channels = 1;
    Bytes flac = KitFlac_Tone(tone);
    // An empty result simply gives no seed, so the number of sound seeds can differ between
    // builds.
    if (!flac.empty()) s.AddWithDamage("sound", "flac", flac);
    // 22050 Hz is a standard MPEG-2 rate, while 8000 Hz exists only in the unofficial 2.5
    // extension. The tone is now 441 samples long.
    tone.rate = 22050;
    Bytes mp3 = KitMp3_Tone(tone);
    if (!mp3.empty()) s.AddWithDamage("sound", "mp3", mp3);
}

// The movie writer works on a path, so each movie goes through a temporary file in scratchDir,
// which must already exist.
void AddMovies(SeedList &s, const std::string &scratchDir)
{
    KitMovieOptions small;
    small.width = 16;
    small.height = 12;
    small.frames = 4;
    small.audioRate = 8000;
    // Copied from the small options first, then changed: no sound and another container. The
    // temporary file keeps its .bik ending all the same, so the ending says nothing about the
    // content.
    KitMovieOptions silentNut = small;
    silentNut.audioChannels = 0;
    silentNut.container = "nut";
    int n = 0;
    for (const KitMovieOptions &opts : {small, silentNut}) {
        std::string path = scratchDir + "/movie-seed-" + std::to_string(n) + ".bik";
        std::string err;
        // A movie that can't be written is left out without an error, and its message is dropped.
        if (KitMovie_Write(path, opts, &err) == 0) {
            // Opened as binary so that no line endings are changed. The stream closes at the end
            // of this block, before the file is removed, which Windows needs.
            std::ifstream in(path, std::ios::binary);
            Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            s.AddWithDamage("movie", "movie-" + std::to_string(n), data);
        }
        // Runs after a failed write as well, to clear a partial file. A file that doesn't exist is
        // no error here, but other failures throw.
        std::filesystem::remove(path);
        // Counts failed movies too, so the second keeps the name movie-1 whatever happens to the
        // first.
        n++;
    }
}

void AddJpegs(SeedList &s)
{
    uint8_t rgba[16 * 16 * 4];
    for (size_t i = 0; i < sizeof rgba; i++) rgba[i] = uint8_t(i * 7);
    s.AddWithDamage("jpeg", "q90", Kit_EncodeJpeg(rgba, 16, 16, 90));
    // Reads just the first 60 bytes of the same pixels. Neither 5 nor 3 is a multiple of 8, so the
    // blocks at the edges are only partly picture.
    s.Add("jpeg", "q10-odd-size", Kit_EncodeJpeg(rgba, 5, 3, 10));
    // The header promises about 361 million pixels while the data holds 256, so a reader that
    // allocates from the header alone pays for it.
    s.Add("jpeg", "q90-oversized-header", Kit_JpegWithSize(Kit_EncodeJpeg(rgba, 16, 16, 90), 16952, 21328));
    s.Add("jpeg", "overfull-huffman", Kit_JpegOverfullHuffman());
}

void AddGltf(SeedList &s)
{
    s.AddWithDamage("gltf", "demo-unit", KitGltf_DemoUnit());
    // The very large variants only cost the fuzzer time: the replay tests read them.
    for (const KitGltfVariant &v : KitGltf_Variants())
        if (v.bytes.size() < 65536) s.Add("gltf", v.name, v.bytes);
    s.AddWithDamage("png", "flat-8x8", KitGltf_FlatPng(8, 8));
    // A tiny file that claims 30000 x 30000 pixels: at four bytes a pixel that is 3.6 billion
    // bytes.
    s.Add("png", "header-30000", KitGltf_PngWithSize(KitGltf_FlatPng(4, 4), 30000, 30000));
    // One more than 4096, just past a common texture limit.
    s.Add("png", "header-4097", KitGltf_PngWithSize(KitGltf_FlatPng(4, 4), 4097, 4097));
    // PNG does not allow a zero width or height, and a size worked out from it would be zero.
    s.Add("png", "header-zero", KitGltf_PngWithSize(KitGltf_FlatPng(4, 4), 0, 4));
}

void AddFeatures(SeedList &s)
{
    Bytes chunk = KitTerrain_ChunkJpeg(1, 64);
    s.AddWithDamage("terrain_chunk", "chunk64", chunk);
    // Changes the chunk in place, so it has to come after the seeds made from the undamaged bytes.
    KitJpeg_SetHeaderSize(chunk, 4096, 4096);
    s.Add("terrain_chunk", "chunk-claims-4096", chunk);

    KitFeatureDef tree = KitFeature_AllKeys("tree");
    std::erase_if(tree.keys, [](const auto &kv) { return kv.first == "object"; });  // a sprite feature
    // Two full definitions and two without a single key, so missing keys meet the reader's
    // defaults.
    std::vector<KitFeatureDef> defs = {tree, KitFeature_AllKeys("rock"), {"deadthing", {}}, {"burntthing", {}}};
    Bytes text = Text(KitFeatures_Text(defs));
    KitPxaLayout layout;
    // Also fills in layout, which the damage loop below needs to find the fields it spoils.
    Bytes trees = KitAnim_Write({{"tree01die", {0, 1, 5, 70000}}, {"tree01burn", {3, 3}}}, false, &layout);
    Bytes flames = KitAnim_Write({{"fire1", {4, 4, 4}}}, true);
    s.AddJoined("features", "trees", {text, trees, flames});
    for (KitAnimDamage damage : {KitAnimDamage::SequenceCountHuge, KitAnimDamage::SequenceOffsetWraps,
                                 KitAnimDamage::FrameTableCut, KitAnimDamage::FrameCountHuge}) {
        // A new copy for each kind, so the kinds of damage don't pile up and the offsets in layout
        // stay right.
        Bytes damaged = trees;
        KitAnim_Damage(damaged, layout, damage);
        s.Add("features", "trees-damaged-" + std::to_string((int)damage), KitFuzz_Join({text, damaged, flames}));
    }

    Bytes effects = Text(KitEffects_Table({{"flamebeam", true}, {"plain", false}}));
    // Includes blank sequence names, an unusual number 7, and "SMOKE" in capitals where the sprite
    // file calls it "smoke".
    Bytes explosions = Text(KitEffects_Explosions({{"small smoke explosion", {{0, "smoke", ""}, {1, "smoke", "smokeb"}}},
                                                    {"empty", {{2, "", ""}}},
                                                    {"custom", {{7, "SMOKE", "smokeb"}}}}));
    // The last entry names "x", a sequence the sprite file below does not have.
    Bytes damageFlames = Text(KitEffects_DamageFlames({{"smallflame", "smoke", "smoke"}, {"largeflame", "smoke", "x"}}));
    KitPxaLayout smokeLayout;
    Bytes smoke = Kit_WritePxa({KitEffects_Sequence("smoke", {0, 1, 3}), KitEffects_Sequence("smokeb", {2, 2})},
                               &smokeLayout);
    s.AddJoined("effects", "demo", {effects, explosions, damageFlames, smoke});
    // Ends right where the header of the second frame of "smoke" would start, so the tables before
    // it still point past the end of the file.
    Bytes cut(smoke.begin(), smoke.begin() + long(smokeLayout.frameHeaderOffsets[0][1]));
    s.AddJoined("effects", "smoke-cut", {effects, explosions, damageFlames, cut});
}

}  // namespace

// Transfer blobs of kit maps: whole, with the parts in another order, and
// with each thing a receiver checks damaged.
void AddMapBlobs(SeedList &s)
{
    KitMapFiles map = KitMap_Sample("Fuzz");
    std::vector<KitBlobRecord> records = KitBlob_Records(map);
    s.AddWithDamage("map_blob", "map", KitBlob_Build(records));
    // Taken from both ends with reverse iterators; the records themselves are unchanged, only
    // their order differs.
    std::vector<KitBlobRecord> reversed(records.rbegin(), records.rend());
    s.Add("map_blob", "reversed", KitBlob_Build(reversed));
    KitMapSampleOptions bare;
    // Leaves out three optional files, so the sample shrinks to the two parts in the seed's name.
    bare.cmt = bare.kvt = bare.txt = false;
    s.Add("map_blob", "two-parts", KitBlob_Build(KitBlob_Records(KitMap_Sample("Bare", bare))));
    // Each entry starts from the defaults and changes one thing only, so every seed fails a single
    // check: the count, bytes at the end, a size one too large or one too small, bytes after the
    // stream, and the version.
    KitBlobOptions damaged[6];
    damaged[0].countDelta = 1;
    damaged[1].trailing = {0, 0};
    damaged[2].statedSizeDelta = 1;
    damaged[3].statedSizeDelta = -1;
    damaged[4].afterStream = {0x78};
    damaged[5].version = 2;
    for (int d = 0; d < 6; d++) s.Add("map_blob", "damaged-" + std::to_string(d), KitBlob_Build(records, damaged[d]));
    std::vector<KitBlobRecord> repeated = records;
    // The second record appears again at the end, and the blob is otherwise well formed.
    repeated.push_back(records[1]);
    s.Add("map_blob", "repeated", KitBlob_Build(repeated));
}

// Map headers and definitions in every layout the canonical form reads alike.
void AddCanonKvt(SeedList &s)
{
    KitMapHeader header;
    header.missionName = "Fuzz";
    header.width = header.height = 16;
    // Both starts lie inside the 16 x 16 map and mirror each other: 15 - 2 = 13.
    header.starts = {{1, 2, 2}, {2, 13, 13}};
    // Turns on all seven style switches, so this text should carry the same content as the plain
    // header in its most unusual layout.
    KitKvtStyle all = {true, true, true, true, true, true, true};
    s.Add("canon_kvt", "header", Text(KitMap_HeaderText(header)));
    s.Add("canon_kvt", "header-styled", Text(KitMap_HeaderTextStyled(header, all)));
    s.Add("canon_kvt", "definitions", Text(KitKvt_WriteStyled(KitMap_DefinitionNodes(), {})));
    s.Add("canon_kvt", "grammar", Text("[A] x\n{ y\nk = v ; n\n[bare]\nk=2;\n}\n}\n// c\n=e;\nno equals\n"));
    std::string deep;
    // Opens 70 sections and never closes them, so the key sits at depth 70 when the text ends.
    for (int i = 0; i < 70; i++) deep += "[s]\n{\n";
    s.Add("canon_kvt", "deep", Text(deep + "k=v;\n"));
}

// Every golden relay frame, whole and damaged; and the server's byte stream
// of them for the WebSocket pump (flag byte, read size, stream).
void AddRelayFrames(SeedList &s)
{
    // Flag byte 1, then a read size of 255; the frames of the server are added behind these two
    // bytes as the loop goes.
    Bytes all = {1, 255};
    for (const KitRelayFrame &f : KitRelay_GoldenFrames()) {
        s.AddWithDamage("relay_messages", f.name, f.bytes);
        // Only frames from the server that start with byte 32, as the match setup does, also go to
        // the setup target.
        if (!f.fromClient && !f.bytes.empty() && f.bytes[0] == 32) s.AddWithDamage("match_setup", f.name, f.bytes);
        if (f.fromClient) continue;
        // The read size comes from the frame's length and so runs from 0 to 6. A 45-byte frame
        // gets 3, which cuts WebSocket headers apart between reads.
        Bytes one = {1, uint8_t(f.bytes.size() % 7)};
        // Opcode 2 marks a binary message.
        Bytes ws = KitRelay_WsFrame(2, f.bytes);
        one.insert(one.end(), ws.begin(), ws.end());
        s.Add("websocket_stream", f.name, one);
        all.insert(all.end(), ws.begin(), ws.end());
    }
    s.Add("websocket_stream", "all-server-frames", all);
    Bytes control = {1, 3};
    // The opcodes are 9 for ping, 10 for pong and 8 for close. The close carries 0x03E8, which is
    // 1000, the code for a normal end.
    for (const Bytes &f : {KitRelay_WsFrame(9, {'p', 'i', 'n', 'g'}), KitRelay_WsFrame(10, {}), KitRelay_WsFrame(8, {0x03, 0xE8})})
        control.insert(control.end(), f.begin(), f.end());
    s.Add("websocket_stream", "ping-pong-close", control);
    // A welcome in three fragments with a ping and a pong between them.
    const Bytes welcome = KitRelay_Frame("s02-welcome");
    Bytes pieces = {1, 5};
    // Both cuts round down: 100 bytes are split at 33 and 66, and the last piece takes the
    // remainder.
    const size_t cut1 = welcome.size() / 3, cut2 = 2 * welcome.size() / 3;
    // Only the first piece carries opcode 2; the later ones use 0, which means continuation.
    // WebSocket allows control frames between the pieces of a message.
    const Bytes parts[5] = {KitRelay_WsFrame(2, Bytes(welcome.begin(), welcome.begin() + long(cut1))),
                            KitRelay_WsFrame(9, {'p'}),
                            KitRelay_WsFrame(0, Bytes(welcome.begin() + long(cut1), welcome.begin() + long(cut2))),
                            KitRelay_WsFrame(10, {}),
                            KitRelay_WsFrame(0, Bytes(welcome.begin() + long(cut2), welcome.end()))};
    for (size_t i = 0; i < 5; i++) {
        Bytes f = parts[i];
        // Clears the top bit on the first two pieces only. The last piece keeps it, which ends the
        // message, and so do the ping and pong, since control frames may not be fragmented.
        if (i == 0 || i == 2) f[0] &= 0x7F;  // FIN clear: more fragments follow
        pieces.insert(pieces.end(), f.begin(), f.end());
    }
    s.Add("websocket_stream", "fragmented-welcome", pieces);
    std::string answer = "HTTP/1.1 101 Switching Protocols\r\nsec-websocket-accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n";
    // With flag byte 0 the stream starts with the HTTP answer; the seeds with flag 1 start
    // straight with frames.
    Bytes raw = {0, 40};
    raw.insert(raw.end(), answer.begin(), answer.end());
    s.Add("websocket_stream", "wrong-accept", raw);
}

// A turn bundle frame: one seat entry of the given orders, or a run of empty turns.
Bytes TurnFrame(uint32_t turn, uint16_t repeat, uint8_t slot, const std::vector<Bytes> &orders)
{
    // All numbers go low byte first: turn in four bytes, repeat in two, then one byte for the
    // number of seat entries. TurnFrame(0, 5, 0, {}) has just these 7 payload bytes, so the whole
    // frame is 10 bytes.
    Bytes p = {uint8_t(turn), uint8_t(turn >> 8), uint8_t(turn >> 16), uint8_t(turn >> 24), uint8_t(repeat),
               uint8_t(repeat >> 8), uint8_t(orders.empty() ? 0 : 1)};
    if (!orders.empty()) {
        p.push_back(slot);
        // The number of orders has one byte, so a caller may pass at most 255, and each order may
        // hold at most 65535 bytes.
        p.push_back(uint8_t(orders.size()));
        for (const Bytes &o : orders) {
            p.push_back(uint8_t(o.size()));
            p.push_back(uint8_t(o.size() >> 8));
            p.insert(p.end(), o.begin(), o.end());
        }
    }
    // Type byte 49 and the payload's length in two bytes. Two 23-byte orders give 7 + 2 + 2 * 25 =
    // 59 payload bytes and a frame of 62.
    Bytes f = {49, uint8_t(p.size()), uint8_t(p.size() >> 8)};
    f.insert(f.end(), p.begin(), p.end());
    return f;
}

// Match sessions: a flag byte (1 host in a room, 2 local orders, 4 snapshots
// handed over, 8 frames sent), then the server's frames of a whole match.
void AddMatchSession(SeedList &s)
{
    auto frame = [](const char *name) { return KitRelay_Frame(name); };
    Bytes move = {1, 1, 0, 100, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0};  // a move of one unit
    Bytes event = {1, 2, 7};  // slot 2 is out
    Bytes match;
    // Brings the session up in order, from welcome to go, so that the turn frames that follow meet
    // a running match.
    for (const char *name : {"s02-welcome", "s22-room-state", "s32-match-setup", "s36-go"}) {
        Bytes f = frame(name);
        match.insert(match.end(), f.begin(), f.end());
    }
    // The first bundle covers turns 0 to 4, the next ones turns 5 and 6. Then comes turn 9, so
    // turns 7 and 8 are missing and the session has to handle a gap.
    for (const Bytes &f : {TurnFrame(0, 5, 0, {}), TurnFrame(5, 1, 1, {move, move}), TurnFrame(6, 1, 255, {event}),
                           TurnFrame(9, 1, 0, {move}), frame("s51-match-status"), frame("s52-seat-status"),
                           frame("s23-chat"), frame("s53-snapshot-notice"), frame("s54-snapshot-chunk"), frame("s04-ping")})
        match.insert(match.end(), f.begin(), f.end());
    // Sums of the flags above: 6 is local orders with snapshots, 14 adds sent frames, and 15 adds
    // hosting as well.
    for (uint8_t flags : {0, 2, 6, 14, 15}) {
        Bytes seed = {flags};
        seed.insert(seed.end(), match.begin(), match.end());
        s.Add("match_session", "match-" + std::to_string(flags), seed);
    }
    Bytes room = {1};
    // The same map chunk comes twice, so the host sees a repeat of a piece it already has.
    for (const char *name : {"s25-map-request", "s26-map-chunk", "s26-map-chunk", "s17-game-list", "s34-slot-list"}) {
        Bytes f = frame(name);
        room.insert(room.end(), f.begin(), f.end());
    }
    s.Add("match_session", "host-room", room);
}

// Unit models, scripts and definitions: the demo units' files and the kit's
// damaged variants of each format.
void AddUnitFormats(SeedList &s)
{
    s.AddWithDamage("q3m", "unit", KitQ3m_Write(KitQ3m_UnitModel(4, "metal")));
    const KitPalette texPal = Kit_DefaultPalette();
    // The texture file goes first and the colour ramp second; one further down leaves the ramp out
    // altogether.
    s.AddJoined("atlas", "models", {KitTex_Models({"extra"}), KitShd_Ramp(texPal)});
    s.AddJoined("atlas", "logo", {KitTex_TeamLogo(), KitShd_Ramp(texPal)});
    s.AddJoined("atlas", "cut-ramp", {KitTex_Models(), KitShd_Damaged(texPal, KitShdDamage::CutShort)});
    s.AddJoined("atlas", "pile", {KitTex_Pile()});
    s.AddJoined("atlas", "broken", {KitTex_Damaged(), KitShd_Ramp(texPal)});
    // SiblingChain is passed over, so the numbers in the seed names have a gap there.
    for (int d = int(KitQ3mDamage::ChildToAncestor); d <= int(KitQ3mDamage::NameRunsToEnd); d++)
        if (KitQ3mDamage(d) != KitQ3mDamage::SiblingChain)
            s.Add("q3m", "damaged-" + std::to_string(d), KitQ3m_Damaged(KitQ3mDamage(d)));
    KitQsbProgram factory = KitQsb_MustAssemble(KitDemo_UnitScript(KitUvdKind::Factory));
    // Set before any of the three files is written, so all of them carry the same two host names.
    factory.hosts = {"boom", "quake"};
    s.AddWithDamage("qsb", "factory", KitQsb_Write(factory));
    KitQsbFileOptions noNul;
    noNul.dropLastNul = true;
    s.Add("qsb", "unterminated", KitQsb_Write(factory, noNul));
    KitQsbFileOptions derived;
    derived.header[12] = 0;
    s.Add("qsb", "derived-hosts", KitQsb_Write(factory, derived));
    for (const KitDemoUnit &u : KitDemo_Units())
        s.AddWithDamage("uvd", u.unitname, Text(KitUvd_Text(KitUvd_Preset(u.kind, u.unitname, "SEL"))));
    for (int d = int(KitUvdBad::Empty); d <= int(KitUvdBad::UnsafeObjectName); d++)
        s.Add("uvd", "bad-" + std::to_string(d), Text(KitUvd_BadText(KitUvdBad(d))));
}

void AddReplays(SeedList &s)
{
    Bytes played;
    KitReplayDesc d = KitReplay_Sample();
    s.Add("replay", "sample", KitReplay_Build(d));
    s.Add("replay_play", "sample", KitReplay_Build(d));
    const char *names[] = {"appended", "flipped", "count", "cut-finished", "cut-unfinished", "header-hash"};
    // Names are looked up with k - 1, so the damage kinds must count up from 1 in the order of
    // this table. A new kind in this range needs a name in the same place.
    for (int k = int(KitReplayDamage::AppendedByte); k <= int(KitReplayDamage::HeaderHash); k++) {
        d.damage = KitReplayDamage(k);
        s.Add("replay", names[k - 1], KitReplay_Build(d));
        // Just two of the damaged files are played as well; the others go to the reader alone.
        if (d.damage == KitReplayDamage::CutUnfinished || d.damage == KitReplayDamage::FlippedPayload)
            s.Add("replay_play", names[k - 1], KitReplay_Build(d));
    }
    // Order payloads alone, as relay turns and replay records carry them:
    // the sample's records cut out of the file.
    d.damage = KitReplayDamage::None;
    // Built again without damage, because the loop above leaves the last kind set in d.
    Bytes file = KitReplay_Build(d);
    // Walks the records from offset 576 and stops at the first one whose type byte is not 1.
    for (size_t at = 576, n = 0; at + 3 < file.size() && file[at] == 1; n++) {
        size_t p = at + 3;  // type, one-byte delta, seat
        // The length takes one or two bytes: the low seven bits first, and a set top bit means one
        // more byte follows. C8 01 gives 72 + 128 = 200.
        uint32_t length = file[p] & 0x7f;
        if (file[p++] & 0x80) length |= uint32_t(file[p++]) << 7;
        // Takes the length as read, which holds because this file comes from the undamaged sample.
        Bytes payload(file.begin() + long(p), file.begin() + long(p + length));
        s.AddWithDamage("orders", "order-" + std::to_string(n), payload);
        // The played target's records: a wait of one to four ticks, the seat
        // in the top bit, then the payload.
        played.push_back(uint8_t((n % 4 + 1) | (n % 2 ? 0x80 : 0)));
        played.insert(played.end(), payload.begin(), payload.end());
        at = p + length;
    }
    s.Add("orders_play", "sample", played);
    s.Add("orders_play", "sample-half", Bytes(played.begin(), played.begin() + long(played.size() / 2)));
}

// Unit scripts and definitions for the targets that play them in a battle:
// the kit's own. The script whose "Create" restarts itself forever is no seed:
// it runs every thread's whole budget for seconds a run under the fuzzing
// build, and the test run replays it from fuzz/slow_regressions/qsb_play/.
void AddPlayedUnits(SeedList &s)
{
    s.Add("qsb_play", "kit", KitQsb_Write(KitQsb_MustAssemble(KitBattleUnits_Script(1, 500))));
    s.Add("qsb_play", "lingering", KitQsb_Write(KitQsb_MustAssemble(KitBattleUnits_Script(2, -1))));
    s.Add("qsb_play", "factory", KitQsb_Write(KitQsb_MustAssemble(KitDemo_UnitScript(KitUvdKind::Factory))));
    KitUvd melee = KitBattleUnits_Melee(), ranged = KitBattleUnits_Ranged(), stream = KitBattleUnits_Stream();
    // Gives each definition a name of its own, so none shares the name of a unit the kit already
    // defines here.
    KitUvd_Set(melee, "unitname", "FUZZMELEE");
    KitUvd_Set(ranged, "unitname", "FUZZRANGED");
    KitUvd_Set(stream, "unitname", "FUZZSTREAM");
    s.Add("uvd_play", "melee", Text(KitUvd_Text(melee)));
    s.Add("uvd_play", "ranged", Text(KitUvd_Text(ranged)));
    s.Add("uvd_play", "stream", Text(KitUvd_Text(stream)));
    s.Add("uvd_play", "builder", Text(KitUvd_Text(KitUvd_Preset(KitUvdKind::Builder, "FUZZBUILDER", "SEL"))));
}

static void AddComputerPlayer(SeedList &s)
{
    // The same profile with each kind of line ending; the enum's number tells the seeds apart.
    for (KitLineEnd end : {KitLineEnd::LF, KitLineEnd::CR, KitLineEnd::CRLF})
        s.Add("ai_profile", "demo-" + std::to_string(int(end)), Text(KitAIProfile_Text({KitAIProfile_Demo()}, end)));
    s.AddWithDamage("ai_profile", "bad-lines", Text(KitAIProfile_Text(KitAIProfile_BadLines(), KitLineEnd::CRLF)));
    s.AddWithDamage("aist", "valid", KitAist_Valid());
    s.Add("aist_play", "valid", KitAist_Valid());
    s.Add("aist_play", "hostile", KitAist_Hostile());
    // Valid data at several total sizes. Two of them lie one byte apart, so a size check that is
    // off by one shows up.
    for (size_t size : {size_t(1375), size_t(1376), size_t(3140), size_t(3284), size_t(7000), size_t(13456)})
        s.Add("aist", "valid-" + std::to_string(size), KitAist_Valid(size));
    s.Add("aist", "hostile", KitAist_Hostile());
}

// Map scenario files with every damage knob, and saved scenario states that
// fit the state target's fixture scenario.
void AddScenarios(SeedList &s)
{
    // The shared starting point: the damaged and odd variants below are copies, so demo itself
    // stays whole.
    KitScenarioDesc demo = KitScenario_Demo("SELSWORD", 8);
    s.AddWithDamage("scenario_file", "demo", KitScenario_Write(demo));
    s.Add("scenario_file", "fixture", KitScenario_Write(KitScenario_StateFixture()));
    s.Add("scenario_file", "empty", KitScenario_Write({}));
    for (KitScenarioDamage d : {KitScenarioDamage::BadMark, KitScenarioDamage::CountTooLarge,
                                KitScenarioDamage::GroupCountTooLarge, KitScenarioDamage::CutShort,
                                KitScenarioDamage::ByteAfterAreas, KitScenarioDamage::UnterminatedTexts}) {
        KitScenarioDesc damaged = demo;
        damaged.damage = d;
        s.Add("scenario_file", "damage-" + std::to_string(int(d)), KitScenario_Write(damaged));
    }
    KitScenarioDesc odd = demo;
    // 65539 is 65536 + 3, so a reader that keeps only 16 bits would take it for kind 3. In the
    // same way the low half of 0xFFFF001A is 26.
    odd.groups[0][0].conditions.push_back(KitScenario_Entry(65539, "1"));
    odd.groups[0][0].actions.push_back(KitScenario_Entry(0xFFFF001Au, "x"));
    odd.groups[0][0].actions.push_back(KitScenario_Entry(25, "Player 2", "Score:", "a", " points"));
    // An unknown unit with a negative coordinate next to 32767, the top of the signed 16-bit
    // range.
    odd.startUnits.push_back({"NOSUCHUNIT", -5, 32767, 255});
    s.Add("scenario_file", "odd-kinds", KitScenario_Write(odd));
    for (int v = 0; v < 3; ++v)
    {
        // The file reader gets each state with damage, while the playing target gets just the
        // whole one.
        s.AddWithDamage("scenario_state", "state-" + std::to_string(v),
                        KitScenario_WriteState(KitScenario_StateFixtureState(v)));
        s.Add("scenario_state_play", "state-" + std::to_string(v),
              KitScenario_WriteState(KitScenario_StateFixtureState(v)));
    }
}

// Mod sets, the registry document and mod zips, good and hostile.
void AddMods(SeedList &s)
{
    s.AddWithDamage("mod_texts", "preset", Text(KitMod_PresetJson("fine-pack", "Fine Pack", {"a.qar", "b.qar"})));
    // Aims at simple text searches: an escaped quote in the id, a closing brace inside a string,
    // the list nested within another object, and a name that climbs out of its folder.
    s.Add("mod_texts", "preset-escapes", Text("{\"id\":\"a\\\"b\",\"mods\":{\"x\":\"}\",\"enabled\":true,"
                                              "\"selectedMods\":[\"a\\tb.qar\", \"../c\"]}}"));
    s.AddWithDamage("mod_texts", "kvt", Text(KitMod_Kvt("Fine Pack", "1.0", 0xc0ffee)));
    // The name carries an escaped accented letter and a surrogate pair, two escapes that make one
    // character. The 64 letters for the hash are valid hex digits, the length SHA-256 needs.
    std::string entry = "{\"id\":\"fine-pack\",\"name\":\"Fine \\u00e9\\ud83d\\ude00\",\"version\":\"1.0\","
                        "\"author\":\"Ann\",\"page\":\"https://example.org/fine\",\"modset\":\"fine-pack\","
                        "\"url\":\"https://example.org/f.zip\",\"size\":1234,\"sha256\":\"" +
                        std::string(64, 'a') + "\",\"fingerprint\":\"00000000c0ffee01\"}";
    // Has instructions in place of the url, size and hash, so a reader must accept either form.
    std::string manual = "{\"id\":\"by-hand\",\"name\":\"B\",\"version\":\"2\",\"author\":\"C\","
                         "\"page\":\"https://x\",\"manual\":\"Unpack it.\"}";
    // An unknown key with nested arrays, a float and a null comes first, so the reader has to skip
    // over it to find its own keys.
    s.AddWithDamage("registry_index", "two", Text("{\"x\":[{\"y\":[1,2.5e3,null]}],\"registry\":1,\"mods\":[" +
                                                  entry + "," + manual + "]}"));
    s.Add("registry_index", "empty", Text("{\"registry\":1,\"mods\":[]}"));
    // Whole answers of the registry's server, well-formed and spoilt.
    std::string index = "{\"registry\":1,\"mods\":[" + entry + "," + manual + "]}";
    // Each extra header must bring its own line end, since only the blank line is added here
    // before the body.
    auto answer = [](const std::string &status, const std::string &headers, const std::string &body) {
        return Text("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nConnection: close\r\n" + headers +
                    "\r\n" + body);
    };
    // Taken from the real body, so the good answer is exact; the cut one below sends one byte less
    // than this promises.
    std::string length = "Content-Length: " + std::to_string(index.size()) + "\r\n";
    s.AddWithDamage("registry_http", "index", answer("200 OK", length, index));
    // Header names ignore case in HTTP, and a tab is allowed as space before the value.
    s.Add("registry_http", "lower-length", answer("200 OK", "content-length:\t" + std::to_string(index.size()) + "\r\n", index));
    s.Add("registry_http", "no-length", answer("200 OK", "", index));
    s.Add("registry_http", "cut", answer("200 OK", length, index.substr(0, index.size() - 1)));
    // The body is exactly the 23 bytes stated.
    s.Add("registry_http", "not-found", answer("404 Not Found", "Content-Length: 23\r\n", "{\"error\":\"no such mod\"}"));
    s.Add("registry_http", "error-controls", answer("500 Oops", "", "{\"error\":\"a\x01b\x7f\tc\"}"));
    // One 5-byte chunk and the zero chunk that ends the body, with no Content-Length.
    s.Add("registry_http", "chunked", answer("200 OK", "Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n"));
    s.Add("registry_http", "redirect", answer("302 Found", "Location: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n", ""));
    s.Add("registry_http", "not-http", Text("Hello there\r\n\r\n" + index));
    // Stops after a complete header line but before the blank line that would end the headers.
    s.Add("registry_http", "no-header-end", Text("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n"));
    std::string folder = KitZip_FolderMod("Fine Pack", "a.qar", std::string(2000, 'a'));
    s.AddWithDamage("mod_zip", "folder", Text(folder));
    s.Add("mod_zip", "preset", Text(KitZip_Write({{"Mods/fine.qar", "f"},
                                                  {"Corvelpack/Presets/x.preset.json",
                                                   KitMod_PresetJson("fine-pack", "", {"fine.qar"})}})));
    // The second name climbs out of the target folder with "..", next to an ordinary member.
    s.Add("mod_zip", "climb", Text(KitZip_Write({{"Mods/Fine Pack/a.qar", "a"}, {"../evil.qar", "x"}})));
    std::string crc = folder;
    // Changes only the stored checksum; the packed data stays as it was.
    KitZip_SetCrc(crc, "Mods/Fine Pack/a.qar", 1);
    s.Add("mod_zip", "bad-crc", Text(crc));
    std::string past = folder;
    // States 10 bytes for a member that holds 2000, so unpacking would run past the promised size.
    KitZip_SetSize(past, "Mods/Fine Pack/a.qar", 10);
    s.Add("mod_zip", "past-size", Text(past));
}

void AddMapHeaders(SeedList &s)
{
    for (const KitProbeMap &m : KitSkirmish_ProbeMaps())
        s.AddJoined("map_list", m.name, {Text(KitMap_HeaderText(KitSkirmish_ProbeHeader(m))), Text("[GlobalHeader]\n{\nsize=8 x 8;\n}\n")});
    KitMapHeader odd = KitSkirmish_ProbeHeader(KitSkirmish_ProbeMaps()[0]);
    // The first number is too large for 32 bits and the second is negative, with an ordinary 3
    // behind them.
    odd.numPlayers = "99999999999, -4, 3";
    // 4294967296 is 2 to the power 32, which becomes 0 when cut to 32 bits.
    odd.extraGlobalKeys = {{"size", "4294967296 x -1"}};
    s.Add("map_list", "huge-numbers", Text(KitMap_HeaderText(odd)));
    s.Add("map_list", "no-header", Text("[Other]\n{\na=1;\n}\n"));
}

void AddMissions(SeedList &s)
{
    KitMissionDesc d = KitMission_Sample();
    d.aiProfile = "hard";
    d.conditions = {{"KillUnitType", "SELSWORD 2"}, {"MoveUnitToRadius", "ANYTYPE 8 8 3"}, {"UnitTypeKilled", "SELARCHER"},
                    {"VictoryTimerRunsOut", "60"}, {"AnyUnitPassesX", "4"}};
    // Packs many order letters into one line, with commas, semicolons and chained patrol points.
    d.units[0].initialMission = "m 10 20, w 5 3; p 1 1 p 2 2, a SELSWORD, b SELBARRACKS 2 3 4, wa Guard, o 2, v 1.5";
    std::vector<Bytes> files = {Text(KitMission_HeaderText(d)), Text(KitMission_UnitListText({"SELSWORD", "SELARCHER"}))};
    s.AddJoined("mission_header", "sample", files);
    for (KitMissionDamage damage : {KitMissionDamage::NoGlobalHeader, KitMissionDamage::Unparsable, KitMissionDamage::LongTexts,
                                    KitMissionDamage::HugeNumbers, KitMissionDamage::PlayerEleven, KitMissionDamage::OffMap}) {
        // Replaces the previous kind, while the conditions and orders set above stay in every
        // damaged header.
        d.damage = damage;
        s.Add("mission_header", "damaged-" + std::to_string(int(damage)), Text(KitMission_HeaderText(d)));
    }
    // One short text per order form, including commas with and without later orders, a name
    // instead of a number, and values beyond 32 bits.
    const char *orders[] = {"m 10 20, w 5", "w 30 8", "p 10 10 p 20 10 p 20 20", "p 10 10 m 5 5", "o 2", "a SELARCHER",
                            "a Hero", "a 4 5", "b SELSWORD 3", "b SELBARRACKS 2 3", "i Hero, u 3 3", "wa Hero, d",
                            "c s v 2.5", "W 99999999999 -5;q x"};
    for (size_t i = 0; i < std::size(orders); ++i) s.Add("mission_orders", "text-" + std::to_string(i), Text(orders[i]));

    // This state grows as the function goes on, and each seed is taken at its point, so later ones
    // contain all that was set before.
    KitMissionState st;
    s.AddWithDamage("mission_state", "empty", KitMission_State(st));
    st.named = {{"Hero", 0}, {"Bridge1", -1}};
    st.tracked = {{1, 1}, {2, 1}, {3, 2}};
    KitMissionProgram wait;
    wait.steps = {KitMissionStep{1, -1, 30, 4, 0}, KitMissionStep{3, -1, 9, 9, 0}};
    KitMissionProgram patrol;
    patrol.slot = 1;
    patrol.handle = 2;
    // Two move steps followed by a step of kind 6 with 0 in its second field, where the others
    // have -1.
    patrol.steps = {KitMissionStep{4, -1, 10, 10, 0}, KitMissionStep{4, -1, 20, 10, 0}, KitMissionStep{6, 0, 0, 0, 0}};
    st.programs = {wait, patrol};
    st.scripted = {{1, 2}};
    s.AddWithDamage("mission_state", "orders", KitMission_State(st));
    st.engine = true;
    st.statics = {0, 5, 0};
    st.threads = {KitMissionThread{3, 50, -1, 255, 0, 0, 2, 1}};
    s.AddWithDamage("mission_state", "engine", KitMission_State(st));
    for (int version : {1, 2}) {
        // The last full state is written again with each older version number, still holding the
        // engine part.
        st.version = version;
        s.AddWithDamage("mission_state", "v" + std::to_string(version), KitMission_State(st));
    }

    // Lays out a command as one count byte, nine 4-byte slots and then the text, which therefore
    // begins at byte 37 whatever the count. For {1, 5, 5} the count is 3 and the last six slots
    // stay zero.
    auto command = [&](const std::string &name, std::vector<int32_t> args, const std::string &text) {
        Bytes b(1 + 36, 0);
        b[0] = uint8_t(args.size());
        // Stops at nine, the number of slots, so a longer list can't write past them.
        for (size_t i = 0; i < args.size() && i < 9; ++i)
            for (int k = 0; k < 4; ++k) b[1 + 4 * i + k] = uint8_t(uint32_t(args[i]) >> (8 * k));
        b.insert(b.end(), text.begin(), text.end());
        s.Add("mission_command", name, b);
    };
    command("create", {1, 5, 5}, "create SELSWORD");
    command("create-local", {5, 5}, "CREATE\tSELARCHER");
    command("setmission", {1}, "setmission p 1 1 p 9 9");
    command("circle", {2, 6, 6, 3}, "settrigger");
    command("rect", {3, 1, 1, 9, 9}, "settrigger");
    command("remove", {2}, "removetrigger");
    command("getutype", {}, "getutype SELBUILDER");
    command("capture", {3, 0}, "capture");
    command("shake", {4, 1500}, "screenshake");
    command("attribute", {1, 40}, "setattribute ManaPercentage");
    command("kill", {3}, "kill");
    command("attack", {1, 3}, "attack");
    command("function", {5, 1}, "");
}

// Returns source text that still has to be assembled. Every pass starts another Create and jumps
// back, and nothing in the loop waits, so it never comes to rest.
std::string KitFuzz_SelfRestartingScript()
{
    return "script Create:\nloop:\nstart-script Create, 0\njump loop\n";
}

// Only the movie seeds touch scratchDir; the rest are made in memory. The order here is the order
// in the result.
std::vector<KitFuzzSeed> KitFuzz_Seeds(const std::string &scratchDir)
{
    SeedList s;
    AddQar(s);
    AddMapHeaders(s);
    AddKvt(s);
    AddSprites(s);
    AddFonts(s);
    AddGui(s);
    AddTexts(s);
    AddSave(s);
    for (size_t i = 0; const Bytes &seed : KitSave_FuzzSeeds()) {
        s.Add("battle_save", "section-" + std::to_string(i), seed);
        // The counter moves on only here, so both targets give the same section the same number.
        s.Add("battle_save_play", "section-" + std::to_string(i++), seed);
    }
    AddTrq(s);
    AddLineup(s);
    AddSounds(s);
    AddMovies(s, scratchDir);
    AddJpegs(s);
    AddGltf(s);
    AddMapBlobs(s);
    AddCanonKvt(s);
    AddFeatures(s);
    AddRelayFrames(s);
    AddMatchSession(s);
    AddUnitFormats(s);
    AddReplays(s);
    AddPlayedUnits(s);
    AddComputerPlayer(s);
    AddScenarios(s);
    AddMods(s);
    AddMissions(s);
    // The list is a member of a local, which return would copy; the move avoids copying all the
    // seed data.
    return std::move(s.seeds);
}

// Returns 0 on success and -1 at the first failure, with a message if err is given. Seeds written
// before a failure stay on disk.
int KitFuzz_WriteSeeds(const std::string &folder, std::string *err)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        if (err) *err = "Cannot create the folder " + folder + ".";
        return -1;
    }
    // Comes after the folder exists, since the movies are written into it and removed again while
    // the seeds are built.
    std::vector<KitFuzzSeed> seeds = KitFuzz_Seeds(folder);
    // Each target's folder holds exactly this run's seeds.
    for (const KitFuzzSeed &seed : seeds) std::filesystem::remove_all(folder + "/" + seed.target, ec);
    // A separate loop, because many seeds share a target: clearing and writing in one pass would
    // delete the seeds just written. Folders of targets without a seed in this run are left alone.
    for (const KitFuzzSeed &seed : seeds) {
        if (Kit_WriteFile(folder + "/" + seed.target + "/" + seed.name, seed.data) != 0) {
            if (err) *err = "Cannot write the seed " + seed.target + "/" + seed.name + ".";
            return -1;
        }
    }
    return 0;
}

KitFileList KitFuzz_BaseFiles()
{
    KitFileList files;
    KitDemo_AddPictures(files, "");
    Kit_AddDialogArt(files);
    return files;
}

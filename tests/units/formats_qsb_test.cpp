// QSB script files: the loader's rules, one mutation table over an assembled
// program, and the assembler's round trip through the loader.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/bytes.h"
#include "core/mem.h"
#include "datakit/qsbasm.h"
#include "support/mount_game.h"
#include "units/qsb.h"

namespace {

// The code comes to 15 words: each operand takes one word after its instruction, so Create is 2 +
// 2 + 3 + 1 = 8 words and Killed, which starts at word 8, is 2 + 2 + 2 + 1 = 7. The mutation rows
// repeat these sizes and the counts of scripts, pieces, host names and statics as plain numbers,
// so a change here has to be carried over to them.
const char *kSource = R"(
; A small program with every table.
.statics 3
.piece base turret
.host "boom"
.host "quake"
script Create:
	push #5
	pop static[0]
	start-script Killed, 0
	return
script Killed:
	push static[0]
	jump-if-false done
	play-sound "quake"
done:
	return
)";

// The outcome of one load. After a result of 0 the caller owns program and must hand it to
// Qsb_Free; after a failure program is null and there is nothing to free.
struct Loaded {
    int result;
    std::string log;
    QsbProgram *program;
};

// Loads the bytes as "scripts/test.qsb" from a fresh mount.
Loaded Load(const std::vector<uint8_t> &bytes)
{
    // The mount ends when this function returns, while the tests go on reading the program, so a
    // loaded program has to stand without it.
    MountedGame game({{"scripts/test.qsb", bytes}});
    // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_TRUE(game.ok());
    Loaded l{};
    // The capture starts after the mount, so log holds what Qsb_Load itself wrote. That lets the
    // tests compare it whole, down to the empty string for a quiet load.
    testing::internal::CaptureStderr();
    l.result = Qsb_Load(&l.program, "scripts/test.qsb");
    l.log = testing::internal::GetCapturedStderr();
    return l;
}

// The program as the kit describes it, for listings.
KitQsbProgram FromProgram(const QsbProgram *p)
{
    // The round trip test frees p before it lists the result, so the names and the code must be
    // copies here. For a program without code, code is null and codeLength is 0, which gives
    // assign an empty range.
    KitQsbProgram k;
    k.statics = p->staticCount;
    for (int i = 0; i < p->pieceCount; ++i) k.pieces.push_back(p->pieceNames[i]);
    for (int i = 0; i < p->hostNameCount; ++i) k.hosts.push_back(p->hostNames[i]);
    // Names and starts are parallel arrays under one script index. A start counts words into code,
    // not bytes into the file.
    for (int i = 0; i < p->scriptCount; ++i) k.scripts.push_back({p->scriptNames[i], p->scriptStarts[i]});
    k.code.assign(p->code, p->code + p->codeLength);
    return k;
}

// Here at is a byte offset, and the word is little-endian: the bytes 6, 0, 0, 0 read as version 6.
// Neither helper checks the range, so the four bytes from at on must exist.
void Put(std::vector<uint8_t> &b, uint32_t at, uint32_t v) { Bytes_PutU32(&b[at], v); }
uint32_t Get(const std::vector<uint8_t> &b, uint32_t at) { return Bytes_GetU32(&b[at]); }

// A change edits freshly written bytes in place. It can therefore read a table's offset from the
// header first and then patch an entry inside that table, without knowing where the writer put it.
struct Mutation {
    const char *label;
    std::function<void(std::vector<uint8_t> &)> change;
    const char *line;  // after "Qsb_Load: scripts/test.qsb "; nullptr: loads
    int hostNames;     // when it loads
};

}  // namespace

// Damage falls into two groups. A bad header, code region, start table, script name or piece name
// refuses the file with -2 and one log line. A bad host table does not: the file still loads,
// quietly, with no host names at all.
TEST(QsbLoad, MutationTable)
{
    const KitQsbProgram base = KitQsb_MustAssemble(kSource);
    // The rows below rely on 15: a script start of 15 is the first one past the code, since the
    // last word has index 14.
    ASSERT_EQ(base.code.size(), 15u);
    const uint32_t size = uint32_t(KitQsb_Write(base).size());
    // These two messages contain offsets and sizes that depend on the writer's layout, so they are
    // built here. The rows keep only pointers to the buffers, which must outlive the loop.
    char past[96];
    snprintf(past, sizeof past, "code region runs past EOF (off=%u, words=100000, size=%u)\n",
             Get(KitQsb_Write(base), 36), size);
    char pastHigh[96];
    snprintf(pastHigh, sizeof pastHigh, "code region runs past EOF (off=4294967295, words=15, size=%u)\n", size);
    // Several rows sit on a boundary. Two scripts need an 8-byte start table, so one placed at
    // size - 4 is 4 bytes short. At 0xfffffffc the end, 0xfffffffc + 8, would wrap to 4 in 32 bits
    // and seem to fit, so the loader's check must not wrap; the code offset near 2^32 tests the
    // same. With a code length of 0, even a start of 0 is out of range.
    const Mutation rows[] = {
        {"as written", [](auto &) {}, nullptr, 2},
        {"too small", [](auto &b) { b.resize(47); }, "too small (47 bytes)\n", 0},
        {"version", [](auto &b) { Put(b, 0, 5); }, "has version 5, expected 6\n", 0},
        {"257 scripts", [](auto &b) { Put(b, 4, 257); }, "has implausible counts (scripts=257, pieces=2, statics=3)\n", 0},
        {"257 pieces", [](auto &b) { Put(b, 8, 257); }, "has implausible counts (scripts=2, pieces=257, statics=3)\n", 0},
        {"1025 statics", [](auto &b) { Put(b, 16, 1025); }, "has implausible counts (scripts=2, pieces=2, statics=1025)\n", 0},
        {"code past the end", [](auto &b) { Put(b, 12, 100000); }, past, 0},
        {"code offset near 2^32", [](auto &b) { Put(b, 36, 0xffffffffu); }, pastHigh, 0},
        {"start table", [size](auto &b) { Put(b, 24, size - 4); }, "script offsets table OOB\n", 0},
        {"start table near 2^32", [](auto &b) { Put(b, 24, 0xfffffffcu); }, "script offsets table OOB\n", 0},
        {"script name table", [size](auto &b) { Put(b, 28, size - 4); }, "name pointer table OOB\n", 0},
        {"piece name table", [size](auto &b) { Put(b, 32, size); }, "name pointer table OOB\n", 0},
        {"start at the code length", [](auto &b) { Put(b, Get(b, 24) + 4, 15); },
         "script[1] offset 15 exceeds code length 15 words\n", 0},
        {"no code", [](auto &b) { Put(b, 12, 0); }, "script[0] offset 0 exceeds code length 0 words\n", 0},
        {"script name outside", [size](auto &b) { Put(b, Get(b, 28) + 4, size); },
         nullptr, 0},  // line checked below: the offset is in it
        {"piece name outside", [](auto &b) { Put(b, Get(b, 32), 0xfffffff0u); },
         "piece_names[0] @ 0xfffffff0 bad\n", 0},
        {"last host name runs to the end", [](auto &b) { b.pop_back(); }, nullptr, 0},
        {"host count from the end word, not a multiple of 4",
         [](auto &b) {
             // A count word of 0 makes the loader work out the count from the table's start at
             // byte 40 and its end at byte 44. A length of 6 is not a whole number of 4-byte
             // entries, so no names are taken.
             Put(b, 48, 0);
             Put(b, 44, Get(b, 40) + 6);
         },
         nullptr, 0},
        {"host count from the end word",
         [](auto &b) {
             // The same path with a length that divides: 8 / 4 = 2 entries, both host names.
             Put(b, 48, 0);
             Put(b, 44, Get(b, 40) + 8);
         },
         nullptr, 2},
        {"host count word wins over the end word",
         [](auto &b) {
             // A count other than 0 is used as it stands. The end word of 0 lies before the table
             // and would give no sensible length, yet one name loads.
             Put(b, 48, 1);
             Put(b, 44, 0);
         },
         nullptr, 1},
        {"513 host names", [](auto &b) { Put(b, 48, 513); }, nullptr, 0},
        {"host table outside", [size](auto &b) { Put(b, 40, size); }, nullptr, 0},
    };
    for (const Mutation &m : rows) {
        SCOPED_TRACE(m.label);
        // Every row starts from a new copy, so changes do not add up from row to row.
        std::vector<uint8_t> bytes = KitQsb_Write(base);
        m.change(bytes);
        // Taken before the load and compared after the row is done, so it catches blocks left
        // behind by a refused load as well as by Qsb_Free.
        uint32_t before = g_MemStats.liveBlocks;
        Loaded l = Load(bytes);
        // This row fails although its line is null, since its message holds the file size. It is
        // picked out by its label, so the text here and in the table must stay the same; otherwise
        // the row would be expected to load.
        if (std::string(m.label) == "script name outside") {
            EXPECT_EQ(l.result, -2);
            char line[96];
            snprintf(line, sizeof line, "Qsb_Load: scripts/test.qsb script_names[1] @ 0x%x bad\n", size);
            EXPECT_EQ(l.log, line);
        } else if (m.line) {
            EXPECT_EQ(l.result, -2);
            EXPECT_EQ(l.log, std::string("Qsb_Load: scripts/test.qsb ") + m.line);
        } else {
            // Fatal, because the checks below read through program, which is null after a failed
            // load.
            ASSERT_EQ(l.result, 0) << l.log;
            EXPECT_EQ(l.log, "");
            EXPECT_EQ(l.program->hostNameCount, m.hostNames);
            // The array is null exactly when the count is 0, also when a host table was present
            // but turned down.
            EXPECT_EQ(l.program->hostNames == nullptr, m.hostNames == 0);
            EXPECT_EQ(l.program->scriptCount, 2);
            EXPECT_EQ(l.program->pieceCount, 2);
            EXPECT_EQ(l.program->staticCount, 3u);
            Qsb_Free(l.program);
        }
        if (l.result != 0) {
            EXPECT_EQ(l.program, nullptr);
        }
        EXPECT_EQ(g_MemStats.liveBlocks, before);
    }
}

TEST(QsbLoad, EmptyProgramAndShortHeaders)
{
    // The smallest file that loads: 48 bytes, with version 6 and every other word 0. Table offsets
    // of 0 do no harm here because each table has no entries.
    Loaded l = Load(std::vector<uint8_t>{6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(l.result, 0) << l.log;
    EXPECT_EQ(l.program->version, 6u);
    EXPECT_EQ(l.program->codeLength, 0u);
    EXPECT_EQ(l.program->code, nullptr);
    EXPECT_EQ(l.program->scriptCount, 0);
    EXPECT_EQ(l.program->pieceCount, 0);
    EXPECT_EQ(l.program->hostNameCount, 0);
    EXPECT_EQ(l.program->hostNames, nullptr);
    EXPECT_EQ(Qsb_FindScript(l.program, "Create"), -1);
    Qsb_Free(l.program);

    // 48 to 51 bytes: never a host table, whatever the words say.
    for (size_t length : {48u, 51u}) {
        // The host count word covers bytes 48 to 51, so it is whole only from 52 bytes on. Length
        // 48 has none of it and 51 lacks its last byte.
        std::vector<uint8_t> bytes(length, 0);
        bytes[0] = 6;
        Put(bytes, 40, 0);
        Put(bytes, 44, 4);  // would be one entry at offset 0
        l = Load(bytes);
        ASSERT_EQ(l.result, 0) << l.log;
        EXPECT_EQ(l.program->hostNameCount, 0);
        Qsb_Free(l.program);
    }

    // An empty file counts as read but too small, so it gives -2 and not the -1 of a file that
    // cannot be read.
    l = Load({});
    EXPECT_EQ(l.result, -2);
    EXPECT_EQ(l.log, "Qsb_Load: scripts/test.qsb too small (0 bytes)\n");
}

// The limits themselves must load: 256 scripts, 256 pieces, 1024 statics and a name of 1024
// characters. The mutation table covers one more of each count, and the second half here covers
// one more character.
TEST(QsbLoad, LargestCountsAndLongestNames)
{
    std::string source = ".statics 1024\n";
    for (int i = 0; i < 256; ++i) source += ".piece p" + std::to_string(i) + "\n";
    // This script has no instructions, so it shares start 0 with s1. Each later script adds one
    // word, which puts s255 at word 254 of 255, still inside the code.
    source += "script \"" + std::string(1024, 'n') + "\":\n";
    for (int i = 1; i < 256; ++i) source += "script s" + std::to_string(i) + ":\n\treturn\n";
    Loaded l = Load(KitQsb_Write(KitQsb_MustAssemble(source)));
    ASSERT_EQ(l.result, 0) << l.log;
    EXPECT_EQ(l.program->scriptCount, 256);
    EXPECT_EQ(l.program->pieceCount, 256);
    EXPECT_EQ(l.program->staticCount, 1024u);
    EXPECT_EQ(strlen(l.program->scriptNames[0]), 1024u);
    EXPECT_EQ(Qsb_FindScript(l.program, "S255"), 255);
    Qsb_Free(l.program);

    source = "script \"" + std::string(1025, 'n') + "\":\n\treturn\n";
    l = Load(KitQsb_Write(KitQsb_MustAssemble(source)));
    EXPECT_EQ(l.result, -2);
    // The number is the name's byte offset in the file, 64. Only this part of the log is compared,
    // not the whole line.
    EXPECT_NE(l.log.find("script_names[0] @ 0x40 bad"), std::string::npos) << l.log;
}

TEST(QsbLoad, UnreadableFileAndMissingArguments)
{
    MountedGame game({});
    // Starts as a value that is not null, so the null check below shows that a failed load clears
    // the caller's pointer.
    QsbProgram *p = reinterpret_cast<QsbProgram *>(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Qsb_Load(&p, "scripts/none.qsb"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Qsb_Load: failed to read scripts/none.qsb\n");
    EXPECT_EQ(p, nullptr);
    // Missing arguments give the same -1 as an unreadable file, and freeing null is allowed.
    EXPECT_EQ(Qsb_Load(nullptr, "scripts/none.qsb"), -1);
    EXPECT_EQ(Qsb_Load(&p, nullptr), -1);
    Qsb_Free(nullptr);
}

TEST(QsbLoad, FindScriptFoldsOnlyAsciiLetters)
{
    // The second name begins with two UTF-8 bytes. A hex escape runs on for as long as hex digits
    // follow, and the r ends it here; a letter from a to f in that place would need the literal
    // split. The third name folds to the same text as the first.
    KitQsbProgram k = KitQsb_MustAssemble("script Killed:\n\treturn\nscript \"\xC3\x84rger\":\n\treturn\n"
                                          "script killed:\n\treturn\n");
    Loaded l = Load(KitQsb_Write(k));
    ASSERT_EQ(l.result, 0) << l.log;
    ASSERT_NE(l.program->scriptKeys, nullptr);
    // Bytes outside ASCII must match exactly. C3 84 and C3 A4 differ by 0x20 in the second byte,
    // just as ASCII cases do, but neither byte is an ASCII letter, so folding must leave them
    // alone.
    const struct {
        const char *name;
        int want;
    } cases[] = {
        {"killed", 0},  // the first in table order
        {"KILLED", 0},
        {"\xC3\x84RGER", 1},
        {"\xC3\xA4rger", -1},  // a different letter, not another case
        {"Kill", -1},
        {"Killed2", -1},
        {"", -1},
        {nullptr, -1},
    };
    // With the keys Qsb_Load made, and by the names alone.
    for (int keyed = 1; keyed >= 0; --keyed) {
        if (!keyed) {
            // The keyed pass has to come first, since the keys are not made again. The pointer is
            // set to null so that the lookup falls back to the names and Qsb_Free does not meet a
            // freed block.
            Mem_Free(l.program->scriptKeys);
            l.program->scriptKeys = nullptr;
        }
        for (const auto &c : cases) EXPECT_EQ(Qsb_FindScript(l.program, c.name), c.want) << (c.name ? c.name : "null");
    }
    EXPECT_EQ(Qsb_FindScript(nullptr, "Killed"), -1);
    Qsb_Free(l.program);
}

TEST(QsbLoad, KnownScriptsAnswerAsTheirNamesDo)
{
    // Folded names, a plain and a numbered weapon script, a name twice (the
    // first counts) and most known names missing.
    KitQsbProgram k = KitQsb_MustAssemble("script Create:\n\treturn\nscript aimweapon2:\n\treturn\n"
                                          "script AimWeapon:\n\treturn\nscript AIMWEAPON2:\n\treturn\n"
                                          "script QueryWeapon1:\n\treturn\nscript turndirection:\n\treturn\n");
    Loaded l = Load(KitQsb_Write(k));
    ASSERT_EQ(l.result, 0) << l.log;
    // The plain name sits at index 2 and must not answer for number 1, which is missing. Number 2
    // appears at indexes 1 and 3 in different case, and the lower index is returned.
    EXPECT_EQ(Qsb_FindKnownScript(l.program, QSB_KNOWN_AIM_WEAPON), 2);
    EXPECT_EQ(Qsb_FindKnownScript(l.program, QSB_KNOWN_AIM_WEAPON1), -1);
    EXPECT_EQ(Qsb_FindKnownScript(l.program, QSB_KNOWN_AIM_WEAPON2), 1);
    EXPECT_EQ(Qsb_FindKnownScript(l.program, QSB_KNOWN_QUERY_WEAPON1), 4);
    EXPECT_EQ(Qsb_FindKnownScript(l.program, QSB_KNOWN_TURN_DIRECTION), 5);
    EXPECT_EQ(Qsb_FindKnownScript(l.program, QSB_KNOWN_MOVE_RATE), -1);
    // Every known script as its name finds it, with the keys and without.
    for (int keyed = 1; keyed >= 0; --keyed) {
        if (!keyed) {
            Mem_Free(l.program->scriptKeys);
            l.program->scriptKeys = nullptr;
        }
        // This compares the two lookups with each other, so a known script added later is covered
        // without a new row.
        for (int known = 0; known < QSB_KNOWN_COUNT; ++known)
            EXPECT_EQ(Qsb_FindKnownScript(l.program, known), Qsb_FindScript(l.program, Qsb_KnownScriptName(known)))
                << Qsb_KnownScriptName(known);
    }
    // Known numbers run from 0 to QSB_KNOWN_COUNT - 1. Both neighbours of that range give -1, as
    // does a null program.
    EXPECT_EQ(Qsb_FindKnownScript(l.program, QSB_KNOWN_COUNT), -1);
    EXPECT_EQ(Qsb_FindKnownScript(l.program, -1), -1);
    EXPECT_EQ(Qsb_FindKnownScript(nullptr, QSB_KNOWN_AIM_WEAPON), -1);
    EXPECT_EQ(Qsb_KnownScriptName(QSB_KNOWN_COUNT), nullptr);
    Qsb_Free(l.program);
}

TEST(QsbAssembler, EveryInstructionRoundTripsThroughTheLoader)
{
    const char *source = R"(
.statics 2
.piece base turret barrel
.host "boom"
.scripts Second Create
script Create:
	move turret y
	turn barrel x
	spin base z
	stop-spin base y
	show turret
	hide turret
	cache-piece base
	dont-cache-piece base
	shadow barrel
	dont-shadow barrel
	move-now turret x
	turn-now turret 7
	shade base
	dont-shade base
	emit-sfx barrel
	wait-for-turn turret y
	wait-for-move turret z
top:
	sleep
	push #-1
	push local[3]
	push static[1]
	alloc-local
	pop local[0]
	pop static[1]
	pop-stack
	add
	sub
	mul
	div
	and
	or
	xor
	not
	shl
	shr
	mod
	rand
	get-unit-value
	get
	get-host-query
	get-host-query0
	lt
	le
	gt
	ge
	eq
	ne
	land
	lor
	lxor
	lnot
	start-script Second, 2
	call-script Create, 0
	host-args-63 9, 3
	jump-if-false top
	signal
	set-signal-mask
	explode 9
	play-sound "boom"
	mission-command 4, 1
	sound-cmd-74 1, 2
	host-mark-75 3
	set-unit-value
	attach-unit
	drop-unit
	jump Second
	.word 0x10021003, 5, 0x0badc0de
	return
script Second:
	return
)";
    KitQsbProgram original;
    std::string err;
    ASSERT_EQ(KitQsb_Assemble(source, &original, &err), 0) << err;
    ASSERT_EQ(original.scripts.size(), 2u);
    // The .scripts line fixes the indexes, while the code keeps the order in which the bodies are
    // written. So script 0 is Second, although code[0] belongs to Create.
    EXPECT_EQ(original.scripts[0].first, "Second");  // index order from .scripts
    EXPECT_EQ(original.code[0], 0x10001000u);
    EXPECT_EQ(original.code[1], 1u);  // turret
    EXPECT_EQ(original.code[2], 1u);  // y

    Loaded l = Load(KitQsb_Write(original));
    ASSERT_EQ(l.result, 0) << l.log;
    KitQsbProgram loaded = FromProgram(l.program);
    // Freed before the listing is made, which works because FromProgram copied what it needs.
    Qsb_Free(l.program);
    std::string listing = KitQsb_Disassemble(loaded);
    EXPECT_EQ(listing, KitQsb_Disassemble(original));
    KitQsbProgram again;
    ASSERT_EQ(KitQsb_Assemble(listing, &again, &err), 0) << err << "\n" << listing;
    // The listing does not have to match the source text, but assembling it must give the same
    // words and tables.
    EXPECT_EQ(again.code, original.code) << listing;
    EXPECT_EQ(again.scripts, original.scripts);
    EXPECT_EQ(again.pieces, original.pieces);
    EXPECT_EQ(again.hosts, original.hosts);
    EXPECT_EQ(again.statics, original.statics);
    // Words that are no clean instruction stay raw words.
    EXPECT_NE(listing.find(".word 0x10021003"), std::string::npos) << listing;
    EXPECT_NE(listing.find(".word 0x0badc0de"), std::string::npos) << listing;
    // Label names are not part of the program, so top comes back under a made-up name starting
    // with L. A jump to a script's start is listed with the script's name instead.
    EXPECT_NE(listing.find("jump-if-false L"), std::string::npos) << listing;
    EXPECT_NE(listing.find("jump Second"), std::string::npos) << listing;
}

TEST(QsbAssembler, ErrorsNameTheLine)
{
    // Line numbers count from 1. A script that is declared but not placed is reported at its
    // .scripts line, and a repeated label at its second use.
    struct Case {
        const char *source;
        const char *error;
    } cases[] = {
        {"script A:\n\tfrobnicate\n", "line 2: unknown statement \"frobnicate\""},
        {"\tmove base x\n", "line 1: no piece \"base\""},
        {".piece base\n\tmove base w\n", "line 2: no axis \"w\""},
        {"\tjump nowhere\n", "line 1: no label \"nowhere\""},
        {"\tpop #3\n", "line 1: pop takes local[n] or static[n]"},
        {"\tplay-sound \"none\"\n", "line 1: no host name \"none\""},
        {"\tshow\n", "line 1: show takes 1 operand(s)"},
        {".scripts A B\nscript A:\n", "line 1: script \"B\" is never placed"},
        {"a:\na:\n", "line 2: label \"a\" twice"},
    };
    for (const Case &c : cases) {
        std::string err;
        // The program pointer may be null when only the error text is wanted.
        EXPECT_EQ(KitQsb_Assemble(c.source, nullptr, &err), -1) << c.source;
        EXPECT_EQ(err, c.error);
    }
}

// qsbasm: a small assembly language of our own for unit and map scripts, its
// assembler and disassembler, and the QSB file writer with knobs that damage
// the file.
//
// Source, one statement a line; ';' starts a comment:
//   .statics 4                  static variable count
//   .piece base turret          piece names in order (quoted for odd names)
//   .host "boom"                one host name (sound or mission command)
//   .scripts Create Killed      optional: script indices in this order
//   script Create:              a script starts here (index: order of first mention)
//   loop:                       a label: a jump target
//   .word 0x10021003, 5         raw words (numbers or labels)
//   move turret y               one mnemonic per opcode, operands after it
//   push #-5 / push local[0] / push static[2]
//   pop local[1] / pop static[0]
// Operands: numbers (decimal, 0x hex, negative); pieces by name or number;
// axes x, y, z or a number; scripts by name or number; jump targets by label,
// script name or word index; host names by "text" or number.
// Mnemonics are the instruction names in lower case with '-' ("stop-spin",
// "dont-cache-piece", "get-host-query0", "jump-if-false", "sound-cmd-74").
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct KitQsbProgram {
    uint32_t statics = 0;
    std::vector<std::string> pieces;
    std::vector<std::string> hosts;
    std::vector<std::pair<std::string, uint32_t>> scripts;  // name, start word, in index order
    std::vector<uint32_t> code;
};

// 0, or -1 with "line N: what is wrong" in *err.
int KitQsb_Assemble(const std::string &source, KitQsbProgram *out, std::string *err);
// Source that assembles back to the same program, with labels at jump
// targets; words that are no clean instruction come out as ".word".
std::string KitQsb_Disassemble(const KitQsbProgram &program);

struct KitQsbFileOptions {
    std::map<int, uint32_t> header;  // header word (0..12) -> value, set after the layout
    bool shortHeader = false;        // 48 bytes: no host-name count word
    bool dropLastNul = false;        // the file's last byte, the last name's NUL, removed
    int64_t truncateTo = -1;         // the file cut to this many bytes
};

// Layout: header, script start table, script name offsets, piece name
// offsets, code, host name offsets, then the names (scripts, pieces, hosts).
std::vector<uint8_t> KitQsb_Write(const KitQsbProgram &program, const KitQsbFileOptions &options = {});
// Reads a file back leniently (for listings): false when a table lies
// outside the file.
bool KitQsb_Read(const std::vector<uint8_t> &bytes, KitQsbProgram *out);
// Assembles or fails the calling test's setup loudly: for kit fixtures.
KitQsbProgram KitQsb_MustAssemble(const std::string &source);

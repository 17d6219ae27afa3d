/*
 * Translates script source into words and back, and writes or reads those words as QSB file bytes.
 * One table of mnemonics drives both directions. Assembling makes two passes over the source, the
 * first to fix the word positions of labels and scripts, the second to fill in operands that name
 * them. Disassembling decodes all words before it prints, because a label may have to appear ahead
 * of the jump that needs it. The writer lays out tables of empty offsets and patches them once the
 * names have a place; the reader follows those offsets back.
 */
#include "datakit/qsbasm.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/bytes.h"
#include "core/text.h"

namespace {

// Operand kinds: piece, axis, value, script, count, target (jump), host name.
enum Kind : char { PIECE = 'P', AXIS = 'A', VALUE = 'V', SCRIPT = 'S', COUNT = 'N', TARGET = 'L', HOST = 'H' };

// The operand string's length is also the number of words after the opcode word, so "PA" makes a
// three-word instruction. Assembler and disassembler both rely on that.
struct Op {
    const char *name;
    uint32_t code;
    const char *operands;  // kinds in fetch order
};

// Keeps the bits that tell opcodes apart and drops the low twelve, where push and pop carry their
// addressing mode: 0x10021002 masks to 0x10021000 and leaves 2.
constexpr uint32_t OPCODE_MASK = 0x100ff000u;
constexpr uint32_t PUSH = 0x10021000u, POP = 0x10023000u;

// Codes have to be free of bits outside OPCODE_MASK, or FindOpCode could not match them after
// masking. Push and pop list one operand, but part of it goes into the opcode word, so Addressed
// handles them instead of Operand.
const Op kOps[] = {
    {"move", 0x10001000, "PA"}, {"turn", 0x10002000, "PA"}, {"spin", 0x10003000, "PA"},
    {"stop-spin", 0x10004000, "PA"}, {"show", 0x10005000, "P"}, {"hide", 0x10006000, "P"},
    {"cache-piece", 0x10007000, "P"}, {"dont-cache-piece", 0x10008000, "P"}, {"shadow", 0x10009000, "P"},
    {"dont-shadow", 0x1000a000, "P"}, {"move-now", 0x1000b000, "PA"}, {"turn-now", 0x1000c000, "PA"},
    {"shade", 0x1000d000, "P"}, {"dont-shade", 0x1000e000, "P"}, {"emit-sfx", 0x1000f000, "P"},
    {"wait-for-turn", 0x10011000, "PA"}, {"wait-for-move", 0x10012000, "PA"}, {"sleep", 0x10013000, ""},
    {"push", PUSH, "V"}, {"alloc-local", 0x10022000, ""}, {"pop", POP, "V"},
    {"pop-stack", 0x10024000, ""}, {"add", 0x10031000, ""}, {"sub", 0x10032000, ""},
    {"mul", 0x10033000, ""}, {"div", 0x10034000, ""}, {"and", 0x10035000, ""},
    {"or", 0x10036000, ""}, {"xor", 0x10037000, ""}, {"not", 0x10038000, ""},
    {"shl", 0x10039000, ""}, {"shr", 0x1003a000, ""}, {"mod", 0x1003b000, ""},
    {"rand", 0x10041000, ""}, {"get-unit-value", 0x10042000, ""}, {"get", 0x10043000, ""},
    {"get-host-query", 0x10044000, ""}, {"get-host-query0", 0x10045000, ""}, {"lt", 0x10051000, ""},
    {"le", 0x10052000, ""}, {"gt", 0x10053000, ""}, {"ge", 0x10054000, ""},
    {"eq", 0x10055000, ""}, {"ne", 0x10056000, ""}, {"land", 0x10057000, ""},
    {"lor", 0x10058000, ""}, {"lxor", 0x10059000, ""}, {"lnot", 0x1005a000, ""},
    {"start-script", 0x10061000, "SN"}, {"call-script", 0x10062000, "SN"}, {"host-args-63", 0x10063000, "VN"},
    {"jump", 0x10064000, "L"}, {"return", 0x10065000, ""}, {"jump-if-false", 0x10066000, "L"},
    {"signal", 0x10067000, ""}, {"set-signal-mask", 0x10068000, ""}, {"explode", 0x10071000, "P"},
    {"play-sound", 0x10072000, "H"}, {"mission-command", 0x10073000, "HN"}, {"sound-cmd-74", 0x10074000, "VV"},
    {"host-mark-75", 0x10075000, "V"}, {"set-unit-value", 0x10082000, ""}, {"attach-unit", 0x10083000, ""},
    {"drop-unit", 0x10084000, ""},
};

const Op *FindOp(const std::string &name)
{
    for (const Op &op : kOps)
        if (Text_EqualNoCase(op.name, name.c_str())) return &op;
    return nullptr;
}

const Op *FindOpCode(uint32_t code)
{
    for (const Op &op : kOps)
        if (op.code == code) return &op;
    return nullptr;
}

// True for names that can stand unquoted: nothing that starts like a number, no mnemonic, no bare
// axis letter.
bool IsIdentifier(const std::string &s)
{
    if (s.empty() || (s[0] >= '0' && s[0] <= '9') || s[0] == '-') return false;
    for (char c : s)
        if (!(std::isalnum((unsigned char)c) || c == '_' || c == '.' || c == '-')) return false;
    return FindOp(s) == nullptr && !(s.size() == 1 && (s[0] == 'x' || s[0] == 'y' || s[0] == 'z'));
}

std::string Quote(const std::string &s) { return IsIdentifier(s) ? s : "\"" + s + "\""; }

// Takes decimal or 0x hex with an optional minus, and writes *out only on success. A negative
// value wraps to 32 bits: "-5" becomes 0xfffffffb.
bool ParseNumber(const std::string &t, uint32_t *out)
{
    if (t.empty()) return false;
    const char *s = t.c_str();
    bool negative = *s == '-';
    if (negative) ++s;
    if (!*s) return false;
    char *end = nullptr;
    unsigned long long v = (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? strtoull(s + 2, &end, 16) : strtoull(s, &end, 10);
    // Rejects trailing characters, and a bare "0x", where strtoull consumed nothing after the
    // prefix.
    if (*end || (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && end == s + 2)) return false;
    // strtoull returns its largest value on overflow, so this test also catches numbers too long
    // for 64 bits.
    if (v > 0xffffffffull) return false;
    *out = negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
    return true;
}

// Splits a line into tokens: quoted strings (quotes kept), and runs of other
// characters separated by blanks and commas. A ';' outside quotes ends it.
std::vector<std::string> Tokens(const std::string &line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ';') break;
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            ++i;
            continue;
        }
        size_t start = i;
        if (c == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') ++i;
            if (i + 1 < line.size() && line[i + 1] == ':') ++i;  // script "odd name":
            out.push_back(line.substr(start, i + 1 - start));
            ++i;
            continue;
        }
        while (i < line.size() && !strchr(" \t,;\r", line[i])) ++i;
        out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool IsQuoted(const std::string &t) { return t.size() >= 2 && t.front() == '"' && t.back() == '"'; }
std::string Unquote(const std::string &t) { return IsQuoted(t) ? t.substr(1, t.size() - 2) : t; }

// State carried across both passes: names, labels and script starts are collected in the first and
// kept for the second, while the code is rebuilt. placed and declared grow together with
// p.scripts, so one index serves all three.
struct Assembler {
    KitQsbProgram p;
    std::map<std::string, uint32_t> labels;
    std::vector<bool> placed;  // per script: its "script" line seen (pass 1)
    std::vector<int> declared; // per script: the line that named it first
    std::string error;
    int lineNo = 0;

    bool Fail(const std::string &what)
    {
        if (error.empty()) error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    }

    // Ignores case and returns the first match, so of two scripts named "Go" and "go" a name
    // reaches only the earlier; the later needs its number.
    int ScriptIndex(const std::string &name) const
    {
        for (size_t i = 0; i < p.scripts.size(); ++i)
            if (Text_EqualNoCase(p.scripts[i].first.c_str(), name.c_str())) return int(i);
        return -1;
    }

    // Resolves one operand to its word, by number first and then by the kind's own name list.
    // Numbers are not checked against the lists, so an index past the last piece still assembles.
    // Quotes stay on until the number test has failed, which lets a quoted "7" name a piece while
    // a bare 7 is an index.
    bool Operand(char kind, const std::string &t, uint32_t *out)
    {
        if (ParseNumber(t, out)) return true;
        std::string name = Unquote(t);
        switch (kind) {
        case PIECE:
            for (size_t i = 0; i < p.pieces.size(); ++i)
                if (Text_EqualNoCase(p.pieces[i].c_str(), name.c_str())) return *out = uint32_t(i), true;
            return Fail("no piece \"" + name + "\"");
        case AXIS:
            if (t == "x" || t == "y" || t == "z") return *out = uint32_t(t[0] - 'x'), true;
            return Fail("no axis \"" + t + "\"");
        case SCRIPT:
            if (int s = ScriptIndex(name); s >= 0) return *out = uint32_t(s), true;
            return Fail("no script \"" + name + "\"");
        case TARGET:
            // Labels win over scripts of the same name. Labels match case exactly, script names do
            // not.
            if (auto it = labels.find(name); it != labels.end()) return *out = it->second, true;
            if (int s = ScriptIndex(name); s >= 0) return *out = p.scripts[size_t(s)].second, true;
            return Fail("no label \"" + name + "\"");
        case HOST:
            for (size_t i = 0; i < p.hosts.size(); ++i)
                if (p.hosts[i] == name) return *out = uint32_t(i), true;
            return Fail("no host name \"" + name + "\"");
        default: return Fail("\"" + t + "\" is no number");
        }
    }

    // push/pop addressing: "#v", "local[n]", "static[n]".
    bool Addressed(const Op &op, const std::string &t, std::vector<uint32_t> &words)
    {
        // The mode is merged into the opcode word, and the constant or index follows as a second
        // word: "push #-5" gives 0x10021001, 0xfffffffb, and "pop local[1]" gives 0x10023002, 1.
        // Nothing is appended when the operand is bad.
        uint32_t mode = 0, v = 0;
        std::string inner;
        if (op.code == PUSH && !t.empty() && t[0] == '#') {
            mode = 1;
            inner = t.substr(1);
        } else if (t.rfind("local[", 0) == 0 && t.back() == ']') {
            mode = 2;
            inner = t.substr(6, t.size() - 7);
        } else if (t.rfind("static[", 0) == 0 && t.back() == ']') {
            mode = 4;
            inner = t.substr(7, t.size() - 8);
        } else {
            return Fail(std::string(op.name) + " takes " + (op.code == PUSH ? "#v, " : "") + "local[n] or static[n]");
        }
        if (!ParseNumber(inner, &v)) return Fail("\"" + inner + "\" is no number");
        words.push_back(op.code | mode);
        words.push_back(v);
        return true;
    }

    // One pass over the source; pass 1 only sizes and places names.
    bool Pass(const std::string &source, bool final)
    {
        // Both passes start at word zero and have to append the same number of words for a line,
        // otherwise the positions stored in pass 1 would be wrong in pass 2.
        p.code.clear();
        size_t nextScript = 0;
        std::vector<bool> seen(p.scripts.size(), false);
        lineNo = 0;
        size_t pos = 0;
        while (pos <= source.size()) {
            size_t end = source.find('\n', pos);
            if (end == std::string::npos) end = source.size();
            std::string line = source.substr(pos, end - pos);
            pos = end + 1;
            ++lineNo;
            std::vector<std::string> t = Tokens(line);
            uint32_t here = uint32_t(p.code.size());
            // Leading labels "name:" and "script Name:".
            while (!t.empty()) {
                if (t[0] == "script" && t.size() >= 2 && t[1].size() >= 2 && t[1].back() == ':') {
                    std::string name = Unquote(t[1].substr(0, t[1].size() - 1));
                    if (name.empty() && t[1] != "\"\":") return Fail("script takes a name");
                    if (!final) {
                        int index = -1;
                        // Takes the first unplaced entry of that name, so ".scripts Go Go"
                        // followed by two "script Go:" lines fills index 0 and then index 1. A
                        // name with no free entry gets the next index.
                        for (size_t i = 0; i < p.scripts.size(); ++i)
                            if (!placed[i] && Text_EqualNoCase(p.scripts[i].first.c_str(), name.c_str())) {
                                index = int(i);
                                break;
                            }
                        if (index < 0) {
                            p.scripts.push_back({name, 0});
                            placed.push_back(false);
                            declared.push_back(lineNo);
                            index = int(p.scripts.size()) - 1;
                        }
                        placed[size_t(index)] = true;
                        p.scripts[size_t(index)].second = here;
                    }
                    ++nextScript;
                    t.erase(t.begin(), t.begin() + 2);
                } else if (t[0].size() >= 2 && t[0].back() == ':' && t[0][0] != '.') {
                    std::string name = t[0].substr(0, t[0].size() - 1);
                    // Pass 2 meets the same labels again, so only pass 1 stores them and reports a
                    // repeat.
                    if (!final && !labels.emplace(name, here).second) return Fail("label \"" + name + "\" twice");
                    t.erase(t.begin());
                } else {
                    break;
                }
            }
            if (t.empty()) continue;
            const std::string &head = t[0];
            if (head == ".statics") {
                if (t.size() != 2 || !ParseNumber(t[1], &p.statics)) return Fail(".statics takes one number");
            } else if (head == ".piece") {
                // Names are appended in pass 1 alone; adding them again would double the list.
                if (!final)
                    for (size_t i = 1; i < t.size(); ++i) p.pieces.push_back(Unquote(t[i]));
            } else if (head == ".host") {
                if (t.size() != 2 || !IsQuoted(t[1])) return Fail(".host takes one \"name\"");
                if (!final) p.hosts.push_back(Unquote(t[1]));
            } else if (head == ".scripts") {
                if (!final)
                    for (size_t i = 1; i < t.size(); ++i) {
                        p.scripts.push_back({Unquote(t[i]), 0});
                        placed.push_back(false);
                        declared.push_back(lineNo);
                    }
            } else if (head == ".word") {
                if (t.size() < 2) return Fail(".word takes words");
                for (size_t i = 1; i < t.size(); ++i) {
                    uint32_t v = 0;
                    if (final && !Operand(TARGET, t[i], &v)) return false;
                    p.code.push_back(v);
                }
            } else if (const Op *op = FindOp(head)) {
                size_t want = strlen(op->operands);
                if (t.size() - 1 != want) return Fail(std::string(op->name) + " takes " + std::to_string(want) + " operand(s)");
                if (op->code == PUSH || op->code == POP) {
                    if (!Addressed(*op, t[1], p.code)) return false;
                } else {
                    p.code.push_back(op->code);
                    // Names are resolved in pass 2 only, with zeros holding their places until
                    // then, so a piece, script or label may be declared below its first use.
                    for (size_t i = 0; i < want; ++i) {
                        uint32_t v = 0;
                        if (final && !Operand(op->operands[i], t[i + 1], &v)) return false;
                        p.code.push_back(v);
                    }
                }
            } else {
                return Fail("unknown statement \"" + head + "\"");
            }
        }
        // A script listed by .scripts but not started anywhere would keep start 0 and silently
        // point at the first word, so it is an error, reported at the line that listed it.
        if (!final)
            for (size_t i = 0; i < p.scripts.size(); ++i)
                if (!placed[i]) {
                    lineNo = declared[i];
                    return Fail("script \"" + p.scripts[i].first + "\" is never placed");
                }
        return true;
    }
};

}  // namespace

// Pass 2 runs only after pass 1 succeeds. On failure *out is untouched, on success *err is, and
// either pointer may be null.
int KitQsb_Assemble(const std::string &source, KitQsbProgram *out, std::string *err)
{
    Assembler a;
    if (!a.Pass(source, false) || !a.Pass(source, true)) {
        if (err) *err = a.error;
        return -1;
    }
    if (out) *out = a.p;
    return 0;
}

KitQsbProgram KitQsb_MustAssemble(const std::string &source)
{
    KitQsbProgram p;
    std::string err;
    if (KitQsb_Assemble(source, &p, &err) != 0) {
        fprintf(stderr, "qsbasm: %s\n", err.c_str());
        abort();
    }
    return p;
}

// Works in three steps: decode the words into items, collect the jump targets, then print.
std::string KitQsb_Disassemble(const KitQsbProgram &p)
{
    std::string out;
    char buf[64];
    auto hex = [&](uint32_t v) {
        snprintf(buf, sizeof buf, "0x%08x", v);
        return std::string(buf);
    };
    out += ".statics " + std::to_string(p.statics) + "\n";
    for (const std::string &piece : p.pieces) out += ".piece " + Quote(piece) + "\n";
    for (const std::string &host : p.hosts) out += ".host \"" + host + "\"\n";
    // Scripts are placed by position; name their indices first when that
    // order differs from the index order.
    std::vector<size_t> byStart(p.scripts.size());
    for (size_t i = 0; i < byStart.size(); ++i) byStart[i] = i;
    // Stable, so that scripts sharing a start keep index order and do not force a .scripts line by
    // themselves.
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](size_t a, size_t b) { return p.scripts[a].second < p.scripts[b].second; });
    bool inOrder = true;
    for (size_t i = 0; i < byStart.size(); ++i) inOrder = inOrder && byStart[i] == i;
    bool uniqueNames = true;
    std::set<std::string> names;
    for (const auto &s : p.scripts) {
        std::string folded;
        for (char c : s.first) folded += char(Text_FoldChar(c));
        uniqueNames = uniqueNames && names.insert(folded).second;
    }
    // Without this line the assembler would number scripts in order of appearance. With starts 10
    // and 0, byStart is {1, 0}, and the script at word 0 would come back as index 0 instead of 1.
    if (!inOrder || !uniqueNames) {
        out += ".scripts";
        for (const auto &s : p.scripts) out += " " + Quote(s.first);
        out += "\n";
    }
    std::set<uint32_t> starts;
    for (const auto &s : p.scripts) starts.insert(s.second);

    // Decode: an instruction never runs over a script start.
    struct Item {
        uint32_t at;
        const Op *op;  // NULL: one raw word
    };
    std::vector<Item> items;
    // First words of the decoded items: the only places where a label can be printed.
    std::set<uint32_t> boundaries;
    uint32_t n = uint32_t(p.code.size());
    for (uint32_t pc = 0; pc < n;) {
        uint32_t w = p.code[pc];
        const Op *op = FindOpCode(w & OPCODE_MASK);
        uint32_t extra = w & ~OPCODE_MASK;
        // Stray bits would be lost on reassembly, which writes just the opcode and a mode of 1, 2
        // or 4 (for pop 2 or 4). A push with mode 3 is therefore kept raw.
        if (op && (op->code == PUSH ? (extra != 1 && extra != 2 && extra != 4)
                   : op->code == POP ? (extra != 2 && extra != 4) : extra != 0))
            op = nullptr;
        uint32_t size = op ? 1 + uint32_t(strlen(op->operands)) : 1;
        if (pc + size > n) op = nullptr, size = 1;
        // A script starting among the operands needs an item of its own, since its "script" line
        // is printed only in front of one. With a turn at word 4 and a script at 6, word 4 stays
        // raw and decoding resumes at 5.
        for (uint32_t k = 1; op && k < size; ++k)
            if (starts.count(pc + k)) op = nullptr, size = 1;
        items.push_back({pc, op});
        boundaries.insert(pc);
        pc += size;
    }
    std::set<uint32_t> targets;
    for (const Item &it : items)
        if (it.op)
            for (size_t k = 0; it.op->operands[k]; ++k)
                if (it.op->operands[k] == TARGET) targets.insert(p.code[it.at + 1 + k]);
    auto scriptAt = [&](uint32_t at) -> const std::string * {
        for (const auto &s : p.scripts)
            if (s.second == at) return &s.first;
        return nullptr;
    };
    // Text for a jump target. A position inside an instruction or past the end has no line to
    // carry a label, so it prints as a plain word index.
    auto label = [&](uint32_t at) -> std::string {
        if (!boundaries.count(at)) return std::to_string(at);
        if (const std::string *s = scriptAt(at)) return Quote(*s);
        return "L" + std::to_string(at);
    };

    for (const Item &it : items) {
        for (size_t i : byStart)
            if (p.scripts[i].second == it.at) out += "script " + Quote(p.scripts[i].first) + ":\n";
        // Skipped where a script starts, because label() uses the script's name there.
        if (targets.count(it.at) && !scriptAt(it.at)) out += "L" + std::to_string(it.at) + ":\n";
        if (!it.op) {
            out += "\t.word " + hex(p.code[it.at]) + "\n";
            continue;
        }
        uint32_t w = p.code[it.at];
        out += "\t";
        out += it.op->name;
        if (it.op->code == PUSH || it.op->code == POP) {
            uint32_t v = p.code[it.at + 1];
            switch (w & 7) {
            // Printed as signed: 0xfffffffb shows as -5, which ParseNumber turns back into the
            // same word.
            case 1: out += " #" + std::to_string(int32_t(v)); break;
            case 2: out += " local[" + std::to_string(v) + "]"; break;
            default: out += " static[" + std::to_string(v) + "]"; break;
            }
            out += "\n";
            continue;
        }
        for (size_t k = 0; it.op->operands[k]; ++k) {
            uint32_t v = p.code[it.at + 1 + k];
            out += k ? ", " : " ";
            switch (it.op->operands[k]) {
            case PIECE: out += v < p.pieces.size() && IsIdentifier(p.pieces[v]) ? p.pieces[v] : std::to_string(v); break;
            case AXIS: out += v <= 2 ? std::string(1, char('x' + v)) : std::to_string(v); break;
            case SCRIPT:
                // When names are equal or differ only in case, a name could resolve to another
                // script, so numbers are printed instead.
                out += v < p.scripts.size() && uniqueNames ? Quote(p.scripts[v].first) : std::to_string(v);
                break;
            case TARGET: out += label(v); break;
            case HOST: {
                // The assembler takes the first host name that matches, so a later duplicate has
                // to be given by number: with two "boom" entries, index 0 prints the text and
                // index 1 prints 1.
                bool unique = v < p.hosts.size();
                for (size_t i = 0; unique && i < v; ++i) unique = p.hosts[i] != p.hosts[v];
                out += unique ? "\"" + p.hosts[v] + "\"" : std::to_string(v);
                break;
            }
            default: out += std::to_string(int32_t(v)); break;
            }
        }
        out += "\n";
    }
    // Scripts that start at or past the end of the code.
    for (size_t i : byStart)
        if (p.scripts[i].second >= n) out += "script " + Quote(p.scripts[i].first) + ":\n";
    return out;
}

// Builds the file front to back, with zeros in the tables whose offsets are not known yet. The
// damaging options are applied last, so the layout beneath them is that of an intact file.
std::vector<uint8_t> KitQsb_Write(const KitQsbProgram &p, const KitQsbFileOptions &o)
{
    std::vector<uint8_t> out(o.shortHeader ? 48 : 52, 0);
    // Appends a word and returns its offset. Positions are kept as offsets and not as pointers
    // because resizing may move the buffer.
    auto put = [&](uint32_t v) {
        size_t at = out.size();
        out.resize(at + 4);
        Bytes_PutU32(&out[at], v);
        return uint32_t(at);
    };
    auto patch = [&](uint32_t at, uint32_t v) { Bytes_PutU32(&out[at], v); };
    patch(0, 6);
    patch(4, uint32_t(p.scripts.size()));
    patch(8, uint32_t(p.pieces.size()));
    patch(12, uint32_t(p.code.size()));
    patch(16, p.statics);
    patch(24, uint32_t(out.size()));
    for (const auto &s : p.scripts) put(s.second);
    uint32_t scriptNames = uint32_t(out.size());
    patch(28, scriptNames);
    for (size_t i = 0; i < p.scripts.size(); ++i) put(0);
    uint32_t pieceNames = uint32_t(out.size());
    patch(32, pieceNames);
    for (size_t i = 0; i < p.pieces.size(); ++i) put(0);
    patch(36, uint32_t(out.size()));
    for (uint32_t w : p.code) put(w);
    uint32_t hostNames = uint32_t(out.size());
    for (size_t i = 0; i < p.hosts.size(); ++i) put(0);
    // Without host names the words at 40, 44 and 48 are not set here. Otherwise 44 marks the end
    // of the offset table, from which KitQsb_Read can derive a count that reads as zero.
    if (!p.hosts.empty()) {
        patch(40, hostNames);
        patch(44, uint32_t(out.size()));
        if (!o.shortHeader) patch(48, uint32_t(p.hosts.size()));
    }
    // Fills slot i with the position its text is about to take: for a table at 60, the third
    // name's offset goes into the word at 68.
    auto names = [&](const std::vector<std::string> &list, uint32_t table) {
        for (size_t i = 0; i < list.size(); ++i) {
            patch(table + uint32_t(4 * i), uint32_t(out.size()));
            out.insert(out.end(), list[i].begin(), list[i].end());
            out.push_back(0);
        }
    };
    std::vector<std::string> scriptList;
    for (const auto &s : p.scripts) scriptList.push_back(s.first);
    names(scriptList, scriptNames);
    names(p.pieces, pieceNames);
    names(p.hosts, hostNames);
    // Word 6 is the one at byte 24. The limit is the file size and not the header's, so with a
    // short header word 12 lands on the word right after it.
    for (const auto &[word, value] : o.header)
        if (word >= 0 && size_t(word) * 4 + 4 <= out.size()) patch(uint32_t(word) * 4, value);
    if (o.dropLastNul && !out.empty() && out.back() == 0) out.pop_back();
    if (o.truncateTo >= 0 && size_t(o.truncateTo) < out.size()) out.resize(size_t(o.truncateTo));
    return out;
}

// Checks the tables before reading them and fills a local program, so a false return leaves *out
// alone. A bad host table is tolerated, a bad script or piece name is not.
bool KitQsb_Read(const std::vector<uint8_t> &bytes, KitQsbProgram *out)
{
    uint64_t len = bytes.size();
    if (len < 48) return false;
    // Does no bounds check itself: callers must have shown that at + 4 lies within the file.
    auto word = [&](uint64_t at) { return Bytes_GetU32(&bytes[size_t(at)]); };
    auto name = [&](uint32_t at, std::string *s) {
        s->clear();
        for (uint64_t i = at; i < len; ++i) {
            if (!bytes[size_t(i)]) return true;
            s->push_back(char(bytes[size_t(i)]));
        }
        return false;
    };
    uint32_t scripts = word(4), pieces = word(8), words = word(12);
    // 64-bit sums keep a large offset plus a large table from wrapping around to a small value.
    auto within = [&](uint64_t at, uint64_t size) { return at + size <= len; };
    if (scripts > 256 || pieces > 256 || !within(word(36), 4ull * words) || !within(word(24), 4ull * scripts) ||
        !within(word(28), 4ull * scripts) || !within(word(32), 4ull * pieces))
        return false;
    KitQsbProgram p;
    p.statics = word(16);
    for (uint32_t i = 0; i < words; ++i) p.code.push_back(word(word(36) + 4ull * i));
    for (uint32_t i = 0; i < scripts; ++i) {
        std::string s;
        if (!name(word(word(28) + 4ull * i), &s)) return false;
        p.scripts.push_back({s, word(word(24) + 4ull * i)});
    }
    for (uint32_t i = 0; i < pieces; ++i) {
        std::string s;
        if (!name(word(word(32) + 4ull * i), &s)) return false;
        p.pieces.push_back(s);
    }
    // KitQsb_Write leaves zeros here for a program without hosts under a full header: start and
    // count are 0, the fallback below finds no gap, and the loop is skipped.
    if (len >= 52 && word(40) < len) {
        uint64_t start = word(40), n = word(48);
        // A zero count is derived from the gap between the offset table and the names: 100 and 108
        // give two hosts.
        if (n == 0 && word(44) > start && (word(44) - start) % 4 == 0) n = (word(44) - start) / 4;
        if (n >= 1 && n <= 512 && within(start, 4 * n))
            for (uint64_t i = 0; i < n; ++i) {
                std::string s;
                if (!name(word(start + 4 * i), &s)) {
                    // One unterminated name drops the whole list but not the program: a file
                    // written with a full header, hosts and dropLastNul still reads back, without
                    // its hosts.
                    p.hosts.clear();
                    break;
                }
                p.hosts.push_back(s);
            }
    }
    *out = p;
    return true;
}

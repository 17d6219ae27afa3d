// A script engine over a kit-assembled program with a host that records
// every callback, for the script machine's tests.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datakit/qsb_program.h"
#include "datakit/qsbasm.h"
#include "units/qsb.h"
#include "units/qsb_vm.h"

// Assembles script source, sets up an engine on the resulting program and answers its host calls
// with fixed values, so a test can compare `calls` line by line. The engine is given the rig's own
// address as its host; each static callback casts that back, records a line through Record and
// returns its answer. The rig therefore has to stay at one address and cannot be copied. Scripts
// are keyed before the engine is initialised, and the engine is deleted before the program it
// runs.
struct QsbRig {
    // Kept for the rig's lifetime because Listing disassembles it on demand.
    KitQsbProgram kit;
    QsbProgram *program = nullptr;
    QsbEngine *engine = nullptr;
    std::vector<std::string> calls;  // one line a callback
    bool stampCalls = false;         // prefix each line with "@clock "
    // Extra work a callback does after recording (reentrancy tests).
    std::function<void(QsbRig &, const char *what)> onCall;

    // Nodes are named after the program's pieces unless names are given.
    explicit QsbRig(const std::string &source, const std::vector<std::string> *nodes = nullptr)
    {
        kit = KitQsb_MustAssemble(source);
        program = KitQsb_NewProgram(kit);
        Qsb_KeyScripts(program);  // as Qsb_Load does
        engine = Qsb_EngineNew();
        std::vector<std::string> names = nodes ? *nodes : kit.pieces;
        std::vector<const char *> ptrs;
        // The pointers borrow the strings in `names`, so that list must be complete before this
        // loop and unchanged until the engine has been initialised.
        for (const std::string &n : names) ptrs.push_back(n.c_str());
        Qsb_EngineInit(engine, program, int32_t(ptrs.size()), ptrs.data());
        Qsb_SetHost(engine, this, GetUnitValue, CallFunction);
        Qsb_SetSetValueFn(engine, SetValue);
        Qsb_SetSoundFn(engine, PlaySound);
        Qsb_SetEmitSfxFn(engine, EmitSfx);
        Qsb_SetRandomFn(engine, Random);
        Qsb_SetCommandFn(engine, Command);
    }
    ~QsbRig()
    {
        Qsb_EngineDelete(engine);
        Qsb_Free(program);
    }
    QsbRig(const QsbRig &) = delete;
    QsbRig &operator=(const QsbRig &) = delete;

    std::string Listing() const { return KitQsb_Disassemble(kit); }
    // A reference to the live thread, so a test can change its state as well as read it. The slot
    // is not range checked.
    QsbThread &Thread(int slot) { return engine->threads[slot]; }
    std::vector<int32_t> Stack(int slot) const
    {
        // sp counts the entries in use: with sp = 2 the copy holds stack[0] and stack[1], the
        // oldest first, and with sp = 0 it is empty.
        const QsbThread &t = engine->threads[slot];
        return std::vector<int32_t>(t.stack, t.stack + t.sp);
    }
    QsbPieceState &Node(int node) { return engine->pieces[node]; }

    // The line is stored before onCall runs, so work done there that triggers further callbacks
    // adds its lines after this one. The text passed to onCall is only good until such a nested
    // line is added, because the vector may then move its strings.
    void Record(std::string line)
    {
        // At clock 30, "query 4" becomes "@30 query 4".
        if (stampCalls) line = "@" + std::to_string(Qsb_GetClock()) + " " + line;
        calls.push_back(line);
        if (onCall) onCall(*this, calls.back().c_str());
    }

    // Each argument brings its own leading space, so 3 and -1 give " 3 -1" and no arguments give
    // an empty string.
    static std::string Args(int32_t argc, const int32_t *args)
    {
        std::string s;
        for (int32_t i = 0; i < argc; ++i) s += " " + std::to_string(args[i]);
        return s;
    }

    // Answers: a parameter's query is 10 x the parameter, a function's call
    // 1000 + its number, a sound 7, a command 9, a random draw n - 1.
    static int32_t GetUnitValue(void *h, int32_t p)
    {
        static_cast<QsbRig *>(h)->Record("query " + std::to_string(p));
        return p * 10;
    }
    static int32_t CallFunction(void *h, int32_t f, int32_t argc, const int32_t *args)
    {
        // Function 2 called with 3 and -1 records "call 2 (2) 3 -1" and answers 1002.
        static_cast<QsbRig *>(h)->Record("call " + std::to_string(f) + " (" + std::to_string(argc) + ")" +
                                         Args(argc, args));
        return 1000 + f;
    }
    static void SetValue(void *h, int32_t port, int32_t value)
    {
        static_cast<QsbRig *>(h)->Record("set " + std::to_string(port) + " " + std::to_string(value));
    }
    static int32_t PlaySound(void *h, const char *name, int32_t arg)
    {
        static_cast<QsbRig *>(h)->Record(std::string("sound ") + name + " " + std::to_string(arg));
        return 7;
    }
    static void EmitSfx(void *h, int32_t node, int32_t type)
    {
        static_cast<QsbRig *>(h)->Record("sfx " + std::to_string(node) + " " + std::to_string(type));
    }
    static int32_t Random(void *h, int32_t n)
    {
        static_cast<QsbRig *>(h)->Record("random " + std::to_string(n));
        // The same n gives the same answer on every run, so scripts that draw numbers stay
        // repeatable: n = 6 gives 5.
        return n - 1;
    }
    static int32_t Command(void *h, const char *name, int32_t argc, const int32_t *args)
    {
        static_cast<QsbRig *>(h)->Record(std::string("command ") + name + " (" + std::to_string(argc) + ")" +
                                         Args(argc, args));
        return 9;
    }
    // The constructor does not register this callback; a test that wants explosions recorded has
    // to give it to the engine itself.
    static int32_t Explode(void *h, int32_t node, int32_t how)
    {
        static_cast<QsbRig *>(h)->Record("explode " + std::to_string(node) + " " + std::to_string(how));
        return 0;
    }
};

// Assembly source written on one line, statements separated by '|'.
inline std::string QsbRig_Source(const std::string &body)
{
    std::string s = body;
    // Every '|' is replaced, so the source cannot use that character for anything else.
    for (char &c : s)
        if (c == '|') c = '\n';
    return s;
}

// Splits captured standard error into lines.
inline std::vector<std::string> QsbRig_Lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    // Blank lines inside the text are kept, but a final newline adds no empty line: "a\n\nb\n"
    // gives "a", "" and "b". Empty text gives no lines.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then passes the size
        // and the loop ends.
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

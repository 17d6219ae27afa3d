// QSB script files read through the VFS, then every table the program
// offers: script lookups by each name, piece and host names.
#include <cstdint>
#include <cstring>

#include "support/fuzz_game.h"
#include "units/qsb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    FuzzGame_Put("scripts/fuzz.qsb", data, size);
    QsbProgram *program = nullptr;
    if (Qsb_Load(&program, "scripts/fuzz.qsb") == 0) {
        size_t total = 0;
        for (int i = 0; i < program->scriptCount; i++) {
            Qsb_FindScript(program, program->scriptNames[i]);
            total += program->code[program->scriptStarts[i]] & 1;
        }
        for (int i = 0; i < program->pieceCount; i++) total += strlen(program->pieceNames[i]);
        for (int i = 0; i < program->hostNameCount; i++) total += strlen(program->hostNames[i]);
        Qsb_FindScript(program, "Create");
        Qsb_Free(program);
        (void)total;
    }
    FuzzGame_Clear();
    return 0;
}

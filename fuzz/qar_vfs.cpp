// QAR archives as a game folder, a mod or a received map pack brings them:
// mounted by the VFS, listed, and every member read, looked up and dated.
#include <cstdint>
#include <filesystem>

#include "core/mem.h"
#include "data/vfs.h"
#include "support/fuzz_game.h"

// Reading members is bounded by the archive's own limits; this only keeps
// one input from reading thousands of them.
constexpr int kMaxReads = 64;

static void ReadAll(const char *pattern)
{
    char **names = nullptr;
    int count = 0;
    if (VFS_ListFiles(pattern, &names, &count) != 0) return;
    for (int i = 0; i < count; i++) {
        if (i < kMaxReads) {
            uint8_t *bytes = nullptr;
            uint32_t length = 0;
            if (VFS_ReadFile(names[i], &bytes, &length) == 0) VFS_FreeData(bytes);
            VFS_Exists(names[i]);
            char source[64];
            VFS_WhichSource(names[i], source, sizeof source);
        }
        Mem_Free(names[i]);
    }
    Mem_FreeIfSet(names);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    static std::string game = FuzzGame_ScratchPath("qargame");
    static std::string pack = FuzzGame_ScratchPath("received.qmp");
    static bool made = std::filesystem::create_directories(game);
    (void)made;
    VFS_Shutdown();
    if (Fuzz_WriteDiskFile(game + "/fuzz.qar", data, size) != 0 || Fuzz_WriteDiskFile(pack, data, size) != 0)
        return 0;
    VFS_SetModList(nullptr, 0);
    if (VFS_Init(game.c_str()) == 0) {
        ReadAll("*");
        VFS_Exists("fuzz/gamedata/demo.kvt");
        if (VFS_MountMapPack(pack.c_str()) == 0) {
            ReadAll("maps/*");
            VFS_UnmountMapPack(pack.c_str());
        }
        VFS_Shutdown();
    }
    return 0;
}

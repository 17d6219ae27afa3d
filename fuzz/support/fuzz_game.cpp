/*
 * Builds one scratch game folder per process and swaps each input's files in and out of it.
 * FuzzGame_Start lays out game, mod and config folders under a temporary root, writes the base
 * archive and mounts them; it must run before FuzzGame_Put, which builds its paths from g_modDir.
 * Put records each path in g_put, and FuzzGame_Clear unlinks those while the mount stays.
 */
#include "support/fuzz_game.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "data/vfs.h"
#include "datakit/fuzz_seeds.h"
#include "datakit/qar_writer.h"

namespace {

std::string g_root;
std::string g_modDir;
std::vector<std::string> g_put;

void RemoveScratch()
{
    VFS_Shutdown();
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing during exit.
    if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

}  // namespace

int Fuzz_WriteDiskFile(const std::string &path, const uint8_t *bytes, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return -1;
    // Empty input may come with a null pointer, so fwrite is skipped and an empty file still
    // results.
    bool ok = size == 0 || fwrite(bytes, 1, size, f) == size;
    // Buffered bytes may reach the disk only here, so a failed close is a failed write.
    if (fclose(f) != 0) ok = false;
    return ok ? 0 : -1;
}

std::string Fuzz_TempDir()
{
    const char *tmp = getenv("TMPDIR");
    return tmp && tmp[0] ? tmp : "/tmp";
}

void FuzzGame_Start()
{
    if (!g_root.empty()) return;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string pattern = Fuzz_TempDir() + "/qvfuzz-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern then holds the real folder name.
    if (!mkdtemp(pattern.data())) {
        perror("fuzz: cannot make the scratch folder");
        abort();
    }
    g_root = pattern;
    atexit(RemoveScratch);
    g_modDir = g_root + "/mod";
    std::filesystem::create_directories(g_root + "/game");
    std::filesystem::create_directories(g_modDir);
    std::filesystem::create_directories(g_root + "/config");
    setenv("VGR_CONFIG_DIR", (g_root + "/config/").c_str(), 1);
    if (KitQar_Write(g_root + "/game/base.qar", KitQar_FromFiles(KitFuzz_BaseFiles(), KIT_QAR_RAW)) != 0) {
        fprintf(stderr, "fuzz: cannot write the base archive\n");
        abort();
    }
    const char *mods[] = {g_modDir.c_str()};
    VFS_SetModList(mods, 1);
    if (VFS_Init((g_root + "/game").c_str()) != 0) {
        fprintf(stderr, "fuzz: cannot mount the base game folder\n");
        abort();
    }
}

void FuzzGame_Put(const std::string &path, const uint8_t *bytes, size_t size)
{
    std::string full = g_modDir + "/" + path;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path(), ec);
    if (Fuzz_WriteDiskFile(full, bytes, size) != 0) {
        fprintf(stderr, "fuzz: cannot write %s\n", full.c_str());
        abort();
    }
    g_put.push_back(full);
}

void FuzzGame_Put(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FuzzGame_Put(path, bytes.data(), bytes.size());
}

void FuzzGame_Clear()
{
    // A path put twice is listed twice; the second unlink fails and is ignored.
    for (const std::string &p : g_put) unlink(p.c_str());
    g_put.clear();
}

std::string FuzzGame_ScratchPath(const std::string &name) { return g_root + "/" + name; }

std::vector<std::vector<uint8_t>> Fuzz_Files(const uint8_t *data, size_t size, size_t maxParts)
{
    return KitFuzz_Split(data, size, maxParts);
}

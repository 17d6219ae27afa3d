// A downloaded mod zip installed into a scratch root and removed again: the
// path rule and the writes must keep every file under the root, and a
// removal must leave the root empty again.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "net/modinstall.h"
#include "net/modregistry.h"
#include "support/fuzz_game.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string base = Fuzz_TempDir() + "/qv-fuzz-modzip-" + std::to_string(getpid());
    static const std::string root = base + "/root";
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::create_directories(root, ec);
    fs::create_directories(base + "/canary", ec);
    ModRegistryEntry entry{};
    strcpy(entry.id, "fine-pack");
    strcpy(entry.name, "Fine Pack");
    strcpy(entry.version, "1.0");
    strcpy(entry.modset, "fine-pack");
    entry.fingerprint = 1;
    char out[512];
    int rc = ModInstall_FromZip(root.c_str(), &entry, data, size, out, sizeof out);
    if (rc == 0 && ModInstall_Remove(root.c_str(), "fine-pack", out, sizeof out) != 0) abort();
    // Nothing may land beside the root, and a failed install or a removal
    // leaves no file behind.
    for (const auto &e : fs::directory_iterator(base, ec))
        if (e.path().filename() != "root" && e.path().filename() != "canary") abort();
    if (!fs::is_empty(base + "/canary", ec)) abort();
    for (const auto &e : fs::recursive_directory_iterator(root, ec))
        if (!e.is_directory()) abort();
    fs::remove_all(base, ec);
    return 0;
}

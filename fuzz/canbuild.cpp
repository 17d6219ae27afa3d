// Builders' lists read through the VFS: the input's files (joined by
// KIT_FUZZ_FILE_MARK) become the entries of one builder's folder, named after
// the loaded defs and one name that matches none; the list is read, sorted
// and asked with and without bans.
#include <cstdint>
#include <string>

#include "datakit/canbuild.h"
#include "datakit/uvd.h"
#include "support/fuzz_game.h"
#include "units/buildables.h"
#include "units/unit_defs.h"

namespace {

void LoadDefsOnce()
{
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    for (const char *name : {"FUZZBUILDER", "FUZZUNIT", "OTHER"}) {
        KitUvd u = KitUvd_Preset(KitUvdKind::Builder, name, "SELVANE");
        std::string text = KitUvd_Text(u), lower;
        for (const char *c = name; *c; c++) lower += char(*c + 32);
        FuzzGame_Put("units/" + lower + ".uvd", std::vector<uint8_t>(text.begin(), text.end()));
    }
    Units_LoadDefs(0);
    FuzzGame_Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    LoadDefsOnce();
    static const char *const names[] = {"fuzzunit", "other", "fuzzbuilder", "nosuchunit.a", "FuzzUnit.b"};
    const auto parts = Fuzz_Files(data, size, 5);
    for (size_t i = 0; i < parts.size(); i++)
        FuzzGame_Put(std::string("data/canbuild/fuzzbuilder/") + names[i] + ".kvt", parts[i]);
    Units_ForgetBuildables();
    const int builder = Units_FindDefByName("FUZZBUILDER");
    int32_t out[BUILDABLE_MAX];
    Units_GetBuildables(builder, out, BUILDABLE_MAX, 0);
    Units_GetBuildables(builder, out, 2, 1);
    Units_CanBuild(builder, Units_FindDefByName("OTHER"));
    FuzzGame_Clear();
    return 0;
}

/*
 * Writes sample mods to disk or returns them as bytes: a working demo pack with its preset,
 * deliberately broken mods, and a small download registry. The text builders and the file writer
 * at the top serve the functions below. Archives are built in memory first, with a fixed date and
 * repeatable filler where these are used, and then stored. Functions that write to disk return 0
 * or -1 and fill the error text if the caller passed one.
 */
#include "datakit/mods.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "datakit/kit_files.h"
#include "datakit/qar_writer.h"
#include "datakit/units_demo.h"
#include "datakit/uvd.h"
#include "datakit/demo.h"
#include "datakit/zip_writer.h"
#include "core/sha256.h"

// Strings are inserted as they are, without JSON escaping, so they must not contain quotes or
// backslashes. An empty name leaves out its line, and an empty selection gives an empty list.
std::string KitMod_PresetJson(const std::string &id, const std::string &name,
                              const std::vector<std::string> &selected, bool enabled)
{
    std::string s = "{\n  \"id\": \"" + id + "\",\n";
    if (!name.empty()) s += "  \"name\": \"" + name + "\",\n";
    s += "  \"mods\": {\n    \"enabled\": ";
    s += enabled ? "true" : "false";
    s += ",\n    \"selectedMods\": [";
    for (size_t i = 0; i < selected.size(); ++i) s += (i ? ", \"" : "\"") + selected[i] + "\"";
    s += "]\n  }\n}\n";
    return s;
}

std::string KitMod_Kvt(const std::string &name, const std::string &version, uint64_t fingerprint)
{
    std::string s = "[MOD]\n{\nname=" + name + ";\n";
    if (!version.empty()) s += "version=" + version + ";\n";
    // Zero stands for no fingerprint and drops the line. Other values are padded to 16 hex digits,
    // so 0x1f becomes 000000000000001f.
    if (fingerprint != 0) {
        char fp[32];
        std::snprintf(fp, sizeof fp, "%016" PRIx64, fingerprint);
        s += std::string("fingerprint=") + fp + ";\n";
    }
    return s + "}\n";
}

static bool WriteText(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closing comes first in the condition, so the file is closed even after a short write. Its
    // result counts as well, because buffered bytes may fail only when they are flushed.
    return std::fclose(f) == 0 && ok;
}

int KitDemo_MakeMods(const std::string &gameDir, std::string *err)
{
    std::string folder = gameDir + "/Mods/Demo Pack";
    std::string presets = gameDir + "/Corvelpack/Presets";
    std::error_code ec;
    // Errors from creating folders are not checked here; a missing folder shows up as a failed
    // write below.
    std::filesystem::create_directories(folder, ec);
    std::filesystem::create_directories(presets, ec);

    // One unit of the demo, tougher: enough to see that the pack is mounted.
    const KitDemoUnit &u = KitDemo_Units().front();
    std::string lower;
    for (const char *c = u.unitname; *c; ++c) lower += char(*c >= 'A' && *c <= 'Z' ? *c + 32 : *c);
    KitUvd uvd = KitUvd_Preset(u.kind, u.unitname, "SEL");
    KitUvd_Set(uvd, "Name", "Demo Pack " + lower);
    KitUvd_Set(uvd, "MaxDamage", "4000");
    KitFileList files = {{"units/" + lower + ".uvd", Kit_Bytes(KitUvd_Text(uvd))}};
    std::vector<KitQarMember> members = KitQar_FromFiles(files, KIT_QAR_RAW, false, KIT_DEMO_DATE);
    // The same members are stored twice, inside the pack's folder and loose under Mods. The chain
    // stops at the first failure, and files already written stay behind.
    bool ok = KitQar_Write(folder + "/demo-pack.qar", members) == 0 &&
              KitQar_Write(gameDir + "/Mods/demo-pack.qar", members) == 0 &&
              WriteText(folder + "/mod.kvt", KitMod_Kvt("Demo Pack", "1.0", 0x51ed5eedc0ffee01ull)) &&
              WriteText(presets + "/demo.preset.json",
                        KitMod_PresetJson("demo-preset", "Demo Preset", {"demo-pack.qar"}));
    if (!ok && err) *err = "Cannot write the demo's mods under " + gameDir + ".";
    return ok ? 0 : -1;
}

// Bytes that do not compress, the same every run: a fixed linear
// congruential sequence.
static std::string NoiseBytes(size_t n)
{
    std::string bytes(n, '\0');
    // The fixed seed makes the sequence repeatable, and the arithmetic wraps at 32 bits by design.
    uint32_t x = 0x2545f491u;
    for (char &c : bytes) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte, because the low bits of such a generator repeat quickly: the lowest
        // byte has a period of at most 256.
        c = char(x >> 24);
    }
    return bytes;
}

// Creates a mod folder whose mod.kvt is well formed, so the fault lies in the archive alone. The
// cases go from bytes that are no archive, through an archive cut short, to a sound archive with a
// junk unit definition inside.
int KitMod_MakeBroken(const std::string &modRoot, const std::string &folder, const std::string &archive,
                      KitModFault fault, std::string *err)
{
    const std::string dir = modRoot + "/Mods/" + folder, path = dir + "/" + archive;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const KitDemoUnit &monarch = KitDemo_Units().front();
    KitUvd uvd = KitUvd_Preset(monarch.kind, monarch.unitname, "SEL");
    std::string text = KitUvd_Text(uvd), member = "units/";
    // Builds the path of the first demo unit's definition in lower case, matching the name that
    // KitDemo_MakeMods uses.
    for (const char *c = monarch.unitname; *c; ++c) member += char(*c >= 'A' && *c <= 'Z' ? *c + 32 : *c);
    member += ".uvd";
    bool ok = WriteText(dir + "/mod.kvt", KitMod_Kvt(folder, "1.0", 0));
    switch (fault) {
    case KitModFault::RandomArchive: ok = ok && WriteText(path, NoiseBytes(4096)); break;
    case KitModFault::CutArchive:
        ok = ok && KitQar_Write(path, KitQar_FromFiles({{member, Kit_Bytes(text)}}, KIT_QAR_RAW)) == 0;
        // Cuts a complete archive down to its first 60 bytes, so it begins correctly and then ends
        // too early. A successful call also clears ec, so an earlier folder error is not counted
        // here.
        std::filesystem::resize_file(path, 60, ec);
        ok = ok && !ec;
        break;
    case KitModFault::JunkMonarch:
        ok = ok && KitQar_Write(path, KitQar_FromFiles({{member, Kit_Bytes("\x01\x7f junk, no definition \xfe\n")}},
                                                       KIT_QAR_RAW)) == 0;
        break;
    }
    if (!ok && err) *err = "Cannot write the broken mod " + path + ".";
    return ok ? 0 : -1;
}

std::string KitMod_FinePackArchive(size_t bulkBytes)
{
    // A sound archive: a mod whose archive cannot be read is not played.
    KitFileList files = {{"gamedata/fine.txt", Kit_Bytes(std::string(3000, 'f'))}};
    // Noise rather than repeated letters, so that zipping cannot shrink it and the download really
    // grows by about bulkBytes. Zero leaves the member out.
    if (bulkBytes > 0) files.push_back({"gamedata/bulk.bin", Kit_Bytes(NoiseBytes(bulkBytes))});
    const std::vector<uint8_t> bytes = KitQar_Build(KitQar_FromFiles(files, KIT_QAR_RAW, false, KIT_DEMO_DATE));
    return std::string(bytes.begin(), bytes.end());
}

std::string KitMod_FinePackZip(size_t bulkBytes)
{
    return KitZip_FolderMod("Fine Pack", "fine.qar", KitMod_FinePackArchive(bulkBytes));
}

int KitMod_WriteRegistry(const std::string &folder, std::string *err, uint64_t fingerprint, size_t bulkBytes)
{
    // Sixteen hex digits and the terminating zero. Unlike in KitMod_Kvt, a fingerprint of 0 is
    // still written, as sixteen zeros.
    char fpHex[17];
    std::snprintf(fpHex, sizeof fpHex, "%016llx", static_cast<unsigned long long>(fingerprint));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Built before the index, which quotes its size and SHA-256. The same bytes are written to
    // disk below, so the two agree.
    std::string zip = KitMod_FinePackZip(bulkBytes);
    uint8_t digest[32];
    char hex[65];
    Sha256_Digest(zip.data(), zip.size(), digest);
    Sha256_ToHex(digest, hex);
    // Two kinds of entry: the first can be downloaded and checked by size and hash, the second has
    // only a page and instructions for installing by hand.
    std::string index =
        "{\"registry\":1,\"mods\":[{\"id\":\"fine-pack\",\"name\":\"Fine Pack\",\"version\":\"1.0\","
        "\"author\":\"Ann\",\"page\":\"https://example.org/fine\",\"modset\":\"fine-pack\","
        "\"url\":\"https://example.org/fine.zip\",\"size\":" +
        std::to_string(zip.size()) + ",\"sha256\":\"" + hex +
        "\",\"fingerprint\":\"" + fpHex + "\"},"
        "{\"id\":\"by-hand\",\"name\":\"By Hand\",\"version\":\"2\",\"author\":\"Bo\","
        "\"page\":\"https://example.org/hand\",\"manual\":\"Unpack it into Mods.\"}]}\n";
    bool ok = WriteText(folder + "/index.json", index) && WriteText(folder + "/fine-pack.zip", zip);
    if (!ok && err) *err = "Cannot write the registry fixtures under " + folder + ".";
    return ok ? 0 : -1;
}

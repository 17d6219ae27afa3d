// Mod sets for tests and the demo: preset JSON, mod.kvt texts and the demo's
// mod folder with its preset.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A preset naming files of the Mods folder. enabled false writes "false".
std::string KitMod_PresetJson(const std::string &id, const std::string &name,
                              const std::vector<std::string> &selected, bool enabled = true);
// The mod.kvt lines a set declares; an empty version or a fingerprint of 0
// leaves that line out.
std::string KitMod_Kvt(const std::string &name, const std::string &version, uint64_t fingerprint);

// The demo's mod folder "Mods/Demo Pack" (a mod.kvt and one archive changing
// one unit) and a preset "demo-preset" naming a copy of that archive.
// 0, or -1 with a sentence in err.
int KitDemo_MakeMods(const std::string &gameDir, std::string *err);

// A mod that cannot be played as it is, for tests: its archive is random
// bytes or cut to 60 bytes, or its archive holds the monarch's definition
// (units/selmonarch.uvd) as junk.
enum class KitModFault { RandomArchive, CutArchive, JunkMonarch };
// The mod folder "Mods/<folder>" under modRoot, with a mod.kvt naming it and
// one archive "<archive>". 0, or -1 with a sentence in err.
int KitMod_MakeBroken(const std::string &modRoot, const std::string &folder, const std::string &archive,
                      KitModFault fault, std::string *err);

// A registry fixtures folder for the test relay: "index.json" listing
// fine-pack (one click, a folder mod "Fine Pack" with one archive) and
// by-hand (manual), and "fine-pack.zip". fine-pack declares the data
// fingerprint given (a walk gives the one the set really makes on its game
// data). bulkBytes > 0 makes its archive that much larger with bytes that do
// not compress (a mod the size of a real one). 0, or -1 with a sentence in err.
int KitMod_WriteRegistry(const std::string &folder, std::string *err, uint64_t fingerprint = 0xc0ffee01u,
                         size_t bulkBytes = 0);
// The zip that fine-pack downloads, and the archive "fine.qar" it holds.
std::string KitMod_FinePackZip(size_t bulkBytes = 0);
std::string KitMod_FinePackArchive(size_t bulkBytes = 0);

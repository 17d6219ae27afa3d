// Installing a mod from a checked zip into the mod root, and removing it
// again by the list of files it brought.
#pragma once
#include <cstddef>
#include <cstdint>

struct ModRegistryEntry;

enum { MODINSTALL_MAX_FILES = 4096, MODINSTALL_MAX_PATH = 399 };
constexpr uint64_t MODINSTALL_MAX_UNPACKED = 256ull << 20;

// Unpacks the zip into the root: every file or none. Over an earlier version
// of the same id it replaces that version whole: the old files that the new
// one does not bring are gone after it, and a failure leaves the old version
// as it was. A change cut off (the process killed) is finished or undone by
// the next ModInstall_Recover, install or removal, from its journal
// "Mods/<id>.registry.journal". 0, or -1 with a sentence.
int ModInstall_FromZip(const char *modRoot, const ModRegistryEntry *entry, const void *bytes, size_t length,
                       char *out, size_t size);
// Finishes or undoes every change cut off in the root (a change that
// another running process holds is left to it) and deletes the temporaries
// no running process writes. The count of changes dealt with (out: a
// sentence on the last), or -1 with a sentence when one could not be.
int ModInstall_Recover(const char *modRoot, char *out, size_t size);
int ModInstall_Remove(const char *modRoot, const char *id, char *out, size_t size);
// 1 and the version when the id's list file reads whole, else 0.
int ModInstall_GetInstalledVersion(const char *modRoot, const char *id, char *out, size_t size);
// 1: install at out; 0: pass over; -1: refuse.
int ModInstall_MapZipPath(const char *name, char *out, size_t size);
// Deletes root/path and then its emptied folders up to Mods or
// Corvelpack/Presets.
void ModInstall_RemoveFile(const char *modRoot, const char *relative);
// 1 when id is 1 to maxLength of a-z, 0-9 and "-", not beginning with "-"
// (mod ids take 47, mod set ids 63).
int ModInstall_IsModId(const char *id, size_t maxLength);

// Makes the nth file write from now on fail (1 = the next one; 0 = never).
void ModInstall_FailWriteForTest(int nth);  // for tests
// The same for the renames that put files in place or move old ones aside.
void ModInstall_FailRenameForTest(int nth);  // for tests
// Stops the process (SIGSTOP) just before the nth change to the disk from
// now on (folder made or removed, file created, piece written, rename,
// removal), so that a test can kill it there (0 = never).
void ModInstall_StopAtStepForTest(int nth);  // for tests

// The save-image editor: reads a finished save file (the container's
// 240-byte header, then sections of a 16-byte head and their bytes) on its
// own, lets a test replace, drop, truncate or append a section and patch
// bytes, counts or record sizes, and writes the image again with the sizes,
// the section count and the integrity hash put right. Sections are written
// uncompressed; an edit never leaves a stale size or hash behind unless the
// test asks for it (KitSaveImage::keepHash).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/scenario.h"

struct KitSaveSection {
    std::string tag;  // four characters
    uint16_t version = 1;
    uint16_t flags = 0;  // the compressed bit is dropped on writing
    std::vector<uint8_t> bytes;  // inflated
};

struct KitSaveImage {
    std::vector<uint8_t> header;  // 240 bytes
    std::vector<KitSaveSection> sections;
    bool keepHash = false;        // write the old hash (a damaged file)
};

// false when the bytes are not a save image (short, a section running past
// the end, or one that does not inflate).
bool KitSave_Read(const std::vector<uint8_t> &file, KitSaveImage *out);
std::vector<uint8_t> KitSave_Write(const KitSaveImage &image);

// NULL when the image has no such section.
KitSaveSection *KitSave_Find(KitSaveImage &image, const std::string &tag);
// Each answers false when the tag is not there.
bool KitSave_Replace(KitSaveImage &image, const std::string &tag, const std::vector<uint8_t> &bytes);
bool KitSave_Drop(KitSaveImage &image, const std::string &tag);
bool KitSave_Truncate(KitSaveImage &image, const std::string &tag, size_t length);
bool KitSave_Patch(KitSaveImage &image, const std::string &tag, size_t offset, const std::vector<uint8_t> &bytes);
bool KitSave_PatchU32(KitSaveImage &image, const std::string &tag, size_t offset, uint32_t value);
// A table section's record count (offset 0) and record size (offset 4).
bool KitSave_SetTableCount(KitSaveImage &image, const std::string &tag, uint32_t count);
bool KitSave_SetRecordSize(KitSaveImage &image, const std::string &tag, uint16_t size);
// Where record index of a table section starts (past its 6-byte head).
size_t KitSave_RecordAt(KitSaveImage &image, const std::string &tag, uint32_t index);
// Lays every record of a table section out again at size bytes: longer ones
// cut (an older, shorter form), shorter ones padded with zeros.
bool KitSave_ResizeRecords(KitSaveImage &image, const std::string &tag, uint16_t size);
// Lays every free slot of the unit table (UNIT) out as a writer that stops
// at a free slot's state, handle and place does: every other byte of its
// record zero, whatever the record size. The number of free slots.
int KitSave_BareFreeSlots(KitSaveImage &image);
// Offsets in the unit route list (UPTH) and unit script state (UQSB): the
// head of route entry index, the head of script entry index and the record
// of thread t in it; 0 when there is no such entry.
size_t KitSave_RouteEntryAt(KitSaveImage &image, uint32_t index);
size_t KitSave_ScriptEntryAt(KitSaveImage &image, uint32_t index);
size_t KitSave_ScriptThreadAt(KitSaveImage &image, uint32_t index, int thread);
void KitSave_Append(KitSaveImage &image, const KitSaveSection &section);
void KitSave_PatchHeader(KitSaveImage &image, size_t offset, const std::vector<uint8_t> &bytes);
void KitSave_PatchHeaderU32(KitSaveImage &image, size_t offset, uint32_t value);

// The fuzz input of the battle save target: the first byte picks a section
// of the image (modulo their number), the rest takes its place. An empty
// input leaves the image as it is.
std::vector<uint8_t> KitSave_SpliceFuzzInput(const std::vector<uint8_t> &file, const uint8_t *data, size_t size);

// The map scenario the battle save tests and fuzz target run: rules only (a
// greeting, a timer, a second message after eight seconds), no start units.
KitScenarioDesc KitSave_RulesOnlyScenario();

// Seeds of the battle save target: each section index with payloads of the
// sizes its section has.
std::vector<std::vector<uint8_t>> KitSave_FuzzSeeds();

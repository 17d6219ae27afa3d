// What the battle save's files share and nobody else needs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "battle/battle_save.h"
#include "core/bytes.h"

struct SaveReader;
struct StrTable;

// Our own optional section: the unit definition count and the fingerprint of
// the whole list in load order.
constexpr const char *BATTLE_SAVE_DEF_LIST_TAG = "UDLF";

struct BattleSave {
    SaveReader *file;
    BattleSaveSummary summary;
    int32_t *defLocal;  // per DEFS entry: this installation's definition
    uint8_t *defKind;   // per DEFS entry: BATTLE_SAVE_DEF_*
    int32_t defCount;
};

// The save's string table decoded anew (free with StrTable_Free), or NULL
// when STRT is missing or malformed.
StrTable *BattleSave_DecodeNames(BattleSave *save);

// A float from a section is used only when finite.
bool BattleSave_Finite(float v);

// The pending picture as a THMB payload (free with Mem_Free), or NULL.
uint8_t *BattleSave_TakeThumbnailSection(size_t *outLength);

// Little-endian signed and float fields of the sections.
inline void BattleSave_PutI16(uint8_t *p, int v) { Bytes_PutU16(p, uint16_t(v)); }
inline int16_t BattleSave_GetI16(const uint8_t *p) { return int16_t(Bytes_GetU16(p)); }
inline void BattleSave_PutI32(uint8_t *p, int32_t v) { Bytes_PutU32(p, uint32_t(v)); }
inline int32_t BattleSave_GetI32(const uint8_t *p) { return int32_t(Bytes_GetU32(p)); }
inline void BattleSave_PutF32(uint8_t *p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Bytes_PutU32(p, bits);
}
inline float BattleSave_GetF32(const uint8_t *p)
{
    const uint32_t bits = Bytes_GetU32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The short names the section codecs use.
namespace battle_save_fields {
constexpr auto PutI16 = BattleSave_PutI16;
constexpr auto GetI16 = BattleSave_GetI16;
constexpr auto PutI32 = BattleSave_PutI32;
constexpr auto GetI32 = BattleSave_GetI32;
constexpr auto PutF32 = BattleSave_PutF32;
constexpr auto GetF32 = BattleSave_GetF32;
}  // namespace battle_save_fields

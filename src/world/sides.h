// The game's sides (races), read lazily from the side data and again
// whenever the set of mounted files changes.
#pragma once
#include <cstddef>
#include <cstdint>

struct KvtReader;

constexpr int SIDES_MAX = 16;

struct SideRecord {
    char name[32];
    char namePrefix[8];            // at most 3 characters
    char commander[32];            // empty: not playable
    char logoSpriteFile[32];
    char logoArt[32];
    char buildSparkleSpriteFile[32];
    char buildSparkleAnim[32];
    char resurrectSparkleSpriteFile[32];
    char resurrectSparkleAnim[32];
    char buildPalette[32];
    char palette[32];
    char nimbus[32];
    char stoneAnim[32];
    char frozenAnim[32];
    char underAttackSound[32];
    float underAttackDelay;        // seconds, 0..86400, default 30
    int32_t musicTracks[16];
    int32_t musicTrackCount;
    uint8_t fogColour[3];
};

struct SideTable {
    SideRecord sides[SIDES_MAX];
    int32_t count;
    int32_t loaded;
    uint32_t generation;
};

extern SideTable g_SideTable;

void Sides_Load();
int Sides_GetCount();
const SideRecord *Sides_Get(int side);
// A side's music tracks and their count; -1 for a side outside the table.
int Sides_MusicTracks(int side, const int32_t **tracks);
int Sides_IsPlayable(int side);
void Sides_GetDisplayName(int side, char *buffer, size_t size);
int Sides_FindByPrefix(const char *text);
int Sides_FindNamedIn(const char *text);
int Sides_AllowedForMode(int side, int mode, int flag);
int Sides_NextPlayable(int current, int mode, int flag);
// Fills one record from the current section of the reader.
void Sides_ReadSection(KvtReader *reader, SideRecord *record);
// Forgets the table so the next query reads it again.
void Sides_Reset();

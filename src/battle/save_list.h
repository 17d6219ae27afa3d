// Save names, the played-time text and the list of saves in a folder: what
// the save browser shows of each file (map, side, played time, saving time)
// or why it cannot be read. The replay browser lists its own files through
// the same listing with a summary of its own.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveListEntry {
    char name[64];       // the file name without its extension
    char path[1200];     // the folder and the file name
    // Filled by the summary callback.
    char mapName[96];
    char sideName[32];
    char playedTime[16];
    uint64_t saveTime;   // seconds since 1970
    uint32_t readable;
    char error[256];
    uint32_t user;       // the replay browser's
};

// Answers of BattleSave_CheckName.
enum : int { SAVE_NAME_VALID = 0, SAVE_NAME_EMPTY = 1, SAVE_NAME_INVALID = 2 };

// Whether a text may name a save file: empty (or blank), too long for the
// name field with its extension, or holding what a file name must not.
int BattleSave_CheckName(const char *text);
// "hh:mm:ss" of the ticks (hours not wrapped); 0 ticks a second reads as 60.
void BattleSave_FormatTicks(uint32_t ticks, uint32_t ticksPerSecond, char *out, size_t size);

using SaveListSummaryFn = void (*)(SaveListEntry *entry);
// The saves folder lives with the program's paths above the battle; start-up
// registers it. Without it nothing is listed.
using SaveListFolderFn = const char *(*)();
void SaveList_SetFolderSource(SaveListFolderFn fn);

// Every file of the saves folder whose name ends in the extension (letter
// case aside), folders skipped, at most maxCount, each handed to the callback
// once named. The entries (a new array, free with Mem_FreeIfSet) in the order
// the folder gives them; the count, or -1 for bad arguments.
int SaveList_ListFolder(const char *extension, SaveListSummaryFn callback, int maxCount, SaveListEntry **outList);
// The ".qvsave" files with their summaries.
int SaveList_ListSaves(SaveListEntry **outList);
// Loads the entry's save and fills its summary, or its error text.
void SaveList_ReadSummary(SaveListEntry *entry);

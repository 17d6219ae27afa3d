// Battle saves: a running battle written to memory or a file and read back.
// Stand-in until battle saves are built: no save can be read yet.
#pragma once
#include <cstddef>
#include <cstdint>

struct BattleSave;

// A loaded save, or NULL with a sentence in the error text.
BattleSave *BattleSave_LoadMemory(const uint8_t *bytes, size_t size, char *error, size_t errorSize);
void BattleSave_Free(BattleSave *save);
// Applies a loaded save to the world the loading sequence just built: 0,
// or -1 with a sentence in err.
int BattleSave_Apply(BattleSave *save, char *err, size_t errSize);

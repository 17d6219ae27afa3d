// Stand-in until battle saves are built: every save is refused with a
// sentence, so a received snapshot makes the match ask for the turn log.
#include "battle/battle_save.h"

#include "core/text.h"

BattleSave *BattleSave_LoadMemory(const uint8_t *bytes, size_t size, char *error, size_t errorSize)
{
    (void)bytes;
    (void)size;
    Text_Copy(error, errorSize, "This build cannot read battle saves yet.");
    return nullptr;
}

void BattleSave_Free(BattleSave *save) { (void)save; }

int BattleSave_Apply(BattleSave *save, char *err, size_t errSize)
{
    (void)save;
    Text_Copy(err, errSize, "This build cannot apply battle saves yet.");
    return -1;
}

// The maps the game and its add-ons ship, by fingerprint key. Their rows are
// data of the shipped game, which this engine has none of: the table stays
// empty until someone with the game fills it, and classification then rests
// on where a map is read from and on its name. Keep the rows sorted by key.
#include "net/mapxfer.h"

const ShippedMapRow g_ShippedMapTable[] = {
    {0, 0, nullptr},  // placeholder so the array is not empty; never matched
};
const int g_ShippedMapCount = 0;

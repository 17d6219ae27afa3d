// Stand-in until the fighter orders are built: fighters get no orders from
// the think, builders neither flee, escort, engage nor look for a spot.
#include "ai/ai.h"

void AI_FighterStep(GameWorld *, const Unit *, int, int, int, const UnitDef *, const AIFighterContext *) {}
int AI_BuilderFlee(const Unit *, int, int, const UnitDef *) { return 0; }
void AI_StartEscort(const Unit *, int, int, int, int, int32_t) {}
int AI_EngageNearest(GameWorld *, const Unit *, int, int, const UnitDef *) { return 0; }
int AI_IsGoodParkingSpot(GameWorld *, const Unit *, int, int, int) { return 1; }
int AI_FindParkingSpot(GameWorld *, const Unit *, int, int, int, int, int32_t *, int32_t *) { return 0; }
int AI_PickSpotNearHome(GameWorld *, const Unit *, int, int, int32_t *, int32_t *) { return 0; }

// Stand-in until the small unit queries are built: the water-clip rule is
// answered here from the definition alone. The registration of the drawing
// calls is real.
#include "units/render_facts.h"

#include "base/appcontext.h"
#include "core/text.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace {
int (*g_DepthQuery)(AppContext *app);
void (*g_ReleaseBuffers)();
}  // namespace

int Units_IsWaterClipped(const Unit *unit)
{
    if (!unit) return 0;
    const UnitDef *def = Units_GetDef(unit->defIndex);
    if (!def) return 0;
    if (!(def->maxvelocity > 0)) return 1;
    return def->floater && !def->canhover && Text_EqualNoCase(def->damagecategory, "naval") ? 1 : 0;
}

int Units_CanDrawModelDepth(AppContext *app)
{
    if (!app || !app->renderer || !g_DepthQuery) return 0;
    return g_DepthQuery(app) ? 1 : 0;
}

void Units_SetModelDepthQuery(int (*available)(AppContext *app)) { g_DepthQuery = available; }
void Units_SetDrawBufferRelease(void (*release)()) { g_ReleaseBuffers = release; }

void Units_ReleaseDrawBuffers()
{
    if (g_ReleaseBuffers) g_ReleaseBuffers();
}

// "units_build": construction on the kit battle map, the world set up by
// hand. Seat 1's builder raises a factory with its monarch helping, then
// the factory makes three swordsmen that patrol from its rally point; seat
// 2's builder repairs a hurt swordsman, reclaims its archer and repeats a
// build of swordsmen; 3,000 ticks.
#include "datakit/battle_map.h"
#include "datakit/q3m.h"
#include "datakit/qsbasm.h"
#include "datakit/units_demo.h"
#include "datakit/uvd.h"
#include "determinism/scenarios.h"
#include "units/construction.h"
#include "units/factory.h"
#include "units/orders.h"
#include "units/placement.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/maplist.h"
#include "world/wind.h"
#include "world/world.h"

namespace {

int g_Slots[2][4];  // monarch, builder, sword, archer of each seat
int g_Factory = -1;
bool g_Enqueued = false;

int Def(const char *name) { return Units_FindDefByName(name); }

void Orders(int tick)
{
    const int works = Def("SELWORKS");
    // Both seats' pools stay stocked: the scenario is about building, not
    // the economy.
    for (ManaPool &pool : World_Get()->manaPools)
        if (pool.storage > 0 && pool.mana < 500.0f) pool.mana = 500.0f;
    if (tick == 0) {
        int x = 460, z = 420;
        Units_SnapBuildPosition(works, 0, &x, &z);
        Units_OrderBuild(g_Slots[0][1], works, x, z, 0, 0);
        Units_OrderBuild(g_Slots[0][0], works, x, z, 0, 0);
        Units_GetRecord(g_Slots[1][2])->hp = 100;
        Units_OrderRepair(g_Slots[1][1], g_Slots[1][2]);
    }
    if (tick == 400) Units_OrderReclaim(g_Slots[1][1], g_Slots[1][3]);
    if (tick == 1700) Units_OrderBuild(g_Slots[1][1], Def("VRNSWORD"), 1100, 900, 0, 1);
    if (g_Factory < 0 && tick % 10 == 0) {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        for (int s = 0; s < count; s++)
            if (units[s].state == UNIT_ALIVE && units[s].defIndex == works) g_Factory = s;
    }
    const Unit *f = g_Factory >= 0 ? Units_GetRecord(g_Factory) : nullptr;
    if (!g_Enqueued && f && f->state == UNIT_ALIVE && !f->underConstruction) {
        Unit *fu = Units_GetRecord(g_Factory);
        Units_FactoryRallyOrder(fu, UNIT_ORDER_PATROL, 700, 600, QUEUE_REPLACE);
        Units_FactoryRallyOrder(fu, UNIT_ORDER_MOVE, 800, 500, QUEUE_APPEND);
        Units_FactoryEnqueue(g_Factory, Def("SELSWORD"), 3, 0);
        g_Enqueued = true;
    }
}

KitFileList Files()
{
    KitFileList files = KitBattle_Files();
    KitUvd works = KitUvd_Preset(KitUvdKind::Factory, "SELWORKS", "SELVANE");
    KitUvd_Set(works, "workertime", "400");
    // Land footings above the sea: a land building on a map with water.
    KitUvd_Set(works, "minwaterdepth", "-255");
    KitUvd_Set(works, "yardmap", "oooo oooo oooo oooo");
    files.push_back({"units/selworks.uvd", Kit_Bytes(KitUvd_Text(works))});
    files.push_back({"scripts/selworks.qsb", KitQsb_Write(KitQsb_MustAssemble(KitDemo_UnitScript(KitUvdKind::Factory)))});
    files.push_back({"objects3d/selworks.q3m", KitQ3m_Write(KitQ3m_UnitModel(24, "sel_selworks"))});
    return files;
}

int Run(DetChain *chain, std::string *err)
{
    g_Factory = -1;
    g_Enqueued = false;
    DetGame game(Files());
    if (!game.ok()) {
        *err = "The kit game folder could not be mounted.";
        return -1;
    }
    if (Det_CreateKitBattle(5151, 2000, err) != 0) return -1;
    GameWorld *w = World_Get();
    int rc = Det_LoadKitBattleWorld(err);
    if (rc == 0) {
        static const char *const kinds[] = {"MONARCH", "BUILDER", "SWORD", "ARCHER"};
        for (int seat = 1; seat <= 2; ++seat) {
            Mana_AddStorage(w->manaPools, seat, 2000, 20.0f);
            Mana_Add(w->manaPools, seat, 2000.0f);
            for (int k = 0; k < 4; ++k) {
                const std::string name = std::string(seat == 1 ? "SEL" : "VRN") + kinds[k];
                const int x = seat == 1 ? 300 + 40 * k : 1000 + 40 * k, z = seat == 1 ? 400 : 800;
                g_Slots[seat - 1][k] = Units_SpawnUncapped(Units_FindDefByName(name.c_str()), seat, unsigned(seat), x, z);
                if (g_Slots[seat - 1][k] < 0) rc = -1;
            }
        }
        if (rc != 0) *err = "A kit unit could not be spawned.";
        for (int seat = 1; seat <= 2; ++seat) Fog_Update(w, seat);
    }
    if (rc == 0 && Def("SELWORKS") < 0) {
        *err = "The factory of the scenario is missing.";
        rc = -1;
    }
    if (rc == 0) Det_RunTicks(3000, Orders, chain);
    World_Destroy(nullptr);
    return rc;
}

}  // namespace

static const int registered =
    Det_Register({"units_build", "a factory raised by two builders, its production, repair, reclaim, repeat builds", Run});

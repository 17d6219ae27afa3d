/*
 * Supplies a small map and the game files that go with it, for testing units that walk and ships
 * that float. The map and the movement classes belong together: the classes' water limits split
 * the map into land for walkers and a basin for ships. The file list is built in memory, with unit
 * definitions edited from presets and written as text, then joined by models, a script and the
 * build lists.
 */
#include "datakit/movement_kit.h"

#include "datakit/canbuild.h"
#include "datakit/moveclass.h"
#include "datakit/q3m.h"
#include "datakit/qsbasm.h"
#include "datakit/uvd.h"

namespace {

KitFile Text(const std::string &path, const std::string &text) { return {path, {text.begin(), text.end()}}; }

// Pieces count from 0, so #3 is light (base 0, turret 1, barrel 2). Reordering the .piece line
// changes the answer.
const char *kShipyardScript = R"(
.piece base turret barrel light
script Create:
	return
script QueryBuildInfo:
	push #3
	pop local[0]
	return
)";

}  // namespace

KitTrqDesc KitMove_Map()
{
    KitTrqDesc d;
    d.width = d.height = 64;
    d.seaLevel = KIT_MOVE_SEA;
    d.heights.assign(64 * 64, KIT_MOVE_LAND);
    // Cells are stored row by row at z * 64 + x, so the wall's first cell (20, 8) is entry 532.
    for (int z = KIT_MOVE_WALL_Z0; z <= KIT_MOVE_WALL_Z1; z++) d.heights[z * 64 + KIT_MOVE_WALL_X] = 255;
    for (int z = KIT_MOVE_BASIN_Z0; z <= KIT_MOVE_BASIN_Z1; z++)
        for (int x = KIT_MOVE_BASIN_X0; x <= KIT_MOVE_BASIN_X1; x++) d.heights[z * 64 + x] = 0;
    return d;
}

KitFileList KitMove_GameFiles()
{
    KitFileList files;
    // Depth is sea level minus height: land is -20 deep and the basin 20. WALKER's maximum of 10
    // therefore keeps it out of the basin, and SHIP's minimum of 10 keeps it off the land.
    files.push_back(Text("gamedata/moveinfo.kvt",
                         KitMoveClass_Text({KitMoveClass_Make("CLASS0", "WALKER", 1, 12, -10000, 10),
                                            KitMoveClass_Make("CLASS1", "SHIP", 2, 255, 10, 10000)})));
    KitUvd soldier = KitUvd_Preset(KitUvdKind::Melee, "SOLDIER", "SEL");
    KitUvd_Set(soldier, "movementclass", "WALKER");
    KitUvd_Set(soldier, "footprintx", "1");
    KitUvd_Set(soldier, "footprintz", "1");
    KitUvd_Set(soldier, "maxvelocity", "2");
    KitUvd_Set(soldier, "acceleration", "0.5");
    KitUvd_Set(soldier, "brakerate", "1");
    KitUvd_Set(soldier, "turnrate", "2000");
    // No model is written below for the soldier or the builder, so both drop this key.
    KitUvd_Remove(soldier, "objectname");
    // Copied after the edits above, so it shares the soldier's class, footprint and turn rate;
    // only the name and speed differ.
    KitUvd slow = soldier;
    KitUvd_Set(slow, "unitname", "SLOWPOKE");
    KitUvd_Set(slow, "maxvelocity", "0");
    KitUvd ship = KitUvd_Preset(KitUvdKind::Ranged, "SHIP", "SEL");
    KitUvd_Set(ship, "movementclass", "SHIP");
    KitUvd_Set(ship, "floater", "1");
    KitUvd_Set(ship, "minwaterdepth", "10");
    KitUvd_Set(ship, "maxwaterdepth", "10000");
    KitUvd_Set(ship, "maxvelocity", "2");
    KitUvd_Set(ship, "turnrate", "600");
    KitUvd yard = KitUvd_Preset(KitUvdKind::Factory, "SHIPYARD", "SEL");
    // Its door cells are footings in water, where its ships leave.
    KitUvd_Set(yard, "yardmap", "oooo oooo oCCo oCCo");
    KitUvd builder = KitUvd_Preset(KitUvdKind::Builder, "BUILDER", "SEL");
    KitUvd_Set(builder, "movementclass", "WALKER");
    KitUvd_Remove(builder, "objectname");
    files.push_back(Text("units/soldier.uvd", KitUvd_Text(soldier)));
    files.push_back(Text("units/slowpoke.uvd", KitUvd_Text(slow)));
    files.push_back(Text("units/ship.uvd", KitUvd_Text(ship)));
    files.push_back(Text("units/shipyard.uvd", KitUvd_Text(yard)));
    files.push_back(Text("units/builder.uvd", KitUvd_Text(builder)));
    // Box sizes are scaled by 65536, so the half width of 6 is passed as 393216.
    files.push_back({"objects3d/ship.q3m",
                     KitQ3m_Write(KitQ3m_Box("hull", KIT_MOVE_HULL_HALF_WIDTH * 65536, 8 * 65536,
                                             KIT_MOVE_HULL_HALF_LENGTH * 65536, "", 3))});
    files.push_back({"objects3d/shipyard.q3m", KitQ3m_Write(KitQ3m_UnitModel(24, ""))});
    files.push_back({"scripts/shipyard.qsb", KitQsb_Write(KitQsb_MustAssemble(kShipyardScript))});
    for (const KitFile &f : KitCanbuild_Files({"SHIPYARD", {{"SHIP", 1}}})) files.push_back(f);
    for (const KitFile &f : KitCanbuild_Files({"BUILDER", {{"SHIPYARD", 2}, {"SOLDIER", 1}}})) files.push_back(f);
    return files;
}

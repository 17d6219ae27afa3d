// Map headers for the front end's map list: the input is written as one
// map's header beside a second header (two files joined by the kit's file
// mark); the list is built, filtered, sorted every way and searched, and
// the start markers of every map are built and hit.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "core/text.h"
#include "screens/map_list.h"
#include "support/fuzz_game.h"
#include "world/lineup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    std::vector<std::vector<uint8_t>> parts = Fuzz_Files(data, size, 2);
    FuzzGame_Put("maps/fuzz.mqh", parts[0]);
    if (parts.size() > 1) FuzzGame_Put("maps/Maps/second map.mqh", parts[1]);
    MapList list{};
    if (MapList_Build(&list, nullptr) == 0) {
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        for (int order = 0; order < 6; ++order) {
            list.filter.sortOrder = order;
            list.filter.sizeClass = order % 5;
            list.filter.players = order ? order + 2 : 0;
            Text_Copy(list.filter.search, sizeof list.filter.search, order % 2 ? "fuzz" : "");
            list.visibleCount = MapList_Filter(list.entries, list.entryCount, &list.filter, list.visible);
        }
        for (int i = 0; i < list.entryCount; ++i) {
            MapInfo info;
            if (MapInfo_Read(list.entries[i].mapName, &info) != 0) continue;
            Lineup_ClearStaleStarts(&lineup, info.startCount);
            StartMarkers markers;
            StartMarkers_Build(&markers, &info, &lineup);
            const MapRect preview{68, 277, 108, 108};
            // The lobby's extent of a map without a minimap: 32 a cell, saturated.
            const int w = int(std::min<int64_t>(int64_t(32) * info.width, INT32_MAX));
            const int h = int(std::min<int64_t>(int64_t(32) * info.height, INT32_MAX));
            StartMarkers_HitTest(&preview, w, h, &markers, 100, 300);
            MapListItem sized = list.entries[i];
            MapList_SizeClass(&sized);
        }
    }
    MapList_Free(&list);
    FuzzGame_Clear();
    return 0;
}

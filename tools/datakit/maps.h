// Writer of map headers (MQH, a KVT text) as the map list and the loading
// sequence read them, and a helper that adds a map's parts to a file list.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "datakit/kit_files.h"

struct KitStartPos {
    int number;  // 1..9, the digit after "StartPos"
    int x, z;    // 16-unit cells
};

struct KitMapHeader {
    std::string missionName;
    std::string description;
    int width = 0, height = 0;   // cells, written as the "size" key "W x H"
    std::string numPlayers = "2";
    std::string dominion;        // terrain world
    int noSeaLevelTrigger = 0;
    int minWindSpeed = 100, maxWindSpeed = 2000;
    std::vector<KitStartPos> starts;
    std::vector<std::pair<std::string, std::string>> extraGlobalKeys;  // more GlobalHeader keys
};

std::string KitMap_HeaderText(const KitMapHeader &header);
// Adds "<folder><name>.mqh" and, when trq is not empty, "<folder><name>.trq".
// folder is "maps/", "maps/Maps/", "qmap/" or "missions/missions/".
void KitMap_Add(KitFileList &files, const std::string &folder, const std::string &name, const KitMapHeader &header,
                const std::vector<uint8_t> &trq);

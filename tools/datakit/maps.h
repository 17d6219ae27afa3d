// Writer of map headers (MQH, a KVT text) as the map list and the loading
// sequence read them, and a helper that adds a map's parts to a file list.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datakit/game_folder.h"
#include "datakit/kit_files.h"
#include "datakit/kvt_writer.h"

struct KitStartPos {
    int number;  // 1..9, the digit after "StartPos"
    int x, z;    // 16-unit cells
};

struct KitMapHeader {
    std::string missionName;
    std::string description;
    int width = 0, height = 0;   // cells, written as the "size" key "W x H" in blocks
    std::string numPlayers = "2";
    std::string dominion;        // terrain world
    int noSeaLevelTrigger = 0;
    int minWindSpeed = 100, maxWindSpeed = 2000;
    int hasScenario = 0;         // written as "hasscenario" when not 0
    std::vector<KitStartPos> starts;
    std::vector<std::pair<std::string, std::string>> extraGlobalKeys;  // more GlobalHeader keys
};

// The header's "size" counts blocks of 32 cells (a screen without the map's
// minimap previews it 32 times that big); a part block counts whole.
constexpr int KIT_MAP_SIZE_BLOCK = 32;
int KitMap_SizeBlocks(int cells);

std::string KitMap_HeaderText(const KitMapHeader &header);
// The same header in one of the layouts that mean the same.
std::string KitMap_HeaderTextStyled(const KitMapHeader &header, const KitKvtStyle &style);
std::vector<KitKvtNode> KitMap_HeaderNodes(const KitMapHeader &header);
// Adds "<folder><name>.mqh" and, when trq is not empty, "<folder><name>.trq".
// folder is "maps/", "maps/Maps/", "qmap/" or "missions/missions/".
void KitMap_Add(KitFileList &files, const std::string &folder, const std::string &name, const KitMapHeader &header,
                const std::vector<uint8_t> &trq);

// Every part of one map: the header, the terrain and the further parts that
// map fingerprints and map transfers carry (the cmt scenario, the map's KVT
// definitions and its text file), each absent when not set.
struct KitMapFiles {
    std::string name;
    std::string mqh;
    std::vector<uint8_t> trq;
    std::optional<std::vector<uint8_t>> cmt;
    std::optional<std::string> kvt;
    std::optional<std::string> txt;
};

struct KitMapSampleOptions {
    KitKvtStyle style{};                // layout of the MQH and KVT texts
    std::string missionName = "Sample";
    std::string description = "A small map of the data kit.";
    uint32_t width = 16, height = 16;   // terrain cells
    uint8_t groundLevel = 40;           // changes the terrain bytes
    bool cmt = true, kvt = true, txt = true;
    size_t txtSize = 120;               // bytes of the text file
};

// A scenario file with no units, rules or modifiers and one named area.
std::vector<uint8_t> KitMap_Scenario(const std::string &areaName, int maxX, int maxZ);
// The map's own KVT definitions: a few sections of keys.
std::vector<KitKvtNode> KitMap_DefinitionNodes();
// A text file of exactly size bytes (LF line ends).
std::string KitMap_Readme(const std::string &mapName, size_t size);
// A small complete map.
KitMapFiles KitMap_Sample(const std::string &name, const KitMapSampleOptions &options = {});
// Adds "<folder><name>.<ext>" for every part that is set.
void KitMap_AddFiles(KitFileList &files, const std::string &folder, const KitMapFiles &map);
// A game archive (for example "ashmaps.qar") that holds one map under "maps/".
KitArchive KitMap_Archive(const std::string &archiveName, const KitMapFiles &map);

#include "datakit/maps.h"

#include "datakit/kvt_writer.h"
#include "datakit/qar_writer.h"

std::string KitMap_HeaderText(const KitMapHeader &h)
{
    using N = KitKvtNode;
    std::vector<N> specials;
    for (size_t i = 0; i < h.starts.size(); ++i) {
        const KitStartPos &s = h.starts[i];
        specials.push_back(N::Section("special" + std::to_string(i),
                                      {N::Key("specialwhat", "StartPos" + std::to_string(s.number)),
                                       N::Key("XPos", std::to_string(s.x)), N::Key("ZPos", std::to_string(s.z))}));
    }
    std::vector<N> global = {
        N::Key("missionname", h.missionName),
        N::Key("missiondescription", h.description),
        N::Key("size", std::to_string(h.width) + " x " + std::to_string(h.height)),
        N::Key("numplayers", h.numPlayers),
    };
    if (!h.dominion.empty()) global.push_back(N::Key("Dominion", h.dominion));
    global.push_back(N::Key("nosealeveltrigger", std::to_string(h.noSeaLevelTrigger)));
    global.push_back(N::Key("minwindspeed", std::to_string(h.minWindSpeed)));
    global.push_back(N::Key("maxwindspeed", std::to_string(h.maxWindSpeed)));
    for (const auto &kv : h.extraGlobalKeys) global.push_back(N::Key(kv.first, kv.second));
    global.push_back(N::Section("Map Data", {N::Section("specials", std::move(specials))}));
    return KitKvt_Write({N::Section("GlobalHeader", std::move(global))});
}

void KitMap_Add(KitFileList &files, const std::string &folder, const std::string &name, const KitMapHeader &header,
                const std::vector<uint8_t> &trq)
{
    files.push_back({folder + name + ".mqh", Kit_Bytes(KitMap_HeaderText(header))});
    if (!trq.empty()) files.push_back({folder + name + ".trq", trq});
}

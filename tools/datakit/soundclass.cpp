/*
 * Turns sound-class structs into nested KVT nodes and hands the finished tree to the KVT writer
 * for its text. Both functions build from the inside out, keys first and then the section that
 * takes them over by move, and keep the order of the input vectors.
 */
#include "datakit/soundclass.h"

#include <cstdio>

#include "datakit/kvt_writer.h"

std::string KitSoundClass_WriteUnit(const std::vector<KitUnitSoundClass> &classes)
{
    std::vector<KitKvtNode> top;
    for (const KitUnitSoundClass &c : classes) {
        std::vector<KitKvtNode> body;
        body.push_back(KitKvtNode::Key("prioritized", c.prioritized ? "1" : "0"));
        for (const KitSoundEvent &e : c.events) {
            std::vector<KitKvtNode> keys;
            for (size_t i = 0; i < e.sounds.size(); i++) {
                // A weighted sound is keyed by its own name with the weight as value: 2.5 is
                // written as "2.5" and 1 as "1", since %g drops trailing zeros.
                if (c.prioritized) {
                    char weight[32];
                    snprintf(weight, sizeof weight, "%g", (double)e.sounds[i].second);
                    keys.push_back(KitKvtNode::Key(e.sounds[i].first, weight));
                } else {
                    // Numbering restarts at "sound0" for each event, and the weight is left out.
                    keys.push_back(KitKvtNode::Key("sound" + std::to_string(i), e.sounds[i].first));
                }
            }
            body.push_back(KitKvtNode::Section(e.name, std::move(keys)));
        }
        top.push_back(KitKvtNode::Section(c.name, std::move(body)));
    }
    return KitKvt_Write(top);
}

std::string KitSoundClass_WriteHit(const std::vector<KitHitClass> &classes)
{
    std::vector<KitKvtNode> top;
    for (const KitHitClass &c : classes) {
        std::vector<KitKvtNode> kinds;
        for (const KitHitKind &k : c.kinds) {
            std::vector<KitKvtNode> keys;
            for (size_t i = 0; i < k.sounds.size(); i++)
                keys.push_back(KitKvtNode::Key("sound" + std::to_string(i), k.sounds[i]));
            kinds.push_back(KitKvtNode::Section(k.name, std::move(keys)));
        }
        top.push_back(KitKvtNode::Section(c.name, std::move(kinds)));
    }
    return KitKvt_Write(top);
}

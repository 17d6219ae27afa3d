// Test helper: the parts of a kit map held in memory as MapParts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datakit/maps.h"
#include "net/mapfp.h"

class HeldParts {
public:
    HeldParts() = default;
    explicit HeldParts(const KitMapFiles &map)
    {
        Set(MAP_PART_TRQ, map.trq);
        Set(MAP_PART_MQH, map.mqh);
        if (map.cmt) Set(MAP_PART_CMT, *map.cmt);
        if (map.kvt) Set(MAP_PART_KVT, *map.kvt);
        if (map.txt) Set(MAP_PART_TXT, *map.txt);
    }
    void Set(int part, const std::vector<uint8_t> &bytes) { bytes_[part] = bytes; }
    void Set(int part, const std::string &text) { bytes_[part] = std::vector<uint8_t>(text.begin(), text.end()); }
    void Drop(int part) { bytes_[part].reset(); }
    // Present parts point at their bytes (an empty part at a byte of its own).
    MapParts Parts()
    {
        MapParts p = {};
        for (int i = 0; i < MAP_PART_COUNT; ++i)
            if (bytes_[i]) p.part[i] = {bytes_[i]->empty() ? &empty_ : bytes_[i]->data(), bytes_[i]->size()};
        return p;
    }
    std::vector<uint8_t> Fingerprint(int *result = nullptr)
    {
        std::vector<uint8_t> fp(MAP_FINGERPRINT_SIZE, 0);
        MapParts p = Parts();
        int r = MapFingerprint_FromParts(&p, fp.data());
        if (result) *result = r;
        return fp;
    }

private:
    std::optional<std::vector<uint8_t>> bytes_[MAP_PART_COUNT];
    uint8_t empty_ = 0;
};

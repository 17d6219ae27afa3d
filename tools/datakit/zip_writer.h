// Zip archives for the mod installer's tests and seeds, written with
// minizip, and the hostile variants a download might be.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct KitZipMember {
    std::string name;
    std::string data;
    bool deflate = true;
};

// The whole zip in memory (empty when it could not be written).
std::string KitZip_Write(const std::vector<KitZipMember> &members);

// Changes a member's recorded CRC or uncompressed size in both its local and
// central headers (as a damaged or hostile zip would have them). false when
// the member is not found.
bool KitZip_SetCrc(std::string &zip, const std::string &name, uint32_t crc);
bool KitZip_SetSize(std::string &zip, const std::string &name, uint32_t size);

// A mod zip for tests: Mods/<folder>/<archive> holding content, so that the
// folder's set id is the id formed from the folder name.
std::string KitZip_FolderMod(const std::string &folder, const std::string &archive, const std::string &content);

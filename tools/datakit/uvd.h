// UVD unit definition writer of the data kit: KVT text with a UNITINFO
// section (keys in order, repeats allowed, nested aura sections) and weapon
// sections, presets per kind of unit, and the files a reader must refuse.
#pragma once
#include <string>
#include <vector>

#include "datakit/kvt_writer.h"

enum class KitUvdKind { Monarch, Builder, Melee, Ranged, Factory };

struct KitUvd {
    std::vector<KitKvtNode> unitinfo;  // keys and subsections of UNITINFO, in file order
    std::vector<KitKvtNode> sections;  // top-level sections after it (weapons)
};

// A definition of that kind with every key its kind needs; the object name
// is the unit name in lower case.
KitUvd KitUvd_Preset(KitUvdKind kind, const std::string &unitname, const std::string &side);
// Replaces the first key of that name in UNITINFO, or appends it.
void KitUvd_Set(KitUvd &uvd, const std::string &key, const std::string &value);
// Removes the first key of that name from UNITINFO.
void KitUvd_Remove(KitUvd &uvd, const std::string &key);
// Appends a key even when one of that name exists (the first one wins).
void KitUvd_Add(KitUvd &uvd, const std::string &key, const std::string &value);
// A weapon section ("WEAPON1", "EXPLODEAS", ...) with its name and type.
KitKvtNode KitUvd_Weapon(const std::string &section, const std::string &name, const std::string &type,
                         std::vector<KitKvtNode> more = {});
std::string KitUvd_Text(const KitUvd &uvd);
// Gives each of WEAPON1..WEAPON3 that names no damage the damage of its
// kind (melee 60, line of sight 90, any other 40), so that armies made of
// presets can hurt each other. Death weapons are left as they are.
void KitUvd_GiveDamage(KitUvd &uvd);

// Files that the reader refuses.
enum class KitUvdBad {
    Empty,              // no text at all
    NoUnitInfo,         // weapon sections only
    Unbalanced,         // a brace that never closes
    HugeFootprint,      // footprintx 256
    UnsafeUnitName,     // unitname "../evil"
    UnsafeObjectName,   // objectname "c:model"
};
std::string KitUvd_BadText(KitUvdBad kind);

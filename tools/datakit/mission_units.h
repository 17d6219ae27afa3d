// Kit units for orders, flight, transports and raising the dead: a hover
// attacker and an attack-run flier (their script counts its flight events
// in statics), a ground transport, a resurrector, an animator, a trooper to
// carry and raise, corpse features named after it, and the animations of
// the loading swirl and the raise, with the "LOAD" and "UNLOAD" sounds.
#pragma once
#include <string>
#include <vector>

#include "datakit/kit_files.h"

// Statics of the flier script, as the tests read them.
enum KitFlierStatic {
    KIT_FLIER_OCCUPY_CALLS = 0,   // "setSFXoccupy" runs
    KIT_FLIER_OCCUPY_VALUE = 1,   // its last argument
    KIT_FLIER_SEQUENCE = 2,       // counts EndTransport and BeginLanding runs
    KIT_FLIER_END_TRANSPORT = 3,  // the sequence number of the last EndTransport
    KIT_FLIER_BEGIN_LANDING = 4,  // ... and of the last BeginLanding
    KIT_FLIER_BEGIN_FLIGHT = 5,   // "BeginFlight" runs
};

// Unit names: HOVERER, RUNNER (fliers), SKYBARGE (a flying transport),
// HAULER (ground transport), RAISER, ANIMATOR and TROOPER, side side.
KitFileList KitMissionUnits(const std::string &side = "SEL");
// Feature definitions: "TROOPER_dead" and "TROOPER_heap" (resurrectable),
// "TROOPER" (no underscore), "_nameless" (an empty prefix) and "boulder"
// (animatable).
KitFileList KitMissionFeatures();
// The demo folder's flier ("<PREFIX>FLIER") and ground transport
// ("<PREFIX>HAULER") of a side; their texture names go into textures.
void KitMission_AddDemoUnits(KitFileList &files, const std::string &prefix, const std::string &side,
                             std::vector<std::string> &textures);

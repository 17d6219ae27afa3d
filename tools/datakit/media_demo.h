// The demo game folder's sounds, sound classes, music and logo movie.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/kit_files.h"

// Sounds, sound classes and the menu playlist go into the archive list;
// music tracks and the logo movie are written straight into the game folder,
// since the engine reads those from disk.
void KitDemo_AddMedia(KitFileList &files, const std::string &gameDir);

// The demo's music: "Music/<fileName>", a tune on this tonic, long enough
// to be heard as music (the player changes track when one ends).
struct KitDemoTrack {
    const char *fileName;
    double tonicHz;
};
constexpr double KIT_DEMO_TRACK_SECONDS = 24.0;
const std::vector<KitDemoTrack> &KitDemo_MusicTracks();
// A whole RIFF/WAVE file (mono, 16-bit, 11025 Hz): a pentatonic tune on the
// tonic over a drone, faded in and out.
std::vector<uint8_t> KitMusic_Tune(double tonicHz, double seconds);

#include "datakit/media_demo.h"

#include <sys/stat.h>

#include <cstdio>

#include "datakit/movie.h"
#include "datakit/qar_writer.h"
#include "datakit/soundclass.h"
#include "datakit/wav.h"

namespace {

std::vector<uint8_t> Blip(double hz, double seconds)
{
    KitTone opts;
    opts.frequency = hz;
    opts.seconds = seconds;
    opts.amplitude = 0.4;
    return KitWav_Tone(opts);
}

void AddText(KitFileList &files, const std::string &path, const std::string &text)
{
    files.push_back(KitFile{path, Kit_Bytes(text)});
}

} // namespace

void KitDemo_AddMedia(KitFileList &files, const std::string &gameDir)
{
    files.push_back(KitFile{"sounds/click.wav", Blip(1200, 0.04)});
    files.push_back(KitFile{"sounds/select.wav", Blip(660, 0.12)});
    files.push_back(KitFile{"sounds/move.wav", Blip(440, 0.15)});
    files.push_back(KitFile{"sounds/attack.wav", Blip(330, 0.2)});
    files.push_back(KitFile{"sounds/hit1.wav", Blip(180, 0.1)});
    files.push_back(KitFile{"sounds/hit2.wav", Blip(150, 0.1)});
    files.push_back(KitFile{"sounds/wind.wav", Blip(90, 1.0)});

    KitUnitSoundClass soldier{"Soldier", false,
                              {{"select", {{"select", 1}}}, {"Move", {{"move", 1}}}, {"attack", {{"attack", 1}}}}};
    KitUnitSoundClass ambient{"Wind", false, {{"ambient", {{"wind", 1}}}}};
    AddText(files, "gamedata/soundclasses/units.kvt", KitSoundClass_WriteUnit({soldier, ambient}));
    KitHitClass flesh{"flesh", {{"default", {"hit1", "hit2"}}}};
    KitHitClass metal{"metal", {{"default", {"hit2"}}}};
    AddText(files, "gamedata/soundclasses/soundclasses.kvt", KitSoundClass_WriteHit({flesh, metal}));
    AddText(files, "gamedata/interface.kvt", "[InterfaceMusic]\n{\n\tmusictracks=1, 2, 3;\n}\n");

    // Three calm tones as the menu's music, a second each (mono 16-bit
    // 22050 Hz) so that the demo folder stays small.
    KitMusic_WriteTrack(gameDir, "track1.wav", 220.0, 1.0);
    KitMusic_WriteTrack(gameDir, "Track2.wav", 262.0, 1.0);
    KitMusic_WriteTrack(gameDir, "track3.wav", 330.0, 1.0);

    mkdir((gameDir + "/Movies").c_str(), 0755);
    KitMovieOptions logo;
    logo.width = 160;
    logo.height = 120;
    logo.frames = 30;  // two seconds at 15 fps
    logo.audioRate = 11025;
    logo.toneHz = 392.0;
    std::string err;
    if (KitMovie_Write(gameDir + "/Movies/logo.bik", logo, &err) != 0)
        fprintf(stderr, "datakit: logo movie not written: %s\n", err.c_str());
}

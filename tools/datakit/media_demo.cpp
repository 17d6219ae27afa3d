/*
 * Synthesizes the demo's sounds, tunes and logo movie from plain numbers and sends them to two
 * places. Short tones, and the texts that refer to them, are appended to the caller's archive
 * list, while the tunes and the movie are written under the game folder. The sound classes name
 * the tones without folder or extension, so renaming a tone means renaming it there too.
 */
#include "datakit/media_demo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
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

const std::vector<KitDemoTrack> &KitDemo_MusicTracks()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<KitDemoTrack> tracks = {{"track1.wav", 220.0}, {"Track2.wav", 262.0}, {"track3.wav", 330.0}};
    return tracks;
}

std::vector<uint8_t> KitMusic_Tune(double tonicHz, double seconds)
{
    // Mono 16-bit at 11025 Hz: music enough for the demo, and quick to make.
    constexpr int kRate = 11025;
    constexpr double kTwoPi = 6.283185307179586;
    // A pentatonic phrase of eight notes (steps above the tonic, -1 a rest),
    // played in turn with its answer an octave's fifth lower, over a drone.
    static const int kPhrase[2][8] = {{0, 2, 4, 7, 9, 7, 4, 2}, {4, 7, 9, 12, 9, 7, 4, -1}};
    // Semitones above the tonic, indexed by step; indices 0 to 12 cover the phrase's largest step.
    // On a 220 Hz tonic, step 12 gives 220 * 2^(12/12) = 440 Hz.
    static const int kSemitones[] = {0, 0, 2, 2, 4, 4, 5, 7, 7, 9, 9, 11, 12};
    const double note = 0.375;  // seconds a note
    const size_t frames = size_t(seconds * kRate);
    std::vector<uint8_t> wav = KitWav_Raw(1, kRate, 16, frames * 2, 0);
    // The samples are taken to be the last frames * 2 bytes, so what remains in front is the
    // header's length. 24 seconds make 264600 frames, or 529200 bytes.
    const size_t data = wav.size() - frames * 2;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const int n = int(t / note);
        const double at = t - n * note;
        const int step = kPhrase[(n / 8) % 2][n % 8];
        double v = 0.12 * std::sin(kTwoPi * tonicHz / 2 * t);  // the drone
        if (step >= 0) {
            // Alternate groups of 16 notes drop to 0.75 of the pitch, so a 24-second track of 64
            // notes runs tonic, lower, tonic, lower.
            const double hz = tonicHz * std::pow(2.0, kSemitones[step] / 12.0) * ((n / 16) % 2 ? 0.75 : 1.0);
            // The 20 ms rise from zero hides the phase jump where a note starts; the decay leaves
            // about 0.15 of the level after 0.375 seconds.
            const double envelope = std::min(1.0, at / 0.02) * std::exp(-at * 5.0);
            v += 0.45 * envelope * (std::sin(kTwoPi * hz * t) + 0.3 * std::sin(2 * kTwoPi * hz * t));
        }
        // Fade in and out over half a second, so the tracks join softly.
        v *= std::min({1.0, t / 0.5, (seconds - t) / 0.5});
        // The parts add up to at most 0.12 + 0.45 * 1.3 = 0.705, so the clamp takes effect only if
        // someone raises the levels.
        const int16_t sample = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32000.0));
        wav[data + 2 * i] = uint8_t(sample & 0xFF);
        wav[data + 2 * i + 1] = uint8_t((uint16_t(sample) >> 8) & 0xFF);
    }
    return wav;
}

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

    // Three calm tunes as the menu's and the battles' music.
    for (const KitDemoTrack &t : KitDemo_MusicTracks())
        Kit_WriteFile(gameDir + "/Music/" + t.fileName, KitMusic_Tune(t.tonicHz, KIT_DEMO_TRACK_SECONDS));

    mkdir((gameDir + "/Movies").c_str(), 0755);
    KitMovieOptions logo;
    logo.width = 160;
    logo.height = 120;
    logo.frames = 30;  // two seconds at 15 fps
    logo.audioRate = 11025;
    logo.toneHz = 392.0;
    std::string err;
    // A failed movie is reported and passed over; the caller gets no error.
    if (KitMovie_Write(gameDir + "/Movies/logo.bik", logo, &err) != 0)
        fprintf(stderr, "datakit: logo movie not written: %s\n", err.c_str());
}

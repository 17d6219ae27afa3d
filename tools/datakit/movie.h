// A short test movie written with FFmpeg's encoders. There is no encoder for
// the game's own movie codec, so the kit uses lossless FFV1 video (frame k is
// one flat colour, or the options' picture) with a PCM tone in an AVI
// container, saved under the name the game gives its movies; players open it
// by content, not by extension.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct KitRgb {
    uint8_t r, g, b;
};

struct KitMovieOptions {
    int width = 64;
    int height = 48;
    int fps = 15;
    int frames = 30;
    int audioChannels = 1;      // 0 for a silent movie
    int audioRate = 22050;
    double toneHz = 440.0;
    double amplitude = 0.5;
    // FFmpeg's muxer name. "nut" stores no frame count, duration or index
    // entries that a reader could take the movie's length from.
    const char *container = "avi";
    // The picture of frame k, pixel (x, y); none gives KitMovie_FrameColour.
    std::function<KitRgb(int frame, int x, int y)> paint;
};

// A silent clip of that size and length at 15 frames a second.
KitMovieOptions KitMovie_SilentClip(int width, int height, int frames);

// The flat colour of frame k.
KitRgb KitMovie_FrameColour(int frame);

// Writes the movie; 0, or -1 with a sentence in err.
int KitMovie_Write(const std::string &path, const KitMovieOptions &opts, std::string *err);

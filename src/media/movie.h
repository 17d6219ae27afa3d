// The movie player: opens one of the game's movies with FFmpeg, decodes its
// video frame by frame on the main thread into a packed RGBA image, and feeds
// its soundtrack to the movie sound output. Any container and codec FFmpeg
// reads will do; nothing here depends on the codec.
#pragma once
#include <cstddef>
#include <cstdint>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;
struct MovieSound;

enum {
    BINK_PACKET_QUEUE = 64,
    BINK_PATH_MAX = 1024,
};

struct BinkPlayerState {
    AVFormatContext *format;
    int videoStream;
    int audioStream;                 // -1 for none

    AVCodecContext *video;
    AVPacket *packet;
    AVFrame *frame;
    SwsContext *scaler;

    AVCodecContext *audio;
    AVFrame *audioFrame;
    int audioRate;
    int audioChannels;
    int16_t *convert;                // signed 16-bit interleaved
    int convertFrames;               // capacity in sample frames
    MovieSound *sound;               // NULL for a silent or muted movie
    int soundStarted;

    AVPacket *queue[BINK_PACKET_QUEUE];
    int queueHead;
    int queueCount;
    int endSent;

    uint8_t *staging;                // rows of `stagingStride` bytes
    int stagingStride;
    uint8_t *pixels;                 // width x height RGBA, rows packed
    int width;
    int height;

    int frameCount;
    int currentFrame;
    double frameInterval;            // seconds
    double accumulator;              // seconds
    int finished;
};

BinkPlayerState *BinkPlayer_Open(const char *path);
int BinkPlayer_FindGameFile(const char *relPath, char *outPath, size_t outSize);
BinkPlayerState *BinkPlayer_OpenGameFile(const char *relPath);
int BinkPlayer_FileExists(const char *relPath);
int BinkPlayer_Advance(BinkPlayerState *player, double seconds);
void BinkPlayer_Rewind(BinkPlayerState *player);
void BinkPlayer_SeekFrame(BinkPlayerState *player, int frameIndex);
void BinkPlayer_Close(BinkPlayerState *player);

const uint8_t *BinkPlayer_Pixels(const BinkPlayerState *player);
int BinkPlayer_Width(const BinkPlayerState *player);
int BinkPlayer_Height(const BinkPlayerState *player);
int BinkPlayer_FrameCount(const BinkPlayerState *player);
int BinkPlayer_CurrentFrame(const BinkPlayerState *player);  // for tests
double BinkPlayer_FrameInterval(const BinkPlayerState *player);
int BinkPlayer_IsFinished(const BinkPlayerState *player);

// Internal steps, visible for tests.
int BinkPlayer_DecodeNextFrame(BinkPlayerState *player);
void BinkPlayer_DecodeAudioPacket(BinkPlayerState *player, AVPacket *packet);
double BinkPlayer_BufferedAudioSeconds(const BinkPlayerState *player);
void BinkPlayer_DropQueuedPackets(BinkPlayerState *player);

// The frame interval and frame count an opened stream gives (first usable
// source of each), as pure functions of the stream's figures.
double BinkPlayer_ChooseInterval(int avgNum, int avgDen, int tbNum, int tbDen, int realNum, int realDen);
int BinkPlayer_ChooseFrameCount(int64_t nbFrames, int64_t duration, int indexEntries);

// Movie player over FFmpeg. Video is decoded on the main thread one frame at a
// time into a packed RGBA image; the first soundtrack is converted to signed
// 16-bit frames and written into the movie sound ring, read ahead of the
// picture so that the audio thread rarely runs dry.
#include "media/movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#include <SDL2/SDL_timer.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/paths.h"
#include "core/text.h"
#include "media/movie_audio.h"
#include "media/sound.h"

namespace {

// Both the amount of sound ReadAhead tries to keep waiting and the amount that starts playback:
// 15435 frames at 44100 Hz.
constexpr double kPrerollSeconds = 0.35;

// Also clears up a player that BinkPlayer_Open left half built: fields not yet reached are still
// null from Mem_Calloc, and the FFmpeg free functions accept that.
void ReleasePlayer(BinkPlayerState *p)
{
    if (!p) return;
    MovieSound_Close(p->sound);
    p->sound = nullptr;
    BinkPlayer_DropQueuedPackets(p);
    av_frame_free(&p->audioFrame);
    avcodec_free_context(&p->audio);
    Mem_Free(p->convert);
    sws_freeContext(p->scaler);
    av_frame_free(&p->frame);
    av_packet_free(&p->packet);
    avcodec_free_context(&p->video);
    avformat_close_input(&p->format);
    Mem_Free(p->staging);
    Mem_Free(p->pixels);
    Mem_Free(p);
}

// Keeps the result of the start, so a start that returned 0 is tried again at the next call, and
// one that succeeded is not repeated.
void StartSound(BinkPlayerState *p)
{
    if (p->sound && !p->soundStarted) p->soundStarted = MovieSound_Start(p->sound);
}

// Moves the packet's data into a new packet at the tail of the ring and leaves "from" blank. When
// the ring is full or memory runs out it returns 0 and "from" still holds its data, which the
// caller must release.
int QueuePush(BinkPlayerState *p, AVPacket *from)
{
    if (p->queueCount >= BINK_PACKET_QUEUE) return 0;
    AVPacket *q = av_packet_alloc();
    if (!q) return 0;
    av_packet_move_ref(q, from);
    p->queue[(p->queueHead + p->queueCount) % BINK_PACKET_QUEUE] = q;
    p->queueCount++;
    return 1;
}

// Takes the oldest packet, or null when the queue is empty. The caller owns it and must free it
// with av_packet_free.
AVPacket *QueuePop(BinkPlayerState *p)
{
    if (p->queueCount == 0) return nullptr;
    AVPacket *q = p->queue[p->queueHead];
    p->queue[p->queueHead] = nullptr;
    p->queueHead = (p->queueHead + 1) % BINK_PACKET_QUEUE;
    p->queueCount--;
    return q;
}

// Sound packets go to the ring, video packets are queued for later, others
// are dropped, while little sound is waiting and the ring has room.
void ReadAhead(BinkPlayerState *p)
{
    // The queue is tested before each read, so a video packet taken from the file has a slot to go
    // to. The last condition keeps a quarter of a second free in the ring, 11025 frames at 44100
    // Hz, as room for the sound of the packet about to be read.
    while (p->queueCount < BINK_PACKET_QUEUE && BinkPlayer_BufferedAudioSeconds(p) < kPrerollSeconds &&
           MovieSound_Queued(p->sound) + p->audioRate / 4 < MovieSound_Capacity(p->sound)) {
        // The end of the file is not recorded here; BinkPlayer_DecodeNextFrame meets it again once
        // the queue is empty.
        if (av_read_frame(p->format, p->packet) < 0) break;
        if (p->packet->stream_index == p->audioStream)
            BinkPlayer_DecodeAudioPacket(p, p->packet);
        else if (p->packet->stream_index == p->videoStream)
            QueuePush(p, p->packet);
        // Needed for dropped and sound packets; after a successful QueuePush the packet is already
        // blank and this does nothing.
        av_packet_unref(p->packet);
    }
    // A full queue also starts the sound: no more can be read ahead then, so waiting for the full
    // preroll could hold it back for long.
    if (!p->soundStarted &&
        (BinkPlayer_BufferedAudioSeconds(p) >= kPrerollSeconds || p->queueCount == BINK_PACKET_QUEUE))
        StartSound(p);
}

// After a successful seek to the start: everything buffered is stale.
void RestartFromSeek(BinkPlayerState *p)
{
    // Besides dropping old pictures, the flush takes the decoder out of the draining state that
    // the null packet at the end of the file put it in; without it no new packets would be
    // accepted.
    avcodec_flush_buffers(p->video);
    BinkPlayer_DropQueuedPackets(p);
    if (p->audio) avcodec_flush_buffers(p->audio);
    MovieSound_Clear(p->sound);
    p->endSent = 0;
    p->currentFrame = 0;
    // Decodes frame 0 at once so that the pixels agree with currentFrame.
    if (!BinkPlayer_DecodeNextFrame(p)) p->finished = 1;
}

} // namespace

// Seconds per frame, from the first usable source: an average rate of 30000/1001 gives 1001/30000,
// about 0.0334. The time base is read as one tick per frame, and 1/15 is the last resort. The
// result is always above zero, which the division in BinkPlayer_Open's log line needs.
double BinkPlayer_ChooseInterval(int avgNum, int avgDen, int tbNum, int tbDen, int realNum, int realDen)
{
    if (avgNum > 0 && avgDen > 0) return (double)avgDen / avgNum;
    if (tbNum > 0 && tbDen > 0) return (double)tbNum / tbDen;
    if (realNum > 0 && realDen > 0) return (double)realDen / realNum;
    return 1.0 / 15.0;
}

// The duration is in time base ticks and stands in for the frame count, which fits when one tick
// is one frame. A million or more is treated as unknown and gives 0, which also keeps the cast to
// int in range.
int BinkPlayer_ChooseFrameCount(int64_t nbFrames, int64_t duration, int indexEntries)
{
    int64_t n = 0;
    if (nbFrames > 0) n = nbFrames;
    else if (duration > 0) n = duration;
    else if (indexEntries > 0) n = indexEntries;
    return n >= 1000000 ? 0 : (int)n;
}

// Returns a player with its first picture already decoded, or null. The caller owns it and ends it
// with BinkPlayer_Close. A failure on the video side gives up the whole movie.
BinkPlayerState *BinkPlayer_Open(const char *path)
{
    const Uint64 began = SDL_GetPerformanceCounter();
    // Only a plain file on disk: a pipe would block the main thread, and a
    // name that FFmpeg would read as a protocol ("concat:", "http:") is
    // opened as the file of that name.
    if (!path || !*path || !Media_OpensForReading(path)) return nullptr;
    char url[BINK_PATH_MAX + 8];
    const int urlLength = Text_Format(url, sizeof url, "file:%s", path);
    if (urlLength < 0 || (size_t)urlLength >= sizeof url) return nullptr;
    auto *p = static_cast<BinkPlayerState *>(Mem_Calloc(1, sizeof(BinkPlayerState)));
    if (!p) return nullptr;
    p->videoStream = -1;
    p->audioStream = -1;
    AVDictionary *options = nullptr;
    // Some container formats can refer to other sources; this limits whatever FFmpeg opens for
    // this movie to the file protocol.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&p->format, url, nullptr, &options);
    // FFmpeg leaves the entries it did not use in the dictionary, so it has to be freed whether or
    // not the open succeeded.
    av_dict_free(&options);
    if (opened < 0) {
        // A failed avformat_open_input has already freed the format context, so only the player
        // itself remains.
        Mem_Free(p);
        return nullptr;
    }
    if (avformat_find_stream_info(p->format, nullptr) < 0) {
        ReleasePlayer(p);
        return nullptr;
    }
    for (unsigned i = 0; i < p->format->nb_streams; i++) {
        const AVMediaType type = p->format->streams[i]->codecpar->codec_type;
        // The first stream of each kind wins; packets of the others are dropped while reading.
        if (type == AVMEDIA_TYPE_AUDIO && p->audioStream < 0) p->audioStream = (int)i;
        if (type == AVMEDIA_TYPE_VIDEO && p->videoStream < 0) p->videoStream = (int)i;
    }

    // Sound: any failure only makes the movie silent.
    if (p->audioStream >= 0) {
        const AVCodecParameters *par = p->format->streams[p->audioStream]->codecpar;
        const AVCodec *dec = avcodec_find_decoder(par->codec_id);
        if (!dec) {
            fprintf(stderr, "BinkPlayer: no decoder for the soundtrack (%s)\n", avcodec_get_name(par->codec_id));
        } else {
            p->audio = avcodec_alloc_context3(dec);
            // avcodec_free_context also sets p->audio to null, and that is how the test below
            // learns that the decoder failed.
            if (p->audio && (avcodec_parameters_to_context(p->audio, par) < 0 ||
                             avcodec_open2(p->audio, dec, nullptr) < 0))
                avcodec_free_context(&p->audio);
            if (p->audio) {
                p->audioFrame = av_frame_alloc();
                p->audioRate = p->audio->sample_rate;
                p->audioChannels = p->audio->ch_layout.nb_channels;
                // Rate and channel count are fixed here for the life of the ring;
                // BinkPlayer_DecodeAudioPacket skips frames with another channel count.
                if (p->audioFrame && p->audioRate > 0 && p->audioChannels > 0)
                    p->sound = MovieSound_Open(p->audioChannels, p->audioRate);
            }
        }
    }

    if (p->videoStream < 0) {
        ReleasePlayer(p);
        return nullptr;
    }
    AVStream *vs = p->format->streams[p->videoStream];
    const AVCodec *vdec = avcodec_find_decoder(vs->codecpar->codec_id);
    // Each object is stored in the player as soon as it exists, so ReleasePlayer can free whatever
    // was made before the step that failed.
    if (!vdec || !(p->video = avcodec_alloc_context3(vdec)) ||
        avcodec_parameters_to_context(p->video, vs->codecpar) < 0 || avcodec_open2(p->video, vdec, nullptr) < 0 ||
        !(p->frame = av_frame_alloc()) || !(p->packet = av_packet_alloc())) {
        ReleasePlayer(p);
        return nullptr;
    }

    p->frameInterval = BinkPlayer_ChooseInterval(vs->avg_frame_rate.num, vs->avg_frame_rate.den,
                                                 vs->time_base.num, vs->time_base.den,
                                                 vs->r_frame_rate.num, vs->r_frame_rate.den);
    p->frameCount = BinkPlayer_ChooseFrameCount(vs->nb_frames, vs->duration,
                                                avformat_index_get_entries_count(vs));
    // This first decode also sets the width, the height and the pixel buffer, which are unknown
    // until a picture arrives.
    if (!BinkPlayer_DecodeNextFrame(p)) {
        ReleasePlayer(p);
        return nullptr;
    }
    p->currentFrame = 0;
    // At least one frame is known to exist, as it has just been decoded.
    if (p->frameCount < 1) p->frameCount = 1;

    const double ms = (double)(SDL_GetPerformanceCounter() - began) * 1000.0 / (double)SDL_GetPerformanceFrequency();
    // "sound off" means there is a soundtrack but no ring was opened for it; "silent" means there
    // is no soundtrack.
    const char *soundWord = p->sound ? ", with sound" : (p->audioStream >= 0 ? ", sound off" : ", silent");
    fprintf(stderr, "BinkPlayer: opened %s (%dx%d, %d frames, %.4g fps%s) in %.1f ms\n", path, p->width,
            p->height, p->frameCount, 1.0 / p->frameInterval, soundWord, ms);
    return p;
}

int BinkPlayer_FindGameFile(const char *relPath, char *outPath, size_t outSize)
{
    if (!relPath || !*relPath || !outPath || outSize == 0) return 0;
    // Movie names can come from mission data: the lookup keeps them inside
    // the game folder, and a copied install may differ in letter case.
    const char *gameDir = Paths_GetGameDir();
    return Media_FindFile(gameDir ? gameDir : ".", relPath, outPath, outSize) == 0;
}

BinkPlayerState *BinkPlayer_OpenGameFile(const char *relPath)
{
    char path[BINK_PATH_MAX];
    if (!BinkPlayer_FindGameFile(relPath, path, sizeof path)) return nullptr;
    return BinkPlayer_Open(path);
}

// Tells only that the file was found; BinkPlayer_Open may still refuse it.
int BinkPlayer_FileExists(const char *relPath)
{
    char path[BINK_PATH_MAX];
    return BinkPlayer_FindGameFile(relPath, path, sizeof path);
}

// Asks the decoder for a picture and feeds it one packet each time it wants more, until a picture
// comes out. Returns 1 with the new picture in p->pixels, or 0 at the end or on failure. The
// caller keeps currentFrame up to date.
int BinkPlayer_DecodeNextFrame(BinkPlayerState *p)
{
    if (!p || !p->video) return 0;
    for (;;) {
        const int r = avcodec_receive_frame(p->video, p->frame);
        if (r == 0) {
            AVFrame *f = p->frame;
            if (f->width > 0 && f->height > 0 && f->data[0]) {
                // The first picture fixes the movie's size; the scaler and both buffers are made
                // once and reused.
                if (!p->pixels) {
                    p->scaler = sws_getContext(f->width, f->height, (AVPixelFormat)f->format, f->width, f->height,
                                               AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                    p->width = f->width;
                    p->height = f->height;
                    // Rounds the row up to a multiple of 64 bytes: a width of 321 needs 1284 bytes
                    // and gets 1344. Together with the 64 spare bytes after the last row this
                    // leaves room for swscale, whose vector code may write beyond a row's visible
                    // end.
                    p->stagingStride = (p->width * 4 + 63) / 64 * 64;
                    p->staging = static_cast<uint8_t *>(Mem_Alloc((size_t)p->stagingStride * p->height + 64));
                    p->pixels = static_cast<uint8_t *>(Mem_Alloc((size_t)p->width * p->height * 4));
                    if (!p->scaler || !p->staging || !p->pixels) {
                        av_frame_unref(f);
                        return 0;
                    }
                }
                // The scaler and buffers fit only the first size, so a picture of another size is
                // skipped and the next one tried.
                if (f->width != p->width || f->height != p->height) {
                    av_frame_unref(f);
                    continue;
                }
                uint8_t *dst[4] = {p->staging, nullptr, nullptr, nullptr};
                int dstStride[4] = {p->stagingStride, 0, 0, 0};
                // A frame that cannot be converted ends the movie like its end.
                if (sws_scale(p->scaler, f->data, f->linesize, 0, p->height, dst, dstStride) <= 0) {
                    av_frame_unref(f);
                    return 0;
                }
                // Drops the padding, so rows in p->pixels follow each other at exactly width * 4
                // bytes.
                for (int y = 0; y < p->height; y++)
                    memcpy(p->pixels + (size_t)y * p->width * 4, p->staging + (size_t)y * p->stagingStride,
                           (size_t)p->width * 4);
                av_frame_unref(f);
                return 1;
            }
            av_frame_unref(f);
            continue;
        }
        // EAGAIN means the decoder wants input. Any other code is the end of the stream or an
        // error, and once the end has been sent there is nothing left to feed.
        if (r != AVERROR(EAGAIN) || p->endSent) return 0;

        // Queued packets were read before anything still in the file, so they must go first to
        // keep decoding order.
        AVPacket *pkt = QueuePop(p);
        if (!pkt) {
            // Reads up to the next video packet. Sound met on the way is decoded now, since the
            // file will not be read here again without a seek.
            while (av_read_frame(p->format, p->packet) >= 0) {
                if (p->packet->stream_index == p->videoStream) {
                    pkt = av_packet_alloc();
                    if (pkt) av_packet_move_ref(pkt, p->packet);
                    av_packet_unref(p->packet);
                    break;
                }
                if (p->packet->stream_index == p->audioStream) BinkPlayer_DecodeAudioPacket(p, p->packet);
                av_packet_unref(p->packet);
            }
        }
        if (!pkt) {
            // End of the file: whatever sound there is plays now.
            StartSound(p);
            // A null packet makes the decoder hand out the pictures it still holds; endSent keeps
            // it from being sent twice.
            avcodec_send_packet(p->video, nullptr);
            p->endSent = 1;
            continue;
        }
        // A packet the decoder rejects is simply passed over, and the loop goes on with the next.
        avcodec_send_packet(p->video, pkt);
        av_packet_free(&pkt);
        // Runs only after pkt is freed and p->packet is free for reuse. Without a ring there is no
        // sound to keep ahead of, and packets are read just as they are needed.
        if (p->sound) ReadAhead(p);
    }
}

// Decodes one packet and writes its samples to the ring as interleaved 16-bit frames. The packet
// stays the caller's to release.
void BinkPlayer_DecodeAudioPacket(BinkPlayerState *p, AVPacket *packet)
{
    // A muted movie's soundtrack is not decoded at all.
    if (!p || !p->audio || !p->sound || !packet) return;
    if (avcodec_send_packet(p->audio, packet) < 0) return;
    AVFrame *f = p->audioFrame;
    while (avcodec_receive_frame(p->audio, f) == 0) {
        const int n = f->nb_samples;
        const int ch = p->audioChannels;
        if (n <= 0 || ch < 1 || f->ch_layout.nb_channels != ch) {
            av_frame_unref(f);
            continue;
        }
        // The buffer only grows and is reused between packets. If it cannot grow, the old one
        // stays valid and just this frame is lost.
        if (n > p->convertFrames) {
            auto *grown = static_cast<int16_t *>(Mem_Realloc(p->convert, (size_t)n * ch * sizeof(int16_t)));
            if (!grown) {
                av_frame_unref(f);
                continue;
            }
            p->convert = grown;
            p->convertFrames = n;
        }
        const AVSampleFormat fmt = (AVSampleFormat)f->format;
        // Planar sound has one array per channel, packed sound interleaves them in the first. For
        // 16-bit stereo, sample 10 of channel 1 is at byte 20 of the second array when planar, and
        // at byte (10 * 2 + 1) * 2 = 42 when packed.
        const bool planar = av_sample_fmt_is_planar(fmt) != 0;
        const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
        int bytes = 0;
        switch (packed) {
        case AV_SAMPLE_FMT_U8: bytes = 1; break;
        case AV_SAMPLE_FMT_S16: bytes = 2; break;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_FLT: bytes = 4; break;
        case AV_SAMPLE_FMT_DBL: bytes = 8; break;
        default: break;
        }
        // Sample formats not listed above are skipped, frame by frame, without a message.
        if (bytes == 0) {
            av_frame_unref(f);
            continue;
        }
        for (int s = 0; s < n; s++) {
            for (int c = 0; c < ch; c++) {
                const uint8_t *src = planar ? f->extended_data[c] + (size_t)s * bytes
                                            : f->extended_data[0] + ((size_t)s * ch + c) * bytes;
                double v = 0.0;
                // Brings each format to the range -1 to 1: an 8-bit 192 gives 64 / 128 = 0.5, as
                // does a 16-bit 16384. memcpy reads the value without relying on the alignment of
                // the byte pointer.
                switch (packed) {
                case AV_SAMPLE_FMT_U8: v = ((int)src[0] - 128) / 128.0; break;
                case AV_SAMPLE_FMT_S16: { int16_t x; memcpy(&x, src, 2); v = x / 32768.0; break; }
                case AV_SAMPLE_FMT_S32: { int32_t x; memcpy(&x, src, 4); v = x / 2147483648.0; break; }
                case AV_SAMPLE_FMT_FLT: { float x; memcpy(&x, src, 4); v = x; break; }
                case AV_SAMPLE_FMT_DBL: { double x; memcpy(&x, src, 8); v = x; break; }
                default: break;
                }
                if (!(v >= -1.0)) v = -1.0;  // also catches NaN
                if (v > 1.0) v = 1.0;
                // Scaling by 32767 keeps a full 1.0 within int16_t, where 32768 would not fit; 0.5
                // becomes 16383, as the cast cuts the fraction.
                p->convert[(size_t)s * ch + c] = (int16_t)(v * 32767.0);
            }
        }
        MovieSound_Write(p->sound, p->convert, n);
        av_frame_unref(f);
    }
}

// 4410 queued frames at 44100 Hz are 0.1 seconds. A movie without a ring gives 0.
double BinkPlayer_BufferedAudioSeconds(const BinkPlayerState *p)
{
    if (!p || !p->sound || p->audioRate <= 0) return 0.0;
    return (double)MovieSound_Queued(p->sound) / p->audioRate;
}

void BinkPlayer_DropQueuedPackets(BinkPlayerState *p)
{
    if (!p) return;
    while (p->queueCount > 0) {
        AVPacket *q = QueuePop(p);
        av_packet_free(&q);
    }
    p->queueHead = 0;
}

// Adds the elapsed time and moves on by at most one frame per call; 1 means that p->pixels holds a
// new picture.
int BinkPlayer_Advance(BinkPlayerState *p, double seconds)
{
    if (!p || p->finished) return 0;
    if (seconds > 0) p->accumulator += seconds;
    if (p->accumulator < p->frameInterval) return 0;
    p->accumulator -= p->frameInterval;
    // Limits the backlog to one frame. At an interval of 0.04, a stall of 0.5 seconds leaves 0.46,
    // cut to 0.04, so the movie falls behind instead of racing to catch up.
    if (p->accumulator > p->frameInterval) p->accumulator = p->frameInterval;
    if (p->currentFrame + 1 < p->frameCount && BinkPlayer_DecodeNextFrame(p)) {
        p->currentFrame++;
        return 1;
    }
    p->finished = 1;
    // The file may hold fewer frames than its header promised, so the count is set to what was
    // really shown. The last picture stays in the buffer.
    p->frameCount = p->currentFrame + 1;
    return 0;
}

void BinkPlayer_Rewind(BinkPlayerState *p)
{
    if (!p) return;
    p->accumulator = 0;
    p->finished = 0;
    // Frame 0 is still showing, so seeking would only throw away sound and packets already read.
    if (p->currentFrame == 0) return;
    if (av_seek_frame(p->format, p->videoStream, 0, AVSEEK_FLAG_BACKWARD) < 0) {
        p->finished = 1;
        return;
    }
    RestartFromSeek(p);
}

// Reaches a frame by decoding every one before it, from the current position or, when going back,
// from the start, so the cost grows with the distance.
void BinkPlayer_SeekFrame(BinkPlayerState *p, int frameIndex)
{
    if (!p) return;
    const int target = std::clamp(frameIndex, 0, std::max(0, p->frameCount - 1));
    if (target < p->currentFrame) {
        p->accumulator = 0;
        p->finished = 0;
        // If the seek fails, currentFrame is still beyond the target, the loop below does not run,
        // and the present picture stays.
        if (av_seek_frame(p->format, p->videoStream, 0, AVSEEK_FLAG_BACKWARD) >= 0) RestartFromSeek(p);
    }
    p->finished = 0;
    while (p->currentFrame < target) {
        if (!BinkPlayer_DecodeNextFrame(p)) {
            // The movie ended before the target; the last decoded frame becomes its last.
            p->frameCount = p->currentFrame + 1;
            break;
        }
        p->currentFrame++;
    }
    p->accumulator = 0;
    p->finished = 0;
}

void BinkPlayer_Close(BinkPlayerState *p) { ReleasePlayer(p); }

// The buffer belongs to the player: the next decoded frame overwrites it and BinkPlayer_Close
// frees it.
const uint8_t *BinkPlayer_Pixels(const BinkPlayerState *p) { return p ? p->pixels : nullptr; }
int BinkPlayer_Width(const BinkPlayerState *p) { return p ? p->width : 0; }
int BinkPlayer_Height(const BinkPlayerState *p) { return p ? p->height : 0; }
int BinkPlayer_FrameCount(const BinkPlayerState *p) { return p ? p->frameCount : 0; }
int BinkPlayer_CurrentFrame(const BinkPlayerState *p) { return p ? p->currentFrame : 0; }
double BinkPlayer_FrameInterval(const BinkPlayerState *p) { return p ? p->frameInterval : 0.0; }
// A null player counts as finished, so a caller waiting for the end of a movie that never opened
// does not wait for ever.
int BinkPlayer_IsFinished(const BinkPlayerState *p) { return p ? p->finished : 1; }

/*
 * Writes a short movie file through FFmpeg, with generated pictures and, if asked, a sine tone.
 * One writer object holds the FFmpeg state, and its destructor releases it on success and on every
 * early return. The order matters: streams and encoders are set up first, then the file is opened
 * and the header written, then each picture is followed by its slice of sound, and last the
 * encoders are flushed before the trailer.
 */
#include "datakit/movie.h"

#include "datakit/wav.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}
#include <cmath>
#include <cstring>

namespace {

// Owns what it points to, except that the two streams belong to oc and are freed with it. Members
// start as null because a failure can end the write before they are made.
struct Writer {
    AVFormatContext *oc = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    AVStream *vs = nullptr;
    AVStream *as = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *pkt = nullptr;

    ~Writer()
    {
        // FFmpeg's free functions accept a pointer to null, so a half-built writer can be
        // destroyed too.
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (oc) {
            // The file handle hangs on oc, so it has to be closed before oc is freed. It is null
            // if the write failed before avio_open.
            if (oc->pb) avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    }
};

int Fail(std::string *err, const std::string &text)
{
    // Returns -1 so that callers can fail in one statement; err may be null when the caller wants
    // no text.
    if (err) *err = text;
    return -1;
}

// Sends one frame (NULL to flush) and writes every packet that comes out.
int Encode(Writer &w, AVCodecContext *ctx, AVStream *st, AVFrame *frame)
{
    return KitAv_EncodeAndWrite(w.oc, ctx, st, w.pkt, frame);
}

} // namespace

KitMovieOptions KitMovie_SilentClip(int width, int height, int frames)
{
    KitMovieOptions o;
    o.width = width;
    o.height = height;
    o.fps = 15;
    o.frames = frames;
    // With no channels the writer makes no sound stream at all, rather than a track of silence.
    o.audioChannels = 0;
    return o;
}

KitRgb KitMovie_FrameColour(int frame)
{
    // Frame 0 is (20, 200, 90) and frame 1 is (57, 35, 143). The multipliers are odd, so each
    // channel runs through all 256 values before it repeats, and a reader can tell frames apart by
    // colour for 256 frames.
    return KitRgb{(uint8_t)((frame * 37 + 20) % 256), (uint8_t)((frame * 91 + 200) % 256),
                  (uint8_t)((frame * 53 + 90) % 256)};
}

int KitMovie_Write(const std::string &path, const KitMovieOptions &opts, std::string *err)
{
    Writer w;
    if (avformat_alloc_output_context2(&w.oc, nullptr, opts.container, path.c_str()) < 0 || !w.oc)
        return Fail(err, "The movie container could not be made.");

    const AVCodec *vcodec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (!vcodec) return Fail(err, "No FFV1 encoder is available.");
    w.vs = avformat_new_stream(w.oc, nullptr);
    w.video = avcodec_alloc_context3(vcodec);
    if (!w.vs || !w.video) return Fail(err, "Out of memory making the movie.");
    w.video->width = opts.width;
    w.video->height = opts.height;
    w.video->pix_fmt = AV_PIX_FMT_BGR0;
    w.video->time_base = AVRational{1, opts.fps};
    w.video->framerate = AVRational{opts.fps, 1};
    // Makes each frame a key frame, so a picture can be decoded without the ones before it.
    w.video->gop_size = 1;
    // Such containers keep the codec's setup data in their own header. The encoder must know this
    // before it is opened, or it will not provide the data there.
    if (w.oc->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.video, vcodec, nullptr) < 0 || avcodec_parameters_from_context(w.vs->codecpar, w.video) < 0)
        return Fail(err, "The FFV1 encoder could not be opened.");
    // A wish only: avformat_write_header may choose another time base for the stream, so later
    // code must not assume that it kept this one.
    w.vs->time_base = w.video->time_base;
    w.vs->avg_frame_rate = w.video->framerate;

    if (opts.audioChannels > 0) {
        const AVCodec *acodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        w.as = avformat_new_stream(w.oc, nullptr);
        w.audio = acodec ? avcodec_alloc_context3(acodec) : nullptr;
        if (!w.as || !w.audio) return Fail(err, "The sound encoder could not be made.");
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = opts.audioRate;
        av_channel_layout_default(&w.audio->ch_layout, opts.audioChannels);
        w.audio->time_base = AVRational{1, opts.audioRate};
        if (avcodec_open2(w.audio, acodec, nullptr) < 0 || avcodec_parameters_from_context(w.as->codecpar, w.audio) < 0)
            return Fail(err, "The sound encoder could not be opened.");
        w.as->time_base = w.audio->time_base;
    }

    w.frame = av_frame_alloc();
    w.pkt = av_packet_alloc();
    if (!w.frame || !w.pkt) return Fail(err, "Out of memory making the movie.");
    if (avio_open(&w.oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Fail(err, "The movie file could not be created.");
    // Comes after both streams have their codec parameters, since the header describes them.
    if (avformat_write_header(w.oc, nullptr) < 0) return Fail(err, "The movie header could not be written.");

    // Whole samples for each picture: 22050 / 15 = 1470. Sound and picture last equally long when
    // fps divides the rate. fps must not be 0, even for a silent movie.
    const int samplesPerFrame = opts.audioRate / opts.fps;
    int64_t samplePos = 0;
    const double twoPi = 6.283185307179586;
    for (int k = 0; k < opts.frames; k++) {
        // The same frame object carries pictures and sound in turn, so the other kind's fields are
        // cleared here. A new buffer is also needed because the encoder may still hold a reference
        // to the last one.
        av_frame_unref(w.frame);
        w.frame->format = AV_PIX_FMT_BGR0;
        w.frame->width = opts.width;
        w.frame->height = opts.height;
        if (av_frame_get_buffer(w.frame, 0) < 0) return Fail(err, "Out of memory making the movie.");
        const KitRgb flat = KitMovie_FrameColour(k);
        for (int y = 0; y < opts.height; y++) {
            // Rows are stepped by linesize, which may be larger than width * 4 because of
            // alignment.
            uint8_t *row = w.frame->data[0] + (size_t)y * w.frame->linesize[0];
            for (int x = 0; x < opts.width; x++) {
                const KitRgb c = opts.paint ? opts.paint(k, x, y) : flat;
                // BGR0 stores blue first and leaves the fourth byte unused.
                row[x * 4 + 0] = c.b;
                row[x * 4 + 1] = c.g;
                row[x * 4 + 2] = c.r;
                row[x * 4 + 3] = 0;
            }
        }
        // Counted in the encoder's time base of 1 / fps, so the frame number is the time stamp.
        w.frame->pts = k;
        if (Encode(w, w.video, w.vs, w.frame) < 0) return Fail(err, "A video frame could not be encoded.");

        if (w.audio) {
            av_frame_unref(w.frame);
            w.frame->format = AV_SAMPLE_FMT_S16;
            w.frame->sample_rate = opts.audioRate;
            av_channel_layout_copy(&w.frame->ch_layout, &w.audio->ch_layout);
            w.frame->nb_samples = samplesPerFrame;
            if (av_frame_get_buffer(w.frame, 0) < 0) return Fail(err, "Out of memory making the movie.");
            auto *s = reinterpret_cast<int16_t *>(w.frame->data[0]);
            for (int i = 0; i < samplesPerFrame; i++) {
                // Time runs on from the samples already written, so the sine keeps its phase from
                // one slice to the next and does not click.
                const double t = (double)(samplePos + i) / opts.audioRate;
                // An amplitude of 0.5 peaks near 16384; values above 1 would not fit in 16 bits.
                const auto v = (int16_t)std::lround(opts.amplitude * 32767.0 * std::sin(twoPi * opts.toneHz * t));
                // Samples are interleaved, and each channel gets the same value.
                for (int ch = 0; ch < opts.audioChannels; ch++) s[i * opts.audioChannels + ch] = v;
            }
            w.frame->pts = samplePos;
            samplePos += samplesPerFrame;
            if (Encode(w, w.audio, w.as, w.frame) < 0) return Fail(err, "A sound frame could not be encoded.");
        }
    }
    // A null frame makes an encoder hand over the packets it still holds; they must be written
    // before the trailer closes the movie.
    if (Encode(w, w.video, w.vs, nullptr) < 0 || (w.audio && Encode(w, w.audio, w.as, nullptr) < 0))
        return Fail(err, "The movie could not be finished.");
    if (av_write_trailer(w.oc) < 0) return Fail(err, "The movie trailer could not be written.");
    return 0;
}

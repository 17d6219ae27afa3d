/*
 * Turns the description of a tone into the bytes of a sound file. KitTone_Value supplies the
 * samples for every tone format, so the same KitTone gives the same wave in each. WAV files are
 * put together by hand, a 44-byte header and then little-endian samples; FLAC and MP3 go through
 * EncodeTone, which feeds an FFmpeg encoder block by block and collects the muxer's output in
 * memory.
 */
#include "datakit/wav.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datakit/qar_writer.h"

namespace {

// Low byte first, as RIFF wants; bits above 16 are dropped, which the 24-bit samples rely on.
void Put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutTag(std::vector<uint8_t> &out, const char *tag) { out.insert(out.end(), tag, tag + 4); }

std::vector<uint8_t> Header(uint32_t dataBytes, int channels, int rate, int bits, bool floating)
{
    std::vector<uint8_t> out;
    // Room for the whole header up front: g++ 12 misreads the first insert
    // into an empty vector as an overflow.
    out.reserve(44);
    // Bytes of one frame over all channels: stereo at 24 bits gives 2 * 24 / 8 = 6.
    const int block = channels * bits / 8;
    PutTag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the data.
    Put32(out, 36 + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    // Format 3 is IEEE float, 1 is integer PCM.
    Put16(out, floating ? 3 : 1);
    Put16(out, (uint32_t)channels);
    Put32(out, (uint32_t)rate);
    Put32(out, (uint32_t)(rate * block));
    Put16(out, (uint32_t)block);
    Put16(out, (uint32_t)bits);
    PutTag(out, "data");
    Put32(out, dataBytes);
    return out;
}

int ToneChannels(const KitTone &opts) { return opts.channels == 2 ? 2 : 1; }
// Rounds halves up: the default 0.25 s at 22050 Hz is 5512.5, so 5513 frames.
size_t ToneFrames(const KitTone &opts) { return (size_t)std::llround(opts.seconds * opts.rate); }

} // namespace

// Depends only on the channel and the frame number, so blocks can be made separately and still
// join without a jump. Nothing is clamped: an amplitude above 1 would leave the range the integer
// formats can hold.
double KitTone_Value(const KitTone &opts, int channel, size_t frame)
{
    const double f = (channel == 1 && opts.rightFrequency >= 0) ? opts.rightFrequency : opts.frequency;
    return f > 0 ? opts.amplitude * std::sin(6.283185307179586 * f * (double)frame / opts.rate) : 0.0;
}

std::vector<uint8_t> KitWav_Tone(const KitTone &opts)
{
    const int channels = ToneChannels(opts);
    const bool floating = opts.floating;
    // Float forces 32 bits; an integer size other than 8, 24 or 32 becomes 16.
    const int bits = floating ? 32 : (opts.bits == 8 || opts.bits == 24 || opts.bits == 32) ? opts.bits : 16;
    const size_t frames = ToneFrames(opts);
    const uint32_t dataBytes = (uint32_t)(frames * channels * (bits / 8));
    std::vector<uint8_t> out = Header(dataBytes, channels, opts.rate, bits, floating);
    for (size_t i = 0; i < frames; i++) {
        for (int c = 0; c < channels; c++) {
            const double v = KitTone_Value(opts, c, i);
            if (floating) {
                const float f = (float)v;
                uint32_t u;
                // Copies the float's bit pattern, so that Put32 can write it in little-endian
                // order.
                memcpy(&u, &f, sizeof u);
                Put32(out, u);
            } else if (bits == 8) {
                // 8-bit WAV samples are unsigned around 128: silence is 128, and 0.5 gives 191.5,
                // rounded to 192.
                out.push_back((uint8_t)std::lround(128.0 + v * 127.0));
            } else if (bits == 24) {
                // Writes the low three bytes of the two's complement value: -1.0 becomes -8388607,
                // or 0xFF800001, and goes out as 01 00 80.
                const auto x = (uint32_t)(int32_t)std::lround(v * 8388607.0);
                out.push_back((uint8_t)x);
                Put16(out, x >> 8);
            } else if (bits == 32) {
                Put32(out, (uint32_t)(int32_t)std::llround(v * 2147483647.0));
            } else {
                Put16(out, (uint16_t)(int16_t)std::lround(v * 32767.0));
            }
        }
    }
    return out;
}

std::vector<uint8_t> KitWav_Raw(int channels, int rate, int bits, size_t dataBytes, uint8_t fill)
{
    // The header's fields are not checked against each other, and dataBytes need not be a whole
    // number of frames.
    std::vector<uint8_t> out = Header((uint32_t)dataBytes, channels, rate, bits, false);
    out.insert(out.end(), dataBytes, fill);
    return out;
}

// The file header must have been written before the first call, and after the NULL flush the
// encoder takes no more frames.
int KitAv_EncodeAndWrite(AVFormatContext *oc, AVCodecContext *ctx, AVStream *st, AVPacket *packet, AVFrame *frame)
{
    if (avcodec_send_frame(ctx, frame) < 0) return -1;
    for (;;) {
        const int r = avcodec_receive_packet(ctx, packet);
        // EAGAIN means the encoder wants more input, EOF that a flush has emptied it; both end the
        // call well.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
        if (r < 0) return -1;
        // The encoder counts in its own time base, but the muxer may have picked another for the
        // stream when it wrote the header.
        av_packet_rescale_ts(packet, ctx->time_base, st->time_base);
        packet->stream_index = st->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next round.
        if (av_interleaved_write_frame(oc, packet) < 0) return -1;
    }
}

namespace {

// The tone as one compressed file made with an FFmpeg encoder and muxer
// (16-bit samples, interleaved or planar as the encoder takes them); empty
// when it cannot be made.
std::vector<uint8_t> EncodeTone(const KitTone &opts, const AVCodec *codec, const char *muxer, AVSampleFormat sampleFormat)
{
    std::vector<uint8_t> result;
    const int channels = ToneChannels(opts);
    const size_t frames = ToneFrames(opts);
    const bool planar = av_sample_fmt_is_planar(sampleFormat) != 0;
    AVFormatContext *oc = nullptr;
    if (!codec || avformat_alloc_output_context2(&oc, nullptr, muxer, nullptr) < 0 || !oc) return result;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    AVStream *st = avformat_new_stream(oc, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    bool ok = false;
    if (ctx && st && pkt && frame) {
        ctx->sample_fmt = sampleFormat;
        ctx->sample_rate = opts.rate;
        av_channel_layout_default(&ctx->ch_layout, channels);
        ctx->time_base = AVRational{1, opts.rate};
        // The order matters: opening the encoder settles the parameters that are copied to the
        // stream, and the header needs both those and the memory buffer.
        ok = avcodec_open2(ctx, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, ctx) >= 0 &&
             avio_open_dyn_buf(&oc->pb) >= 0;
        st->time_base = ctx->time_base;
        ok = ok && avformat_write_header(oc, nullptr) >= 0;
        auto encode = [&](AVFrame *f) { return KitAv_EncodeAndWrite(oc, ctx, st, pkt, f) == 0; };
        // A frame size of 0 means the encoder takes any length. With blocks of 4096, 5513 frames
        // go in as 4096 and 1417.
        const size_t block = ctx->frame_size > 0 ? (size_t)ctx->frame_size : 4096;
        for (size_t at = 0; ok && at < frames; at += block) {
            // The encoder may still hold the last block's buffer, so each block gets a new one.
            // This also clears the frame's fields, which must be set again before
            // av_frame_get_buffer.
            av_frame_unref(frame);
            frame->format = sampleFormat;
            frame->sample_rate = opts.rate;
            av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
            frame->nb_samples = (int)std::min(block, frames - at);
            if (av_frame_get_buffer(frame, 0) < 0) {
                ok = false;
                break;
            }
            for (int i = 0; i < frame->nb_samples; i++)
                for (int c = 0; c < channels; c++) {
                    const auto v = (int16_t)std::lround(KitTone_Value(opts, c, at + (size_t)i) * 32767.0);
                    // Planar formats have one buffer per channel; interleaved ones keep all
                    // channels in the first.
                    if (planar) reinterpret_cast<int16_t *>(frame->data[c])[i] = v;
                    else reinterpret_cast<int16_t *>(frame->data[0])[i * channels + c] = v;
                }
            // With a time base of 1 / rate, the timestamp is simply the index of the block's first
            // frame.
            frame->pts = (int64_t)at;
            ok = encode(frame);
        }
        // The flush must come before the trailer, or the packets the encoder still holds would be
        // missing from the file.
        ok = ok && encode(nullptr) && av_write_trailer(oc) >= 0;
    }
    if (oc->pb) {
        uint8_t *bytes = nullptr;
        // Runs after a failure too, since closing hands over the buffer, which must be freed here;
        // the bytes are kept only if every step went well.
        const int size = avio_close_dyn_buf(oc->pb, &bytes);
        oc->pb = nullptr;
        if (ok && size > 0) result.assign(bytes, bytes + size);
        av_free(bytes);
    }
    // These calls accept null, so a partly failed setup is cleaned up the same way. The stream is
    // freed with oc.
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_free_context(oc);
    return result;
}

} // namespace

std::vector<uint8_t> KitFlac_Tone(const KitTone &opts)
{
    return EncodeTone(opts, avcodec_find_encoder(AV_CODEC_ID_FLAC), "flac", AV_SAMPLE_FMT_S16);
}

std::vector<uint8_t> KitMp3_Tone(const KitTone &opts)
{
    // Prefers LAME and falls back to any MP3 encoder FFmpeg has; with neither, codec is null and
    // EncodeTone returns empty.
    const AVCodec *codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
    return EncodeTone(opts, codec, "mp3", AV_SAMPLE_FMT_S16P);
}

int KitMusic_WriteTrack(const std::string &gameDir, const std::string &fileName, double frequency,
                        double seconds)
{
    KitTone opts;
    opts.frequency = frequency;
    opts.seconds = seconds;
    opts.channels = 1;
    opts.rate = 22050;
    // The content is WAV whatever extension fileName has.
    return Kit_WriteFile(gameDir + "/Music/" + fileName, KitWav_Tone(opts));
}

// Sound effects engine over SDL2_mixer. Mixer channels 0..31 are the voice
// slots one to one; the limit of eight playing voices, priorities and
// stealing are ours. Samples are decoded by FFmpeg's WAV, FLAC and MP3
// readers into their own format and converted once, by SDL, to the mix
// format, so that any number of voices can play one sample in place.
#include "media/sound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}
#include <SDL2/SDL.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "core/text.h"
#include "data/vfs.h"
#include "platform/fs.h"

namespace {

SoundEngine g_Engine;
int g_Ready;
SoundVoice g_Voices[SOUND_VOICE_SLOTS];
int g_ActiveVoices;
int g_VoiceLimit = SOUND_VOICE_LIMIT;
int g_MasterVolume = 100;
int g_SoundOn = 1;
uint32_t g_StartCounter;
// Set on the audio thread when a voice's channel has played out (or was
// halted); cleared by the main thread just before the channel starts again.
std::atomic<uint8_t> g_ChannelEnded[SOUND_VOICE_SLOTS];

void OnChannelFinished(int channel)
{
    if (channel >= 0 && channel < SOUND_VOICE_SLOTS)
        g_ChannelEnded[channel].store(1, std::memory_order_release);
}

// ---- Decoding -------------------------------------------------------------

// The bytes being decoded, read by FFmpeg through our own I/O callbacks.
struct MemoryInput {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

int ReadMemory(void *opaque, uint8_t *buf, int size)
{
    auto *in = static_cast<MemoryInput *>(opaque);
    const size_t n = std::min((size_t)std::max(size, 0), in->size - in->pos);
    if (n == 0) return AVERROR_EOF;
    memcpy(buf, in->data + in->pos, n);
    in->pos += n;
    return (int)n;
}

int64_t SeekMemory(void *opaque, int64_t offset, int whence)
{
    auto *in = static_cast<MemoryInput *>(opaque);
    if (whence & AVSEEK_SIZE) return (int64_t)in->size;
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = (int64_t)in->pos; break;
    case SEEK_END: base = (int64_t)in->size; break;
    default: return -1;
    }
    const int64_t to = base + offset;
    if (to < 0 || to > (int64_t)in->size) return -1;
    in->pos = (size_t)to;
    return to;
}

// The demuxer, its I/O and the decoder of one decode attempt.
struct DecodeSession {
    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;

    ~DecodeSession()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// The file's own sample format of a decoder's output, or 0 when unsupported.
int OwnFormat(AVSampleFormat packed, int bitsPerRawSample)
{
    switch (packed) {
    case AV_SAMPLE_FMT_U8: return SOUND_FMT_U8;
    case AV_SAMPLE_FMT_S16: return SOUND_FMT_S16;
    // 24-bit sources come out left-aligned in 32 bits; they are kept packed.
    case AV_SAMPLE_FMT_S32: return bitsPerRawSample == 24 ? SOUND_FMT_S24 : SOUND_FMT_S32;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL: return SOUND_FMT_F32;
    default: return 0;
    }
}

// The file's PCM while it decodes: an allocator block grown in place, so
// that the finished sound keeps it without a copy.
struct PcmBlock {
    uint8_t *data = nullptr;
    size_t size = 0;
    int64_t capacity = 0;
    ~PcmBlock() { Mem_FreeIfSet(data); }
    // Room for more bytes at the end: their start, or NULL.
    uint8_t *Extend(size_t more)
    {
        if (Mem_Grow(data, capacity, int64_t(size + more), 65536) != 0) return nullptr;
        uint8_t *at = data + size;
        size += more;
        return at;
    }
};

// One channel's plane into every channels-th sample of dst.
template <size_t N>
void Interleave(uint8_t *dst, const uint8_t *plane, size_t samples, size_t channels, size_t inBytes, size_t skip)
{
    for (size_t s = 0; s < samples; s++) memcpy(dst + s * channels * N, plane + s * inBytes + skip, N);
}

// Appends the frame's samples, interleaved, in the sample's own format:
// whole frames at once where the layout already matches, else one channel
// plane at a time. False when there is no memory.
bool AppendFrame(const AVFrame *f, AVSampleFormat packed, int format, int channels, PcmBlock &out)
{
    const bool planar = av_sample_fmt_is_planar((AVSampleFormat)f->format) != 0 && channels > 1;
    const size_t inBytes = (size_t)av_get_bytes_per_sample(packed);
    const size_t outBytes = (size_t)Sound_FormatBytes(format);
    const size_t samples = (size_t)f->nb_samples, count = samples * (size_t)channels;
    uint8_t *dst = out.Extend(count * outBytes);
    if (!dst) return false;
    if (packed == AV_SAMPLE_FMT_DBL) {
        for (size_t i = 0; i < count; i++) {
            const size_t c = i % (size_t)channels, s = i / (size_t)channels;
            const uint8_t *src = planar ? f->extended_data[c] + s * inBytes : f->extended_data[0] + i * inBytes;
            double d;
            memcpy(&d, src, sizeof d);
            const float v = (float)d;
            memcpy(dst + i * sizeof v, &v, sizeof v);
        }
        return true;
    }
    // 24-bit sound keeps the top three bytes of each little-endian 32-bit value.
    const size_t skip = format == SOUND_FMT_S24 ? 1 : 0;
    if (!planar && skip == 0) {
        memcpy(dst, f->extended_data[0], count * outBytes);
        return true;
    }
    const size_t planes = planar ? (size_t)channels : 1, perPlane = planar ? 1 : (size_t)channels;
    for (size_t c = 0; c < planes; c++) {
        uint8_t *to = dst + c * outBytes;
        const uint8_t *plane = f->extended_data[c];
        // A packed 24-bit frame is one plane of samples x channels values.
        const size_t n = samples * perPlane, stride = planar ? (size_t)channels : 1;
        switch (outBytes) {
        case 1: Interleave<1>(to, plane, n, stride, inBytes, skip); break;
        case 2: Interleave<2>(to, plane, n, stride, inBytes, skip); break;
        case 3: Interleave<3>(to, plane, n, stride, inBytes, skip); break;
        default: Interleave<4>(to, plane, n, stride, inBytes, skip); break;
        }
    }
    return true;
}

// Why a sound of these properties is refused, or NULL when it fits the limits.
const char *OverLimit(int rate, int channels, uint64_t frames, uint64_t bytes, char *why, size_t size)
{
    if (rate < SOUND_MIN_RATE || rate > SOUND_MAX_RATE)
        snprintf(why, size, "its sample rate of %d Hz is outside %d to %d Hz", rate, SOUND_MIN_RATE, SOUND_MAX_RATE);
    else if (channels < 1 || channels > SOUND_MAX_CHANNELS)
        snprintf(why, size, "it has %d channels, more than %d", channels, SOUND_MAX_CHANNELS);
    else if (frames > (uint64_t)rate * SOUND_MAX_SECONDS)
        snprintf(why, size, "it plays longer than %d seconds", SOUND_MAX_SECONDS);
    else if (bytes > SOUND_MAX_PCM_BYTES)
        snprintf(why, size, "it decodes to more than %zu MB", SOUND_MAX_PCM_BYTES >> 20);
    else
        return nullptr;
    return why;
}

// One attempt with one of FFmpeg's readers; NULL when it does not decode.
// A sound past the limits is refused as soon as that shows (the reason goes
// into why, which is left empty otherwise).
SoundSample *DecodeWith(const char *demuxer, const uint8_t *bytes, size_t length, char *why, size_t whySize)
{
    const AVInputFormat *input = av_find_input_format(demuxer);
    if (!input) return nullptr;
    MemoryInput in{bytes, length, 0};
    DecodeSession d;
    const int ioSize = 4096;
    auto *ioBuffer = static_cast<uint8_t *>(av_malloc(ioSize));
    if (!ioBuffer) return nullptr;
    d.io = avio_alloc_context(ioBuffer, ioSize, 0, &in, ReadMemory, nullptr, SeekMemory);
    if (!d.io) {
        av_free(ioBuffer);
        return nullptr;
    }
    d.format = avformat_alloc_context();
    if (!d.format) return nullptr;
    d.format->pb = d.io;
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&d.format, nullptr, input, nullptr) < 0) return nullptr;  // frees the context
    if (avformat_find_stream_info(d.format, nullptr) < 0) return nullptr;
    const int stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) return nullptr;
    const AVCodecParameters *par = d.format->streams[stream]->codecpar;
    // What the header declares is checked before any decoding.
    if (par->sample_rate > 0 && par->ch_layout.nb_channels > 0 &&
        OverLimit(par->sample_rate, par->ch_layout.nb_channels, 0, 0, why, whySize))
        return nullptr;
    const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder || !(d.codec = avcodec_alloc_context3(decoder)) ||
        avcodec_parameters_to_context(d.codec, par) < 0 || avcodec_open2(d.codec, decoder, nullptr) < 0)
        return nullptr;
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.packet || !d.frame) return nullptr;

    int format = 0, channels = 0, rate = 0;
    AVSampleFormat packed = AV_SAMPLE_FMT_NONE;
    PcmBlock pcm;
    // Takes every frame the decoder has ready; frames of another layout than
    // the first (a changing stream) are left out.
    auto drain = [&]() {
        while (avcodec_receive_frame(d.codec, d.frame) == 0) {
            AVFrame *f = d.frame;
            const AVSampleFormat p = av_get_packed_sample_fmt((AVSampleFormat)f->format);
            if (format == 0 && f->nb_samples > 0) {
                format = OwnFormat(p, d.codec->bits_per_raw_sample);
                channels = f->ch_layout.nb_channels;
                rate = f->sample_rate;
                packed = p;
                if (format == 0 || channels < 1 || rate < 1 || OverLimit(rate, channels, 0, 0, why, whySize))
                    format = -1;
            }
            if (format > 0 && f->nb_samples > 0 && p == packed && f->ch_layout.nb_channels == channels &&
                f->sample_rate == rate) {
                // Checked before the frame is added, so the block never grows past the limits.
                const size_t frameBytes = (size_t)channels * Sound_FormatBytes(format);
                const uint64_t frames = pcm.size / frameBytes + (uint64_t)f->nb_samples;
                if (OverLimit(rate, channels, frames, frames * frameBytes, why, whySize) ||
                    !AppendFrame(f, packed, format, channels, pcm))
                    format = -1;
            }
            av_frame_unref(f);
        }
    };
    while (format >= 0 && av_read_frame(d.format, d.packet) >= 0) {
        if (d.packet->stream_index == stream) {
            int sent = avcodec_send_packet(d.codec, d.packet);
            if (sent == AVERROR(EAGAIN)) {  // the decoder is full: take its frames, then send again
                drain();
                sent = avcodec_send_packet(d.codec, d.packet);
            }
            if (sent == 0) drain();
        }
        av_packet_unref(d.packet);
    }
    if (format <= 0) return nullptr;
    avcodec_send_packet(d.codec, nullptr);
    drain();
    if (format <= 0) return nullptr;

    const size_t frameBytes = (size_t)channels * Sound_FormatBytes(format);
    const uint64_t frames = pcm.size / frameBytes;
    if (frames == 0 || pcm.size > MEM_MAX_SIZE) return nullptr;
    auto *sample = static_cast<SoundSample *>(Mem_Calloc(1, sizeof(SoundSample)));
    // The block is cut to its size; it grows again for the mixer's copy.
    void *block = sample ? Mem_Realloc(pcm.data, pcm.size) : nullptr;
    if (!block) {
        Mem_FreeIfSet(sample);
        return nullptr;
    }
    pcm.data = nullptr;
    sample->pcm = block;
    sample->frames = frames;
    sample->format = format;
    sample->channels = channels;
    sample->rate = rate;
    sample->pcmBytes = pcm.size;
    return sample;
}

SDL_AudioFormat SdlFormat(int format)
{
    switch (format) {
    case SOUND_FMT_U8: return AUDIO_U8;
    case SOUND_FMT_S16: return AUDIO_S16SYS;
    case SOUND_FMT_F32: return AUDIO_F32SYS;
    default: return AUDIO_S32SYS;  // 32-bit, and 24-bit once widened
    }
}

// Makes the sample's copy in the running engine's output format, once per
// engine start, after the file's PCM in the same block. Only called while no
// voice plays the sample (it has no copy yet, or the engine was restarted,
// which stopped every voice). 0 or -1.
int MakeMixCopy(SoundSample *s)
{
    if (!g_Ready) return -1;
    if (s->mixRate == g_Engine.rate && s->mixFormat == g_Engine.format && s->mixChannels == g_Engine.channels)
        return 0;
    char why[128];
    if (OverLimit(s->rate, s->channels, s->frames, s->pcmBytes, why, sizeof why)) return -1;
    const void *src = s->pcm;
    std::vector<int32_t> widened;
    size_t srcBytes = s->pcmBytes;
    if (s->format == SOUND_FMT_S24) {
        // SDL has no packed 24-bit format: widen to 32 bits first.
        const auto *p = static_cast<const uint8_t *>(s->pcm);
        widened.resize((size_t)s->frames * s->channels);
        for (size_t i = 0; i < widened.size(); i++)
            widened[i] = (int32_t)((uint32_t)p[3 * i] << 8 | (uint32_t)p[3 * i + 1] << 16 | (uint32_t)p[3 * i + 2] << 24);
        src = widened.data();
        srcBytes = widened.size() * sizeof(int32_t);
    }
    if (srcBytes > (size_t)INT32_MAX) return -1;
    SDL_AudioStream *stream = SDL_NewAudioStream(SdlFormat(s->format), (Uint8)s->channels, s->rate, g_Engine.format,
                                                 (Uint8)g_Engine.channels, g_Engine.rate);
    if (!stream) return -1;
    int result = -1;
    if (SDL_AudioStreamPut(stream, src, (int)srcBytes) == 0 && SDL_AudioStreamFlush(stream) == 0) {
        const int available = SDL_AudioStreamAvailable(stream);
        const size_t offset = (s->pcmBytes + 15) / 16 * 16;
        void *block = available > 0 ? Mem_Realloc(s->pcm, offset + (size_t)available) : nullptr;
        if (block) {
            s->pcm = block;
            auto *mix = static_cast<uint8_t *>(block) + offset;
            const int got = SDL_AudioStreamGet(stream, mix, available);
            if (got > 0) {
                s->chunk.allocated = 0;
                s->chunk.abuf = mix;
                s->chunk.alen = (Uint32)got;
                s->chunk.volume = MIX_MAX_VOLUME;
                s->mixRate = g_Engine.rate;
                s->mixFormat = g_Engine.format;
                s->mixChannels = g_Engine.channels;
                result = 0;
            }
        }
    }
    SDL_FreeAudioStream(stream);
    if (result != 0) s->mixRate = 0;
    return result;
}

} // namespace

int VGR_Sound_Init()
{
    if (g_Ready) return 0;
    memset(&g_Engine, 0, sizeof g_Engine);
    memset(g_Voices, 0, sizeof g_Voices);
    g_ActiveVoices = 0;
    g_StartCounter = 0;

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "VGR_Sound_Init: audio engine init failed: %s\n", SDL_GetError());
        return -1;
    }
    // Open at the device's own rate when it tells us; the disk and dummy
    // drivers don't, and get 48 kHz.
    char *deviceName = nullptr;
    SDL_AudioSpec deviceInfo;
    memset(&deviceInfo, 0, sizeof deviceInfo);
    int wantRate = 48000;
    if (SDL_GetDefaultAudioInfo(&deviceName, &deviceInfo, 0) == 0 && deviceInfo.freq > 0)
        wantRate = deviceInfo.freq;

    const int period = 1024;
    if (Mix_OpenAudioDevice(wantRate, AUDIO_S16SYS, 2, period, nullptr,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE) != 0) {
        fprintf(stderr, "VGR_Sound_Init: audio engine init failed: %s\n", Mix_GetError());
        SDL_free(deviceName);
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return -1;
    }
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    g_Engine.rate = rate;
    g_Engine.format = format;
    g_Engine.channels = channels;
    g_Engine.periodFrames = period;
    Mix_AllocateChannels(SOUND_VOICE_SLOTS + SOUND_MOVIE_CHANNELS);
    for (auto &e : g_ChannelEnded) e.store(0);
    Mix_ChannelFinished(OnChannelFinished);

    g_Ready = 1;
    g_VoiceLimit = SOUND_VOICE_LIMIT;
    g_MasterVolume = 100;
    g_SoundOn = 1;
    const char *name = deviceName ? deviceName : SDL_GetCurrentAudioDriver();
    if (name)
        fprintf(stderr, "Sound: initialized (%s, %u Hz, %u ch, %u frame period)\n", name,
                (unsigned)rate, (unsigned)channels, (unsigned)period);
    else
        fprintf(stderr, "Sound: initialized\n");
    SDL_free(deviceName);
    return 0;
}

void Sound_Shutdown()
{
    if (!g_Ready) return;
    Sound_StopAll();
    Mix_ChannelFinished(nullptr);
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_Ready = 0;
    memset(&g_Engine, 0, sizeof g_Engine);
    fprintf(stderr, "Sound: shutdown complete\n");
}

int Sound_IsReady() { return g_Ready; }
const SoundEngine *Sound_GetEngine() { return g_Ready ? &g_Engine : nullptr; }

int Sound_IsEnabled() { return g_SoundOn; }

void Sound_SetEnabled(int flag)
{
    g_SoundOn = flag ? 1 : 0;
    if (!g_SoundOn) Sound_StopAll();
}

int Sound_GetMasterVolume() { return g_MasterVolume; }
void Sound_SetMasterVolume(int volume) { g_MasterVolume = std::clamp(volume, 0, 127); }

int Sound_FreeVoiceCount()
{
    if (!g_Ready) return SOUND_VOICE_LIMIT;
    return std::max(0, g_VoiceLimit - g_ActiveVoices);
}

int Sound_FormatBytes(int format)
{
    static const int kBytes[] = {0, 1, 2, 3, 4, 4};
    return format >= SOUND_FMT_U8 && format <= SOUND_FMT_F32 ? kBytes[format] : 0;
}

namespace {

SoundSample *DecodeNamed(const void *bytes, size_t length, const char *name)
{
    if (!bytes || length == 0 || length > MEM_MAX_SIZE) return nullptr;
    // A sound that does not decode is silent without a message: keep
    // FFmpeg's own complaints about it off the log too.
    const int logLevel = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    SoundSample *sample = nullptr;
    char why[128] = "";
    for (const char *reader : {"wav", "flac", "mp3"}) {
        sample = DecodeWith(reader, static_cast<const uint8_t *>(bytes), length, why, sizeof why);
        if (sample || why[0]) break;
    }
    av_log_set_level(logLevel);
    if (why[0]) fprintf(stderr, "Sound: %s is refused: %s\n", name, why);
    // Ready to play at once when the engine runs; otherwise at first play.
    if (sample) MakeMixCopy(sample);
    return sample;
}

}  // namespace

SoundSample *Sound_DecodeSample(const void *bytes, size_t length)
{
    return DecodeNamed(bytes, length, "a sound in memory");
}

SoundSample *Sound_LoadSample(const char *path)
{
    if (!path) return nullptr;
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (VFS_ReadFile(path, &bytes, &length) != 0) return nullptr;
    SoundSample *sample = DecodeNamed(bytes, length, path);
    VFS_FreeData(bytes);
    return sample;
}

size_t Sound_SampleBytes(const SoundSample *s)
{
    if (!s) return 0;
    if (s->mixRate != 0) return (s->pcmBytes + 15) / 16 * 16 + s->chunk.alen;
    const bool up = g_Ready && g_Engine.rate > 0;
    const uint64_t rate = up ? (uint64_t)g_Engine.rate : 48000;
    const uint64_t frameBytes = up ? (uint64_t)g_Engine.channels * (SDL_AUDIO_BITSIZE(g_Engine.format) / 8) : 4;
    const uint64_t frames = s->rate > 0 ? (s->frames * rate + (uint64_t)s->rate - 1) / (uint64_t)s->rate : 0;
    return s->pcmBytes + (size_t)(frames * frameBytes);
}

void Sound_FreeSample(SoundSample *sample)
{
    if (sample) Mem_FreeWithData(sample);
}

int Sound_PickVoice(int priority)
{
    if (g_ActiveVoices < g_VoiceLimit) {
        for (int i = 0; i < SOUND_VOICE_SLOTS; i++)
            if (!g_Voices[i].active) return i;
    }
    int victim = -1;
    for (int i = 0; i < SOUND_VOICE_SLOTS; i++) {
        const SoundVoice &v = g_Voices[i];
        if (!v.active || v.priority >= priority) continue;
        if (victim < 0 || v.priority < g_Voices[victim].priority ||
            (v.priority == g_Voices[victim].priority && v.startOrder < g_Voices[victim].startOrder))
            victim = i;
    }
    if (victim < 0) return -1;
    Sound_StopVoice(victim);
    g_ActiveVoices--;
    return victim;
}

int Sound_PlaySample(SoundSample *sample, int volume, int pan, int priority)
{
    if (!g_Ready || !g_SoundOn || !sample || !sample->pcm) return 0;
    // An empty sample, or one the mixer cannot take, is refused before a
    // voice is picked, so that no playing voice is stolen for nothing.
    if (sample->frames == 0 || MakeMixCopy(sample) != 0) return 0;
    const int slot = Sound_PickVoice(priority);
    if (slot < 0) return 0;
    SoundVoice &v = g_Voices[slot];
    memset(&v, 0, sizeof v);
    v.sample = sample;
    v.bufferSet = 1;

    const double gain = (g_MasterVolume / 127.0) * (std::clamp(volume, 0, 127) / 127.0);
    Mix_Volume(slot, (int)std::lround(MIX_MAX_VOLUME * gain));
    double p = (pan - 64) / 63.0;
    p = std::clamp(p, -1.0, 1.0);
    const int left = p > 0 ? (int)std::lround(255.0 * (1.0 - p)) : 255;
    const int right = p < 0 ? (int)std::lround(255.0 * (1.0 + p)) : 255;
    // Channel effects are dropped whenever a channel halts, so the balance is
    // set on the halted channel right before it starts.
    Mix_SetPanning(slot, (Uint8)left, (Uint8)right);
    g_ChannelEnded[slot].store(0, std::memory_order_release);
    if (Mix_PlayChannel(slot, &sample->chunk, 0) < 0) {
        v.bufferSet = 0;
        v.sample = nullptr;
        return 0;
    }
    v.started = 1;
    v.priority = priority;
    v.startOrder = ++g_StartCounter;
    v.active = 1;
    g_ActiveVoices++;
    return 1;
}

void Sound_StopVoice(int voice)
{
    if (voice < 0 || voice >= SOUND_VOICE_SLOTS) return;
    SoundVoice &v = g_Voices[voice];
    if (v.started) {
        if (g_Ready) Mix_HaltChannel(voice);
        v.started = 0;
    }
    v.bufferSet = 0;
    v.sample = nullptr;
    v.active = 0;
}

void Sound_StopAll()
{
    for (int i = 0; i < SOUND_VOICE_SLOTS; i++)
        if (g_Voices[i].active || g_Voices[i].started) Sound_StopVoice(i);
    g_ActiveVoices = 0;
}

void Sound_ReapVoices()
{
    if (!g_Ready) return;
    for (int i = 0; i < SOUND_VOICE_SLOTS; i++) {
        SoundVoice &v = g_Voices[i];
        if (!v.active || !v.started) continue;
        if (g_ChannelEnded[i].load(std::memory_order_acquire)) {
            Sound_StopVoice(i);
            g_ActiveVoices--;
        }
    }
}

const SoundVoice *Sound_GetVoice(int voice)
{
    if (voice < 0 || voice >= SOUND_VOICE_SLOTS) return nullptr;
    return &g_Voices[voice];
}

void Sound_VolumePanAt(int x, int y, int viewX, int viewY, int viewW, int viewH,
                       int *outVolume, int *outPan)
{
    const bool inside = x >= viewX && x <= viewX + viewW && y >= viewY && y <= viewY + viewH;
    if (outVolume) *outVolume = inside ? 127 : 64;
    if (outPan) {
        int pan = 64;
        if (viewW > 0) {
            const long long offset = (long long)x - viewW / 2 - viewX;
            pan = (int)std::clamp<long long>(offset * 64 / viewW + 64, 0, 127);
        }
        *outPan = pan;
    }
}

int Media_IsContainedPath(const char *path)
{
    if (!path || path[0] == '/' || path[0] == '\\') return 0;
    for (const char *s = path; *s;) {
        const char *e = s;
        while (*e && *e != '/' && *e != '\\') e++;
        if (e - s == 2 && s[0] == '.' && s[1] == '.') return 0;
        s = *e ? e + 1 : e;
    }
    return 1;
}

int Media_OpensForReading(const char *path)
{
    const int file = File_OpenRead(path);
    if (file == FILE_INVALID) return 0;
    File_Close(file);
    return 1;
}

int Media_FindFile(const char *folder, const char *relPath, char *out, size_t size)
{
    if (VFS_ResolveOnDisk(folder, relPath, out, size) == 0 && Media_OpensForReading(out)) return 0;
    Text_Clear(out, size);
    return -1;
}

// Sound effects engine over SDL2_mixer. Mixer channels 0..31 are the voice
// slots one to one; the limit of eight playing voices, priorities and
// stealing are ours. Samples are converted once, when decoded, to the mix
// format so that any number of voices can play one sample in place.
#include "media/sound.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "data/vfs.h"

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

// Bytes a sample of the mix format.
int FormatBytes(uint16_t format) { return SDL_AUDIO_BITSIZE(format) / 8; }

int FormatCode(uint16_t format)
{
    if (SDL_AUDIO_ISFLOAT(format)) return SOUND_FMT_F32;
    switch (SDL_AUDIO_BITSIZE(format)) {
    case 8: return SOUND_FMT_U8;
    case 16: return SOUND_FMT_S16;
    case 32: return SOUND_FMT_S32;
    default: return SOUND_FMT_S16;
    }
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

    int decoders = Mix_Init(MIX_INIT_FLAC | MIX_INIT_MP3);
    if (!(decoders & MIX_INIT_FLAC)) fprintf(stderr, "Sound: FLAC decoding unavailable\n");
    if (!(decoders & MIX_INIT_MP3)) fprintf(stderr, "Sound: MP3 decoding unavailable\n");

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

SoundSample *Sound_DecodeSample(const void *bytes, size_t length)
{
    // The mixer's decoders convert to the mix format, which exists only while
    // the engine runs.
    if (!g_Ready || !bytes || length == 0 || length > MEM_MAX_SIZE) return nullptr;
    SDL_RWops *rw = SDL_RWFromConstMem(bytes, (int)length);
    if (!rw) return nullptr;
    Mix_Chunk *chunk = Mix_LoadWAV_RW(rw, 1);
    if (!chunk) return nullptr;
    const int frameBytes = FormatBytes(g_Engine.format) * g_Engine.channels;
    const uint64_t frames = frameBytes > 0 ? chunk->alen / (uint32_t)frameBytes : 0;
    if (frames == 0) {
        Mix_FreeChunk(chunk);
        return nullptr;
    }
    const size_t bytesHeld = (size_t)frames * (size_t)frameBytes;
    auto *sample = static_cast<SoundSample *>(Mem_Calloc(1, sizeof(SoundSample)));
    void *pcm = sample ? Mem_Alloc(bytesHeld) : nullptr;
    if (!pcm) {
        Mem_FreeIfSet(sample);
        Mix_FreeChunk(chunk);
        return nullptr;
    }
    memcpy(pcm, chunk->abuf, bytesHeld);
    Mix_FreeChunk(chunk);
    sample->pcm = pcm;
    sample->frames = frames;
    sample->format = FormatCode(g_Engine.format);
    sample->channels = g_Engine.channels;
    sample->rate = g_Engine.rate;
    sample->chunk.allocated = 0;
    sample->chunk.abuf = static_cast<Uint8 *>(pcm);
    sample->chunk.alen = (Uint32)bytesHeld;
    sample->chunk.volume = MIX_MAX_VOLUME;
    return sample;
}

SoundSample *Sound_LoadSample(const char *path)
{
    if (!path) return nullptr;
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (VFS_ReadFile(path, &bytes, &length) != 0) return nullptr;
    SoundSample *sample = Sound_DecodeSample(bytes, length);
    VFS_FreeData(bytes);
    return sample;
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

int Sound_PlaySample(const SoundSample *sample, int volume, int pan, int priority)
{
    if (!g_Ready || !g_SoundOn || !sample || !sample->pcm) return 0;
    // An empty sample is refused before a voice is picked, so that no
    // playing voice is stolen for nothing.
    if (sample->frames == 0) return 0;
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
    if (Mix_PlayChannel(slot, const_cast<Mix_Chunk *>(&sample->chunk), 0) < 0) {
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
    if (v.bufferSet) v.bufferSet = 0;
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

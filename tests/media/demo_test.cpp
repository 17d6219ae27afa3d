// The demo game folder's media: archive files, music on disk, the logo movie.
#include <gtest/gtest.h>

#include <algorithm>

#include "datakit/media_demo.h"
#include "media/movie.h"
#include "support/tempdir.h"

TEST(MediaDemo, WritesSoundsMusicAndLogo)
{
    TempDir dir;
    KitFileList files;
    KitDemo_AddMedia(files, dir.path());
    auto has = [&](const char *path) {
        return std::any_of(files.begin(), files.end(), [&](const KitFile &f) { return f.path == path; });
    };
    EXPECT_TRUE(has("gamedata/soundclasses/soundclasses.kvt"));
    EXPECT_TRUE(has("gamedata/soundclasses/units.kvt"));
    EXPECT_TRUE(has("gamedata/interface.kvt"));
    EXPECT_TRUE(has("sounds/click.wav"));
    EXPECT_TRUE(dir.Exists("Music/track1.wav"));
    EXPECT_TRUE(dir.Exists("Music/Track2.wav"));
    EXPECT_TRUE(dir.Exists("Music/track3.wav"));
    // Each track is long enough to be music, not a blip that gives way to
    // the next every second; mono 16-bit at 11025 Hz keeps it small.
    for (const char *track : {"Music/track1.wav", "Music/Track2.wav", "Music/track3.wav"}) {
        SCOPED_TRACE(track);
        const std::string wav = dir.Read(track);
        ASSERT_GE(wav.size(), 44u);
        auto u32 = [&](size_t at) {
            return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 |
                   uint32_t(uint8_t(wav[at + 2])) << 16 | uint32_t(uint8_t(wav[at + 3])) << 24;
        };
        const uint32_t bytesPerSecond = u32(28), dataBytes = u32(40);
        ASSERT_GT(bytesPerSecond, 0u);
        EXPECT_GE(dataBytes / bytesPerSecond, 20u);
        EXPECT_LT(wav.size(), 600000u);
    }
    EXPECT_LT(dir.Read("Movies/logo.bik").size(), 80000u);
    BinkPlayerState *logo = BinkPlayer_Open(dir.Path("Movies/logo.bik").c_str());
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(BinkPlayer_Width(logo), 160);
    EXPECT_EQ(BinkPlayer_FrameCount(logo), 30);
    BinkPlayer_Close(logo);
}

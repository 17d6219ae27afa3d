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
    // The demo folder stays small: a second of mono 16-bit 22050 Hz a track.
    EXPECT_EQ(dir.Read("Music/track1.wav").size(), 44u + 22050u * 2u);
    EXPECT_LT(dir.Read("Movies/logo.bik").size(), 80000u);
    BinkPlayerState *logo = BinkPlayer_Open(dir.Path("Movies/logo.bik").c_str());
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(BinkPlayer_Width(logo), 160);
    EXPECT_EQ(BinkPlayer_FrameCount(logo), 30);
    BinkPlayer_Close(logo);
}

/*
 * Reads single pixels and turns a mismatch into an assertion failure that names a picture. PixelIs
 * compares through PixelAt and, on a mismatch, hands the surface to the one PendingPicture
 * listener, which saves or discards its copy when the test ends. WriteTestPicture saves at once
 * instead. Both take their path from PicturePath, so within one test they share a file name and a
 * later save replaces an earlier one.
 */
#include "support/pixels.h"
#include "support/dirs.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>

Rgba PixelAt(const SDL_Surface *picture, int x, int y)
{
    // Real channels are 0 to 255, so -1 cannot be mistaken for a colour.
    if (!picture || x < 0 || y < 0 || x >= picture->w || y >= picture->h) return {-1, -1, -1, -1};
    // Rows are stepped by pitch, not by width x 4, because a surface may pad its rows.
    const auto *p = static_cast<const uint8_t *>(picture->pixels) + size_t(y) * picture->pitch + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

namespace {

// <test-pictures>/<suite>.<test>.bmp of the running test, its folder made.
std::string PicturePath()
{
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "picture";
    // Parameterized tests have slashes in their names, which would otherwise read as folders:
    // "Sizes/Draw.Edge/0" becomes "Sizes_Draw.Edge_0".
    for (char &c : name)
        if (c == '/') c = '_';
    std::filesystem::path folder = std::filesystem::path(QV_BINARY_DIR) / "test-pictures";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return (folder / (name + ".bmp")).string();
}

// A pixel that differs fails only the check that expected it to match (an
// EXPECT_FALSE of PixelIs passes): its picture is kept, and written when the
// test ends failed.
class PendingPicture : public testing::EmptyTestEventListener {
public:
    static PendingPicture &Get()
    {
        // The static initializer runs once, on the first mismatch, so the listener is appended a
        // single time however many checks fail.
        static PendingPicture *listener = [] {
            auto *l = new PendingPicture;
            testing::UnitTest::GetInstance()->listeners().Append(l);  // the listener list owns it
            return l;
        }();
        return *listener;
    }
    void Keep(const SDL_Surface *picture, const std::string &path)
    {
        // Only the last mismatch of a test keeps its picture.
        Drop();
        // A copy, since the test may redraw or free its surface before it ends.
        picture_ = SDL_DuplicateSurface(const_cast<SDL_Surface *>(picture));
        path_ = path;
    }
    void OnTestEnd(const testing::TestInfo &info) override
    {
        if (picture_ && info.result()->Failed()) SDL_SaveBMP(picture_, path_.c_str());
        Drop();
    }

private:
    void Drop()
    {
        if (picture_) SDL_FreeSurface(picture_);
        picture_ = nullptr;
    }
    SDL_Surface *picture_ = nullptr;
    std::string path_;
};

}  // namespace

std::string WriteTestPicture(const SDL_Surface *picture)
{
    if (!picture) return "";
    const std::string path = PicturePath();
    return SDL_SaveBMP(const_cast<SDL_Surface *>(picture), path.c_str()) == 0 ? path : "";
}

testing::AssertionResult PixelIs(const SDL_Surface *picture, int x, int y, Rgba want, int tolerance)
{
    Rgba got = PixelAt(picture, x, y);
    // A pixel outside the picture fails whatever the tolerance, even where -1 would lie within it.
    bool ok = got[0] >= 0;
    for (int c = 0; c < 4 && ok; ++c) ok = std::abs(got[c] - want[c]) <= tolerance;
    if (ok) return testing::AssertionSuccess();
    auto text = [](Rgba v) {
        return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ", " +
               std::to_string(v[3]) + ")";
    };
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "pixel (" << x << ", " << y << ") is " << text(got) << ", expected " << text(want);
    if (tolerance) failure << " within " << tolerance;
    if (picture) {
        const std::string path = PicturePath();
        PendingPicture::Get().Keep(picture, path);
        failure << "; picture (written when the test fails): " << path;
    }
    return failure;
}

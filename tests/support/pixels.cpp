#include "support/pixels.h"
#include "support/dirs.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>

Rgba PixelAt(const SDL_Surface *picture, int x, int y)
{
    if (!picture || x < 0 || y < 0 || x >= picture->w || y >= picture->h) return {-1, -1, -1, -1};
    const auto *p = static_cast<const uint8_t *>(picture->pixels) + size_t(y) * picture->pitch + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::string WriteTestPicture(const SDL_Surface *picture)
{
    if (!picture) return "";
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "picture";
    for (char &c : name)
        if (c == '/') c = '_';
    std::filesystem::path folder = std::filesystem::path(QV_BINARY_DIR) / "test-pictures";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::string path = (folder / (name + ".bmp")).string();
    return SDL_SaveBMP(const_cast<SDL_Surface *>(picture), path.c_str()) == 0 ? path : "";
}

testing::AssertionResult PixelIs(const SDL_Surface *picture, int x, int y, Rgba want, int tolerance)
{
    Rgba got = PixelAt(picture, x, y);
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
    std::string path = WriteTestPicture(picture);
    if (!path.empty()) failure << "; picture: " << path;
    return failure;
}

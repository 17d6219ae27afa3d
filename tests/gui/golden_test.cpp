// One dialog rendered to the canvas and compared, pixel for pixel, with the
// reference image in tests/gui/golden. A mismatch (or a missing reference)
// writes the actual picture into the build folder for inspection.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <string>
#include <vector>

#include "datakit/jpeg.h"
#include "datakit/qar_writer.h"
#include "gui/msgbox.h"
#include "gui/runtime.h"
#include "gui_fixture.h"
#include "support/dirs.h"

namespace {

class Golden : public GuiWorld {
protected:
    std::vector<uint8_t> CanvasBytes() const
    {
        // ABGR8888 pixels read R, G, B, A in memory: what the PNG writer takes.
        std::vector<uint8_t> bytes(size_t(canvas->w) * canvas->h * 4);
        for (int y = 0; y < canvas->h; y++)
            memcpy(&bytes[size_t(y) * canvas->w * 4], static_cast<const uint8_t *>(canvas->pixels) + size_t(y) * canvas->pitch,
                   size_t(canvas->w) * 4);
        return bytes;
    }
};

}  // namespace

TEST_F(Golden, YesNoBoxMatchesTheReferenceImage)
{
    SDL_FillRect(canvas, nullptr, SDL_MapRGBA(canvas->format, 0, 0, 0, 255));
    ASSERT_EQ(MsgBox_ShowYesNo("Self destruct the selected units? They will explode where they stand, and "
                               "their wreckage will burn for a while."),
              0);
    const GUIWidget *yes = GUIRuntime_FindWidget(g_MsgBox.runtime, "Yes");
    ASSERT_NE(yes, nullptr);
    // Held over "Yes": the pressed frame and its help line.
    MsgBox_Update(g_MsgBox.originX + yes->x + 10, g_MsgBox.originY + yes->y + 10, 1, 0, 0);
    ASSERT_EQ(MsgBox_IsOpen(), 1);
    std::vector<uint8_t> actual = CanvasBytes();

    const std::string golden = std::string(QV_SOURCE_DIR) + "/tests/gui/golden/yesno_box.png";
    const std::string written = std::string(QV_BINARY_DIR) + "/gui_yesno_box_actual.png";
    std::string png = ReadWholeFile(golden);
    int w = 0, h = 0, channels = 0;
    stbi_uc *expected = png.empty() ? nullptr
                                    : stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(png.data()), int(png.size()),
                                                            &w, &h, &channels, 4);
    bool same = expected && w == canvas->w && h == canvas->h && memcmp(expected, actual.data(), actual.size()) == 0;
    if (!same)
        Kit_WriteFile(written, Kit_EncodePng(actual.data(), canvas->w, canvas->h));
    EXPECT_TRUE(same) << "the canvas differs from " << golden << "; the actual picture is in " << written;
    if (expected)
        stbi_image_free(expected);
}

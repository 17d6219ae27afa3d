#include "support/gl_window.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/platform.h"
#include "render/gl3d.h"

bool GlRequired()
{
    const char *value = std::getenv("QV_REQUIRE_GL");
    return value && value[0] && std::strcmp(value, "0") != 0;
}

// The GL driver leaks a few caches by design. Once it is unloaded (with the
// last window) its frames can no longer be named, and the leak checker's
// suppressions for it stop matching: keep every library loaded so far in
// memory to the end of the process.
static void KeepLoadedLibraries()
{
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

void SurfaceFree::operator()(SDL_Surface *surface) const { SDL_FreeSurface(surface); }

void GlWindowTest::SetUp()
{
    env.Set("SDL_VIDEODRIVER", "x11");
    DisplayConfig config;
    Platform_DefaultConfig(&config);
    config.windowW = config.canvasW = windowW;
    config.windowH = config.canvasH = windowH;
    config.vsync = 0;
    config.rendererName = "opengl";
    if (VGR_Platform_Init(&app, &config) != 0) QV_GL_UNAVAILABLE(std::string("no window: ") + SDL_GetError());
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(app.renderer, &info) != 0 || !info.name || std::strcmp(info.name, "opengl") != 0)
        QV_GL_UNAVAILABLE(std::string("the renderer is ") + (info.name ? info.name : "unknown"));
    KeepLoadedLibraries();
    SDL_SetRenderDrawColor(app.renderer, 0, 0, 0, 255);
    SDL_RenderClear(app.renderer);
}

void GlWindowTest::TearDown()
{
    GL3D_Shutdown();
    if (app.window) Platform_Shutdown(&app);
}

SurfacePtr GlWindowTest::ReadBack()
{
    int w = 0, h = 0;
    if (!app.renderer || SDL_GetRendererOutputSize(app.renderer, &w, &h) != 0) return nullptr;
    SurfacePtr picture(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888));
    if (!picture) return nullptr;
    if (SDL_RenderReadPixels(app.renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, picture->pixels, picture->pitch) != 0)
        return nullptr;
    return picture;
}

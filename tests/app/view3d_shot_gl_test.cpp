// The 3D view as a player starts it from the command line, under X with
// OpenGL: the demo folder's skirmish through --view3d and --cam3d,
// photographed with --screenshot, and the picture probed where the camera
// puts the sky, the ground and the player's monarch (its glTF model, and its
// Q3M model once the .glb is taken out of the folder). Where the camera puts
// them is worked out here from the map, the HUD layout and the camera's own
// arithmetic, as the program does.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/canvas_scale.h"
#include "base/platform.h"
#include "core/mem.h"
#include "data/palette.h"
#include "data/qar.h"
#include "data/texture.h"
#include "data/vfs.h"
#include "datakit/demo.h"
#include "datakit/qar_writer.h"
#include "ingame/hud.h"
#include "render/orbit_camera.h"
#include "render/view3d.h"
#include "support/gl_window.h"
#include "support/pixels.h"
#include "support/program_run.h"
#include "world/lineup.h"
#include "world/maplist.h"
#include "world/terrain.h"
#include "world/trq.h"
#include "world/world.h"

namespace {

constexpr const char *kGlb = "models3d/selmonarch.glb";
// The camera: looking south over the monarch from 64 units, low enough that
// the sky fills the top of the view (degrees, as --cam3d takes them).
constexpr float kYaw = 180.0f, kPitch = 14.0f, kDistance = 64.0f;
const Rgba kSky = {140, 173, 219, 255};  // the 3D view's clear colour

struct SurfaceDeleter {
    void operator()(SDL_Surface *s) const { SDL_FreeSurface(s); }
};
using Picture = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

Picture LoadPicture(const std::string &path)
{
    SDL_Surface *bmp = SDL_LoadBMP(path.c_str());
    if (!bmp) return nullptr;
    Picture out(SDL_ConvertSurfaceFormat(bmp, SDL_PIXELFORMAT_ABGR8888, 0));
    SDL_FreeSurface(bmp);
    return out;
}

// The demo folder's archive written again without one member.
bool CopyWithout(const std::string &from, const std::string &to, const char *member)
{
    VfsArchive *archive = VfsArchive_Open(from.c_str());
    if (!archive) return false;
    std::vector<KitQarMember> members;
    bool found = false;
    for (uint32_t i = 0; i < archive->count; ++i) {
        const char *path = archive->entries[i].path;
        if (VfsArchive_ComparePaths(path, member) == 0) {
            found = true;
            continue;
        }
        uint8_t *bytes = nullptr;
        uint32_t length = 0;
        if (VfsArchive_ReadFile(archive, path, &bytes, &length) != 0) continue;
        KitQarMember m;
        m.path = path;
        m.data.assign(bytes, bytes + length);
        m.date = archive->entries[i].date;
        Mem_Free(bytes);
        members.push_back(std::move(m));
    }
    VfsArchive_Close(archive);
    return found && KitQar_Write(to, members) == 0;
}

struct Spawn {
    std::string map, unit;
    int colour = -1, x = 0, z = 0;
};

// The map and the first seat's monarch as the loading sequence reports them.
Spawn ReadSpawn(const std::string &log)
{
    Spawn s;
    const std::string loaded = "LS_LOAD_TRQ: loaded ";
    const size_t at = log.find(loaded);
    if (at != std::string::npos) {
        const size_t end = log.find(".trq (", at);
        if (end != std::string::npos) s.map = log.substr(at + loaded.size(), end - at - loaded.size());
    }
    for (size_t p = log.find("LS_FINALIZE: spawned "); p != std::string::npos;
         p = log.find("LS_FINALIZE: spawned ", p + 1)) {
        const std::string line = log.substr(p, log.find('\n', p) - p);
        char unit[64] = "";
        int colour = -1, x = 0, z = 0;
        const size_t seat = line.find(" for P1 (");
        if (seat == std::string::npos || std::sscanf(line.c_str(), "LS_FINALIZE: spawned %63s", unit) != 1) continue;
        const size_t tc = line.find("tc=", seat), pos = line.find(") at (", seat);
        if (tc == std::string::npos || pos == std::string::npos) continue;
        if (std::sscanf(line.c_str() + tc, "tc=%d", &colour) != 1 ||
            std::sscanf(line.c_str() + pos, ") at (%d, %d)", &x, &z) != 2)
            continue;
        s.unit = unit;
        s.colour = colour;
        s.x = x;
        s.z = z;
    }
    return s;
}

// The demo map's terrain and the HUD's view rectangle, as the program has
// them, and the camera it is given.
class ShotScene {
public:
    ShotScene(const std::string &gameDir, const Spawn &spawn, int width, int height)
    {
        world_ = static_cast<GameWorld *>(Mem_Calloc(1, sizeof(GameWorld)));
        if (!world_ || VFS_Init(gameDir.c_str()) != 0) return;
        char path[256];
        if (Maps_GetPartPath(spawn.map.c_str(), "trq", path, sizeof path) != 0) return;
        Palette grey;
        Palette_GreyRamp(&grey);
        uint32_t argb[256];
        Palette_ToArgb(&grey, argb, nullptr);
        if (TRQ_Load(&world_->terrainMap, path, argb) != 0) return;
        world_->mapWidth = world_->terrainMap.width * 16;
        world_->mapHeight = world_->terrainMap.height * 16;
        world_->terrainGrid = TerrainGrid_Init(&world_->terrainMap);
        // The battle canvas for this window, and the view the HUD leaves.
        int canvasW = 0, canvasH = 0;
        InGame_ChooseCanvasSize(1, width, height, &canvasW, &canvasH);
        if (canvasW != width || canvasH != height) return;
        HUD_Load(nullptr, world_, 0, canvasW, canvasH);
        if (!HUD_GetViewRect(&view_) || view_.w < 1 || view_.h < 1 || !world_->terrainGrid) return;
        OrbitCam_Init(&camera_, float(spawn.x), float(spawn.z), view_.w, view_.h);
        camera_.yaw = kYaw * 3.1415927f / 180.0f;
        camera_.pitch = kPitch * 3.1415927f / 180.0f;
        camera_.distance = kDistance;
        camera_.aspect = float(view_.w) / float(view_.h);
        OrbitCam_Clamp(&camera_, float(world_->mapWidth), float(world_->mapHeight), View3D_GroundHeight, world_);
        OrbitCam_ViewProjection(&camera_, matrix_);
        ok_ = true;
    }
    ~ShotScene()
    {
        HUD_FreeDialog();
        if (world_) {
            Terrain_FreeChunks(world_->terrainGrid, nullptr);
            TRQ_Free(&world_->terrainMap);
            Mem_Free(world_);
        }
        VFS_Shutdown();
    }
    bool ok() const { return ok_; }
    const CanvasRect &view() const { return view_; }
    float Ground(float x, float z) { return View3D_GroundHeight(world_, x, z); }

    // The window pixel of a world point; false behind the eye.
    bool Project(float x, float y, float z, int *px, int *py) const
    {
        const float p[3] = {x, y, z};
        float c[4];
        for (int r = 0; r < 4; ++r) c[r] = matrix_[r] * p[0] + matrix_[4 + r] * p[1] + matrix_[8 + r] * p[2] + matrix_[12 + r];
        if (c[3] <= 0.0f) return false;
        *px = view_.x + int((c[0] / c[3] * 0.5f + 0.5f) * float(view_.w));
        *py = view_.y + int((0.5f - c[1] / c[3] * 0.5f) * float(view_.h));
        return *px >= view_.x && *px < view_.x + view_.w && *py >= view_.y && *py < view_.y + view_.h;
    }

    // The chunk picture's colour under a ground point (3 x 3 texels), and
    // the range of the terrain's light over the corners around it.
    bool ChunkColour(float x, float z, float colour[3], float *lightLow, float *lightHigh)
    {
        const TerrainGrid *grid = world_->terrainGrid;
        const int c = int(x) / 32, r = int(z) / 32;
        if (c < 0 || r < 0 || c >= grid->blocksAcross || r >= grid->blocksDown) return false;
        const TerrainBlock &block = grid->blocks[size_t(r) * grid->blocksAcross + c];
        char path[32];
        std::snprintf(path, sizeof path, "terrain/%08x.jpg", grid->chunks[block.chunk].id);
        uint8_t *bytes = nullptr, *pixels = nullptr;
        uint32_t length = 0;
        int w = 0, h = 0;
        if (VFS_ReadFile(path, &bytes, &length) != 0) return false;
        const int decoded = JPG_DecodeRGBA(bytes, length, &pixels, &w, &h);
        Mem_Free(bytes);
        if (decoded != 0) return false;
        const int tx = 32 * block.column + int(x) % 32, ty = 32 * block.row + int(z) % 32;
        float sum[3] = {0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                for (int k = 0; k < 3; ++k)
                    sum[k] += pixels[(size_t(std::clamp(ty + dy, 0, h - 1)) * w + std::clamp(tx + dx, 0, w - 1)) * 4 + k];
        Mem_Free(pixels);
        for (int k = 0; k < 3; ++k) colour[k] = sum[k] / 9.0f;
        // The terrain's vertex light at the four corners around the point.
        const TRQMap &map = world_->terrainMap;
        auto height = [&](int cx, int cz) {
            cx = std::clamp(cx, 0, map.cornerWidth - 1);
            cz = std::clamp(cz, 0, map.cornerHeight - 1);
            return float(map.cornerHeights[size_t(cz) * map.cornerWidth + cx]);
        };
        const float light[3] = {-0.35f / 0.9964436f, 0.80f / 0.9964436f, 0.48f / 0.9964436f};
        *lightLow = 1.0f;
        *lightHigh = 0.0f;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int cx = int(x) / 16 + i, cz = int(z) / 16 + j;
                const float sx = -(height(cx + 1, cz) - height(cx - 1, cz)) / 32.0f;
                const float sz = -(height(cx, cz + 1) - height(cx, cz - 1)) / 32.0f;
                const float n = std::sqrt(sx * sx + 1.0f + sz * sz);
                const float d = std::max(0.0f, (sx * light[0] + light[1] + sz * light[2]) / n);
                *lightLow = std::min(*lightLow, 0.58f + 0.42f * d);
                *lightHigh = std::max(*lightHigh, 0.58f + 0.42f * d);
            }
        return true;
    }

private:
    GameWorld *world_ = nullptr;
    CanvasRect view_{};
    OrbitCamera camera_{};
    float matrix_[16] = {};
    bool ok_ = false;
};

// The picture's mean over the 3 x 3 pixels around a point.
void MeanAround(const SDL_Surface *picture, int x, int y, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const Rgba p = PixelAt(picture, x + dx, y + dy);
            for (int k = 0; k < 3; ++k) out[k] += float(p[size_t(k)]) / 9.0f;
        }
}

class View3DShot : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) QV_GL_UNAVAILABLE("no X display");
        demo_ = dir_.Path("demo");
        std::string err;
        ASSERT_EQ(KitDemo_Make(demo_, &err), 0) << err;
        // Mesa's software GL keeps blocks from its compiled shaders, whose
        // stacks LeakSanitizer cannot name; the in-process GL tests check the
        // 3D view's own memory.
        run_.SetEnv("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_abort=0");
        // Where the skirmish puts the first seat's monarch, from a quick run.
        const RunResult first =
            run_.Run({"--game-dir", demo_, "--skirmish", "--screenshot", dir_.Path("first.bmp"), "--screenshot-tick", "1"});
        ASSERT_TRUE(first.exited && first.exitCode == 0) << first.err;
        spawn_ = ReadSpawn(first.err);
        ASSERT_FALSE(spawn_.map.empty()) << first.err;
        ASSERT_GE(spawn_.colour, 0) << first.err;
        run_.SetVideoDriver("x11");
    }

    // The 3D screenshot of a game folder; its standard error in *log.
    Picture Shoot(const std::string &gameDir, const std::string &name, std::string *log)
    {
        char cam[96];
        std::snprintf(cam, sizeof cam, "%d,%d,%g,%g,%g", spawn_.x, spawn_.z, kYaw, kPitch, kDistance);
        const std::string shot = dir_.Path(name);
        const RunResult r =
            run_.Run({"--game-dir", gameDir, "--skirmish", "--view3d", "--cam3d", cam, "--screenshot", shot});
        *log = r.err;
        EXPECT_TRUE(r.exited && r.exitCode == 0) << r.err;
        return LoadPicture(shot);
    }

    TempDir dir_;
    ProgramRun run_;
    std::string demo_;
    Spawn spawn_;
};

TEST_F(View3DShot, SkyGroundAndTheMonarchWhereTheCameraPutsThem)
{
    std::string log;
    Picture shot = Shoot(demo_, "gltf.bmp", &log);
    if (log.find("View3D: no usable GL context") != std::string::npos) QV_GL_UNAVAILABLE(log);
    ASSERT_TRUE(shot) << log;
    ASSERT_NE(log.find("View: 3d"), std::string::npos) << log;
    ASSERT_NE(log.find(std::string("ModelStore: selmonarch from ") + kGlb), std::string::npos) << log;

    ShotScene scene(demo_, spawn_, shot->w, shot->h);
    ASSERT_TRUE(scene.ok());
    const CanvasRect view = scene.view();
    // The HUD leaves this rectangle to the view: the sky's top row ends there.
    EXPECT_TRUE(PixelIs(shot.get(), view.x + view.w - 1, view.y + 1, kSky, 3));
    EXPECT_FALSE(PixelIs(shot.get(), view.x + view.w, view.y + 1, kSky, 3));

    // Sky at the top of the view.
    EXPECT_TRUE(PixelIs(shot.get(), view.x + view.w / 2, view.y + 1, kSky, 3));

    // The chunk picture on the ground beside the monarch, lit as the terrain
    // is lit (in sight, no haze this close).
    const float gx = float(spawn_.x + 28), gz = float(spawn_.z + 44);
    int px = 0, py = 0;
    ASSERT_TRUE(scene.Project(gx, scene.Ground(gx, gz), gz, &px, &py));
    float texel[3], low = 0, high = 0, seen[3];
    ASSERT_TRUE(scene.ChunkColour(gx, gz, texel, &low, &high));
    MeanAround(shot.get(), px, py, seen);
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(seen[k], texel[k] * low - 12.0f) << "channel " << k << " at " << px << ", " << py;
        EXPECT_LE(seen[k], texel[k] * high + 12.0f) << "channel " << k << " at " << px << ", " << py;
    }

    // The monarch's turret, 3 units over its base, in the team colour: flat,
    // facing up, lit half plus half the light's height.
    const float turretY = scene.Ground(float(spawn_.x), float(spawn_.z)) + 3.0f;
    ASSERT_TRUE(scene.Project(float(spawn_.x), turretY, float(spawn_.z), &px, &py));
    const LineupColour &team = Lineup_GetColour(spawn_.colour);
    const float lit = 0.5f + 0.5f * 0.80f / 0.9964436f;
    EXPECT_TRUE(PixelIs(shot.get(), px, py, {int(team.r * lit), int(team.g * lit), int(team.b * lit), 255}, 8));
    const Rgba gltfTurret = PixelAt(shot.get(), px, py);

    // Without the .glb the unit's Q3M model stands there instead.
    const std::string bare = dir_.Path("bare");
    ASSERT_TRUE(std::filesystem::create_directories(bare));
    ASSERT_TRUE(CopyWithout(demo_ + "/data.qar", bare + "/data.qar", kGlb));
    Picture q3m = Shoot(bare, "q3m.bmp", &log);
    ASSERT_TRUE(q3m) << log;
    EXPECT_EQ(log.find("ModelStore: selmonarch from"), std::string::npos) << log;

    EXPECT_FALSE(PixelIs(q3m.get(), px, py, kSky, 3));
    EXPECT_FALSE(PixelIs(q3m.get(), px, py, gltfTurret, 8));
}

}  // namespace

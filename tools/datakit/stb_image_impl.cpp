// The kit's one translation unit with stb_image's implementation (the
// Debian libstb-dev header), for tests that read back PNG pictures. The engine
// decodes JPEG with libjpeg-turbo and reads no PNG.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

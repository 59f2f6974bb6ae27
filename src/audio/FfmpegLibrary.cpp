#include "audio/FfmpegLibrary.h"

#include "audio/FfmpegMedia.h"

#include <dlfcn.h>

#include <array>

namespace velka {

namespace {

enum Library { AvUtil, SwResample, AvCodec, AvFormat, LibraryCount };

// The exact versions the headers describe: a library of another major version has another ABI.
// Listed so that each library's own dependencies among them are loaded before it.
constexpr std::array<const char*, LibraryCount> kSonames = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

struct Loaded {
    FfmpegLibrary functions;
    QString error; // empty once everything is loaded
};

Loaded load()
{
    Loaded loaded;
    std::array<void*, LibraryCount> handles{};
    const auto fail = [&] {
        const char* reason = dlerror();
        loaded.error = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown error");
        for (void* handle : handles) {
            if (handle) {
                dlclose(handle);
            }
        }
        return loaded;
    };
    for (int library = 0; library < LibraryCount; ++library) {
        handles[library] = dlopen(kSonames[library], RTLD_NOW | RTLD_LOCAL);
        if (!handles[library]) {
            return fail();
        }
    }
    FfmpegLibrary& f = loaded.functions;
#define VELKA_FFMPEG_RESOLVE(library, name)                                                                            \
    f.name = reinterpret_cast<decltype(f.name)>(dlsym(handles[library], #name));                                       \
    if (!f.name) {                                                                                                     \
        return fail();                                                                                                 \
    }
    VELKA_FFMPEG_FUNCTIONS(VELKA_FFMPEG_RESOLVE)
#undef VELKA_FFMPEG_RESOLVE
    // The handles stay open: FFmpeg keeps state of its own (codec and format registries, log
    // settings) for as long as the process runs.
    return loaded;
}

} // namespace

const FfmpegLibrary& ffmpeg()
{
    static const Loaded loaded = load();
    if (!loaded.error.isEmpty()) {
        throw MediaFileError(QStringLiteral("FFmpeg's libraries could not be loaded: %1").arg(loaded.error));
    }
    return loaded.functions;
}

} // namespace velka

#include "ImageCodecs.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>

namespace ImageCodecs {

namespace {

// The module's file: where the build put it, else the same name beside the
// running program (a build folder moved as a whole).
std::string besideProgram(const std::string &built)
{
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    const std::string program(exe, size_t(n));
    const size_t dir = program.rfind('/');
    const size_t name = built.rfind('/');
    if (dir == std::string::npos)
        return {};
    return program.substr(0, dir + 1) + (name == std::string::npos ? built : built.substr(name + 1));
}

const Table &load()
{
    // A failed load throws out of the initialiser, so the next use tries again.
    static const Table *const table = [] {
        const std::string built = TL_IMAGE_CODECS_MODULE;
        void *handle = ::dlopen(built.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const std::string first = ::dlerror();
            const std::string other = besideProgram(built);
            if (!other.empty())
                handle = ::dlopen(other.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle)
                throw std::runtime_error("The image codecs module could not be loaded: " + first);
        }
        const auto entry = reinterpret_cast<const Table *(*)()>(::dlsym(handle, kEntryPoint));
        const Table *found = entry ? entry() : nullptr;
        if (!found || found->version != kTableVersion)
            throw std::runtime_error("The image codecs module " + built + " is not this build's.");
        return found;
    }();
    return *table;
}

} // namespace

cv::Mat decode(const cv::Mat &encoded, int flags)
{
    return load().decode(encoded, flags);
}

bool encode(const std::string &extension, const cv::Mat &image, std::vector<uchar> &out, const std::vector<int> &params)
{
    return load().encode(extension, image, out, params);
}

bool write(const std::string &path, const cv::Mat &image)
{
    return load().write(path, image);
}

} // namespace ImageCodecs

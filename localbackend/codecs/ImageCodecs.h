#pragma once

#include <opencv2/core/mat.hpp>
// Only for the flags and parameters (cv::IMREAD_*, cv::IMWRITE_*): calling its
// functions would link the codecs again, so none is called outside the module.
#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

// OpenCV's image codecs (reading and writing JPEG and PNG), loaded the first
// time one is used. Their library brings in some eighty others (raster GIS,
// medical imaging and video codecs among them), and linking it made every start
// of the gateway, and of every test program, load them all: a third of a
// second of CPU time each, while only reading photos and drawings and writing
// the demo's pictures need the codecs. They live in a module of their own
// (`tilmora_imagecodecs`, built beside the gateway), opened here on first use.
//
// Each function is its OpenCV namesake (cv::imdecode, cv::imencode,
// cv::imwrite), flags and parameters included, and throws what that one
// throws. When the module cannot be opened they throw std::runtime_error
// naming it.
namespace ImageCodecs {

cv::Mat decode(const cv::Mat &encoded, int flags);
bool encode(const std::string &extension, const cv::Mat &image, std::vector<uchar> &out,
            const std::vector<int> &params = {});
bool write(const std::string &path, const cv::Mat &image);

// What the module hands out, from its one exported function (kEntryPoint).
// Both sides are built together, so the version only guards against a stale
// module left in a build folder.
struct Table
{
    int version;
    cv::Mat (*decode)(const cv::Mat &encoded, int flags);
    bool (*encode)(const std::string &extension, const cv::Mat &image, std::vector<uchar> &out,
                   const std::vector<int> &params);
    bool (*write)(const std::string &path, const cv::Mat &image);
};
inline constexpr int kTableVersion = 1;
inline constexpr const char *kEntryPoint = "tl_image_codecs";

} // namespace ImageCodecs

// The image codecs module: OpenCV's codecs behind the table ImageCodecs opens.
#include "ImageCodecs.h"

#include <opencv2/imgcodecs.hpp>

namespace {

cv::Mat decode(const cv::Mat &encoded, int flags)
{
    return cv::imdecode(encoded, flags);
}

bool encode(const std::string &extension, const cv::Mat &image, std::vector<uchar> &out, const std::vector<int> &params)
{
    return cv::imencode(extension, image, out, params);
}

bool write(const std::string &path, const cv::Mat &image)
{
    return cv::imwrite(path, image);
}

const ImageCodecs::Table kTable{ImageCodecs::kTableVersion, &decode, &encode, &write};

} // namespace

extern "C" __attribute__((visibility("default"))) const ImageCodecs::Table *tl_image_codecs()
{
    return &kTable;
}

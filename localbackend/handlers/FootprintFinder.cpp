#include "FootprintFinder.h"

#include "analysis/ImageIntake.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace FootprintFinder {

std::optional<Footprint> find(const QByteArray &bytes, const std::array<double, 4> &roi, QPointF tap)
{
    const cv::Mat image = ImageIntake::decode(bytes, kLimits, true);
    const double W = image.cols, H = image.rows;
    const auto [x0n, y0n, x1n, y1n] = roi;
    if (!(x0n < x1n && y0n < y1n) || tap.x() < x0n || tap.x() > x1n || tap.y() < y0n || tap.y() > y1n)
        return std::nullopt;
    const cv::Rect window = cv::Rect(cv::Point(int(x0n * W), int(y0n * H)), cv::Point(int(x1n * W), int(y1n * H))) &
                            cv::Rect(0, 0, image.cols, image.rows);
    if (window.width < 8 || window.height < 8)
        return std::nullopt;
    cv::Mat crop;
    cv::GaussianBlur(image(window), crop, cv::Size(5, 5), 0);
    cv::Mat lab;
    cv::cvtColor(crop, lab, cv::COLOR_BGR2Lab);
    const cv::Point seed(std::clamp(int(tap.x() * W) - window.x, 0, window.width - 1),
                         std::clamp(int(tap.y() * H) - window.y, 0, window.height - 1));

    // Region growing from the tapped pixel: neighbours within a fixed colour
    // distance of the seed. The mask has a one-pixel border, as floodFill wants.
    cv::Mat mask = cv::Mat::zeros(lab.rows + 2, lab.cols + 2, CV_8UC1);
    const cv::Scalar tolerance(14, 9, 9);
    cv::floodFill(lab, mask, seed, cv::Scalar(), nullptr, tolerance, tolerance,
                  4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    cv::Mat region = mask(cv::Rect(1, 1, lab.cols, lab.rows)).clone();
    // Ribs, vents and texture leave pin-holes: close them.
    cv::morphologyEx(region, region, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));

    const double windowArea = double(window.area());
    const double filled = cv::countNonZero(region);
    if (filled < 0.004 * windowArea || filled > 0.45 * windowArea)
        return std::nullopt;
    // A region that runs along two sides of the window is ground, not a roof.
    int touching = 0;
    touching += cv::countNonZero(region.row(0)) > region.cols / 3;
    touching += cv::countNonZero(region.row(region.rows - 1)) > region.cols / 3;
    touching += cv::countNonZero(region.col(0)) > region.rows / 3;
    touching += cv::countNonZero(region.col(region.cols - 1)) > region.rows / 3;
    if (touching >= 2)
        return std::nullopt;

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(region, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty())
        return std::nullopt;
    const auto largest = std::max_element(contours.begin(), contours.end(), [](const auto &a, const auto &b) {
        return cv::contourArea(a) < cv::contourArea(b);
    });
    std::vector<cv::Point> polygon;
    cv::approxPolyDP(*largest, polygon, std::max(1.5, 0.015 * cv::arcLength(*largest, true)), true);
    if (polygon.size() < 3)
        return std::nullopt;

    Footprint out;
    for (const cv::Point &p : polygon)
        out.outline.append(QPointF((p.x + window.x + 0.5) / W, (p.y + window.y + 0.5) / H));
    const cv::Scalar mean = cv::mean(lab, region);
    out.brightRoof = mean[0] > 190; // L of 8-bit Lab runs 0…255
    return out;
}

} // namespace FootprintFinder

#include "Seed.h"
#include "codecs/ImageCodecs.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

QByteArray drawPlanImage(const QList<DrawnPlanArea> &areas, int width, int height)
{
    cv::Mat paper(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
    const int stroke = std::max(2, width / 500);
    for (const DrawnPlanArea &a : areas) {
        const cv::Point topLeft(int(a.x * width), int(a.y * height));
        const cv::Point bottomRight(int((a.x + a.w) * width), int((a.y + a.h) * height));
        cv::rectangle(paper, topLeft, bottomRight, cv::Scalar(30, 30, 30), stroke, cv::LINE_AA);
        if (a.label.isEmpty())
            continue;
        const std::string text = a.label.toUpper().toStdString();
        // The largest print that fits the outline's width, within reason.
        double scale = 1.0;
        int baseline = 0;
        cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, 2, &baseline);
        const int room = bottomRight.x - topLeft.x - 16;
        if (size.width > room && size.width > 0)
            scale = std::max(0.45, scale * room / size.width);
        size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, 2, &baseline);
        const cv::Point at(topLeft.x + std::max(8, (bottomRight.x - topLeft.x - size.width) / 2),
                           topLeft.y + 14 + size.height);
        cv::putText(paper, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(20, 20, 20), 2, cv::LINE_AA);
    }
    // The scale bar: 100 ft across a tenth of the drawing's width.
    const int barLength = width / 10;
    const cv::Point barStart(int(width * 0.04), int(height * 0.95));
    cv::rectangle(paper, barStart, barStart + cv::Point(barLength, stroke + 3), cv::Scalar(20, 20, 20), cv::FILLED);
    cv::putText(paper, "100 FT", barStart + cv::Point(barLength / 2 - 36, -12), cv::FONT_HERSHEY_SIMPLEX, 0.8,
                cv::Scalar(20, 20, 20), 2, cv::LINE_AA);
    std::vector<uchar> out;
    ImageCodecs::encode(".jpg", paper, out, {cv::IMWRITE_JPEG_QUALITY, 90});
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
}

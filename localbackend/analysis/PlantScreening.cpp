#include "PlantScreening.h"

#include "ImageIntake.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace PlantScreening {

namespace {

// Screening reads colour shares, which a smaller copy keeps: work on at most this edge.
constexpr int kWorkingEdge = 640;
// Less than this share of the image in leaf colours: no plant in the photo.
constexpr double kMinPlantShare = 0.03;
// Colour alone never supports more than this.
constexpr double kMaxConfidence = 0.6;

int percent(double share)
{
    return int(std::lround(share * 100.0));
}

QString percentText(double share)
{
    return QString::number(percent(share)) + QStringLiteral(" %");
}

double capped(double value, double cap)
{
    return std::clamp(value, 0.0, std::min(cap, kMaxConfidence));
}

// The leaf is separated on a copy this small at most: GrabCut's work grows
// with the pixels, and the outline needs no more detail than this.
constexpr int kSegmentEdge = 320;
// A separated region is a leaf when at least this share of it shows leaf
// colours; a pot, a hand or a label shows almost none.
constexpr double kLeafLikeShare = 0.25;
// Leaf regions under this share of the largest one are specks, not leaves.
constexpr double kMinOfLargestLeaf = 0.15;

// The pixels whose colour is one the background shows in `sample`: its
// colours are clustered, and a pixel near a cluster's centre (within three
// times the cluster's own spread, so a textured bench stays one background)
// looks like it. GrabCut starts from this guess rather than taking everything
// inside the frame for leaf, which a plain backdrop would otherwise keep.
cv::Mat backdropLike(const cv::Mat &bgr, const cv::Mat &sample)
{
    cv::Mat lab;
    bgr.convertTo(lab, CV_32FC3, 1.0 / 255.0);
    cv::cvtColor(lab, lab, cv::COLOR_BGR2Lab);
    std::vector<cv::Vec3f> samples;
    for (int y = 0; y < lab.rows; ++y)
        for (int x = 0; x < lab.cols; ++x)
            if (sample.at<uchar>(y, x))
                samples.push_back(lab.at<cv::Vec3f>(y, x));
    const int clusters = std::min<int>(4, int(samples.size()));
    cv::Mat labels, centres;
    cv::kmeans(samples, clusters, labels, cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.5), 2,
               cv::KMEANS_PP_CENTERS, centres);
    std::vector<double> spread(static_cast<size_t>(clusters), 0.0);
    std::vector<int> members(size_t(clusters), 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const int c = labels.at<int>(int(i));
        const cv::Vec3f d = samples[i] - centres.at<cv::Vec3f>(c);
        spread[size_t(c)] += d.dot(d);
        ++members[size_t(c)];
    }
    // Within this Lab distance a colour is the background's however even it is.
    constexpr double kLeast = 8.0;
    std::vector<float> reach(static_cast<size_t>(clusters));
    for (int c = 0; c < clusters; ++c) {
        const double rms = members[size_t(c)] ? std::sqrt(spread[size_t(c)] / members[size_t(c)]) : 0;
        reach[size_t(c)] = float(std::pow(std::max(kLeast, 3 * rms), 2));
    }
    cv::Mat out = cv::Mat::zeros(bgr.size(), CV_8UC1);
    for (int y = 0; y < lab.rows; ++y) {
        const cv::Vec3f *row = lab.ptr<cv::Vec3f>(y);
        uchar *o = out.ptr<uchar>(y);
        for (int x = 0; x < lab.cols; ++x)
            for (int c = 0; c < clusters; ++c) {
                const cv::Vec3f d = row[x] - centres.at<cv::Vec3f>(c);
                if (d.dot(d) <= reach[size_t(c)]) {
                    o[x] = 255;
                    break;
                }
            }
    }
    return out;
}

// Where the leaf is, told from the background before anything is measured: a
// brown bench, a white wall or a dark cloth behind the leaf is not damage. The
// frame of the photo, where it is not leaf-coloured, shows the background;
// leaf-green pixels show the leaf; GrabCut sorts the rest by colour and
// place. Of what it keeps, the largest leaf-like regions stay, with the holes
// in them (spots of damage inside the leaf) filled, and without their rim,
// where leaf and background blend into colours neither has.
cv::Mat leafMask(const cv::Mat &bgr, const cv::Mat &leafGreen, const cv::Mat &leafColours)
{
    const double scale = std::min(1.0, double(kSegmentEdge) / std::max(bgr.cols, bgr.rows));
    cv::Mat small, sure, living;
    cv::resize(bgr, small, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::resize(leafGreen, sure, small.size(), 0, 0, cv::INTER_NEAREST);
    cv::resize(leafColours, living, small.size(), 0, 0, cv::INTER_NEAREST);

    const int frame = std::max(2, std::min(small.cols, small.rows) / 30);
    cv::Mat border(small.size(), CV_8UC1, cv::Scalar(255));
    border(cv::Rect(frame, frame, small.cols - 2 * frame, small.rows - 2 * frame)).setTo(0);
    const cv::Mat background = border & ~living;

    cv::Mat foreground;
    cv::Mat backdrop = cv::Mat::zeros(small.size(), CV_8UC1);
    // A leaf filling the whole frame leaves no background to learn from.
    if (cv::countNonZero(background) < 4 * frame * frame) {
        foreground = cv::Mat(small.size(), CV_8UC1, cv::Scalar(255));
    } else {
        backdrop = backdropLike(small, background) & ~living;
        cv::Mat mask(small.size(), CV_8UC1, cv::Scalar(cv::GC_PR_FGD));
        mask.setTo(cv::GC_PR_BGD, backdrop);
        mask.setTo(cv::GC_BGD, background);
        cv::Mat core;
        cv::erode(sure, core, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
        mask.setTo(cv::GC_FGD, core);
        cv::Mat bgModel, fgModel;
        cv::grabCut(small, mask, cv::Rect(), bgModel, fgModel, 4, cv::GC_INIT_WITH_MASK);
        foreground = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
        // Blended pixels where two colours of the leaf meet may fall to the
        // background and cut a patch off the leaf: closed first, specks opened after.
        cv::morphologyEx(foreground, foreground, cv::MORPH_CLOSE,
                         cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
        cv::morphologyEx(foreground, foreground, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
    }

    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(foreground, labels, stats, centroids, 8, CV_32S);
    std::vector<int> leafColoured(size_t(count), 0);
    for (int y = 0; y < labels.rows; ++y) {
        const int *label = labels.ptr<int>(y);
        const uchar *colour = living.ptr<uchar>(y);
        for (int x = 0; x < labels.cols; ++x)
            if (label[x] > 0 && colour[x])
                ++leafColoured[size_t(label[x])];
    }
    std::vector<int> leaves;
    int largest = 0;
    for (int i = 1; i < count; ++i) {
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        if (leafColoured[size_t(i)] >= kLeafLikeShare * area) {
            leaves.push_back(i);
            largest = std::max(largest, area);
        }
    }
    cv::Mat kept = cv::Mat::zeros(small.size(), CV_8UC1);
    for (const int i : leaves)
        if (stats.at<int>(i, cv::CC_STAT_AREA) >= kMinOfLargestLeaf * largest)
            kept.setTo(255, labels == i);
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(kept, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    cv::drawContours(kept, outlines, -1, cv::Scalar(255), cv::FILLED);
    // Damage along the leaf's edge can be close to the background in colour
    // (white powder before a light wall), and GrabCut then cuts along the
    // sharper edge between it and the green. Within each leaf's hull, what
    // does not look like the background is leaf too; between the leaflets of
    // a divided leaf the background shows and stays out.
    cv::Mat hulls = cv::Mat::zeros(small.size(), CV_8UC1);
    for (const std::vector<cv::Point> &outline : outlines) {
        std::vector<cv::Point> hull;
        cv::convexHull(outline, hull);
        cv::fillConvexPoly(hulls, hull, cv::Scalar(255));
    }
    kept |= hulls & ~backdrop;

    cv::Mat leaf;
    cv::resize(kept, leaf, bgr.size(), 0, 0, cv::INTER_LINEAR);
    leaf = leaf >= 128;
    const int rim = std::max(1, std::max(bgr.cols, bgr.rows) / 200);
    cv::Mat inner;
    cv::erode(leaf, inner, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * rim + 1, 2 * rim + 1)));
    // A leaf thinner than its rim keeps its rim rather than vanishing.
    return cv::countNonZero(inner) > 0 ? inner : leaf;
}

void appendOnce(QStringList &list, const QString &step)
{
    if (!list.contains(step))
        list.append(step);
}

} // namespace

QJsonArray Report::findingsJson() const
{
    QJsonArray out;
    for (const Finding &f : findings)
        out.append(QJsonObject{{QStringLiteral("name"), f.name},
                               {QStringLiteral("category"), f.category},
                               {QStringLiteral("confidence"), std::round(f.confidence * 100.0) / 100.0},
                               {QStringLiteral("evidence"), f.evidence}});
    return out;
}

QJsonObject Report::treatmentPlanJson() const
{
    return {{QStringLiteral("immediate"), QJsonArray::fromStringList(immediate)},
            {QStringLiteral("ongoing"), QJsonArray::fromStringList(ongoing)},
            {QStringLiteral("prevention"), QJsonArray::fromStringList(prevention)}};
}

Measures measureBgr(int width, int height, const unsigned char *bgr, qsizetype bytesPerLine)
{
    Measures m;
    if (width <= 0 || height <= 0)
        return m;
    const cv::Mat source(height, width, CV_8UC3, const_cast<unsigned char *>(bgr), size_t(bytesPerLine));
    cv::Mat image;
    const double scale = double(kWorkingEdge) / std::max(width, height);
    if (scale < 1.0)
        cv::resize(source, image, cv::Size(), scale, scale, cv::INTER_AREA);
    else
        image = source.clone();
    cv::Mat blurred;
    cv::GaussianBlur(image, blurred, cv::Size(3, 3), 0);
    cv::Mat hsv;
    cv::cvtColor(blurred, hsv, cv::COLOR_BGR2HSV);

    // OpenCV hue runs 0..179. Each pixel gets at most one class.
    cv::Mat green, pale, dark, yellow, brown, white, purple;
    cv::inRange(hsv, cv::Scalar(33, 90, 70), cv::Scalar(90, 255, 255), green);
    cv::inRange(hsv, cv::Scalar(30, 35, 150), cv::Scalar(90, 89, 255), pale);
    cv::inRange(hsv, cv::Scalar(33, 60, 25), cv::Scalar(90, 255, 69), dark);
    cv::inRange(hsv, cv::Scalar(18, 70, 90), cv::Scalar(32, 255, 255), yellow);
    cv::Mat brownLow, brownHigh;
    cv::inRange(hsv, cv::Scalar(0, 60, 30), cv::Scalar(17, 255, 210), brownLow);
    cv::inRange(hsv, cv::Scalar(170, 60, 30), cv::Scalar(179, 255, 210), brownHigh);
    brown = brownLow | brownHigh;
    cv::inRange(hsv, cv::Scalar(0, 0, 190), cv::Scalar(179, 34, 255), white);
    cv::inRange(hsv, cv::Scalar(125, 50, 35), cv::Scalar(169, 255, 255), purple);
    const cv::Mat living = green | pale | dark | yellow | purple;

    const double total = double(image.total());
    // Too little leaf colour anywhere: nothing to separate.
    if (cv::countNonZero(living) < total * kMinPlantShare)
        return m;
    const cv::Mat leaf = leafMask(blurred, green | dark, living);
    const double leafPixels = cv::countNonZero(leaf);
    m.plant = leafPixels / total;
    if (leafPixels < 1)
        return m;
    const auto share = [&](const cv::Mat &cls) { return cv::countNonZero(cls & leaf) / leafPixels; };
    m.dark = share(dark & ~green);
    m.green = share(green) + m.dark;
    m.pale = share(pale & ~green);
    m.yellow = share(yellow);
    m.brown = share(brown);
    m.white = share(white & ~living);
    m.purple = share(purple);
    return m;
}

Report interpret(const Measures &m)
{
    Report r;
    r.measures = m;
    if (m.plant < kMinPlantShare) {
        r.error = QStringLiteral("No plant was found in the photo: less than %1 % of it shows leaf colours. Take the "
                                 "photo closer to the leaves, in good light.")
                      .arg(percent(kMinPlantShare));
        return r;
    }
    r.complete = true;
    double concern = 0;
    const auto add = [&](const QString &name, const QString &category, double confidence, const QString &evidence,
                         double weight) {
        r.findings.append({name, category, confidence, evidence});
        concern = std::max(concern, weight);
    };

    if (m.yellow >= 0.20) {
        add(QStringLiteral("Nitrogen shortage"), QStringLiteral("nutrient"), capped(0.25 + m.yellow * 0.5, 0.55),
            QStringLiteral("Yellowing covers %1 of the leaf area, spread over the plant.").arg(percentText(m.yellow)),
            m.yellow);
        appendOnce(r.immediate, QStringLiteral("Check the feed: give a balanced feed with nitrogen at the strength "
                                               "the label gives for this stage."));
        appendOnce(r.ongoing, QStringLiteral("Watch whether new growth comes in green over the next week."));
        appendOnce(r.prevention, QStringLiteral("Measure runoff pH and EC weekly so nutrients stay available."));
    } else if (m.yellow >= 0.08) {
        add(QStringLiteral("Magnesium shortage"), QStringLiteral("nutrient"), capped(0.2 + m.yellow, 0.4),
            QStringLiteral("Yellowing covers %1 of the leaf area in patches.").arg(percentText(m.yellow)), m.yellow);
        appendOnce(r.immediate, QStringLiteral("Look at older leaves: yellow between green veins points to "
                                               "magnesium; a magnesium supplement at label strength helps."));
        appendOnce(r.prevention, QStringLiteral("Measure runoff pH and EC weekly so nutrients stay available."));
    }
    if (m.pale >= 0.30 && m.yellow < 0.20) {
        add(QStringLiteral("Nitrogen shortage"), QStringLiteral("nutrient"), capped(0.15 + m.pale * 0.4, 0.4),
            QStringLiteral("Pale green covers %1 of the leaf area.").arg(percentText(m.pale)), m.pale * 0.5);
        appendOnce(r.immediate, QStringLiteral("Check the feed: give a balanced feed with nitrogen at the strength "
                                               "the label gives for this stage."));
    }
    if (m.brown >= 0.06) {
        add(QStringLiteral("Light or nutrient burn"), QStringLiteral("environment"), capped(0.2 + m.brown, 0.5),
            QStringLiteral("Brown or dead tissue covers %1 of the leaf area.").arg(percentText(m.brown)),
            m.brown * 1.5);
        appendOnce(r.immediate, QStringLiteral("Raise the light or lower its intensity, and check the feed strength "
                                               "(EC) against the label."));
        appendOnce(r.immediate, QStringLiteral("Remove leaves that are dead through."));
        appendOnce(r.prevention,
                   QStringLiteral("Keep the light distance and feed strength the cultivar's notes give."));
    }
    if (m.white >= 0.04) {
        add(QStringLiteral("Powdery mildew"), QStringLiteral("disease"), capped(0.25 + m.white * 2, 0.55),
            QStringLiteral("White powdery patches cover %1 of the leaf area.").arg(percentText(m.white)),
            std::max(0.15, m.white * 2));
        appendOnce(r.immediate,
                   QStringLiteral("Wipe a patch: powdery mildew smears off. Isolate the plant if it does."));
        appendOnce(r.ongoing, QStringLiteral("Keep humidity below 55 % and move air through the canopy."));
        appendOnce(r.prevention, QStringLiteral("Space plants so leaves dry, and check undersides weekly."));
    }
    if (m.purple >= 0.08) {
        add(QStringLiteral("Cold stress"), QStringLiteral("environment"), capped(0.15 + m.purple, 0.4),
            QStringLiteral("Purple tint covers %1 of the leaf area; some cultivars are purple by nature.")
                .arg(percentText(m.purple)),
            m.purple);
        appendOnce(r.ongoing, QStringLiteral("Keep night temperatures above 15 °C."));
    }
    // Waterlogged roots darken the leaves before anything else shows; colour
    // cannot see the droop or the wet medium that tell it from shade, so the
    // finding stays weak and the first step is to check the pot.
    if (m.dark >= 0.30) {
        add(QStringLiteral("Overwatering"), QStringLiteral("environment"), capped(0.1 + m.dark * 0.4, 0.35),
            QStringLiteral("Dark green tissue covers %1 of the leaf area; drooping leaves and a medium that stays wet "
                           "would confirm it, shade would not.")
                .arg(percentText(m.dark)),
            m.dark * 0.4);
        appendOnce(r.immediate, QStringLiteral("Lift the pot or feel the medium: if it is still wet, wait to water "
                                               "until the top of the medium has dried."));
        appendOnce(r.ongoing, QStringLiteral("Water less often, and check that water runs freely out of the drain "
                                             "holes."));
        appendOnce(r.prevention, QStringLiteral("Water by the weight of the pot rather than by the calendar."));
    }
    r.severity = r.findings.isEmpty() ? QStringLiteral("healthy")
                 : concern < 0.15     ? QStringLiteral("low")
                 : concern < 0.30     ? QStringLiteral("moderate")
                 : concern < 0.50     ? QStringLiteral("high")
                                      : QStringLiteral("critical");
    r.confidence = r.findings.isEmpty() ? capped(m.green * kMaxConfidence, kMaxConfidence) : 0;
    for (const Finding &f : r.findings)
        r.confidence = std::max(r.confidence, f.confidence);
    if (r.findings.isEmpty())
        r.prevention.append(QStringLiteral("Take another photo in a week to compare."));

    r.summary = QStringLiteral("Local colour screening of the photo, not a diagnosis by a model. Of the leaf area: "
                               "healthy green %1 (dark green %2), pale green %3, yellowing %4, brown or dead %5, "
                               "white patches %6, purple tint %7.")
                    .arg(percentText(m.green), percentText(m.dark), percentText(m.pale), percentText(m.yellow),
                         percentText(m.brown), percentText(m.white), percentText(m.purple));
    // The findings below name what the colours match: the summary stays one
    // sentence of the app's own, read in the session's language.
    r.summary += r.findings.isEmpty() ? QStringLiteral(" No colour signs of common problems.")
                                      : QStringLiteral(" The colours match the findings listed below.");
    return r;
}

Report screen(const QByteArray &bytes)
{
    Report failed;
    cv::Mat image;
    try {
        image = ImageIntake::decode(bytes, kLimits, true, kWorkingEdge);
    } catch (const ImageIntake::Refused &refused) {
        switch (refused.reason()) {
        case ImageIntake::Reason::TooManyBytes:
            failed.error = QStringLiteral("The photo is too large to screen.");
            break;
        case ImageIntake::Reason::TooManyPixels:
            failed.error = QStringLiteral("The photo is too large to screen: send one of at most %1 megapixels.")
                               .arg(kLimits.maxPixels / 1'000'000);
            break;
        case ImageIntake::Reason::NotAnImage:
            failed.error = QStringLiteral("The photo could not be read: send a JPEG or PNG image.");
            break;
        case ImageIntake::Reason::Damaged:
            failed.error = QStringLiteral("The photo is damaged or cut short: take or upload it again.");
            break;
        }
        return failed;
    }
    return interpret(measureBgr(image.cols, image.rows, image.data, qsizetype(image.step)));
}

} // namespace PlantScreening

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
        image = source;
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

    // Living tissue shows the plant; brown and white count only on and beside
    // it, so a white wall or brown soil around the plant is not read as damage.
    const cv::Mat living = green | pale | dark | yellow | purple;
    const int reach = std::max(3, std::max(image.cols, image.rows) / 25);
    cv::Mat region;
    cv::dilate(living, region, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * reach + 1, 2 * reach + 1)));
    brown &= region;
    white &= region;
    // A plain backdrop (the frame of the photo is one even colour) is not
    // damage either, even right beside the leaf: pixels of its colour are left out.
    const int frame = std::max(2, std::min(image.cols, image.rows) / 25);
    cv::Mat border = cv::Mat::zeros(image.size(), CV_8UC1);
    border.setTo(255);
    border(cv::Rect(frame, frame, image.cols - 2 * frame, image.rows - 2 * frame)).setTo(0);
    cv::Scalar mean, stddev;
    cv::meanStdDev(blurred, mean, stddev, border);
    if (stddev[0] < 20 && stddev[1] < 20 && stddev[2] < 20) {
        cv::Mat diff;
        cv::absdiff(blurred, mean, diff);
        cv::Mat distance;
        diff.convertTo(diff, CV_32FC3);
        cv::transform(diff.mul(diff), distance, cv::Matx13f(1, 1, 1));
        cv::Mat backdrop = distance < 30.0f * 30.0f;
        white &= ~backdrop;
        brown &= ~backdrop;
    }
    const cv::Mat plant = living | brown | white;

    const double total = double(image.total());
    const double plantPixels = cv::countNonZero(plant);
    m.plant = plantPixels / total;
    if (plantPixels < 1)
        return m;
    m.dark = cv::countNonZero(dark & ~green) / plantPixels;
    m.green = cv::countNonZero(green) / plantPixels + m.dark;
    m.pale = cv::countNonZero(pale & ~green) / plantPixels;
    m.yellow = cv::countNonZero(yellow) / plantPixels;
    m.brown = cv::countNonZero(brown) / plantPixels;
    m.white = cv::countNonZero(white & ~living) / plantPixels;
    m.purple = cv::countNonZero(purple) / plantPixels;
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
    if (r.findings.isEmpty()) {
        r.summary += QStringLiteral(" No colour signs of common problems.");
    } else {
        QStringList names;
        for (const Finding &f : r.findings)
            if (!names.contains(f.name))
                names.append(f.name);
        r.summary += QStringLiteral(" The colours match: ") + names.join(QStringLiteral(", ")) + u'.';
    }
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

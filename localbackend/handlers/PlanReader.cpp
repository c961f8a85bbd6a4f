#include "PlanReader.h"

#include "ChildProcess.h"
#include "analysis/ImageIntake.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace PlanReader {

namespace {

struct Word
{
    QString text;
    cv::Rect box;
    double confidence = 0;
    int line = 0; // block, paragraph and line folded into one reading-order number
};

QProcessEnvironment ocrEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    return env;
}

// Every word Tesseract is fairly sure of, with its box in the image's pixels.
QList<Word> readWords(const cv::Mat &gray, milliseconds budget)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString file = dir.filePath(QStringLiteral("plan.png"));
    if (!cv::imwrite(file.toStdString(), gray))
        return {};
    const auto out = ChildProcess::output(QStringLiteral("tesseract"),
                                          {file, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng"),
                                           QStringLiteral("--psm"), QStringLiteral("11"), QStringLiteral("tsv")},
                                          budget, ocrEnvironment());
    if (!out)
        return {};
    QList<Word> words;
    const QList<QByteArray> lines = out->split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> c = lines.at(i).split('\t');
        if (c.size() < 12 || c.at(0) != "5")
            continue;
        const QString text = QString::fromUtf8(c.at(11)).trimmed();
        const double conf = c.at(10).toDouble();
        if (text.isEmpty() || conf < 40)
            continue;
        Word w;
        w.text = text;
        w.box = cv::Rect(c.at(6).toInt(), c.at(7).toInt(), c.at(8).toInt(), c.at(9).toInt());
        w.confidence = conf / 100.0;
        w.line = c.at(2).toInt() * 10000 + c.at(3).toInt() * 100 + c.at(4).toInt();
        words.append(w);
    }
    return words;
}

// A label word without the marks OCR reads from outline corners and ticks.
QString cleanWord(const QString &w)
{
    static const QRegularExpression edges(QStringLiteral("^[^\\w&]+|[^\\w&'.]+$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    QString out = w;
    out.remove(edges);
    return out;
}

struct ScaleText
{
    double feet = 0;
    cv::Rect box;
    QList<qsizetype> words;
};

// "50 ft", "50ft", "50'", "100 feet": the text of a scale bar.
std::optional<ScaleText> findScaleText(const QList<Word> &words)
{
    static const QRegularExpression joined(QStringLiteral("^(\\d+(?:\\.\\d+)?)\\s*(?:ft|feet|')\\.?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression number(QStringLiteral("^\\d+(?:\\.\\d+)?$"));
    static const QRegularExpression unit(QStringLiteral("^(?:ft|feet|')\\.?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const auto m = joined.match(words.at(i).text);
        if (m.hasMatch())
            return ScaleText{m.captured(1).toDouble(), words.at(i).box, {i}};
        if (number.match(words.at(i).text).hasMatch() && i + 1 < words.size() &&
            words.at(i + 1).line == words.at(i).line && unit.match(words.at(i + 1).text).hasMatch())
            return ScaleText{words.at(i).text.toDouble(), words.at(i).box | words.at(i + 1).box, {i, i + 1}};
    }
    return std::nullopt;
}

struct Keyword
{
    const char *word;
    const char *type;
};

// Words of a label and the space type each names; the longer phrase is tried first.
const QList<Keyword> &keywords()
{
    static const QList<Keyword> table = [] {
        QList<Keyword> k{{"green house", "greenhouse"},
                         {"greenhouse", "greenhouse"},
                         {"glasshouse", "greenhouse"},
                         {"hoop house", "hoophouse"},
                         {"hoophouse", "hoophouse"},
                         {"hoop", "hoophouse"},
                         {"high tunnel", "hoophouse"},
                         {"outdoor", "outdoor_canopy"},
                         {"field", "outdoor_canopy"},
                         {"canopy", "outdoor_canopy"},
                         {"flower room", "indoor_canopy"},
                         {"grow room", "indoor_canopy"},
                         {"flower", "indoor_canopy"},
                         {"indoor", "indoor_canopy"},
                         {"nursery", "nursery"},
                         {"propagation", "nursery"},
                         {"clone", "nursery"},
                         {"veg", "nursery"},
                         {"seedling", "immature_area"},
                         {"immature", "immature_area"},
                         {"mother", "mother_room"},
                         {"drying rack", "drying_rack"},
                         {"rack", "drying_rack"},
                         {"drying", "drying_room"},
                         {"dry room", "drying_room"},
                         {"dry", "drying_room"},
                         {"cure", "drying_room"},
                         {"trellis", "trellis"},
                         {"processing", "processing_area"},
                         {"trim", "processing_area"},
                         {"packaging", "packaging_area"},
                         {"packing", "packaging_area"},
                         {"storage", "storage_area"},
                         {"vault", "storage_area"},
                         {"store", "storage_area"},
                         {"water tank", "water_tank"},
                         {"tank", "water_tank"},
                         {"cistern", "water_tank"},
                         {"water", "water_tank"},
                         {"waste", "waste_area"},
                         {"trash", "waste_area"},
                         {"dumpster", "waste_area"},
                         {"compost", "compost_area"},
                         {"quarantine", "quarantine_area"},
                         {"isolation", "quarantine_area"},
                         {"research", "research_development"},
                         {"r&d", "research_development"},
                         {"lab", "research_development"},
                         {"shed", "shed"},
                         {"barn", "shed"},
                         {"garage", "shed"},
                         {"workshop", "shed"},
                         {"office", "shed"},
                         {"building", "shed"},
                         {"bed", "*bed"},
                         {"row", "*bed"},
                         {"plot", "*bed"}};
        std::stable_sort(k.begin(), k.end(),
                         [](const Keyword &a, const Keyword &b) { return qstrlen(a.word) > qstrlen(b.word); });
        return k;
    }();
    return table;
}

} // namespace

TypeGuess typeForLabel(const QString &label, bool nested)
{
    const QString text = u' ' + label.toLower().simplified() + u' ';
    for (const Keyword &k : keywords()) {
        const QString word = QString::fromLatin1(k.word);
        // Whole words only ("dry" is not "laundry"); a trailing number or plural is fine.
        static const QRegularExpression tail(QStringLiteral("^(?:s|es)?[^a-z]"));
        qsizetype at = text.indexOf(u' ' + word);
        bool found = false;
        while (at >= 0 && !found) {
            found = tail.match(text.mid(at + 1 + word.size())).hasMatch();
            if (!found)
                at = text.indexOf(u' ' + word, at + 1);
        }
        if (!found)
            continue;
        QString type = QString::fromLatin1(k.type);
        if (type == QLatin1String("*bed"))
            type = nested ? QStringLiteral("indoor_canopy") : QStringLiteral("outdoor_canopy");
        // A short keyword on its own says less than a full phrase.
        const double confidence = word.size() >= 5 ? 0.9 : 0.75;
        return {type, confidence};
    }
    return {QStringLiteral("other"), label.trimmed().isEmpty() ? 0.15 : 0.35};
}

Result read(const QByteArray &bytes, const Limits &limits)
{
    cv::Mat decoded;
    try {
        decoded = ImageIntake::decode(bytes, {limits.maxBytes, limits.maxPixels, limits.maxSide}, false);
    } catch (const ImageIntake::Refused &refused) {
        switch (refused.reason()) {
        case ImageIntake::Reason::TooManyBytes:
            throw Refused(
                "The plan image is larger than the reader accepts. Export it at a smaller size and try again.");
        case ImageIntake::Reason::NotAnImage:
            throw Refused("That file is not a PNG or JPEG image.");
        case ImageIntake::Reason::TooManyPixels:
            throw Refused(
                "The plan image has more pixels than the reader accepts. Export it at a smaller size and try again.");
        case ImageIntake::Reason::Damaged:
            break;
        }
        throw Refused("The image is damaged or cut short, so it could not be read. Export it again and upload it.");
    }

    Result result;
    result.imageSize = QSize(decoded.cols, decoded.rows);
    const double factor = std::min(1.0, double(limits.workingEdge) / std::max(decoded.cols, decoded.rows));
    cv::Mat gray;
    if (factor < 1)
        cv::resize(decoded, gray, cv::Size(), factor, factor, cv::INTER_AREA);
    else
        gray = decoded;
    decoded.release();
    const int W = gray.cols;
    const int H = gray.rows;

    // Lines dark on light: the closed regions are the light components the lines enclose.
    cv::Mat lines;
    cv::GaussianBlur(gray, lines, cv::Size(3, 3), 0);
    cv::threshold(lines, lines, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    cv::morphologyEx(lines, lines, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    cv::Mat background;
    cv::bitwise_not(lines, background);

    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(background, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);

    const double imageArea = double(W) * H;
    const double minArea = std::max(150.0, imageArea * 0.0012);
    std::vector<int> depth(contours.size(), -1);
    auto depthOf = [&](int i) {
        int d = 0;
        for (int p = hierarchy[i][3]; p >= 0; p = hierarchy[p][3])
            ++d;
        return d;
    };
    struct Region
    {
        int contour = -1;
        double area = 0;
        int parent = -1; // index into regions
    };
    std::vector<Region> regions;
    QHash<int, int> regionOfContour;
    for (int i = 0; i < int(contours.size()); ++i) {
        depth[i] = depthOf(i);
        if (depth[i] % 2 != 0)
            continue; // a hole: the outer edge of lines inside a region
        const double a = cv::contourArea(contours[i]);
        if (a < minArea || a > imageArea * 0.9)
            continue;
        const cv::Rect r = cv::boundingRect(contours[i]);
        if (r.x <= 1 || r.y <= 1 || r.br().x >= W - 1 || r.br().y >= H - 1)
            continue; // the paper around the drawing
        regionOfContour.insert(i, int(regions.size()));
        regions.push_back({i, a, -1});
    }
    // Keep the largest outlines when a drawing has more than the reader takes.
    if (int(regions.size()) > limits.maxAreas) {
        std::vector<Region> sorted = regions;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Region &a, const Region &b) { return a.area > b.area; });
        sorted.resize(limits.maxAreas);
        regions = sorted;
        regionOfContour.clear();
        for (int i = 0; i < int(regions.size()); ++i)
            regionOfContour.insert(regions[i].contour, i);
    }
    for (Region &r : regions) {
        for (int p = hierarchy[r.contour][3]; p >= 0; p = hierarchy[p][3]) {
            const auto it = regionOfContour.constFind(p);
            if (it != regionOfContour.constEnd()) {
                r.parent = *it;
                break;
            }
        }
    }

    // Words, each given to the smallest region it sits in. The drawing's long
    // straight strokes are wiped first: OCR takes a label printed close to an
    // outline for part of a table rule and drops it.
    QList<Word> words;
    if (!regions.empty()) {
        cv::Mat horizontal;
        cv::Mat vertical;
        cv::morphologyEx(lines, horizontal, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_RECT, cv::Size(std::max(25, W / 40), 1)));
        cv::morphologyEx(lines, vertical, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, std::max(25, H / 40))));
        cv::Mat strokes = horizontal | vertical;
        cv::dilate(strokes, strokes, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
        cv::Mat text = gray.clone();
        text.setTo(255, strokes);
        words = readWords(text, limits.ocrBudget);
    }
    const std::optional<ScaleText> scale = findScaleText(words);
    std::vector<QList<qsizetype>> wordsOf(regions.size());
    for (qsizetype w = 0; w < words.size(); ++w) {
        if (scale && scale->words.contains(w))
            continue;
        const cv::Rect &b = words.at(w).box;
        const cv::Point2f centre(b.x + b.width / 2.0f, b.y + b.height / 2.0f);
        int best = -1;
        for (int r = 0; r < int(regions.size()); ++r) {
            if (cv::pointPolygonTest(contours[regions[r].contour], centre, false) < 0)
                continue;
            if (best < 0 || regions[r].area < regions[best].area)
                best = r;
        }
        if (best >= 0)
            wordsOf[best].append(w);
    }

    // A scale bar: the long thin mark nearest its text.
    std::optional<double> feetPerWorkingPixel;
    if (scale && scale->feet > 0) {
        std::vector<std::vector<cv::Point>> marks;
        cv::findContours(lines.clone(), marks, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        const cv::Point2f textCentre(scale->box.x + scale->box.width / 2.0f, scale->box.y + scale->box.height / 2.0f);
        double bestDistance = 0;
        for (const auto &m : marks) {
            const cv::Rect r = cv::boundingRect(m);
            if (r.height > 14 || r.width < 30 || r.width < r.height * 6 || (r & scale->box).area() > 0)
                continue;
            const cv::Point2f c(r.x + r.width / 2.0f, r.y + r.height / 2.0f);
            const double d = cv::norm(c - textCentre);
            if (d > r.width + scale->box.height * 4.0)
                continue;
            if (!feetPerWorkingPixel || d < bestDistance) {
                feetPerWorkingPixel = scale->feet / r.width;
                bestDistance = d;
            }
        }
    }
    if (feetPerWorkingPixel)
        result.feetPerPixel = *feetPerWorkingPixel * factor;

    // Reading order (top to bottom, then left to right) gives the keys and the
    // numbers of unlabelled outlines.
    std::vector<int> order(regions.size());
    for (int i = 0; i < int(order.size()); ++i)
        order[i] = i;
    std::vector<cv::Rect> boxes(regions.size());
    for (int i = 0; i < int(regions.size()); ++i)
        boxes[i] = cv::boundingRect(contours[regions[i].contour]);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (std::abs(boxes[a].y - boxes[b].y) > 8)
            return boxes[a].y < boxes[b].y;
        return boxes[a].x < boxes[b].x;
    });
    std::vector<QString> keyOf(regions.size());
    for (int n = 0; n < int(order.size()); ++n)
        keyOf[order[n]] = QStringLiteral("area-") + QString::number(n + 1);

    int labelled = 0;
    int unnamed = 0;
    double confidenceSum = 0;
    for (int n = 0; n < int(order.size()); ++n) {
        const int r = order[n];
        Area area;
        area.key = keyOf[r];
        area.parentKey = regions[r].parent >= 0 ? keyOf[regions[r].parent] : QString();

        QList<qsizetype> mine = wordsOf[r];
        std::stable_sort(mine.begin(), mine.end(), [&](qsizetype a, qsizetype b) {
            if (words.at(a).line != words.at(b).line)
                return words.at(a).line < words.at(b).line;
            return words.at(a).box.x < words.at(b).box.x;
        });
        QStringList parts;
        double ocrConfidence = 0;
        for (qsizetype w : mine) {
            const QString cleaned = cleanWord(words.at(w).text);
            if (cleaned.isEmpty())
                continue;
            parts.append(cleaned);
            ocrConfidence += words.at(w).confidence;
        }
        const QString label = parts.join(u' ').left(80);
        const TypeGuess guess = typeForLabel(label, !area.parentKey.isEmpty());
        area.locationType = guess.locationType;
        if (label.isEmpty()) {
            area.name = QStringLiteral("Area ") + QString::number(++unnamed);
            area.confidence = guess.confidence;
        } else {
            ++labelled;
            area.name = label;
            area.confidence = std::round(guess.confidence * (0.6 + 0.4 * ocrConfidence / parts.size()) * 100) / 100;
        }

        std::vector<cv::Point> simplified;
        const auto &contour = contours[regions[r].contour];
        cv::approxPolyDP(contour, simplified, std::max(1.5, 0.01 * cv::arcLength(contour, true)), true);
        if (simplified.size() < 3)
            simplified = contour;
        for (const cv::Point &p : simplified)
            area.polygon.append(
                QPointF(std::round(double(p.x) / W * 10000) / 10000, std::round(double(p.y) / H * 10000) / 10000));
        if (feetPerWorkingPixel) {
            const cv::RotatedRect box = cv::minAreaRect(contour);
            const double a = box.size.width * *feetPerWorkingPixel;
            const double b = box.size.height * *feetPerWorkingPixel;
            area.lengthFt = std::round(std::max(a, b) * 10) / 10;
            area.widthFt = std::round(std::min(a, b) * 10) / 10;
        }
        confidenceSum += area.confidence;
        result.areas.append(area);
    }
    result.planConfidence = result.areas.isEmpty() ? 0 : std::round(confidenceSum / result.areas.size() * 100) / 100;
    QString summary =
        QStringLiteral("Read from the drawing: ") + QString::number(result.areas.size()) +
        (result.areas.size() == 1 ? QStringLiteral(" closed outline, ") : QStringLiteral(" closed outlines, ")) +
        QString::number(labelled) + QStringLiteral(" with a readable label.");
    if (scale && feetPerWorkingPixel)
        summary += QStringLiteral(" Sizes from the drawn scale bar (") + QString::number(scale->feet) +
                   QStringLiteral(" ft).");
    if (result.areas.isEmpty())
        summary = QStringLiteral("No closed outlines were found in the drawing.");
    result.summary = summary;
    return result;
}

} // namespace PlanReader

#include "PlanReader.h"

#include "ChildProcess.h"
#include "analysis/ImageIntake.h"
#include "codecs/ImageCodecs.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <vector>

namespace PlanReader {

namespace {

// Tesseract reads best when capitals are 30 to 40 pixels high: every piece of
// text is brought to this height before it is read.
constexpr double kReadingHeight = 34.0;
// White between two pieces of text on the sheet handed to Tesseract.
constexpr int kSheetGap = 36;
// Past these the drawing is no drawing (noise, a photo): the rest is not read.
constexpr int kMaxGlyphsPerRegion = 1500;
constexpr int kMaxTextBlocks = 400;
constexpr int kMaxSheetHeight = 30000;
// Tesseract's confidence in a word it has read right, as a rule.
constexpr double kSureWord = 0.9;

struct Word
{
    QString text;
    cv::Rect box; // in the working image's pixels
    double confidence = 0;
    int line = 0; // block, paragraph and line folded into one reading-order number
};

QProcessEnvironment ocrEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    return env;
}

// A word as Tesseract reported it on the sheet of text pieces.
struct SheetWord
{
    QString text;
    cv::Rect box;
    double confidence = 0;
    int line = 0;
};

// Every word Tesseract is fairly sure of on `sheet`, one uniform block of lines.
QList<SheetWord> readSheet(const cv::Mat &sheet, milliseconds budget)
{
    QTemporaryDir dir(ChildProcess::scratchTemplate());
    if (!dir.isValid())
        return {};
    const QString file = dir.filePath(QStringLiteral("labels.png"));
    if (!ImageCodecs::write(file.toStdString(), sheet))
        return {};
    const auto out = ChildProcess::output(QStringLiteral("tesseract"),
                                          {file, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng"),
                                           QStringLiteral("--dpi"), QStringLiteral("300"), QStringLiteral("--psm"),
                                           QStringLiteral("6"), QStringLiteral("tsv")},
                                          budget, ocrEnvironment());
    if (!out)
        return {};
    QList<SheetWord> words;
    const QList<QByteArray> lines = out->split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> c = lines.at(i).split('\t');
        if (c.size() < 12 || c.at(0) != "5")
            continue;
        const QString text = QString::fromUtf8(c.at(11)).trimmed();
        const double conf = c.at(10).toDouble();
        if (text.isEmpty() || conf < 40)
            continue;
        words.append({text, cv::Rect(c.at(6).toInt(), c.at(7).toInt(), c.at(8).toInt(), c.at(9).toInt()), conf / 100.0,
                      c.at(2).toInt() * 10000 + c.at(3).toInt() * 100 + c.at(4).toInt()});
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
            return ScaleText{m.captured(1).toDouble(), words.at(i).box};
        if (number.match(words.at(i).text).hasMatch() && i + 1 < words.size() &&
            words.at(i + 1).line == words.at(i).line && unit.match(words.at(i + 1).text).hasMatch())
            return ScaleText{words.at(i).text.toDouble(), words.at(i).box | words.at(i + 1).box};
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
                         {"flowering", "indoor_canopy"},
                         {"indoor", "indoor_canopy"},
                         {"nursery", "nursery"},
                         {"propagation", "nursery"},
                         {"clone", "nursery"},
                         {"veg", "nursery"},
                         {"vegetative", "nursery"},
                         {"seedling", "immature_area"},
                         {"immature", "immature_area"},
                         {"mother", "mother_room"},
                         {"drying rack", "drying_rack"},
                         {"rack", "drying_rack"},
                         {"drying", "drying_room"},
                         {"dry room", "drying_room"},
                         {"dry", "drying_room"},
                         {"cure", "drying_room"},
                         {"curing", "drying_room"},
                         {"trellis", "trellis"},
                         {"processing", "processing_area"},
                         {"trim", "processing_area"},
                         {"trimming", "processing_area"},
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
                         {"laboratory", "research_development"},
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

// The words a misread label word may be mended to: those of the space types
// and those plans commonly print in a room. Nothing outside this list is ever
// put in a name.
const QSet<QString> &vocabulary()
{
    static const QSet<QString> words = [] {
        QSet<QString> v;
        for (const Keyword &k : keywords())
            for (const QString &w : QString::fromLatin1(k.word).split(u' '))
                v.insert(w);
        for (const char *w :
             {"area",       "zone",       "bench",    "north",       "south",       "east",        "west",
              "main",       "upper",      "lower",    "house",       "room",        "rooms",       "utility",
              "electrical", "mechanical", "pump",     "well",        "parking",     "loading",     "dock",
              "restroom",   "break",      "security", "entrance",    "entry",       "hallway",     "hall",
              "corridor",   "cooler",     "freezer",  "harvest",     "cultivation", "shipping",    "receiving",
              "admin",      "reception",  "kitchen",  "laundry",     "irrigation",  "nutrient",    "mixing",
              "chemical",   "equipment",  "tools",    "supply",      "supplies",    "fertigation", "plant",
              "plants",     "garden",     "yard",     "greenhouses", "beds",        "tanks",       "sheds",
              "grow",       "high",       "tunnel",   "green",       "glass",       "pad",         "lobby",
              "locker",     "changing",   "staff",    "wash",        "washroom",    "bathroom",    "closet",
              "janitor",    "generator",  "boiler",   "seed",        "seeds",       "growing",     "propagate",
              "annex",      "bay",        "wing",     "level",       "floor",       "front",       "back",
              "rear",       "side",       "center",   "centre",      "large",       "small",       "new",
              "old",        "cold",       "warm",     "dark",        "light",       "lights",      "barrier",
              "fence",      "gate",       "road",     "driveway",    "path",        "pond",        "orchard",
              "farm",       "ranch",      "tool",     "site",        "plan",        "scale",       "sheet",
              "drawn",      "date",       "legend",   "project",     "title",       "checked",     "approved",
              "notes",      "feet"})
            v.insert(QString::fromLatin1(w));
        return v;
    }();
    return words;
}

int editDistance(const QString &a, const QString &b)
{
    std::vector<int> row(size_t(b.size()) + 1);
    std::iota(row.begin(), row.end(), 0);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[size_t(b.size())];
}

// How far a word of this length may be misread and still be mended.
int allowedEdits(qsizetype length)
{
    return length < 4 ? 0 : length < 8 ? 1 : 2;
}

// The one vocabulary word within reach of `word` (lower case), if exactly one is nearest.
std::optional<QString> nearestWord(const QString &word)
{
    if (vocabulary().contains(word))
        return word;
    const int reach = allowedEdits(word.size());
    if (reach == 0)
        return std::nullopt;
    int best = reach + 1;
    QString found;
    bool tie = false;
    for (const QString &v : vocabulary()) {
        if (std::abs(v.size() - word.size()) > reach)
            continue;
        const int d = editDistance(word, v);
        if (d < best) {
            best = d;
            found = v;
            tie = false;
        } else if (d == best) {
            tie = true;
        }
    }
    if (best > reach || tie)
        return std::nullopt;
    return found;
}

// `word` written as `like` is written: all capitals, capitalised or lower case.
QString inCaseOf(const QString &word, const QString &like)
{
    const bool anyLower = std::any_of(like.begin(), like.end(), [](QChar c) { return c.isLower(); });
    if (!anyLower)
        return word.toUpper();
    if (!like.isEmpty() && like.front().isUpper())
        return word.left(1).toUpper() + word.mid(1);
    return word;
}

// A misread word's letters: digits OCR takes for letters inside a word read as letters.
QString lettersOf(const QString &word)
{
    const qsizetype letters = std::count_if(word.begin(), word.end(), [](QChar c) { return c.isLetter(); });
    if (letters * 2 < word.size())
        return word.toLower();
    QString out = word.toLower();
    static const QHash<QChar, QChar> kLike{{u'0', u'o'}, {u'1', u'l'}, {u'5', u's'}, {u'8', u'b'}, {u'6', u'g'}};
    for (QChar &c : out)
        c = kLike.value(c, c);
    return out;
}

bool isLetters(const QString &word)
{
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); });
}

bool isWordToMend(const QString &word)
{
    return word.size() >= 2 && std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); });
}

enum class TextKind { Label, Title, North, Measure };

// What a piece of printed text is: a room's label, the sheet's title block,
// legend or notes, a north arrow's letter, or a dimension or scale.
TextKind kindOf(const QStringList &words)
{
    const QString text = words.join(u' ').toLower();
    static const QRegularExpression title(
        QStringLiteral("\\b(site plan|floor plan|plot plan|scale|sheet|drawn|drawing|date|legend|key|project|title|"
                       "revision|rev|checked|approved|dwg|nts|not to scale|issued|prepared|notes)\\b"));
    static const QRegularExpression ratio(QStringLiteral("\\b1\\s*:\\s*\\d+\\b"));
    static const QRegularExpression date(
        QStringLiteral("\\b\\d{1,4}[-/.]\\d{1,2}[-/.]\\d{1,4}\\b|\\b(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|"
                       "nov|dec)[a-z]*\\.?\\s+\\d{1,2},?\\s+\\d{4}\\b"));
    if (title.match(text).hasMatch() || ratio.match(text).hasMatch() || date.match(text).hasMatch())
        return TextKind::Title;
    if (text == QLatin1String("n") || text == QLatin1String("north"))
        return TextKind::North;
    // Numbers and units alone: a dimension, an area or a scale bar's marks.
    static const QRegularExpression measure(
        QStringLiteral("^(?:[\\d.,'\"\\-]+|x|×|ft|feet|foot|sq|sf|m|mm|cm|km|yd|yds|mi|acres?|ha|m2|m²|in|ft2|"
                       "ft²)$"));
    return std::all_of(words.begin(), words.end(),
                       [](const QString &w) { return measure.match(w.toLower()).hasMatch(); })
               ? TextKind::Measure
               : TextKind::Label;
}

struct Region
{
    int contour = -1;
    double area = 0;
    cv::Rect box;
    int parent = -1; // index into regions, before any is left out
    bool kept = true;
    bool frame = false;     // the sheet's border
    bool furniture = false; // a title block, legend or north arrow
};

struct Glyph
{
    cv::Rect box;
    int owner = 0; // region index + 1; 0 outside every region
};

// Printed text that belongs together: a label of one or a few lines.
struct TextBlock
{
    int owner = 0;
    cv::Rect box;                 // working image pixels
    double height = 0;            // the usual height of its letters
    double scale = 1;             // the factor it is read at
    cv::Rect onSheet;             // where it was put on the sheet handed to OCR
    std::vector<cv::Rect> glyphs; // its letters' boxes, working image pixels
    QList<Word> words;            // working image pixels
    QStringList parts;            // cleaned words in reading order
    double confidence = 0;
    TextKind kind = TextKind::Label;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto mid = values.begin() + qsizetype(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// Letters and marks of each region, grouped into blocks of text.
std::vector<TextBlock> findTextBlocks(const cv::Mat &ink, const cv::Mat &drawn, const cv::Mat &owners, int regionCount)
{
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    std::vector<std::vector<Glyph>> byOwner(size_t(regionCount) + 1);
    const int maxGlyph = std::max(40, std::min(260, std::max(ink.cols, ink.rows) / 6));
    for (int i = 1; i < n; ++i) {
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                           stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        if (stats.at<int>(i, cv::CC_STAT_AREA) < 3 || box.height > maxGlyph || box.width > maxGlyph * 4)
            continue;
        // A letter belongs to the region that holds most of the paper round it.
        // Its centre will not do: a letter touching an outline is part of that
        // outline's edge, so its middle (the inside of a "Q" on a wall) lies
        // outside the region the edge runs round.
        const int g = std::max(2, box.height / 8);
        const cv::Rect ring = cv::Rect(box.x - g, box.y - g, box.width + 2 * g, box.height + 2 * g) &
                              cv::Rect(0, 0, owners.cols, owners.rows);
        QHash<int, int> votes;
        auto vote = [&](int x, int y) {
            if (drawn.at<uchar>(y, x) == 0)
                ++votes[owners.at<int>(y, x)];
        };
        for (int x = ring.x; x < ring.br().x; ++x) {
            vote(x, ring.y);
            vote(x, ring.br().y - 1);
        }
        for (int y = ring.y + 1; y < ring.br().y - 1; ++y) {
            vote(ring.x, y);
            vote(ring.br().x - 1, y);
        }
        int owner = owners.at<int>(std::clamp(int(centroids.at<double>(i, 1)), 0, owners.rows - 1),
                                   std::clamp(int(centroids.at<double>(i, 0)), 0, owners.cols - 1));
        for (auto it = votes.cbegin(); it != votes.cend(); ++it)
            if (it.value() > votes.value(owner))
                owner = it.key();
        byOwner[size_t(owner)].push_back({box, owner});
    }

    std::vector<TextBlock> blocks;
    for (auto &glyphs : byOwner) {
        if (glyphs.empty() || int(glyphs.size()) > kMaxGlyphsPerRegion)
            continue;
        std::vector<double> heights;
        for (const Glyph &g : glyphs)
            if (g.box.height >= 6)
                heights.push_back(g.box.height);
        const double m = median(heights);
        if (m < 6)
            continue;
        // Letters only: no rule, no hatching, no mark much taller than the text around it.
        std::vector<Glyph> letters;
        for (const Glyph &g : glyphs) {
            const bool dash = g.box.height < 0.3 * m && g.box.width > 1.5 * m;
            if (g.box.height <= 2.2 * m && g.box.width <= 12 * m && !dash)
                letters.push_back(g);
        }
        // Letters of one line closer than a word's gap join one block.
        std::sort(letters.begin(), letters.end(), [](const Glyph &a, const Glyph &b) { return a.box.x < b.box.x; });
        std::vector<int> root(letters.size());
        std::iota(root.begin(), root.end(), 0);
        auto find = [&](int i) {
            while (root[size_t(i)] != i)
                i = root[size_t(i)] = root[size_t(root[size_t(i)])];
            return i;
        };
        // A word's gap is under a letter's height; lines of one label are
        // joined later, so that a dimension printed under a label stays apart.
        const int reach = int(std::ceil(1.5 * 2.2 * m));
        for (size_t i = 0; i < letters.size(); ++i) {
            const cv::Rect &a = letters[i].box;
            for (size_t j = i + 1; j < letters.size() && letters[j].box.x <= a.br().x + reach; ++j) {
                const cv::Rect &b = letters[j].box;
                const double h = std::max({a.height, b.height, int(0.6 * m)});
                const int gapX = int(1.5 * h);
                const int gapY = std::max(1, int(0.15 * h));
                const cv::Rect grown(a.x - gapX, a.y - gapY, a.width + 2 * gapX, a.height + 2 * gapY);
                if ((grown & b).area() > 0)
                    root[size_t(find(int(j)))] = find(int(i));
            }
        }
        QHash<int, size_t> blockOf;
        std::vector<std::vector<const Glyph *>> members;
        for (size_t i = 0; i < letters.size(); ++i) {
            const int r = find(int(i));
            auto it = blockOf.find(r);
            if (it == blockOf.end()) {
                it = blockOf.insert(r, members.size());
                members.emplace_back();
            }
            members[*it].push_back(&letters[i]);
        }
        for (const auto &group : members) {
            std::vector<double> own;
            cv::Rect box = group.front()->box;
            for (const Glyph *g : group) {
                box |= g->box;
                if (g->box.height >= 0.45 * m)
                    own.push_back(g->box.height);
            }
            if (own.empty())
                continue;
            TextBlock b;
            b.owner = group.front()->owner;
            b.box = box;
            b.height = median(own);
            for (const Glyph *g : group)
                b.glyphs.push_back(g->box);
            blocks.push_back(b);
        }
    }
    return blocks;
}

// Reads every block at the height OCR reads best, all on one sheet (one run of
// Tesseract for the whole drawing), each on its own band of the sheet.
void readBlocks(std::vector<TextBlock> &blocks, const cv::Mat &full, double factor, const cv::Mat &strokes,
                const cv::Mat &letters, const cv::Mat &owners, milliseconds budget)
{
    if (blocks.empty())
        return;
    std::stable_sort(blocks.begin(), blocks.end(), [](const TextBlock &a, const TextBlock &b) {
        return a.owner != b.owner ? a.owner < b.owner : a.box.y < b.box.y;
    });
    // Blocks of the drawing's regions first: text outside them only serves the scale.
    std::stable_partition(blocks.begin(), blocks.end(), [](const TextBlock &b) { return b.owner > 0; });
    if (blocks.size() > size_t(kMaxTextBlocks))
        blocks.resize(size_t(kMaxTextBlocks));

    std::vector<cv::Mat> pieces;
    int width = 0;
    int height = kSheetGap;
    size_t placed = 0;
    for (TextBlock &b : blocks) {
        const int pad = std::max(2, int(0.35 * b.height));
        const cv::Rect around = cv::Rect(b.box.x - pad, b.box.y - pad, b.box.width + 2 * pad, b.box.height + 2 * pad) &
                                cv::Rect(0, 0, owners.cols, owners.rows);
        // Read from the image as decoded: small print loses strokes when shrunk.
        const cv::Rect source =
            cv::Rect(int(around.x / factor), int(around.y / factor), std::max(1, int(around.width / factor)),
                     std::max(1, int(around.height / factor))) &
            cv::Rect(0, 0, full.cols, full.rows);
        if (source.empty())
            break;
        cv::Mat piece = full(source).clone();
        // Only the block's own region: a neighbour's outline or letters stay out,
        // and so do the drawing's long strokes. A letter that touches its
        // outline (a tail or a descender on the wall) lies outside the region's
        // edge, which runs round it: the block's own letters are kept whole.
        cv::Mat own(around.size(), CV_8U, cv::Scalar(0));
        for (const cv::Rect &g : b.glyphs) {
            const cv::Rect in = g & around;
            if (!in.empty())
                letters(in).copyTo(own(in - around.tl()), letters(in));
        }
        cv::Mat foreign = ((owners(around) != b.owner) & ~own) | strokes(around);
        cv::resize(foreign, foreign, piece.size(), 0, 0, cv::INTER_NEAREST);
        piece.setTo(255, foreign);
        b.scale = std::clamp(kReadingHeight * factor / b.height, 0.4, 6.0);
        cv::Mat scaled;
        cv::resize(piece, scaled, cv::Size(), b.scale, b.scale, b.scale > 1 ? cv::INTER_CUBIC : cv::INTER_AREA);
        if (height + scaled.rows + kSheetGap > kMaxSheetHeight)
            break;
        b.onSheet = cv::Rect(kSheetGap, height, scaled.cols, scaled.rows);
        // Where the piece starts in the working image, to map words back.
        b.box = around;
        height += scaled.rows + kSheetGap;
        width = std::max(width, scaled.cols);
        pieces.push_back(scaled);
        ++placed;
    }
    blocks.resize(placed);
    if (blocks.empty())
        return;
    cv::Mat sheet(height, width + 2 * kSheetGap, CV_8UC1, cv::Scalar(255));
    for (size_t i = 0; i < blocks.size(); ++i)
        pieces[i].copyTo(sheet(blocks[i].onSheet));

    const QList<SheetWord> words = readSheet(sheet, budget);
    for (const SheetWord &w : words) {
        const cv::Point centre(w.box.x + w.box.width / 2, w.box.y + w.box.height / 2);
        for (TextBlock &b : blocks) {
            if (!b.onSheet.contains(centre))
                continue;
            const double inv = factor / b.scale; // sheet pixels to working pixels
            const cv::Rect box(b.box.x + int((w.box.x - b.onSheet.x) * inv),
                               b.box.y + int((w.box.y - b.onSheet.y) * inv), std::max(1, int(w.box.width * inv)),
                               std::max(1, int(w.box.height * inv)));
            b.words.append({w.text, box, w.confidence, w.line});
            break;
        }
    }
}

// A size printed beside a label ("40' x 60'", "2,400 sf"): no part of its name.
bool isMeasureWord(const QString &word)
{
    static const QRegularExpression measure(
        QStringLiteral("^(?:[\\d.,]*\\d[\\d.,]*\\s*(?:'|\"|ft|sf|sq|m|mm|cm|m2|m²|ft2|ft²)(?:\\s*-?\\s*\\d+\\s*\"?)?"
                       "(?:x|×)?|sq|sf|ft)$"),
        QRegularExpression::CaseInsensitiveOption);
    return measure.match(word).hasMatch();
}

// The block's words in reading order, cleaned and mended against the vocabulary.
void settleWords(TextBlock &b)
{
    std::stable_sort(b.words.begin(), b.words.end(), [](const Word &x, const Word &y) {
        return x.line != y.line ? x.line < y.line : x.box.x < y.box.x;
    });
    QStringList raw;
    QList<double> confidences;
    for (const Word &w : std::as_const(b.words)) {
        // A lone upright stroke beside a label is its number one, not a rule.
        const QString cleaned =
            w.text == QLatin1String("|") || w.text == QLatin1String("l") ? QStringLiteral("1") : cleanWord(w.text);
        if (cleaned.isEmpty())
            continue;
        raw.append(cleaned);
        confidences.append(w.confidence);
    }
    if (raw.isEmpty())
        return;
    b.confidence = std::accumulate(confidences.begin(), confidences.end(), 0.0) / raw.size();
    // Told by what was printed, before a word is mended.
    b.kind = kindOf(raw);
    b.parts = raw;
    if (b.kind != TextKind::Label)
        return;
    QList<bool> measure;
    for (const QString &w : std::as_const(raw))
        measure.append(isMeasureWord(w));
    // The "x" between two sizes goes with them.
    for (qsizetype i = 0; i < raw.size(); ++i)
        if ((raw.at(i) == QLatin1String("x") || raw.at(i) == QStringLiteral("×")) &&
            ((i > 0 && measure.at(i - 1)) || (i + 1 < raw.size() && measure.at(i + 1))))
            measure[i] = true;
    QStringList words;
    QList<double> sure;
    for (qsizetype i = 0; i < raw.size(); ++i)
        if (!measure.at(i)) {
            words.append(raw.at(i));
            sure.append(confidences.at(i));
        }
    b.parts = mendLabelWords(words, sure);
}

} // namespace

QStringList mendLabelWords(const QStringList &words, const QList<double> &confidences)
{
    QStringList out;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        // A word OCR is sure of is taken as printed, known to us or not.
        const bool sure = i < confidences.size() && confidences.at(i) >= kSureWord &&
                          std::none_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
        const bool known = sure || vocabulary().contains(word.toLower());
        // A word OCR broke in two ("F ower"): joined when the join is a known word
        // and neither half is one.
        const QString &next = i + 1 < words.size() ? words.at(i + 1) : QString();
        const bool nextKnown =
            vocabulary().contains(next.toLower()) || (i + 1 < confidences.size() && confidences.at(i + 1) >= kSureWord);
        if (!known && !next.isEmpty() && !nextKnown && isLetters(word) && isLetters(next) &&
            word.size() + next.size() >= 4) {
            const QString joined = word + words.at(i + 1);
            if (const auto w = nearestWord(lettersOf(joined))) {
                out.append(inCaseOf(*w, joined));
                ++i;
                continue;
            }
        }
        // The rest of a word whose first letter OCR split off, when the join
        // found no single word, is not mended on its own ("F ower" is not "F lower").
        const bool rest = i > 0 && words.at(i - 1).size() == 1 && words.at(i - 1).front().isLetter();
        if (!known && !rest && isWordToMend(word)) {
            if (const auto w = nearestWord(lettersOf(word))) {
                out.append(inCaseOf(*w, word));
                continue;
            }
        }
        out.append(word);
    }
    return out;
}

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
    const int W = gray.cols;
    const int H = gray.rows;

    // Lines dark on light: the closed regions are the light components the lines enclose.
    cv::Mat lines;
    cv::GaussianBlur(gray, lines, cv::Size(3, 3), 0);
    const double ink = cv::threshold(lines, lines, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    cv::morphologyEx(lines, lines, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    cv::Mat background;
    cv::bitwise_not(lines, background);

    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(background, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);

    const double imageArea = double(W) * H;
    const double minArea = std::max(150.0, imageArea * 0.0012);
    // A smaller outline is a space when something is printed in it (a bed
    // and its label on a large sheet); one that small and empty is a swatch,
    // a gap or the inside of a letter.
    const double minPrintedArea = std::max(150.0, imageArea * 0.0003);
    // A space is at least this thick: the cells of a scale bar and the gaps
    // between parallel lines are not.
    const int minThickness = std::max(12, std::min(W, H) / 60);
    auto depthOf = [&](int i) {
        int d = 0;
        for (int p = hierarchy[size_t(i)][3]; p >= 0; p = hierarchy[size_t(p)][3])
            ++d;
        return d;
    };
    std::vector<Region> regions;
    QHash<int, int> regionOfContour;
    for (int i = 0; i < int(contours.size()); ++i) {
        if (depthOf(i) % 2 != 0)
            continue; // a hole: the outer edge of lines inside a region
        const double a = cv::contourArea(contours[size_t(i)]);
        const bool printedIn = hierarchy[size_t(i)][2] >= 0;
        if (a < (printedIn ? minPrintedArea : minArea) || a > imageArea * 0.9)
            continue;
        const cv::Rect r = cv::boundingRect(contours[size_t(i)]);
        if (r.x <= 1 || r.y <= 1 || r.br().x >= W - 1 || r.br().y >= H - 1)
            continue; // the paper around the drawing
        if (std::min(r.width, r.height) < minThickness)
            continue;
        // Rooms are drawn with a few straight walls; the ragged edges of noise or
        // of a photo enclose areas no room has.
        const double perimeter = cv::arcLength(contours[size_t(i)], true);
        if (perimeter * perimeter / a > 90)
            continue;
        regionOfContour.insert(i, int(regions.size()));
        regions.push_back({i, a, r});
    }
    // Keep the largest outlines when a drawing has more than the reader takes.
    if (int(regions.size()) > limits.maxAreas) {
        std::vector<Region> sorted = regions;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Region &a, const Region &b) { return a.area > b.area; });
        sorted.resize(size_t(limits.maxAreas));
        regions = sorted;
        regionOfContour.clear();
        for (int i = 0; i < int(regions.size()); ++i)
            regionOfContour.insert(regions[size_t(i)].contour, i);
    }
    for (Region &r : regions) {
        for (int p = hierarchy[size_t(r.contour)][3]; p >= 0; p = hierarchy[size_t(p)][3]) {
            const auto it = regionOfContour.constFind(p);
            if (it != regionOfContour.constEnd()) {
                r.parent = *it;
                break;
            }
        }
        // The sheet's border: one outline round the whole drawing.
        r.frame = r.box.width > 0.9 * W && r.box.height > 0.9 * H;
    }

    // Which region each pixel lies in (the innermost), so that each piece of
    // text is read with its own region and names no other.
    cv::Mat owners(H, W, CV_32S, cv::Scalar(0));
    {
        std::vector<int> byDepth(regions.size());
        std::iota(byDepth.begin(), byDepth.end(), 0);
        std::vector<int> depth(regions.size(), 0);
        for (size_t i = 0; i < regions.size(); ++i)
            for (int p = regions[i].parent; p >= 0; p = regions[size_t(p)].parent)
                ++depth[i];
        std::stable_sort(byDepth.begin(), byDepth.end(),
                         [&](int a, int b) { return depth[size_t(a)] < depth[size_t(b)]; });
        for (int i : byDepth)
            cv::drawContours(owners, contours, regions[size_t(i)].contour, cv::Scalar(i + 1), cv::FILLED);
    }

    // The drawing's long straight strokes are wiped before the letters are
    // looked for: a label printed close to an outline would join it. Strokes
    // shorter than the tallest letters a plan prints are left alone.
    const int strokeLength = std::max(90, std::max(W, H) / 18);
    cv::Mat horizontal;
    cv::Mat vertical;
    cv::morphologyEx(lines, horizontal, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(strokeLength, 1)));
    cv::morphologyEx(lines, vertical, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, strokeLength)));
    cv::Mat strokes = horizontal | vertical;
    cv::dilate(strokes, strokes, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    // Letters are looked for with a lighter cut than the outlines: thin strokes
    // of small print are grey once smoothed.
    cv::Mat letters;
    cv::threshold(gray, letters, ink + (255 - ink) / 2, 255, cv::THRESH_BINARY_INV);
    letters &= ~strokes;

    std::vector<TextBlock> blocks = findTextBlocks(letters, lines, owners, int(regions.size()));
    readBlocks(blocks, decoded, factor, strokes, letters, owners, limits.ocrBudget);
    decoded.release();
    for (TextBlock &b : blocks)
        settleWords(b);

    // What is not a space: a title block, a legend or a north arrow (by their
    // words), the sheet's border, and whatever they enclose.
    std::vector<std::vector<const TextBlock *>> textOf(regions.size());
    for (const TextBlock &b : blocks)
        if (b.owner > 0 && !b.parts.isEmpty())
            textOf[size_t(b.owner - 1)].push_back(&b);
    std::vector<bool> labelledInside(regions.size(), false);
    for (size_t r = 0; r < regions.size(); ++r) {
        bool labelled = false;
        for (const TextBlock *b : textOf[r])
            labelled |= b->kind == TextKind::Label;
        if (labelled)
            for (int p = regions[r].parent; p >= 0; p = regions[size_t(p)].parent)
                labelledInside[size_t(p)] = true;
    }
    for (size_t r = 0; r < regions.size(); ++r) {
        bool titled = false;
        bool north = false;
        bool labelled = false;
        for (const TextBlock *b : textOf[r]) {
            titled |= b->kind == TextKind::Title;
            north |= b->kind == TextKind::North;
            labelled |= b->kind == TextKind::Label;
        }
        // A region holding labelled rooms is a building, a property or the
        // sheet's border, whatever else is printed in it beside them (a north
        // arrow, a title left without its own box): its rooms stay.
        regions[r].furniture = !labelledInside[r] && (titled || (north && !labelled));
    }
    // A title block drawn as a table: its cells hold the title's words, the box
    // round them names no space, and it lies against the sheet's edge.
    auto nearEdge = [&](const cv::Rect &box) {
        const int mx = W / 20;
        const int my = H / 20;
        int sides = 0;
        sides += box.x < mx;
        sides += box.y < my;
        sides += box.br().x > W - mx;
        sides += box.br().y > H - my;
        return sides > 0;
    };
    std::vector<bool> typedInside(regions.size(), false);
    std::vector<bool> furnitureInside(regions.size(), false);
    for (size_t r = 0; r < regions.size(); ++r) {
        bool typed = false;
        for (const TextBlock *b : textOf[r])
            typed |= b->kind == TextKind::Label &&
                     typeForLabel(b->parts.join(u' '), false).locationType != QLatin1String("other");
        for (int p = regions[r].parent; p >= 0; p = regions[size_t(p)].parent) {
            typedInside[size_t(p)] = typedInside[size_t(p)] || typed;
            furnitureInside[size_t(p)] = furnitureInside[size_t(p)] || regions[r].furniture;
        }
    }
    for (size_t r = 0; r < regions.size(); ++r) {
        bool ownTyped = false;
        for (const TextBlock *b : textOf[r])
            ownTyped |= b->kind == TextKind::Label &&
                        typeForLabel(b->parts.join(u' '), false).locationType != QLatin1String("other");
        if (!regions[r].frame && furnitureInside[r] && !typedInside[r] && !ownTyped && nearEdge(regions[r].box))
            regions[r].furniture = true;
    }
    // The other cells of a title block's table lie against a cell with its words.
    const int touching = std::max(6, std::max(W, H) / 150);
    auto adjoins = [&](const cv::Rect &a, const cv::Rect &b) {
        const int gapX = std::max(a.x, b.x) - std::min(a.br().x, b.br().x);
        const int gapY = std::max(a.y, b.y) - std::min(a.br().y, b.br().y);
        const int sharedX = -gapX;
        const int sharedY = -gapY;
        // Cells of one table: stacked rows as wide as each other, or columns as high.
        return (gapY <= touching && gapY >= 0 && sharedX > 0.8 * std::max(a.width, b.width)) ||
               (gapX <= touching && gapX >= 0 && sharedY > 0.8 * std::max(a.height, b.height));
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t r = 0; r < regions.size(); ++r) {
            if (regions[r].furniture || regions[r].frame || typedInside[r])
                continue;
            bool ownTyped = false;
            for (const TextBlock *b : textOf[r])
                ownTyped |= b->kind == TextKind::Label &&
                            typeForLabel(b->parts.join(u' '), false).locationType != QLatin1String("other");
            if (ownTyped)
                continue;
            for (size_t f = 0; f < regions.size() && !regions[r].furniture; ++f)
                if (regions[f].furniture && regions[f].parent == regions[r].parent &&
                    adjoins(regions[r].box, regions[f].box))
                    regions[r].furniture = grew = true;
        }
    }
    for (size_t r = 0; r < regions.size(); ++r) {
        bool inFurniture = regions[r].furniture;
        for (int p = regions[r].parent; p >= 0 && !inFurniture; p = regions[size_t(p)].parent)
            inFurniture = regions[size_t(p)].furniture;
        regions[r].kept = !inFurniture && !regions[r].frame;
    }
    auto keptParent = [&](int r) {
        int p = regions[size_t(r)].parent;
        while (p >= 0 && !regions[size_t(p)].kept)
            p = regions[size_t(p)].parent;
        return p;
    };

    // The scale bar's text, wherever it is printed.
    QList<Word> measureWords;
    for (const TextBlock &b : blocks)
        if (b.kind == TextKind::Measure || b.kind == TextKind::Title)
            for (Word w : b.words) {
                w.text = cleanWord(w.text);
                w.line += 1'000'000 * (int(&b - blocks.data()) + 1);
                measureWords.append(w);
            }
    const std::optional<ScaleText> scale = findScaleText(measureWords);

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
    std::vector<int> order;
    for (int i = 0; i < int(regions.size()); ++i)
        if (regions[size_t(i)].kept)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const cv::Rect &ra = regions[size_t(a)].box;
        const cv::Rect &rb = regions[size_t(b)].box;
        if (std::abs(ra.y - rb.y) > 8)
            return ra.y < rb.y;
        return ra.x < rb.x;
    });
    std::vector<QString> keyOf(regions.size());
    for (int n = 0; n < int(order.size()); ++n)
        keyOf[size_t(order[size_t(n)])] = QStringLiteral("area-") + QString::number(n + 1);

    int labelled = 0;
    int unnamed = 0;
    int leftOut = 0;
    for (const Region &r : regions)
        leftOut += !r.kept && !r.frame;
    double confidenceSum = 0;
    for (int n = 0; n < int(order.size()); ++n) {
        const int r = order[size_t(n)];
        const auto &contour = contours[size_t(regions[size_t(r)].contour)];
        Area area;
        area.key = keyOf[size_t(r)];
        const int parent = keptParent(r);
        area.parentKey = parent >= 0 ? keyOf[size_t(parent)] : QString();

        // The label: of the text printed in the outline, the piece nearest its centre.
        const cv::Moments mo = cv::moments(contour);
        const cv::Point2d centre = mo.m00 > 0
                                       ? cv::Point2d(mo.m10 / mo.m00, mo.m01 / mo.m00)
                                       : cv::Point2d(regions[size_t(r)].box.x + regions[size_t(r)].box.width / 2.0,
                                                     regions[size_t(r)].box.y + regions[size_t(r)].box.height / 2.0);
        const TextBlock *label = nullptr;
        double nearest = 0;
        for (const TextBlock *b : textOf[size_t(r)]) {
            if (b->kind != TextKind::Label)
                continue;
            const cv::Point2d c(b->box.x + b->box.width / 2.0, b->box.y + b->box.height / 2.0);
            const double d = cv::norm(c - centre);
            if (!label || d < nearest) {
                label = b;
                nearest = d;
            }
        }
        // A label printed on several lines: the lines right above and below it.
        QList<const TextBlock *> lines;
        if (label) {
            lines.append(label);
            for (bool grew = true; grew;) {
                grew = false;
                for (const TextBlock *b : textOf[size_t(r)]) {
                    if (b->kind != TextKind::Label || lines.contains(b))
                        continue;
                    for (const TextBlock *l : std::as_const(lines)) {
                        const int gap = std::max(b->box.y, l->box.y) - std::min(b->box.br().y, l->box.br().y);
                        const bool under = std::min(b->box.br().x, l->box.br().x) > std::max(b->box.x, l->box.x);
                        if (under && gap < 0.6 * std::max(b->height, l->height)) {
                            lines.append(b);
                            grew = true;
                            break;
                        }
                    }
                }
            }
            std::sort(lines.begin(), lines.end(),
                      [](const TextBlock *a, const TextBlock *b) { return a->box.y < b->box.y; });
        }
        QStringList nameParts;
        double readConfidence = 0;
        for (const TextBlock *l : std::as_const(lines)) {
            nameParts += l->parts;
            readConfidence += l->confidence / lines.size();
        }
        const QString name = nameParts.join(u' ').left(80);
        const TypeGuess guess = typeForLabel(name, !area.parentKey.isEmpty());
        area.locationType = guess.locationType;
        if (name.isEmpty()) {
            area.name = QStringLiteral("Area ") + QString::number(++unnamed);
            area.confidence = guess.confidence;
        } else {
            ++labelled;
            area.name = name;
            area.confidence = std::round(guess.confidence * (0.6 + 0.4 * readConfidence) * 100) / 100;
        }

        std::vector<cv::Point> simplified;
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
    if (leftOut > 0)
        summary += QStringLiteral(" Title block, legend and similar boxes are left out.");
    if (scale && feetPerWorkingPixel)
        summary += QStringLiteral(" Sizes from the drawn scale bar (") + QString::number(scale->feet) +
                   QStringLiteral(" ft).");
    if (result.areas.isEmpty())
        summary = QStringLiteral("No closed outlines were found in the drawing.");
    result.summary = summary;
    return result;
}

} // namespace PlanReader

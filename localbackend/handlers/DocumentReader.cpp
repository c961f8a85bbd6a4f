#include "DocumentReader.h"

#include "ChildProcess.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace DocumentReader {

namespace {

using RE = QRegularExpression;
constexpr auto kCaseless = RE::CaseInsensitiveOption | RE::UseUnicodePropertiesOption;

// Fewer letters than this in a PDF's text layer means a scanned page.
constexpr int kTextLayerLetters = 20;

class Budget
{
public:
    explicit Budget(milliseconds total) : m_total(total) { m_timer.start(); }
    milliseconds left() const { return std::max(milliseconds(0), m_total - milliseconds(m_timer.elapsed())); }
    bool spent() const { return left().count() <= 0; }

private:
    milliseconds m_total;
    QElapsedTimer m_timer;
};

int letters(const QString &text)
{
    return static_cast<int>(std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); }));
}

// One OCR engine thread: the gateway serves other requests meanwhile.
QProcessEnvironment ocrEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    return env;
}

std::optional<QString> ocr(const QString &image, const Limits &limits, const Budget &budget)
{
    if (budget.spent())
        return std::nullopt;
    const auto out = ChildProcess::output(QStringLiteral("tesseract"),
                                          {image, QStringLiteral("stdout"), QStringLiteral("-l"),
                                           QStringLiteral("eng+spa"), QStringLiteral("--psm"), QStringLiteral("3")},
                                          budget.left(), ocrEnvironment(), limits.helperMemory);
    if (!out)
        return std::nullopt;
    return QString::fromUtf8(*out);
}

// The sizes of the first pages in points, as the PDF declares them; nothing
// when the file is no PDF the reader can open (damaged, protected).
std::optional<QList<QSizeF>> pageSizes(const QString &file, const Limits &limits, const Budget &budget)
{
    const auto info = ChildProcess::output(
        QStringLiteral("pdfinfo"),
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QString::number(limits.pageCap), file},
        budget.left(), {}, limits.helperMemory);
    if (!info)
        return std::nullopt;
    static const QRegularExpression pageLine(
        QStringLiteral("^Page\\s+\\d+\\s+size:\\s+([0-9.]+)\\s+x\\s+([0-9.]+)\\s+pts"), RE::MultilineOption);
    QList<QSizeF> sizes;
    for (auto it = pageLine.globalMatch(QString::fromUtf8(*info)); it.hasNext();) {
        const auto m = it.next();
        sizes.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    }
    return sizes;
}

std::optional<QString> readPdf(const QString &file, const Limits &limits, const Budget &budget)
{
    const std::optional<QList<QSizeF>> sizes = pageSizes(file, limits, budget);
    if (!sizes)
        throw Unreadable("The PDF is damaged or protected, so it could not be read. Upload another copy.");
    const QString lastPage = QString::number(limits.pageCap);
    const auto layer = ChildProcess::output(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), lastPage,
         QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-layout"), file, QStringLiteral("-")},
        budget.left(), {}, limits.helperMemory);
    if (!layer)
        return std::nullopt; // too slow: OCR would fail the same way
    const QString text = QString::fromUtf8(*layer);
    if (letters(text) >= kTextLayerLetters)
        return text;

    // A scan: each page rendered and read, a large page at a lower resolution.
    QTemporaryDir pages(ChildProcess::scratchTemplate());
    if (!pages.isValid())
        return std::nullopt;
    QString all;
    for (qsizetype i = 0; i < sizes->size() && i < limits.pageCap; ++i) {
        if (budget.spent())
            break;
        const QString page = QString::number(i + 1);
        const QString prefix = pages.filePath(QStringLiteral("page") + page);
        if (!ChildProcess::output(QStringLiteral("pdftoppm"),
                                  {QStringLiteral("-q"), QStringLiteral("-f"), page, QStringLiteral("-l"), page,
                                   QStringLiteral("-r"), QString::number(renderDpi(sizes->at(i), limits)),
                                   QStringLiteral("-gray"), QStringLiteral("-png"), QStringLiteral("-singlefile"), file,
                                   prefix},
                                  budget.left(), {}, limits.helperMemory))
            break;
        const auto read = ocr(prefix + QStringLiteral(".png"), limits, budget);
        QFile::remove(prefix + QStringLiteral(".png"));
        if (!read)
            break;
        all += *read + u'\n';
    }
    return all.isEmpty() ? std::nullopt : std::optional<QString>(all);
}

// --- dates --------------------------------------------------------------------------------------

int monthNumber(const QString &name)
{
    static const QHash<QString, int> months = [] {
        QHash<QString, int> m;
        const QStringList english{"january", "february", "march",     "april",   "may",      "june",
                                  "july",    "august",   "september", "october", "november", "december"};
        const QStringList spanish{"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                                  "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
        for (int i = 0; i < 12; ++i) {
            m.insert(english[i], i + 1);
            m.insert(english[i].left(3), i + 1);
            m.insert(spanish[i], i + 1);
            m.insert(spanish[i].left(3), i + 1);
        }
        m.insert(QStringLiteral("sept"), 9);
        m.insert(QStringLiteral("setiembre"), 9);
        m.insert(QStringLiteral("set"), 9);
        return m;
    }();
    return months.value(name.toLower(), 0);
}

QString isoDate(int year, int month, int day)
{
    const QDate date(year, month, day);
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

const QString kMonthName = QStringLiteral("([A-Za-z\u00e1\u00e9\u00ed\u00f3\u00fa]{3,10})\\.?");

} // namespace

QString dateAtStart(const QString &text)
{
    static const RE iso(QStringLiteral("^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})(?!\\d)"));
    static const RE numeric(QStringLiteral("^(\\d{1,2})([-/.])(\\d{1,2})\\2(\\d{4})(?!\\d)"));
    static const RE monthFirst(QStringLiteral("^") + kMonthName +
                                   QStringLiteral("\\s+(\\d{1,2})(?:st|nd|rd|th)?,?\\s+(\\d{4})(?!\\d)"),
                               kCaseless);
    static const RE dayFirst(QStringLiteral("^(\\d{1,2})(?:st|nd|rd|th|º|°)?\\s+(?:de\\s+)?") + kMonthName +
                                 QStringLiteral(",?\\s+(?:de\\s+|del\\s+)?(\\d{4})(?!\\d)"),
                             kCaseless);

    if (const auto m = iso.match(text); m.hasMatch())
        return isoDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (const auto m = numeric.match(text); m.hasMatch()) {
        const int a = m.captured(1).toInt();
        const int b = m.captured(3).toInt();
        const int year = m.captured(4).toInt();
        // Dots are written day first; otherwise only a number above 12 (or two
        // equal numbers) tells the day from the month.
        if (m.captured(2) == QLatin1String(".") || a > 12)
            return isoDate(year, b, a);
        if (b > 12 || a == b)
            return isoDate(year, a, b);
        return {};
    }
    if (const auto m = monthFirst.match(text); m.hasMatch()) {
        const int month = monthNumber(m.captured(1));
        return month ? isoDate(m.captured(3).toInt(), month, m.captured(2).toInt()) : QString();
    }
    if (const auto m = dayFirst.match(text); m.hasMatch()) {
        const int month = monthNumber(m.captured(2));
        return month ? isoDate(m.captured(3).toInt(), month, m.captured(1).toInt()) : QString();
    }
    return {};
}

int renderDpi(QSizeF pagePoints, const Limits &limits)
{
    const double area = pagePoints.width() * pagePoints.height();
    if (!(area > 0) || !std::isfinite(area))
        return limits.dpi;
    // (w / 72 * dpi) * (h / 72 * dpi) pixels at most pagePixels.
    const double fitting = 72.0 * std::sqrt(double(limits.pagePixels) / area);
    return std::clamp(int(std::floor(fitting)), 1, limits.dpi);
}

std::optional<QString> readText(const QString &file, const Limits &limits)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return std::nullopt;
    if (info.size() > limits.maxBytes)
        throw Unreadable("The file is larger than the reader takes. Upload a smaller copy.");
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const bool pdf = in.read(5) == "%PDF-";
    const Budget budget(limits.budget);
    if (pdf) {
        in.close();
        return readPdf(file, limits, budget);
    }
    // A photo goes to OCR only once its header passed the intake: OCR decodes it whole.
    in.seek(0);
    try {
        ImageIntake::check(in.read(limits.maxBytes), limits.photo);
    } catch (const ImageIntake::Refused &refused) {
        switch (refused.reason()) {
        case ImageIntake::Reason::TooManyBytes:
        case ImageIntake::Reason::TooManyPixels:
            throw Unreadable("The image has more pixels than the reader takes. Upload a smaller copy.");
        case ImageIntake::Reason::NotAnImage:
            throw Unreadable("The reader takes a PDF, PNG or JPEG file.");
        case ImageIntake::Reason::Damaged:
            break;
        }
        throw Unreadable("The image is damaged or cut short, so it could not be read. Upload another copy.");
    }
    in.close();
    return ocr(file, limits, budget);
}

namespace {

enum class Kind { Expiry, Issued, Number, Issuer };

struct Label
{
    Kind kind;
    qsizetype start;
    qsizetype end;
};

QList<Label> labelsIn(const QString &line)
{
    static const QList<QPair<Kind, RE>> patterns{
        {Kind::Expiry,
         RE(QStringLiteral("\\b(?:expiration\\s+date|expiry\\s+date|date\\s+of\\s+expir(?:y|ation)|expires(?:\\s+on)?|"
                           "expiration|valid\\s+(?:until|through|thru)|fecha\\s+de\\s+(?:vencimiento|caducidad|"
                           "expiraci[o\u00f3]n)|vence|v[a\u00e1]lid[oa]\\s+hasta)\\b"),
            kCaseless)},
        {Kind::Issued,
         RE(QStringLiteral("\\b(?:issue\\s+date|date\\s+of\\s+issue|date\\s+issued|issued\\s+on|issued(?=\\s*:)|"
                           "fecha\\s+de\\s+(?:emisi[o\u00f3]n|expedici[o\u00f3]n)|expedid[oa]\\s+el|emitid[oa]\\s+el)"),
            kCaseless)},
        {Kind::Number,
         RE(QStringLiteral("\\b(?:(?:licen[cs]e|permit|certificate|registration|policy|licencia|permiso|certificado|"
                           "registro|p[o\u00f3]liza)\\s*(?:number|no\\.?|num\\.?|n[u\u00fa]mero|#)|"
                           "(?:n[u\u00fa]mero|no\\.?|n[\u00bao\u00b0]\\.?)\\s+de\\s+(?:licencia|permiso|certificado|"
                           "registro|p[o\u00f3]liza))"),
            kCaseless)},
        {Kind::Issuer,
         RE(QStringLiteral("\\b(?:issued\\s+by|issuing\\s+(?:authority|agency)|issuer|licensing\\s+authority|"
                           "expedid[oa]\\s+por|emitid[oa]\\s+por|autoridad\\s+emisora)\\b"),
            kCaseless)},
    };
    QList<Label> found;
    for (const auto &[kind, re] : patterns) {
        for (auto it = re.globalMatch(line); it.hasNext();) {
            const auto m = it.next();
            found.append({kind, m.capturedStart(), m.capturedEnd()});
        }
    }
    std::sort(found.begin(), found.end(), [](const Label &a, const Label &b) { return a.start < b.start; });
    // A label inside a longer one ("expiration" in "expiration date") counts once.
    QList<Label> kept;
    for (const Label &l : std::as_const(found)) {
        if (!kept.isEmpty() && l.start < kept.last().end)
            continue;
        kept.append(l);
    }
    return kept;
}

QString stripLead(const QString &text)
{
    static const RE lead(QStringLiteral("^[\\s:#\\-\u2013\u2014.=]*"));
    return QString(text).remove(lead);
}

// Layout text puts columns two or more blanks apart: a value ends there.
QString firstColumn(const QString &text)
{
    static const RE gap(QStringLiteral("\\s{2,}|\\t"));
    return text.section(gap, 0, 0).trimmed();
}

std::optional<Field> valueOf(Kind kind, const QString &region)
{
    const QString text = stripLead(region);
    if (text.isEmpty())
        return std::nullopt;
    switch (kind) {
    case Kind::Expiry:
    case Kind::Issued: {
        const QString date = dateAtStart(text);
        if (date.isEmpty())
            return std::nullopt;
        return Field{kind == Kind::Expiry ? QStringLiteral("expiration_date") : QStringLiteral("issue_date"), date,
                     firstColumn(text)};
    }
    case Kind::Number: {
        static const RE number(QStringLiteral("^([A-Za-z0-9][A-Za-z0-9\\-/.]{2,39})(?![A-Za-z0-9])"));
        const auto m = number.match(text);
        if (!m.hasMatch())
            return std::nullopt;
        QString value = m.captured(1);
        while (value.endsWith(u'.') || value.endsWith(u'-') || value.endsWith(u'/'))
            value.chop(1);
        if (!std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.isDigit(); }))
            return std::nullopt;
        return Field{QStringLiteral("license_number"), value, value};
    }
    case Kind::Issuer: {
        QString value = firstColumn(text);
        while (!value.isEmpty() && QStringLiteral(".,;:").contains(value.back()))
            value.chop(1);
        if (value.size() < 3 || value.size() > 120 || letters(value) < 3)
            return std::nullopt;
        return Field{QStringLiteral("issuer"), value, value};
    }
    }
    return std::nullopt;
}

QString documentTypeOf(const QString &text)
{
    static const QList<QPair<QString, RE>> kinds{
        {QStringLiteral("license"), RE(QStringLiteral("\\blicen[cs]e\\b|\\blicencia\\b"), kCaseless)},
        {QStringLiteral("permit"), RE(QStringLiteral("\\bpermit\\b|\\bpermiso\\b"), kCaseless)},
        {QStringLiteral("certificate"), RE(QStringLiteral("\\bcertificate\\b|\\bcertificado\\b"), kCaseless)},
        {QStringLiteral("insurance"),
         RE(QStringLiteral("\\binsurance\\b|\\bseguro\\b|\\bp[o\u00f3]liza\\b"), kCaseless)},
        {QStringLiteral("inspection_report"),
         RE(QStringLiteral("\\binspection\\s+report\\b|\\b(?:informe|acta)\\s+de\\s+inspecci[o\u00f3]n\\b"),
            kCaseless)},
        {QStringLiteral("registration"), RE(QStringLiteral("\\bregistration\\b|\\bregistro\\b"), kCaseless)},
    };
    QString found;
    for (const auto &[kind, re] : kinds) {
        if (!re.match(text).hasMatch())
            continue;
        if (!found.isEmpty())
            return {}; // two kinds named: no telling which
        found = kind;
    }
    return found;
}

} // namespace

Findings find(const QString &text)
{
    Findings out;
    out.documentType = documentTypeOf(text);

    QStringList lines = text.split(QRegularExpression(QStringLiteral("[\\r\\n\\f]+")));
    for (QString &l : lines)
        l = l.trimmed();
    lines.removeAll(QString());

    QHash<QString, Field> first;
    QSet<QString> disputed;
    auto take = [&](const std::optional<Field> &f) {
        if (!f)
            return;
        const auto it = first.constFind(f->key);
        if (it == first.constEnd())
            first.insert(f->key, *f);
        else if (it->normalized != f->normalized)
            disputed.insert(f->key); // two different values under one label: no guess
    };

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const QList<Label> labels = labelsIn(line);
        for (qsizetype j = 0; j < labels.size(); ++j) {
            const qsizetype end = j + 1 < labels.size() ? labels[j + 1].start : line.size();
            const QString region = line.mid(labels[j].end, end - labels[j].end);
            if (!stripLead(region).isEmpty()) {
                take(valueOf(labels[j].kind, region));
            } else if (j + 1 == labels.size() && i + 1 < lines.size()) {
                // A label alone at the end of its line: the value starts the next line.
                const QString &next = lines[i + 1];
                const QList<Label> nextLabels = labelsIn(next);
                const QString below = nextLabels.isEmpty() ? next : next.left(nextLabels.first().start);
                take(valueOf(labels[j].kind, below));
            }
        }
    }
    for (const QString &key : {QStringLiteral("expiration_date"), QStringLiteral("issue_date"),
                               QStringLiteral("license_number"), QStringLiteral("issuer")}) {
        if (first.contains(key) && !disputed.contains(key))
            out.fields.append(first.value(key));
    }
    return out;
}

} // namespace DocumentReader

// How well the plan reader reads generated plans: labels read exactly, types
// right, furniture kept out, and the time per plan. The plans come from seeds
// (PlanDrawings::generated), apart from the tests' own table, so the figures
// are not tuned to the plans the tests pin.

#include "BenchSupport.h"

#include "PlanDrawings.h"
#include "handlers/PlanReader.h"

#include <QElapsedTimer>

#include <cstdio>

void benchPlanReading(const Options &options)
{
    const quint32 plans = options.quick ? 1 : 100;
    PlanDrawings::Check total;
    QList<double> times;
    int refused = 0;
    for (quint32 seed = 1; seed <= plans; ++seed) {
        const PlanDrawings::Sheet sheet = PlanDrawings::generated(seed);
        // Every third plan as a JPEG, the rest as PNG, as people upload them.
        const QByteArray bytes = PlanDrawings::encoded(PlanDrawings::draw(sheet), seed % 3 == 0 ? "JPEG" : "PNG");
        QElapsedTimer timer;
        timer.start();
        PlanReader::Result read;
        try {
            read = PlanReader::read(bytes);
        } catch (const PlanReader::Refused &why) {
            ++refused;
            std::printf("info\tplan %u refused: %s\n", seed, why.what());
        }
        times.append(double(timer.nsecsElapsed()) / 1e6);
        const PlanDrawings::Check c = PlanDrawings::check(sheet, read);
        total.rooms += c.rooms;
        total.found += c.found;
        total.exact += c.exact;
        total.typed += c.typed;
        total.typeNamed += c.typeNamed;
        total.strays += c.strays;
        total.furnitureNames += c.furnitureNames;
        for (const QString &miss : c.misses)
            std::printf("info\tplan %u: %s\n", seed, qPrintable(miss));
    }
    const auto percent = [](int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0.0; };
    double sum = 0;
    for (const double t : times)
        sum += t;
    std::printf("info\tplan reader over %u generated plans: %d of %d labels exact, %d of %d types right, %d refused\n",
                plans, total.exact, total.rooms, total.typed, total.typeNamed, refused);
    std::fflush(stdout);
    row(QStringLiteral("plan reader: labels read exactly"), percent(total.exact, total.rooms), QStringLiteral("%"),
        QString(), 0, QStringLiteral("100 %"));
    row(QStringLiteral("plan reader: types right, of labels naming one"), percent(total.typed, total.typeNamed),
        QStringLiteral("%"), QString(), 0, QStringLiteral("100 %"));
    row(QStringLiteral("plan reader: rooms found"), percent(total.found, total.rooms), QStringLiteral("%"), QString(),
        0, QStringLiteral("100 %"));
    row(QStringLiteral("plan reader: furniture proposed as a space"), total.strays, QStringLiteral("areas"), QString(),
        0, QStringLiteral("0"));
    row(QStringLiteral("plan reader: areas named with title block or legend words"), total.furnitureNames,
        QStringLiteral("areas"), QString(), 0, QStringLiteral("0"));
    row(QStringLiteral("plan reader: time per plan (mean)"), times.isEmpty() ? 0 : sum / times.size(),
        QStringLiteral("ms"), QString(), 0, QString());
    row(QStringLiteral("plan reader: time per plan (median)"), median(times), QStringLiteral("ms"), QString(), 0,
        QString());
}

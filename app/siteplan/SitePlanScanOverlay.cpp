#include "SitePlanScanOverlay.h"

#include "SitePlanScanMesh.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

bool SitePlanScanOverlayFootprint::operator==(const SitePlanScanOverlayFootprint &other) const
{
    if (id != other.id || locationType != other.locationType || points.size() != other.points.size())
        return false;
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (std::abs(points[i].x() - other.points[i].x()) >= 0.000001 ||
            std::abs(points[i].y() - other.points[i].y()) >= 0.000001)
            return false;
    }
    return true;
}

QString SitePlanScanOverlayClock::signature(const QList<SitePlanScanOverlayFootprint> &footprints)
{
    QStringList ids;
    ids.reserve(footprints.size());
    for (const SitePlanScanOverlayFootprint &f : footprints)
        ids.append(f.id);
    std::sort(ids.begin(), ids.end());
    return ids.join(QLatin1Char(','));
}

void SitePlanScanOverlayClock::syncFoundAt(double now, const QList<SitePlanScanOverlayFootprint> &footprints)
{
    QHash<QString, double> found = m_foundAt;
    QSet<QString> current;
    for (const SitePlanScanOverlayFootprint &f : footprints) {
        current.insert(f.id);
        if (!found.contains(f.id))
            found.insert(f.id, now);
    }
    // A footprint that left and comes back later is revealed afresh.
    found.removeIf([&](const auto &entry) { return !current.contains(entry.key()); });
    m_foundAt = found;
}

bool SitePlanScanOverlayClock::advance(double now, const QList<SitePlanScanOverlayFootprint> &footprints,
                                       bool isScanning)
{
    if (!m_shown) {
        m_shown = true;
        m_start = now;
        m_signature = signature(footprints);
        m_scanning = isScanning;
        syncFoundAt(now, footprints);
        if (!isScanning)
            m_fadeStart = now;
        m_tenth = 0;
        return false;
    }
    const QString sig = signature(footprints);
    if (sig != m_signature) {
        m_signature = sig;
        syncFoundAt(now, footprints);
    }
    if (isScanning != m_scanning) {
        m_scanning = isScanning;
        if (isScanning) {
            m_start = now;
            m_fadeStart.reset();
        } else {
            m_fadeStart = now;
        }
        m_didNotifyFade = false;
    }
    const qint64 tenth = qint64(std::trunc(elapsed(now) * 10));
    if (tenth == m_tenth)
        return false;
    m_tenth = tenth;
    if (m_scanning || !m_fadeStart || m_didNotifyFade || now - *m_fadeStart < kFadeSeconds)
        return false;
    m_didNotifyFade = true;
    return true;
}

double SitePlanScanOverlayClock::fadeFactor(double now) const
{
    if (!m_fadeStart)
        return 1;
    const double f = 1 - (now - *m_fadeStart) / kFadeSeconds;
    if (std::isnan(f))
        return 0;
    return std::max(0.0, f);
}

std::optional<double> SitePlanScanOverlayClock::foundAt(const QString &id) const
{
    const auto it = m_foundAt.constFind(id);
    if (it == m_foundAt.constEnd())
        return std::nullopt;
    return *it;
}

QList<SitePlanScanOverlayClock::Reveal>
SitePlanScanOverlayClock::reveals(double now, const QList<SitePlanScanOverlayFootprint> &footprints,
                                  const QSet<QString> &preSettledIds) const
{
    QList<Reveal> out;
    const double fade = fadeFactor(now);
    for (int i = 0; i < int(footprints.size()); ++i) {
        const SitePlanScanOverlayFootprint &f = footprints[i];
        Reveal r{i, 1, 10};
        if (preSettledIds.contains(f.id)) {
            if (!(fade > 0))
                continue;
        } else {
            const std::optional<double> found = foundAt(f.id);
            r.age = found ? now - *found : 0;
            r.p = SitePlanScanMesh::easeOut(r.age / kRevealSeconds);
            if (!(r.p > 0) || !(fade > 0))
                continue;
        }
        if (f.points.size() < 3)
            continue;
        out.append(r);
    }
    return out;
}

#include "SitePlanDraftReviewModel.h"

#include "SitePlanViewModel.h"
#include "backend/ClientError.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "farms/FarmRules.h"
#include "i18n/Translator.h"
#include "models/LocationType.h"
#include "models/Scene3DSpec.h"
#include "models/SitePlanRules.h"
#include "shell/AppModel.h"
#include "siteplan/SitePlanPublish.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

QJsonArray reviewArrayBody(const QByteArray &bytes)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), err.errorString());
    if (!doc.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an array"));
    return doc.array();
}

} // namespace

SitePlanDraftReviewModel::SitePlanDraftReviewModel(QObject *parent) : ScreenModel(parent)
{
    // The summary and the area list are words of the app's language.
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] {
        emit draftChanged();
        emit areasChanged();
    });
}

void SitePlanDraftReviewModel::setPremisesId(const QString &id)
{
    if (m_premisesId == id)
        return;
    m_premisesId = id;
    emit premisesChanged();
    emit capabilitiesChanged();
}

void SitePlanDraftReviewModel::setPremisesName(const QString &name)
{
    if (m_premisesName == name)
        return;
    m_premisesName = name;
    emit premisesChanged();
    emit areasChanged();
}

QString SitePlanDraftReviewModel::summaryText() const
{
    if (m_draft && m_draft->draft_data.summary)
        return translated(*m_draft->draft_data.summary);
    return translated(QStringLiteral("Tap each area to fix its name or type, then approve to publish."));
}

QString SitePlanDraftReviewModel::imagePath() const
{
    return m_draft ? m_draft->draft_data.image_path.value_or(QString()) : QString();
}

QString SitePlanDraftReviewModel::sourceId() const
{
    return m_draft ? m_draft->draft_data.source_id.value_or(QString()) : QString();
}

QString SitePlanDraftReviewModel::warningText() const
{
    return DraftReview::confidenceWarningText(m_draft ? m_draft->draft_data.plan_confidence : std::nullopt, m_areas);
}

QString SitePlanDraftReviewModel::duplicateName() const
{
    const QStringList twice = DraftReview::sharedNames(m_areas);
    for (const PlanArea &a : m_areas)
        if (twice.contains(DraftReview::nameKey(a.name)))
            return a.name.trimmed();
    return {};
}

QVariantList SitePlanDraftReviewModel::areaRows() const
{
    QVariantList out;
    const QStringList twice = DraftReview::sharedNames(m_areas);
    for (const PlanArea &a : m_areas) {
        const qint64 percent = DraftReview::confidencePercent(a.confidence);
        const bool child = a.parent_key && !a.parent_key->isEmpty();
        out.append(QVariantMap{{QStringLiteral("key"), a.key},
                               {QStringLiteral("title"), child ? QStringLiteral("↳ ") + a.name : a.name},
                               {QStringLiteral("typeLine"), translated(FarmRules::typeLabel(a.location_type))},
                               {QStringLiteral("percent"), QString::number(percent) + QLatin1Char('%')},
                               {QStringLiteral("uncertain"), percent < 70},
                               {QStringLiteral("sharedName"), twice.contains(DraftReview::nameKey(a.name))},
                               {QStringLiteral("selected"), a.key == m_selectedKey}});
    }
    return out;
}

QVariantList SitePlanDraftReviewModel::planKey() const
{
    // From the areas as edited here, so the card follows renames, retyping and rescans.
    return m_draft ? SitePlanViewModel::keyRows(m_draft->draft_data, m_areas) : QVariantList();
}

QStringList SitePlanDraftReviewModel::planNotes() const
{
    return m_draft ? SitePlanViewModel::notesOf(m_draft->draft_data) : QStringList();
}

double SitePlanDraftReviewModel::aspect() const
{
    return SitePlanRules::imageAspect(m_image.size());
}

QVariantList SitePlanDraftReviewModel::areasJson() const
{
    QVariantList out;
    for (const PlanArea &a : m_areas)
        out.append(a.jsonObject().toVariantMap());
    return out;
}

void SitePlanDraftReviewModel::setSelectedKey(const QString &key)
{
    if (m_selectedKey == key)
        return;
    m_selectedKey = key;
    emit selectionChanged();
    emit areasChanged();
}

int SitePlanDraftReviewModel::selectedIndex() const
{
    if (m_selectedKey.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_areas.size(); ++i) {
        if (m_areas.at(i).key == m_selectedKey)
            return int(i);
    }
    return -1;
}

QVariantMap SitePlanDraftReviewModel::selectedArea() const
{
    const int i = selectedIndex();
    if (i < 0)
        return {};
    const PlanArea &a = m_areas.at(i);
    const ResolvedScene3D r = Scene3DSpec::resolve(a.location_type, a.scene3d);
    return {{QStringLiteral("key"), a.key},
            {QStringLiteral("name"), a.name},
            {QStringLiteral("location_type"), a.location_type},
            {QStringLiteral("parent_key"), a.parent_key.value_or(QString())},
            {QStringLiteral("footprint"), DraftReview::footprintLabel(a, geoFeet())},
            {QStringLiteral("heightFt"),
             QString::number(qint64(std::trunc(std::clamp(r.heightFt, 3.0, 60.0)))) + QStringLiteral(" ft")},
            {QStringLiteral("roof"), r.roof},
            {QStringLiteral("floors"), qint64(std::clamp<qint64>(r.floors, 1, 6))},
            {QStringLiteral("typeDefault"), r.source == u"default"}};
}

QVariantList SitePlanDraftReviewModel::parentOptions() const
{
    QVariantList out{QVariantMap{{QStringLiteral("value"), QString()},
                                 {QStringLiteral("label"), QStringLiteral("Top level")},
                                 {QStringLiteral("translate"), true}}};
    const int i = selectedIndex();
    if (i < 0)
        return out;
    const QStringList keys = DraftReview::parentChoices(m_areas, i);
    for (const PlanArea &a : m_areas) {
        if (keys.contains(a.key))
            out.append(QVariantMap{{QStringLiteral("value"), a.key},
                                   {QStringLiteral("label"), a.name},
                                   {QStringLiteral("translate"), false}});
    }
    return out;
}

QVariantList SitePlanDraftReviewModel::typeOptions()
{
    QVariantList out;
    for (const QString &type : LocationType::all())
        out.append(QVariantMap{{QStringLiteral("value"), type},
                               {QStringLiteral("label"), FarmRules::typeLabel(type)},
                               {QStringLiteral("translate"), true}});
    return out;
}

QVariantList SitePlanDraftReviewModel::roofOptions()
{
    const QList<std::pair<QString, QString>> roofs{{QStringLiteral("flat"), QStringLiteral(QT_TR_NOOP("Flat"))},
                                                   {QStringLiteral("gable"), QStringLiteral(QT_TR_NOOP("Gable"))},
                                                   {QStringLiteral("arch"), QStringLiteral(QT_TR_NOOP("arch (hoop)"))},
                                                   {QStringLiteral("mono"), QStringLiteral(QT_TR_NOOP("Mono"))},
                                                   {QStringLiteral("none"), QStringLiteral(QT_TR_NOOP("None"))}};
    QVariantList out;
    for (const auto &[value, label] : roofs)
        out.append(QVariantMap{
            {QStringLiteral("value"), value}, {QStringLiteral("label"), label}, {QStringLiteral("translate"), true}});
    return out;
}

std::optional<AreaGeometry::Feet> SitePlanDraftReviewModel::geoFeet() const
{
    return DraftReview::geoFeetPerCanvas(m_draft ? std::optional<PlanData>(m_draft->draft_data) : std::nullopt);
}

double SitePlanDraftReviewModel::geoFeetWidth() const
{
    const auto f = geoFeet();
    return f ? f->width : 0;
}

double SitePlanDraftReviewModel::geoFeetHeight() const
{
    const auto f = geoFeet();
    return f ? f->height : 0;
}

QString SitePlanDraftReviewModel::publishConfirmationMessage() const
{
    return DraftReview::publishConfirmationMessage(m_areas.size(), m_premisesName);
}

void SitePlanDraftReviewModel::setDraft(const std::optional<SitePlanDraft> &draft)
{
    const QString oldPath = imagePath();
    // Another draft's areas share no selection with this one's, even where their keys match.
    if (!draft || !m_draft || draft->id != m_draft->id)
        m_selectedKey.clear();
    m_draft = draft;
    m_areas = draft ? draft->draft_data.areas : QList<PlanArea>{};
    if (imagePath() != oldPath || imagePath().isEmpty()) {
        m_imageUrl.clear();
        m_image = QImage();
        emit imageChanged();
        if (!imagePath().isEmpty())
            start(runFetchImage(imagePath()));
    }
    emit draftChanged();
    emit areasChanged();
    emit selectionChanged();
}

void SitePlanDraftReviewModel::loadDraft(const QString &id)
{
    start(runLoadDraft(id));
}

QCoro::Task<> SitePlanDraftReviewModel::runLoadDraft(QString id)
{
    QPointer self(this);
    const quint64 generation = ++m_loadGeneration;
    try {
        const QString table = QStringLiteral("site_plan_drafts");
        const SupabaseClient::Query query{{QStringLiteral("select"), SitePlanDraft::kColumns},
                                          {QStringLiteral("id"), QStringLiteral("eq.") + id}};
        const QList<SitePlanDraft> rows = co_await SupabaseClient::shared().select<SitePlanDraft>(table, query);
        if (!self || generation != m_loadGeneration || rows.isEmpty())
            co_return;
        const SitePlanDraft stored = rows.first();
        if (m_draft && m_draft->id == stored.id) {
            // The same draft read again: what another device or the tap scan wrote
            // meanwhile comes in, and the edits made here and not yet saved stay.
            if (stored.revision != m_draft->revision) {
                const DraftReview::Merge merge =
                    DraftReview::mergeAreas(m_draft->draft_data.areas, m_areas, stored.draft_data.areas);
                setDraft(stored);
                m_areas = merge.areas;
                emit areasChanged();
                emit selectionChanged();
            }
        } else {
            setDraft(stored);
        }
        setErrorText({});
    } catch (...) {
        // A draft that can't be read leaves the screen as it was, without a message.
    }
}

QCoro::Task<> SitePlanDraftReviewModel::runFetchImage(QString path)
{
    QPointer self(this);
    QUrl url;
    try {
        const QString bucket = QStringLiteral("site-plans");
        url = co_await SupabaseClient::shared().signedURL(bucket, path, 3600);
    } catch (...) {
        // Without an image the plan is drawn on a plain ground.
    }
    if (!self || imagePath() != path)
        co_return;
    m_imageUrl = url;
    emit imageChanged();
    const QImage image = co_await SitePlanViewModel::fetchImage(path);
    if (!self || imagePath() != path)
        co_return;
    m_image = image;
    emit imageChanged();
}

void SitePlanDraftReviewModel::toggleSelection(const QString &key)
{
    setSelectedKey(key == m_selectedKey ? QString() : key);
}

QString SitePlanDraftReviewModel::areaAt(const QPointF &point, const QSizeF &size) const
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    const QPointF u(point.x() / size.width(), point.y() / size.height());
    QString best;
    double bestArea = 0;
    for (const PlanArea &a : m_areas) {
        const QList<QPointF> pts = a.shape.safePoints();
        if (!AreaGeometry::pointInPolygon(u, pts))
            continue;
        double twice = 0;
        for (qsizetype i = 0; i < pts.size(); ++i) {
            const QPointF p = pts.at(i);
            const QPointF q = pts.at((i + 1) % pts.size());
            twice += p.x() * q.y() - q.x() * p.y();
        }
        const double enclosed = std::abs(twice) / 2;
        if (best.isEmpty() || enclosed < bestArea) {
            best = a.key;
            bestArea = enclosed;
        }
    }
    return best;
}

void SitePlanDraftReviewModel::addDraftArea()
{
    // The button is offered only to those who may change the draft; a call from
    // elsewhere changes nothing the person could not keep.
    if (!canEditDraft())
        return;
    const PlanArea area = DraftReview::newArea(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                               translated(QStringLiteral("New area")));
    m_areas.append(area);
    emit areasChanged();
    setSelectedKey(area.key);
    emit edited();
}

void SitePlanDraftReviewModel::removeDraftArea(const QString &key)
{
    if (!canEditDraft())
        return;
    m_areas = DraftReview::removeArea(m_areas, key);
    m_selectedKey.clear();
    emit areasChanged();
    emit selectionChanged();
}

void SitePlanDraftReviewModel::editArea(int index, const std::function<void(PlanArea &)> &change)
{
    if (index < 0 || index >= m_areas.size())
        return;
    change(m_areas[index]);
    emit areasChanged();
    emit selectionChanged();
}

void SitePlanDraftReviewModel::editScene3D(int index, const std::function<void(Scene3D &)> &change)
{
    editArea(index, [&](PlanArea &a) {
        Scene3D s = a.scene3d.value_or(Scene3D{});
        change(s);
        s.source = QStringLiteral("user");
        a.scene3d = s;
    });
    emit edited();
}

void SitePlanDraftReviewModel::setAreaName(int index, const QString &name)
{
    if (!canEditDraft())
        return;
    editArea(index, [&](PlanArea &a) { a.name = name; });
}

void SitePlanDraftReviewModel::setAreaType(int index, const QString &type)
{
    if (!canEditDraft())
        return;
    editArea(index, [&](PlanArea &a) { a.location_type = type; });
}

void SitePlanDraftReviewModel::setAreaParent(int index, const QString &parentKey)
{
    if (!canEditDraft())
        return;
    // Only a key the picker offers: never the area itself or one inside it, so parents never loop.
    if (index < 0 || index >= m_areas.size())
        return;
    if (!parentKey.isEmpty() && !DraftReview::parentChoices(m_areas, index).contains(parentKey))
        return;
    editArea(index, [&](PlanArea &a) { a.parent_key = parentKey; });
}

void SitePlanDraftReviewModel::stepHeight(int index, int delta)
{
    if (!canEditDraft())
        return;
    if (index < 0 || index >= m_areas.size())
        return;
    const double now =
        std::clamp(Scene3DSpec::resolve(m_areas[index].location_type, m_areas[index].scene3d).heightFt, 3.0, 60.0);
    editScene3D(index, [&](Scene3D &s) { s.height_ft = std::clamp(now + delta, 3.0, 60.0); });
}

void SitePlanDraftReviewModel::setRoof(int index, const QString &roof)
{
    if (!canEditDraft())
        return;
    static const QStringList roofs{QStringLiteral("flat"), QStringLiteral("gable"), QStringLiteral("arch"),
                                   QStringLiteral("mono"), QStringLiteral("none")};
    if (!roofs.contains(roof))
        return;
    editScene3D(index, [&](Scene3D &s) { s.roof = roof; });
}

void SitePlanDraftReviewModel::stepFloors(int index, int delta)
{
    if (!canEditDraft())
        return;
    if (index < 0 || index >= m_areas.size())
        return;
    const qint64 now = Scene3DSpec::resolve(m_areas[index].location_type, m_areas[index].scene3d).floors;
    editScene3D(index, [&](Scene3D &s) { s.floors = std::clamp<qint64>(now + delta, 1, 6); });
}

void SitePlanDraftReviewModel::replaceAreas(const QVariantList &areas)
{
    if (!canEditDraft())
        return;
    QList<PlanArea> out;
    try {
        for (const QVariant &v : areas)
            out.append(PlanArea::fromJson(QJsonObject::fromVariantMap(v.toMap())));
    } catch (const DecodingError &) {
        return; // the editor only hands back areas it read from here
    }
    m_areas = out;
    emit areasChanged();
    emit selectionChanged();
}

void SitePlanDraftReviewModel::setPhase(const QString &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void SitePlanDraftReviewModel::setNotice(const QString &notice)
{
    // Told every time, even when the line reads as before: the screen shows one notice,
    // and this one replaces whatever it showed meanwhile.
    m_notice = notice;
    emit noticeChanged();
}

void SitePlanDraftReviewModel::setRevising(bool revising)
{
    if (m_revising == revising)
        return;
    m_revising = revising;
    emit revisingChanged();
}

void SitePlanDraftReviewModel::discardDraft()
{
    if (m_draft)
        start(runDiscard());
}

QCoro::Task<> SitePlanDraftReviewModel::runDiscard()
{
    QPointer self(this);
    const QString id = m_draft->id;
    setErrorText({});
    co_await SitePlanPublish::discard(id);
    if (!self)
        co_return;
    if (m_draft && m_draft->id == id) {
        m_selectedKey.clear();
        setDraft(std::nullopt);
    }
    // What the notice said of the draft (a rescan's result, a revision begun) no longer
    // holds over the plan that comes back.
    setNotice({});
    emit draftClosed();
}

void SitePlanDraftReviewModel::approveDraft()
{
    if (!m_draft || m_phase != u"idle")
        return;
    // Two areas of one name would become one space: each needs its own first.
    if (const QString twice = duplicateName(); !twice.isEmpty()) {
        setErrorText(translatedWith(
            QStringLiteral("Two areas are named \"{0}\". Give each area its own name before publishing."), {twice}));
        return;
    }
    start(runApprove());
}

QCoro::Task<> SitePlanDraftReviewModel::runApprove()
{
    QPointer self(this);
    setPhase(QStringLiteral("approving"));
    setErrorText({});
    try {
        // Shown as saved: the sizes in feet written with each area.
        m_areas = DraftReview::refreshGeoDimensions(m_areas, geoFeet());
        emit areasChanged();
        const SitePlanDraft read = *m_draft;
        const QList<PlanArea> areas = m_areas;
        const SitePlanPublish::Outcome done = co_await SitePlanPublish::publish(read, areas);
        if (!self)
            co_return;
        if (!done.published) {
            // Another device changed the draft since it was read here: nothing is
            // published; the reviewer sees the stored plan with their own changes
            // kept and approves again.
            setPhase(QStringLiteral("idle"));
            if (!done.saved.stored) {
                setErrorText(translated(QStringLiteral("This draft is no longer under review. Reload the site plan.")));
                co_return;
            }
            setDraft(done.saved.stored->draft);
            m_areas = done.saved.merge.areas;
            emit areasChanged();
            emit selectionChanged();
            setNotice(DraftReview::changedElsewhereNotice(done.saved.merge));
            co_return;
        }
        setNotice(DraftReview::publishedNotice(*done.published));
        m_selectedKey.clear();
        setDraft(std::nullopt);
        emit edited();
        setPhase(QStringLiteral("idle"));
        emit draftClosed();
    } catch (...) {
        if (!self)
            co_return;
        setPhase(QStringLiteral("idle"));
        throw;
    }
}

void SitePlanDraftReviewModel::startRevision(const QVariantMap &version, const QString &editingAreaKey)
{
    if (m_revising || version.isEmpty())
        return;
    start(runRevision(version, editingAreaKey));
}

QCoro::Task<> SitePlanDraftReviewModel::runRevision(QVariantMap version, QString editingAreaKey)
{
    QPointer self(this);
    setErrorText({});
    setNotice({});
    setRevising(true);
    try {
        const SitePlanVersion v = SitePlanVersion::fromJson(QJsonObject::fromVariantMap(version));
        const QJsonObject plan = DraftReview::planObject(v.plan_data, v.plan_data.areas, std::nullopt);
        AppModel *app = AppModel::instance();
        const QJsonObject row{{QStringLiteral("organization_id"), app ? app->orgId() : QString()},
                              {QStringLiteral("premises_id"), m_premisesId},
                              {QStringLiteral("title"), DraftReview::revisionTitle(v.version_number)},
                              {QStringLiteral("status"), QStringLiteral("in_review")},
                              {QStringLiteral("draft_data"), plan}};
        const QString table = QStringLiteral("site_plan_drafts");
        const QJsonArray rows{row};
        const QByteArray body = co_await SupabaseClient::shared().insert(table, rows, true);
        if (!self)
            co_return;
        const QJsonArray ids = reviewArrayBody(body);
        if (ids.isEmpty())
            throw ClientError::http(500, QStringLiteral("Couldn't open the plan for editing."));
        if (!ids.first().isObject())
            throw DecodingError(DecodingError::Kind::TypeMismatch, QStringLiteral("[0]"),
                                QStringLiteral("expected an object"));
        const QString id = Decode::string(ids.first().toObject(), QStringLiteral("id"));
        co_await runLoadDraft(id);
        if (!self)
            co_return;
        const bool found =
            std::any_of(m_areas.begin(), m_areas.end(), [&](const PlanArea &a) { return a.key == editingAreaKey; });
        if (!editingAreaKey.isEmpty() && found) {
            setSelectedKey(editingAreaKey);
            emit geometryEditorRequested();
        } else {
            setSelectedKey({});
        }
        setNotice(translated(QStringLiteral("Editing a copy of the published plan. Tap an area to move or resize it, "
                                            "then approve to publish the next version.")));
        emit draftOpened(id);
        emit edited();
        setRevising(false);
    } catch (...) {
        if (!self)
            co_return;
        setRevising(false);
        throw;
    }
}

void SitePlanDraftReviewModel::reviseLatest(const QString &editingAreaKey)
{
    if (m_revising || m_premisesId.isEmpty())
        return;
    start(runReviseLatest(editingAreaKey));
}

QCoro::Task<> SitePlanDraftReviewModel::runReviseLatest(QString editingAreaKey)
{
    QPointer self(this);
    setRevising(true);
    QJsonArray rows;
    try {
        const QString table = QStringLiteral("site_plan_versions");
        const SupabaseClient::Query query{
            {QStringLiteral("select"), QStringLiteral("id,version_number,plan_data,published_at")},
            {QStringLiteral("premises_id"), QStringLiteral("eq.") + m_premisesId},
            {QStringLiteral("order"), QStringLiteral("version_number.desc")},
            {QStringLiteral("limit"), QStringLiteral("1")}};
        rows = co_await SupabaseClient::shared().selectJson(table, query);
    } catch (...) {
        if (self)
            setRevising(false);
        throw;
    }
    if (!self)
        co_return;
    setRevising(false);
    if (rows.isEmpty())
        co_return;
    co_await runRevision(rows.first().toObject().toVariantMap(), editingAreaKey);
}

#include "FarmOnboardingViewModel.h"

#include "Pickers/NewCultivar.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "farms/FarmRules.h"
#include "farms/OnboardingRules.h"
#include "i18n/Translator.h"
#include "models/DraftReview.h"
#include "models/LocationType.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "siteplan/SitePlanPublish.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <cmath>

using OnboardingRules::Step;

namespace {

Q_LOGGING_CATEGORY(lcOnboarding, "tilmora.onboarding")

QString onboardingOrgId()
{
    const AppModel *app = AppModel::instance();
    return app ? app->orgId() : QString();
}

// The reply of an insert asked to return its rows: the first id, or nothing when the
// reply is empty or unreadable (the row may still exist).
std::optional<QString> onboardingInsertedId(const QByteArray &reply)
{
    try {
        const auto rows = Decode::rows<IdRow>(reply);
        if (!rows.isEmpty() && !rows.first().id.isEmpty())
            return rows.first().id;
    } catch (const DecodingError &) {
        qCInfo(lcOnboarding) << "an insert's reply could not be read";
    }
    return std::nullopt;
}

QString onboardingUncertainLine()
{
    return translated(QStringLiteral("The space may not have been saved. Check the farm page."));
}

} // namespace

FarmOnboardingViewModel::FarmOnboardingViewModel(QObject *parent)
    : ScreenModel(parent),
      m_areaRows({QStringLiteral("key"), QStringLiteral("name"), QStringLiteral("locationType"),
                  QStringLiteral("included"), QStringLiteral("confidence"), QStringLiteral("confident")},
                 QStringLiteral("key"))
{
    m_reading.setScope([this] { return farmId(); });
    connect(&m_reading, &PlanReading::phaseChanged, this, &FarmOnboardingViewModel::scanChanged);
}

void FarmOnboardingViewModel::setFarm(const QVariantMap &farm)
{
    if (farm == m_farm)
        return;
    m_farm = farm;
    emit farmChanged();
    emit stepChanged();
}

QString FarmOnboardingViewModel::cityState() const
{
    Premises p;
    const QString city = m_farm.value(QStringLiteral("city")).toString();
    const QString state = m_farm.value(QStringLiteral("state")).toString();
    if (!city.isEmpty())
        p.city = city;
    if (!state.isEmpty())
        p.state = state;
    return p.cityState();
}

QString FarmOnboardingViewModel::summaryTitle() const
{
    return translatedWith(QStringLiteral("{0} created!"), {farmName()});
}

QString FarmOnboardingViewModel::leaveMessage() const
{
    return OnboardingRules::leaveMessage(farmName());
}

int FarmOnboardingViewModel::stepCount() const
{
    return OnboardingRules::kStepCount;
}

bool FarmOnboardingViewModel::mustAddSpace() const
{
    return (m_step == int(Step::Scan) || m_step == int(Step::Space)) && m_createdSpaceCount <= 0;
}

QString FarmOnboardingViewModel::readyMessage() const
{
    return OnboardingRules::readyMessage(farmName(), m_spaceName, m_createdSpaceCount);
}

void FarmOnboardingViewModel::advance(int step)
{
    setErrorText({});
    if (step == m_step)
        return;
    m_step = step;
    emit stepChanged();
}

void FarmOnboardingViewModel::continueFromSummary()
{
    advance(int(can(QStringLiteral("siteplans.create"), farmId()) ? Step::Scan : Step::Space));
}

void FarmOnboardingViewModel::cancel()
{
    if (m_step == int(Step::Done))
        return;
    if (mustAddSpace()) {
        emit leaveConfirmationRequested();
        return;
    }
    finish();
}

void FarmOnboardingViewModel::finish()
{
    // Whatever is still being sent for this setup stops here.
    m_reading.cancel();
    if (AppModel *app = AppModel::instance(); app && !farmId().isEmpty())
        app->setSelectedFarmId(farmId());
    emit complete();
}

// --- scan ----------------------------------------------------------------------------------------

QString FarmOnboardingViewModel::scanPhase() const
{
    switch (m_reading.phase()) {
    case PlanReading::Phase::Uploading:
        return QStringLiteral("uploading");
    case PlanReading::Phase::Analyzing:
        return QStringLiteral("analyzing");
    case PlanReading::Phase::Idle:
        break;
    }
    return m_creating ? QStringLiteral("creating") : QStringLiteral("idle");
}

QString FarmOnboardingViewModel::scanView() const
{
    if (m_reading.running())
        return QStringLiteral("analyzing");
    return m_scanAreas.isEmpty() ? QStringLiteral("intro") : QStringLiteral("review");
}

void FarmOnboardingViewModel::setCreating(bool creating)
{
    if (creating == m_creating)
        return;
    m_creating = creating;
    emit scanChanged();
}

void FarmOnboardingViewModel::setScanError(const QString &text)
{
    if (text == m_scanError)
        return;
    m_scanError = text;
    emit scanChanged();
}

void FarmOnboardingViewModel::scanAreasChanged()
{
    QList<QVariantMap> rows;
    for (const PlanArea &a : std::as_const(m_scanAreas)) {
        QString confidence;
        if (a.confidence && std::isfinite(*a.confidence))
            confidence = QString::number(DraftReview::confidencePercent(a.confidence)) + u'%';
        rows.append(QVariantMap{{QStringLiteral("key"), a.key},
                                {QStringLiteral("name"), a.name},
                                {QStringLiteral("locationType"), a.location_type},
                                {QStringLiteral("included"), !m_excludedKeys.contains(a.key)},
                                {QStringLiteral("confidence"), confidence},
                                {QStringLiteral("confident"), !DraftReview::isUncertain(a) && a.confidence}});
    }
    m_areaRows.setRows(std::move(rows));
    emit scanChanged();
}

int FarmOnboardingViewModel::includedCount() const
{
    int n = 0;
    for (const PlanArea &a : m_scanAreas)
        if (!m_excludedKeys.contains(a.key))
            ++n;
    return n;
}

QString FarmOnboardingViewModel::createLabel() const
{
    return OnboardingRules::createLabel(includedCount());
}

void FarmOnboardingViewModel::uploadPhoto(const QUrl &file)
{
    start(runPicked(file, true));
}

void FarmOnboardingViewModel::uploadFile(const QUrl &file)
{
    start(runPicked(file, false));
}

QCoro::Task<> FarmOnboardingViewModel::runPicked(QUrl file, bool photo)
{
    if (m_reading.running())
        co_return;
    setScanError({});
    const PlanReading::Outcome read =
        co_await m_reading.readChosen(file, photo, QStringLiteral("site-map-photo.jpg"), onboardingOrgId(), farmId());
    if (!read.dropped)
        co_await takeReading(read);
}

QCoro::Task<> FarmOnboardingViewModel::runScanExtraction(QImage image, QString fileName)
{
    if (m_reading.running())
        co_return;
    setScanError({});
    const PlanReading::Outcome read = co_await m_reading.readImage(image, fileName, onboardingOrgId(), farmId());
    if (!read.dropped)
        co_await takeReading(read);
}

QCoro::Task<> FarmOnboardingViewModel::loadScanDraft(QString id)
{
    QPointer self(this);
    PlanReading::Outcome read;
    try {
        read.draft = co_await PlanReading::loadDraft(id);
        if (!read.draft)
            read.error = PlanReading::unopenedDraft();
    } catch (...) {
        read.error = UserFacingError::message(std::current_exception());
    }
    if (self)
        co_await takeReading(read);
}

QCoro::Task<> FarmOnboardingViewModel::takeReading(PlanReading::Outcome read)
{
    if (!read.draft) {
        setScanError(read.error);
        co_return;
    }
    const QString earlier = m_draftId;
    m_draftId = read.draft->id;
    m_scanDraft = read.draft;
    m_scanAreas = read.draft->draft_data.areas;
    // Every area read starts included; what the reader was unsure of is
    // marked on its row for a person to check.
    m_excludedKeys.clear();
    m_uncertainRead = std::any_of(m_scanAreas.cbegin(), m_scanAreas.cend(),
                                  [](const PlanArea &a) { return DraftReview::isUncertain(a); });
    // The keys belong to this draft: spaces made from an earlier one are no longer its areas.
    m_createdIds.clear();
    scanAreasChanged();
    if (m_scanAreas.isEmpty())
        setScanError(translated(
            QStringLiteral("We couldn't find any spaces in that image. Try a clearer map, or add a space manually.")));
    if (!earlier.isEmpty() && earlier != m_draftId)
        co_await discardScannedPast(earlier);
}

QCoro::Task<> FarmOnboardingViewModel::discardScannedPast(QString draftId)
{
    // A scan the person moved past must not wait in review on the farm's site plan, where
    // publishing it would make spaces nobody checked.
    QPointer self(this);
    try {
        co_await SitePlanPublish::discard(draftId);
    } catch (...) {
        if (self)
            setScanError(UserFacingError::message(std::current_exception()));
    }
}

void FarmOnboardingViewModel::resetScan()
{
    if (!m_draftId.isEmpty())
        start(discardScannedPast(m_draftId));
    m_scanAreas.clear();
    m_excludedKeys.clear();
    m_uncertainRead = false;
    m_draftId.clear();
    m_scanDraft.reset();
    m_scanError.clear();
    m_createdIds.clear();
    scanAreasChanged();
}

void FarmOnboardingViewModel::toggleArea(const QString &key)
{
    if (m_excludedKeys.contains(key))
        m_excludedKeys.remove(key);
    else
        m_excludedKeys.insert(key);
    scanAreasChanged();
}

void FarmOnboardingViewModel::setAreaName(const QString &key, const QString &name)
{
    for (PlanArea &a : m_scanAreas)
        if (a.key == key && a.name != name) {
            a.name = name;
            scanAreasChanged();
        }
}

void FarmOnboardingViewModel::setAreaType(const QString &key, const QString &type)
{
    for (PlanArea &a : m_scanAreas)
        if (a.key == key && a.location_type != type) {
            a.location_type = type;
            scanAreasChanged();
        }
}

void FarmOnboardingViewModel::addCreated(int count)
{
    m_createdSpaceCount += count;
    emit spaceChanged();
    emit stepChanged();
}

void FarmOnboardingViewModel::createSpacesFromScan()
{
    if (busy())
        return;
    start(createSpacesFromScanNow());
}

QCoro::Task<> FarmOnboardingViewModel::createSpacesFromScanNow()
{
    const QList<PlanArea> confirmed = OnboardingRules::confirmedAreas(m_scanAreas, m_excludedKeys);
    if (confirmed.isEmpty())
        co_return;
    QPointer self(this);
    setCreating(true);
    setScanError({});
    const QString orgId = onboardingOrgId();
    const QString farm = farmId();
    std::exception_ptr failure;
    try {
        const QList<OnboardingRules::Planned> order = OnboardingRules::creationOrder(confirmed);
        for (const OnboardingRules::Planned &planned : order) {
            const PlanArea &area = confirmed.at(planned.index);
            // Made by an earlier run that stopped at a later area: not again.
            if (m_createdIds.contains(area.key))
                continue;
            const QString parentId = planned.parentKey.isEmpty() ? QString() : m_createdIds.value(planned.parentKey);
            const QJsonArray rows{OnboardingRules::locationRow(
                orgId, farm, OnboardingRules::trimmed(area.name), area.location_type,
                OnboardingRules::defaultPurposes(area.location_type), parentId, OnboardingRules::squareFootage(area))};
            const QByteArray reply = co_await SupabaseClient::shared().insert(QStringLiteral("locations"), rows, true);
            if (!self)
                co_return;
            const std::optional<QString> id = onboardingInsertedId(reply);
            if (!id) {
                setScanError(onboardingUncertainLine());
                setCreating(false);
                co_return;
            }
            m_createdIds.insert(area.key, *id);
            if (m_createdLocationId.isEmpty())
                m_createdLocationId = *id;
            addCreated(1);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setScanError(UserFacingError::message(failure));
        setCreating(false);
        co_return;
    }
    m_spaceName = OnboardingRules::trimmed(confirmed.first().name);
    emit spaceChanged();
    m_publishNote.clear();
    if (can(QStringLiteral("siteplans.approve"), farmId()) && !m_draftId.isEmpty() && m_scanDraft &&
        m_scanDraft->id == m_draftId) {
        QList<PlanArea> linked = confirmed;
        for (PlanArea &a : linked)
            if (m_createdIds.contains(a.key))
                a.location_id = m_createdIds.value(a.key);
        const QString note = co_await publishScanDraft(*m_scanDraft, linked);
        if (!self)
            co_return;
        m_publishNote = note;
    }
    advance(int(Step::Extras));
    setCreating(false);
    emit scanChanged();
}

QCoro::Task<QString> FarmOnboardingViewModel::publishScanDraft(SitePlanDraft read, QList<PlanArea> confirmed)
{
    // The stored plan keeps everything it had (frame, legend, notes); only its areas are
    // the reviewed ones, each with the space just made for it so publishing links them.
    const QString unpublished = translated(QStringLiteral("Your spaces were created, but the site plan couldn't be "
                                                          "published. You can publish it from the farm's site plan."));
    SitePlanPublish::Outcome done;
    try {
        done = co_await SitePlanPublish::publish(read, confirmed);
    } catch (...) {
        qCInfo(lcOnboarding).noquote() << "publishing the scanned plan failed:"
                                       << UserFacingError::message(std::current_exception());
        co_return unpublished;
    }
    if (done.published)
        co_return QString();
    // Only the reviewed plan is published: footprints another device added meanwhile are
    // not published unseen.
    if (!done.saved.stored)
        co_return unpublished;
    co_return translatedWith(QStringLiteral("Your spaces were created, but the site plan was changed on another device "
                                            "meanwhile ({0} {0:area|areas} added, {1} removed, {2} changed), so it "
                                            "wasn't published. Check it and publish it from the farm's site plan."),
                             {QString::number(done.saved.merge.added), QString::number(done.saved.merge.removed),
                              QString::number(done.saved.merge.changed)});
}

// --- first space by hand -------------------------------------------------------------------------

void FarmOnboardingViewModel::setSpaceName(const QString &name)
{
    if (name == m_spaceName)
        return;
    m_spaceName = name;
    emit spaceChanged();
}

void FarmOnboardingViewModel::setSpaceType(const QString &type)
{
    if (type == m_spaceType)
        return;
    m_spaceType = type;
    m_purposes = LocationPurpose::defaults(type);
    emit spaceChanged();
}

QStringList FarmOnboardingViewModel::purposes() const
{
    QStringList out;
    for (const QString &p : FarmRules::purposeOrder())
        if (m_purposes.contains(p))
            out.append(p);
    return out;
}

void FarmOnboardingViewModel::togglePurpose(const QString &purpose)
{
    if (m_purposes.contains(purpose))
        m_purposes.remove(purpose);
    else
        m_purposes.insert(purpose);
    emit spaceChanged();
}

bool FarmOnboardingViewModel::canAddSpace() const
{
    return !OnboardingRules::trimmed(m_spaceName).isEmpty();
}

QString FarmOnboardingViewModel::spaceAddedTitle() const
{
    return translatedWith(QStringLiteral("{0} added!"), {m_spaceName});
}

QVariantList FarmOnboardingViewModel::typeChoices() const
{
    QVariantList out;
    for (const QString &type : LocationType::all())
        out.append(QVariantMap{{QStringLiteral("value"), type},
                               {QStringLiteral("label"), translated(FarmRules::typeLabel(type))}});
    return out;
}

QVariantList FarmOnboardingViewModel::purposeChoices() const
{
    QVariantList out;
    for (const QString &purpose : FarmRules::purposeOrder())
        out.append(QVariantMap{{QStringLiteral("value"), purpose},
                               {QStringLiteral("label"), translated(FarmRules::typeLabel(purpose))}});
    return out;
}

void FarmOnboardingViewModel::createSpace()
{
    if (busy() || !canAddSpace())
        return;
    start(createSpaceNow());
}

QCoro::Task<> FarmOnboardingViewModel::createSpaceNow()
{
    QPointer self(this);
    setErrorText({});
    const QJsonArray rows{OnboardingRules::locationRow(onboardingOrgId(), farmId(),
                                                       OnboardingRules::trimmed(m_spaceName), m_spaceType, purposes())};
    const QByteArray reply = co_await SupabaseClient::shared().insert(QStringLiteral("locations"), rows, true);
    if (!self)
        co_return;
    const std::optional<QString> id = onboardingInsertedId(reply);
    if (!id) {
        // Not counted: the done step and the leave question go by spaces known to exist.
        setErrorText(onboardingUncertainLine());
        co_return;
    }
    m_createdLocationId = *id;
    addCreated(1);
}

// --- extras --------------------------------------------------------------------------------------

void FarmOnboardingViewModel::setCultivarName(const QString &name)
{
    if (name == m_cultivarName)
        return;
    m_cultivarName = name;
    emit cultivarChanged();
}

bool FarmOnboardingViewModel::canAddCultivar() const
{
    return !OnboardingRules::trimmed(m_cultivarName).isEmpty();
}

QString FarmOnboardingViewModel::cultivarAddedText() const
{
    return translatedWith(QStringLiteral("{0} added"), {m_cultivarName});
}

void FarmOnboardingViewModel::createCultivar()
{
    if (busy() || !canAddCultivar() || m_createdCultivar)
        return;
    start(createCultivarNow());
}

QCoro::Task<> FarmOnboardingViewModel::createCultivarNow()
{
    QPointer self(this);
    setErrorText({});
    const QString stored = co_await NewCultivar::add(farmId(), OnboardingRules::trimmed(m_cultivarName));
    if (!self)
        co_return;
    // Said as the organization spells it: a name typed in another case is that cultivar.
    m_cultivarName = stored;
    m_createdCultivar = true;
    emit cultivarChanged();
}

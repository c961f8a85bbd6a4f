// Loads every QML file of the Tilmora module offscreen and fails on any QML
// warning or error, so a view that breaks (or a new one that never loads) is
// caught without a backend. Every file loads in a wide light window; the
// screens (files named *View or *Sheet) also in dark, wide and narrow, and in
// a narrow light window (the app's own screens in Spanish). The other files of
// the app's module load once more in Spanish too. In Spanish each text a file shows without a
// reviewed Spanish line fails it (MachineTextWatch).

#include "TestMain.h"
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "Components/AppearanceSetting.h"
#include "Farms/FarmOnboardingViewModel.h"
#include "MachineTextWatch.h"
#include "Plants/PlantsViewModel.h"
#include "i18n/Translator.h"

namespace {

QStringList g_messages;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_messages.append(message);
    if (g_previous)
        g_previous(type, context, message);
}

// A register model for the views that are handed one.
QObject *registerModel()
{
    static PlantsViewModel *model = new PlantsViewModel;
    return model;
}

// The new-farm setup the setup's steps are handed.
QObject *onboardingModel()
{
    static FarmOnboardingViewModel *model = [] {
        auto *made = new FarmOnboardingViewModel;
        made->setFarm({{QStringLiteral("id"), QString()}, {QStringLiteral("name"), QStringLiteral("Hillside")}});
        return made;
    }();
    return model;
}

// The page a page-bound component (a refresh shortcut) is handed.
QObject *pageItem()
{
    static QQuickItem *page = new QQuickItem;
    return page;
}

// Required properties of the views that have them. A view whose required
// properties are missing here fails to load, which is the point: add a row.
QVariantMap initialProperties(const QString &name)
{
    static const QHash<QString, QVariantMap> table = {
        {QStringLiteral("WhatsNewSheet"),
         {{QStringLiteral("release"),
           QVariantMap{{QStringLiteral("version"), QStringLiteral("1.0.0")},
                       {QStringLiteral("date"), QStringLiteral("Dec 14, 2026")},
                       {QStringLiteral("items"),
                        QStringList{QStringLiteral("Sign in with your organization account and move between your "
                                                   "farms, plants, harvests, Metrc queue and certificates.")}}}}}},
        {QStringLiteral("ReleaseBulletRow"),
         {{QStringLiteral("text"), QStringLiteral("Sign in with your organization account and move between your farms, "
                                                  "plants, harvests, Metrc queue and certificates.")}}},
        {QStringLiteral("NoticeRow"),
         {{QStringLiteral("index"), 0},
          {QStringLiteral("noticeId"), QStringLiteral("n1")},
          {QStringLiteral("title"), QStringLiteral("Water report due")},
          {QStringLiteral("body"), QString()},
          {QStringLiteral("unread"), true},
          {QStringLiteral("timeText"), QStringLiteral("2 hours ago")},
          {QStringLiteral("symbol"), QStringLiteral("drop.fill")},
          {QStringLiteral("tint"), QStringLiteral("water")}}},
        {QStringLiteral("PlantTagLabel"),
         {{QStringLiteral("plant"), QVariantMap{{QStringLiteral("lot"), QVariantMap{{QStringLiteral("official_uid"),
                                                                                     QStringLiteral("1A4")}}}}}}},
        {QStringLiteral("UntaggedBatchLabel"), {{QStringLiteral("text"), QStringLiteral("3 untagged")}}},
        {QStringLiteral("SidebarRow"), {{QStringLiteral("tab"), QStringLiteral("overview")}}},
        {QStringLiteral("TabBarButton"), {{QStringLiteral("tab"), QStringLiteral("settings")}}},
        {QStringLiteral("SpaceDetailView"), {{QStringLiteral("locationId"), QStringLiteral("no-such-space")}}},
        {QStringLiteral("TaskRow"),
         {{QStringLiteral("taskId"), QStringLiteral("t1")},
          {QStringLiteral("title"), QStringLiteral("Water the mothers")},
          {QStringLiteral("closed"), false},
          {QStringLiteral("symbol"), QStringLiteral("checklist")},
          {QStringLiteral("tint"), QStringLiteral("red")},
          {QStringLiteral("subtitle"), QStringLiteral("Greenhouse 1 · 3 plants")},
          {QStringLiteral("dueText"), QStringLiteral("Due today")},
          {QStringLiteral("dueTone"), QStringLiteral("amber")},
          {QStringLiteral("actorLine"), QStringLiteral("Created by Ana")},
          {QStringLiteral("control"), QStringLiteral("menu")},
          {QStringLiteral("chipText"), QStringLiteral("in progress")},
          {QStringLiteral("chipTone"), QStringLiteral("amber")},
          {QStringLiteral("choices"), QStringList{QStringLiteral("completed"), QStringLiteral("cancelled")}}}},
        {QStringLiteral("ChecklistRow"),
         {{QStringLiteral("item"),
           QVariantMap{{QStringLiteral("templateKey"), QStringLiteral("queue_review")},
                       {QStringLiteral("title"), QStringLiteral("Review the Metrc entry queue")},
                       {QStringLiteral("description"), QStringLiteral("Enter what is due.")},
                       {QStringLiteral("cadence"), QStringLiteral("Daily")},
                       {QStringLiteral("cadenceSymbol"), QStringLiteral("sun.max")},
                       {QStringLiteral("severity"), QStringLiteral("Critical")},
                       {QStringLiteral("completed"), false}}}}},
        {QStringLiteral("SpaceInfoRow"),
         {{QStringLiteral("row"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("stat")},
                                              {QStringLiteral("symbol"), QStringLiteral("camera.macro")},
                                              {QStringLiteral("label"), QStringLiteral("Living plants")},
                                              {QStringLiteral("value"), QStringLiteral("12")}}}}},
        {QStringLiteral("PlantDetailView"), {{QStringLiteral("plantId"), QStringLiteral("plant-1")}}},
        {QStringLiteral("PhotoGallerySection"),
         {{QStringLiteral("entityType"), QStringLiteral("plant")},
          {QStringLiteral("entityId"), QStringLiteral("plant-1")},
          {QStringLiteral("storageFolder"), QStringLiteral("plants")}}},
        {QStringLiteral("PlantStageChip"), {{QStringLiteral("stage"), QStringLiteral("flowering")}}},
        {QStringLiteral("PlantBatchRow"),
         {{QStringLiteral("index"), 0},
          {QStringLiteral("rowKey"), QStringLiteral("g|immature|")},
          {QStringLiteral("plantCount"), 12},
          {QStringLiteral("cultivarName"), QStringLiteral("Blue Dream")},
          {QStringLiteral("tagLabel"), QStringLiteral("1A4F0001 – 1A4F0012")},
          {QStringLiteral("untaggedCount"), 2},
          {QStringLiteral("spaceName"), QStringLiteral("Nursery")},
          {QStringLiteral("stage"), QStringLiteral("immature")},
          {QStringLiteral("selected"), false}}},
        {QStringLiteral("PlantRegisterRow"),
         {{QStringLiteral("index"), 0},
          {QStringLiteral("rowKey"), QStringLiteral("plant-1")},
          {QStringLiteral("tagPlant"), QVariantMap{{QStringLiteral("official_uid"), QStringLiteral("1A4F0001")}}},
          {QStringLiteral("spaceName"), QStringLiteral("Bed A")},
          {QStringLiteral("stage"), QStringLiteral("vegetative")},
          {QStringLiteral("selected"), true}}},
        {QStringLiteral("PlantsBulkBar"), {{QStringLiteral("vm"), QVariant::fromValue<QObject *>(registerModel())}}},
        {QStringLiteral("RefreshShortcut"), {{QStringLiteral("page"), QVariant::fromValue<QObject *>(pageItem())}}},
        {QStringLiteral("FarmDetailView"), {{QStringLiteral("farmId"), QString()}}},
        {QStringLiteral("FarmOnboardingView"),
         {{QStringLiteral("farm"),
           QVariantMap{{QStringLiteral("id"), QString()}, {QStringLiteral("name"), QStringLiteral("Hillside")}}}}},
        {QStringLiteral("FarmSettingsView"), {{QStringLiteral("farmId"), QString()}}},
        {QStringLiteral("TagsView"),
         {{QStringLiteral("premisesId"), QString()}, {QStringLiteral("farmName"), QStringLiteral("North Field")}}},
        {QStringLiteral("SitePlanView"),
         {{QStringLiteral("premisesId"), QString()}, {QStringLiteral("farmName"), QStringLiteral("North Field")}}},
        {QStringLiteral("SitePlan3DView"),
         {{QStringLiteral("areas"), QVariantList{}}, {QStringLiteral("aspect"), 4.0 / 3.0}}},
        {QStringLiteral("FarmMapView"),
         {{QStringLiteral("name"), QStringLiteral("North Field")}, {QStringLiteral("address"), QString()}}},
        {QStringLiteral("SitePlanTapScanAuthoringView"),
         {{QStringLiteral("premisesId"), QStringLiteral("no-such-farm")}, {QStringLiteral("orgId"), QString()}}},
        {QStringLiteral("SitePlanTapScanCover"),
         {{QStringLiteral("premisesId"), QStringLiteral("no-such-farm")}, {QStringLiteral("orgId"), QString()}}},
        {QStringLiteral("SitePlanSatelliteAuthoringView"),
         {{QStringLiteral("premisesId"), QStringLiteral("no-such-farm")}, {QStringLiteral("orgId"), QString()}}},
        {QStringLiteral("SitePlanMapAlignmentView"), {{QStringLiteral("premisesId"), QStringLiteral("no-such-farm")}}},
        {QStringLiteral("SitePlanMapAlignmentCover"), {{QStringLiteral("premisesId"), QStringLiteral("no-such-farm")}}},
        {QStringLiteral("HarvestDetailView"), {{QStringLiteral("harvestId"), QStringLiteral("no-such-harvest")}}},
        {QStringLiteral("QueueItemDetailView"), {{QStringLiteral("itemId"), QStringLiteral("no-such-task")}}},
        {QStringLiteral("CountSessionDetailView"), {{QStringLiteral("sessionId"), QStringLiteral("no-such-count")}}},
        {QStringLiteral("CountEntryRow"), {{QStringLiteral("entryId"), QStringLiteral("no-such-entry")}}},
        {QStringLiteral("LocationPurposePicker"),
         {{QStringLiteral("purpose"), QStringLiteral("growing")},
          {QStringLiteral("locations"),
           QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("b")},
                                    {QStringLiteral("name"), QStringLiteral("Greenhouse 2")},
                                    {QStringLiteral("premises_id"), QStringLiteral("f")}},
                        QVariantMap{{QStringLiteral("id"), QStringLiteral("s")},
                                    {QStringLiteral("name"), QStringLiteral("Bed 1")},
                                    {QStringLiteral("premises_id"), QStringLiteral("f")},
                                    {QStringLiteral("parent_id"), QStringLiteral("b")}}}}}},
        {QStringLiteral("AddPlantsSheet"),
         {{QStringLiteral("premises"),
           QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("f")},
                                    {QStringLiteral("name"), QStringLiteral("North Farm")}}}},
          {QStringLiteral("locations"),
           QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("b")},
                                    {QStringLiteral("name"), QStringLiteral("Greenhouse 2")},
                                    {QStringLiteral("premises_id"), QStringLiteral("f")}}}},
          {QStringLiteral("cultivars"),
           QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("c")},
                                    {QStringLiteral("name"), QStringLiteral("Blue Dream")}}}}}},
        {QStringLiteral("CultivarPickerSheet"),
         {{QStringLiteral("selection"), QStringLiteral("r")},
          {QStringLiteral("cultivars"),
           QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("c")},
                                    {QStringLiteral("name"), QStringLiteral("Blue Dream")},
                                    {QStringLiteral("category"), QStringLiteral("Hybrid")}},
                        QVariantMap{{QStringLiteral("id"), QStringLiteral("r")},
                                    {QStringLiteral("name"), QStringLiteral("Old Kush")},
                                    {QStringLiteral("is_active"), false}}}}}},
        {QStringLiteral("PlantStatusSheet"),
         {{QStringLiteral("mode"), QStringLiteral("stage")},
          {QStringLiteral("batchTargets"),
           QVariantList{QVariantMap{{QStringLiteral("groupId"), QStringLiteral("lot-1")},
                                    {QStringLiteral("stage"), QStringLiteral("vegetative")},
                                    {QStringLiteral("count"), 40},
                                    {QStringLiteral("firstTag"), QStringLiteral("1A4F0001")},
                                    {QStringLiteral("lastTag"), QStringLiteral("1A4F0040")}}}}}},
        {QStringLiteral("PlantDiagnosisResultView"),
         {{QStringLiteral("record"),
           QVariantMap{
               {QStringLiteral("id"), QStringLiteral("d-1")},
               {QStringLiteral("premises_id"), QStringLiteral("farm-1")},
               {QStringLiteral("photo_path"), QStringLiteral("org/o/plant-diagnosis/A.jpg")},
               {QStringLiteral("status"), QStringLiteral("complete")},
               {QStringLiteral("severity"), QStringLiteral("moderate")},
               // The check's own sentences, as the backend words them.
               {QStringLiteral("summary"), QStringLiteral("No colour signs of common problems.")},
               {QStringLiteral("findings"),
                QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("Magnesium shortage")},
                                         {QStringLiteral("category"), QStringLiteral("nutrient")},
                                         {QStringLiteral("confidence"), 0.4},
                                         {QStringLiteral("evidence"),
                                          QStringLiteral("Yellowing covers 20 % of the leaf area in patches.")}}}},
               {QStringLiteral("treatment_plan"),
                QVariantMap{{QStringLiteral("immediate"),
                             QStringList{QStringLiteral("Take another photo in a week to compare.")}}}}}}}},
        {QStringLiteral("PlantLotView"),
         {{QStringLiteral("batch"), QVariantMap{{QStringLiteral("group_id"), QStringLiteral("g-1")},
                                                {QStringLiteral("premises_id"), QStringLiteral("farm-1")},
                                                {QStringLiteral("location_id"), QStringLiteral("bed-1")},
                                                {QStringLiteral("lifecycle_stage"), QStringLiteral("flowering")},
                                                {QStringLiteral("plant_count"), 12},
                                                {QStringLiteral("untagged_count"), 2},
                                                {QStringLiteral("first_tag"), QStringLiteral("1A4F0001")},
                                                {QStringLiteral("last_tag"), QStringLiteral("1A4F0010")}}},
          {QStringLiteral("locationName"), QStringLiteral("Bed A")},
          {QStringLiteral("cultivarName"), QStringLiteral("Blue Dream")}}},
        {QStringLiteral("HarvestLotSheet"),
         {{QStringLiteral("batch"), QVariantMap{{QStringLiteral("group_id"), QStringLiteral("g-1")},
                                                {QStringLiteral("premises_id"), QStringLiteral("farm-1")},
                                                {QStringLiteral("location_id"), QStringLiteral("bed-1")},
                                                {QStringLiteral("lifecycle_stage"), QStringLiteral("flowering")},
                                                {QStringLiteral("plant_count"), 12},
                                                {QStringLiteral("untagged_count"), 0}}},
          {QStringLiteral("locations"),
           QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("dry-1")},
                                    {QStringLiteral("name"), QStringLiteral("Dry Room")},
                                    {QStringLiteral("premises_id"), QStringLiteral("farm-1")},
                                    {QStringLiteral("purposes"), QStringList{QStringLiteral("drying")}}}}}}},
        {QStringLiteral("HarvestLotTagsSheet"),
         {{QStringLiteral("batch"), QVariantMap{{QStringLiteral("group_id"), QStringLiteral("g-1")},
                                                {QStringLiteral("premises_id"), QStringLiteral("farm-1")},
                                                {QStringLiteral("location_id"), QStringLiteral("bed-1")},
                                                {QStringLiteral("lifecycle_stage"), QStringLiteral("flowering")},
                                                {QStringLiteral("plant_count"), 40},
                                                {QStringLiteral("untagged_count"), 0},
                                                {QStringLiteral("first_tag"), QStringLiteral("1A4F0001")},
                                                {QStringLiteral("last_tag"), QStringLiteral("1A4F0040")}}},
          {QStringLiteral("orgId"), QStringLiteral("org-1")},
          {QStringLiteral("locations"),
           QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("dry-1")},
                                    {QStringLiteral("name"), QStringLiteral("Dry Room")},
                                    {QStringLiteral("premises_id"), QStringLiteral("farm-1")},
                                    {QStringLiteral("purposes"), QStringList{QStringLiteral("drying")}}}}}}},
        {QStringLiteral("LotTagRow"),
         {{QStringLiteral("plantId"), QStringLiteral("plant-1")},
          {QStringLiteral("plant"), QVariantMap{{QStringLiteral("official_uid"), QStringLiteral("1A4F0001")}}},
          {QStringLiteral("stage"), QStringLiteral("flowering")}}},
        {QStringLiteral("MovePlantsSheet"),
         {{QStringLiteral("plantIds"), QVariantList{QStringLiteral("p1"), QStringLiteral("p2")}},
          {QStringLiteral("locations"),
           QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("b")},
                                    {QStringLiteral("name"), QStringLiteral("Greenhouse 2")},
                                    {QStringLiteral("premises_id"), QStringLiteral("f")},
                                    {QStringLiteral("purposes"), QVariantList{QStringLiteral("growing")}}}}}}},
        {QStringLiteral("HarvestPlantsSheet"),
         {{QStringLiteral("plants"),
           QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("p1")},
                                    {QStringLiteral("premises_id"), QStringLiteral("f")},
                                    {QStringLiteral("lifecycle_stage"), QStringLiteral("flowering")}}}},
          {QStringLiteral("locations"),
           QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("d")},
                                    {QStringLiteral("name"), QStringLiteral("Drying Room")},
                                    {QStringLiteral("premises_id"), QStringLiteral("f")},
                                    {QStringLiteral("purposes"), QVariantList{QStringLiteral("drying")}}}}}}},
        {QStringLiteral("EditPlantSheet"),
         {{QStringLiteral("plantId"), QStringLiteral("p1")},
          {QStringLiteral("premisesId"), QStringLiteral("f")},
          {QStringLiteral("initialTag"), QStringLiteral("1A4F0001")},
          {QStringLiteral("initialCultivarId"), QStringLiteral("c")},
          {QStringLiteral("initialPlantingDate"), QStringLiteral("2026-11-02")},
          {QStringLiteral("initialNotes"), QStringLiteral("Topped twice")},
          {QStringLiteral("cultivars"),
           QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("c")},
                                    {QStringLiteral("name"), QStringLiteral("Blue Dream")}}}}}},
    };
    if (name.startsWith(QLatin1String("Onboarding")) && name.endsWith(QLatin1String("Step")))
        return {{QStringLiteral("vm"), QVariant::fromValue<QObject *>(onboardingModel())}};
    return table.value(name);
}

// A view's timers of this length or less run within the wait after it loads.
constexpr int kShortTimerMs = 60;
// How long a view may take to draw its first frame and finish its loaders.
constexpr int kSettleMs = 10000;

int longestShortTimerMs(const QObject *view)
{
    int longest = 0;
    for (const QObject *child : view->findChildren<QObject *>()) {
        if (!child->inherits("QQmlTimer") || !child->property("running").toBool())
            continue;
        const int interval = child->property("interval").toInt();
        if (interval <= kShortTimerMs)
            longest = std::max(longest, interval);
    }
    return longest;
}

bool anyLoaderLoading(const QObject *view)
{
    // QQuickLoader::Loading
    constexpr int kLoading = 2;
    const QList<QObject *> children = view->findChildren<QObject *>();
    return std::any_of(children.begin(), children.end(), [](const QObject *child) {
        return child->inherits("QQuickLoader") && child->property("status").toInt() == kLoading;
    });
}

bool isSingleton(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll().contains("pragma Singleton");
}

} // namespace

class TestQmlSmoke : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("TilmoraSmoke"));
        QCoreApplication::setApplicationName(QStringLiteral("TilmoraSmoke"));
        g_previous = qInstallMessageHandler(collect);
        m_machineTexts = std::make_unique<MachineTextWatch>([this] { return &m_engine; });
        // As the app: the design labs' module imports the app's QML types.
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window.resize(1100, 760);
        connect(&m_window, &QQuickWindow::frameSwapped, this, [this] { ++m_frames; });
        m_window.show();
    }

    void cleanupTestCase()
    {
        Translator::shared().selectLocale(QStringLiteral("en"));
        m_machineTexts.reset();
        qInstallMessageHandler(g_previous);
    }

    void loads_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("language");
        QStringList paths;
        // The app's screens and the design labs' module.
        for (const QString &module : {QStringLiteral(":/Tilmora"), QStringLiteral(":/TilmoraLabs")}) {
            QDirIterator it(module, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                paths.append(it.next());
        }
        paths.sort();
        QVERIFY(paths.size() > 10);
        const QSize wide(1100, 760);
        const QSize narrow(480, 800);
        for (const QString &path : paths) {
            const QString name = QFileInfo(path).completeBaseName();
            const QString en = QStringLiteral("en");
            const bool screen = name.endsWith(QLatin1String("View")) || name.endsWith(QLatin1String("Sheet"));
            QTest::newRow(qPrintable(name)) << path << wide << false << en;
            if (!screen)
                continue;
            QTest::newRow(qPrintable(name + QStringLiteral("@wide-dark"))) << path << wide << true << en;
            QTest::newRow(qPrintable(name + QStringLiteral("@narrow-dark"))) << path << narrow << true << en;
            if (!path.startsWith(QLatin1String(":/Tilmora/")))
                QTest::newRow(qPrintable(name + QStringLiteral("@narrow"))) << path << narrow << false << en;
        }
        // The Spanish pass last, so the language changes once: the screens in
        // their narrow window (where the longer Spanish must fit), the other
        // files of the app's module as they load above.
        const QString es = QStringLiteral("es");
        for (const QString &path : std::as_const(paths)) {
            const QString name = QFileInfo(path).completeBaseName();
            if (!path.startsWith(QLatin1String(":/Tilmora/")))
                continue;
            if (name.endsWith(QLatin1String("View")) || name.endsWith(QLatin1String("Sheet")))
                QTest::newRow(qPrintable(name + QStringLiteral("@narrow-es"))) << path << narrow << false << es;
            else
                QTest::newRow(qPrintable(name + QStringLiteral("@es"))) << path << wide << false << es;
        }
    }

    void loads()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        QFETCH(QString, language);
        AppearanceSetting::shared().setRaw(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        if (Translator::shared().locale() != language)
            Translator::shared().selectLocale(language);
        m_window.resize(size);
        QTest::qWait(0);
        g_messages.clear();
        const QString name = QFileInfo(path).completeBaseName();
        const QString variant = QString::fromLatin1(QTest::currentDataTag()).section(u'@', 1);

        QQmlComponent component(&m_engine);
        if (isSingleton(path)) {
            // A singleton is reached through its name, as views reach it.
            component.setData("import QtQuick\nimport Tilmora\nQtObject { property var probe: " + name.toUtf8() +
                                  " }\n",
                              QUrl(QStringLiteral("qrc:/Tilmora/") + name + QStringLiteral("Probe.qml")));
        } else {
            component.loadUrl(QUrl(QStringLiteral("qrc") + path));
        }
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));

        QObject *object = component.beginCreate(m_engine.rootContext());
        QVERIFY2(object, qPrintable(component.errorString()));
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            item->setParentItem(m_window.contentItem());
            item->setSize(m_window.size());
        } else if (object->metaObject()->indexOfProperty("parent") >= 0 && !qobject_cast<QWindow *>(object)) {
            object->setProperty("parent", QVariant::fromValue(m_window.contentItem()));
        }
        component.setInitialProperties(object, initialProperties(name));
        component.completeCreate();
        QVERIFY2(!component.isError(), qPrintable(component.errorString()));

        // Let bindings, loaders and the first frame run: until the window has
        // drawn the view, no loader is still loading, and the view's short
        // timers (up to kShortTimerMs, a reveal or a debounce) had time to fire.
        QElapsedTimer created;
        created.start();
        const int shortTimers = longestShortTimerMs(object);
        const int framesBefore = m_frames;
        m_window.update();
        const bool settled = QTest::qWaitFor(
            [&] { return m_frames > framesBefore && created.elapsed() >= shortTimers && !anyLoaderLoading(object); },
            kSettleMs);
        QVERIFY2(settled, qPrintable(QStringLiteral("%1 did not settle within %2 ms: %3")
                                         .arg(name)
                                         .arg(kSettleMs)
                                         .arg(m_frames > framesBefore ? QStringLiteral("a loader is still loading")
                                                                      : QStringLiteral("no frame was drawn"))));
        // What fell due during the last slice of the wait.
        QCoreApplication::processEvents();
        // TL_SMOKE_GRAB_DIR=folder keeps a picture of each view to look at.
        if (const QString dir = qEnvironmentVariable("TL_SMOKE_GRAB_DIR"); !dir.isEmpty()) {
            // A sheet is pictured open.
            if (object->metaObject()->indexOfMethod("open()") >= 0 && object->property("opened").isValid())
                QMetaObject::invokeMethod(object, "open");
            QTest::qWait(500);
            m_window.grabWindow().save(dir + u'/' + name + (variant.isEmpty() ? QString() : u'@' + variant) +
                                       QStringLiteral(".png"));
        }
        delete object;
        QTest::qWait(0);
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    }

private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    int m_frames = 0;
    std::unique_ptr<MachineTextWatch> m_machineTexts;
};

TL_TEST_MAIN(TestQmlSmoke)
#include "tst_qmlsmoke.moc"

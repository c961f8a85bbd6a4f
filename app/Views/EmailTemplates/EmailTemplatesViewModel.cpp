#include "EmailTemplatesViewModel.h"

#include "EmailText.h"
#include "TilmoraConfig.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

const QHash<QString, EmailTemplatesViewModel::Meta> &EmailTemplatesViewModel::meta()
{
    static const QHash<QString, Meta> table = {
        {QStringLiteral("invite"),
         {QT_TR_NOOP("Invitation"),
          QT_TR_NOOP("Sent when you invite someone to the organization."),
          {QStringLiteral("org_name"), QStringLiteral("inviter_name"), QStringLiteral("role_name"),
           QStringLiteral("invite_url"), QStringLiteral("expires_at"), QStringLiteral("app_url")}}},
        {QStringLiteral("welcome"),
         {QT_TR_NOOP("Welcome"),
          QT_TR_NOOP("Sent when an invitee accepts and joins."),
          {QStringLiteral("org_name"), QStringLiteral("recipient_name"), QStringLiteral("app_url")}}},
        {QStringLiteral("certificate_reminder"),
         {QT_TR_NOOP("Certificate reminder"),
          QT_TR_NOOP("Sent at each reminder point before a certificate expires."),
          {QStringLiteral("certificate_title"), QStringLiteral("recipient_name"), QStringLiteral("org_name"),
           QStringLiteral("expiration_date"), QStringLiteral("days_label"), QStringLiteral("app_url")}}},
        {QStringLiteral("certificate_expired"),
         {QT_TR_NOOP("Certificate expired"),
          QT_TR_NOOP("Sent when a certificate passes its expiration date."),
          {QStringLiteral("certificate_title"), QStringLiteral("recipient_name"), QStringLiteral("org_name"),
           QStringLiteral("expiration_date"), QStringLiteral("app_url")}}},
        {QStringLiteral("notice"),
         {QT_TR_NOOP("Organization notice"),
          QT_TR_NOOP("Sent when an admin broadcasts a notice from the Team screen."),
          {QStringLiteral("title"), QStringLiteral("message"), QStringLiteral("recipient_name"),
           QStringLiteral("sender_name"), QStringLiteral("org_name")}}},
        {QStringLiteral("metrc_queue"),
         {QT_TR_NOOP("Metrc entry task"),
          // clang-format off
          QT_TR_NOOP("Sent for meaningful Metrc queue items (harvests, plants created, packages, destructions) — not every plant move."),
          // clang-format on
          {QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("recipient_name"),
           QStringLiteral("org_name"), QStringLiteral("premises_name"), QStringLiteral("due_line"),
           QStringLiteral("queue_url"), QStringLiteral("app_url")}}},
        {QStringLiteral("water_report_due"),
         {QT_TR_NOOP("Water report reminder"),
          QT_TR_NOOP("Sent when a weekly tank level reading is overdue."),
          {QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("recipient_name"),
           QStringLiteral("org_name"), QStringLiteral("premises_name"), QStringLiteral("farm_url"),
           QStringLiteral("app_url")}}},
    };
    return table;
}

const QHash<QString, QString> &EmailTemplatesViewModel::sampleValues()
{
    static const QHash<QString, QString> values = [] {
        const QString origin = QString::fromUtf8(TilmoraConfig::kPortalOrigin);
        const QString sampleId = QStringLiteral("6f1c2a7e-3b9d-4e5f-8a0b-1c2d3e4f5a6b");
        return QHash<QString, QString>{
            {QStringLiteral("org_name"), QStringLiteral("Sunrise Farms")},
            {QStringLiteral("inviter_name"), QStringLiteral("Tamsin Greaves")},
            {QStringLiteral("recipient_name"), QStringLiteral("Odile Marchetti")},
            {QStringLiteral("role_name"), QStringLiteral("Cultivation Technician")},
            {QStringLiteral("invite_url"), origin + QStringLiteral("/invite/3fa9c04be1")},
            {QStringLiteral("expires_at"), QStringLiteral("Aug 01, 2026")},
            {QStringLiteral("app_url"), origin},
            {QStringLiteral("certificate_title"), QStringLiteral("State Cultivation License")},
            {QStringLiteral("expiration_date"), QStringLiteral("Aug 15, 2026")},
            {QStringLiteral("days_label"), QStringLiteral("7 days")},
            {QStringLiteral("title"), QStringLiteral("Inspection scheduled for Friday")},
            // (as typed: a person's sample words, shown as a person writes them)
            {QStringLiteral("message"), QStringLiteral("Our county inspector will be on site Friday morning. Please "
                                                       "make sure walkways are clear and PPE is stocked.")},
            {QStringLiteral("sender_name"), QStringLiteral("Bram Okonkwo")},
            {QStringLiteral("premises_name"), QStringLiteral("North Ridge Farm")},
            {QStringLiteral("due_line"), QStringLiteral("\nMetrc due: Aug 01, 2026 17:00 (America/Los_Angeles)")},
            {QStringLiteral("queue_url"), origin + QStringLiteral("/portal/queue/") + sampleId},
            {QStringLiteral("farm_url"), origin + QStringLiteral("/portal/farms/") + sampleId},
            // (as typed)
            {QStringLiteral("body"), QStringLiteral("Tamsin Greaves started harvest Summer Cut A. 400 plants harvested "
                                                    "\u2014 Report to Metrc.")},
        };
    }();
    return values;
}

QString EmailTemplatesViewModel::renderSample(const QString &text)
{
    return EmailText::fill(text, sampleValues());
}

EmailTemplatesViewModel::EmailTemplatesViewModel(QObject *parent) : ScreenModel(parent)
{
    connect(&Translator::shared(), &Translator::revisionChanged, this, &EmailTemplatesViewModel::rowsChanged);
    reloadWhenShown([this] { load(); });
}

void EmailTemplatesViewModel::load()
{
    AppModel *app = AppModel::instance();
    if (!app || app->phase() != AppModel::SignedIn || app->orgId().isEmpty()) {
        m_loading = false;
        emit rowsChanged();
        return;
    }
    start(runLoad(), true);
}

QCoro::Task<> EmailTemplatesViewModel::runLoad()
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    AppModel *app = AppModel::instance();
    try {
        const QString table = QStringLiteral("email_templates");
        const SupabaseClient::Query query{
            {QStringLiteral("select"), QStringLiteral("id,key,subject,body")},
            {QStringLiteral("organization_id"), QStringLiteral("eq.") + (app ? app->orgId() : QString())},
            {QStringLiteral("order"), QStringLiteral("key")}};
        const QJsonArray rows = co_await SupabaseClient::shared().selectJson(table, query);
        QList<Template> templates;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QJsonObject r = rows[i].toObject();
            templates.append({Decode::string(r, QStringLiteral("id")), Decode::string(r, QStringLiteral("key")),
                              Decode::string(r, QStringLiteral("subject")), Decode::string(r, QStringLiteral("body"))});
        }
        if (!self || !ticket)
            co_return;
        m_templates = templates;
        setErrorText({});
    } catch (...) {
        const QString message = UserFacingError::message(std::current_exception());
        if (!self || !ticket)
            co_return;
        setErrorText(message);
    }
    m_loading = false;
    emit rowsChanged();
}

QVariantList EmailTemplatesViewModel::templates() const
{
    Translator &tr = Translator::shared();
    QVariantList out;
    for (const Template &t : m_templates) {
        const auto m = meta().constFind(t.key);
        const bool known = m != meta().constEnd();
        out.append(QVariantMap{
            {QStringLiteral("id"), t.id},
            {QStringLiteral("key"), t.key},
            {QStringLiteral("subject"), t.subject},
            {QStringLiteral("body"), t.body},
            {QStringLiteral("title"), tr.t(known ? QString::fromUtf8(m->name) : t.key)},
            {QStringLiteral("sentWhen"), known ? tr.t(QString::fromUtf8(m->sentWhen)) : QString()},
            {QStringLiteral("variables"), known ? m->variables : QStringList()},
        });
    }
    return out;
}

// --- Editor ---------------------------------------------------------------------------------

EmailTemplateEditorModel::EmailTemplateEditorModel(QObject *parent) : QObject(parent)
{
    if (AppModel *app = AppModel::instance())
        connect(app, &AppModel::permissionsChanged, this, &EmailTemplateEditorModel::changed);
}

bool EmailTemplateEditorModel::editable() const
{
    const AppModel *app = AppModel::instance();
    return app && app->can(QStringLiteral("settings.update"));
}

void EmailTemplateEditorModel::setTemplateRow(const QVariantMap &row)
{
    m_template = row;
    m_subject = row.value(QStringLiteral("subject")).toString();
    m_body = row.value(QStringLiteral("body")).toString();
    emit changed();
}

void EmailTemplateEditorModel::setSubject(const QString &subject)
{
    if (m_subject == subject)
        return;
    m_subject = subject;
    emit changed();
}

void EmailTemplateEditorModel::setBody(const QString &body)
{
    if (m_body == body)
        return;
    m_body = body;
    emit changed();
}

bool EmailTemplateEditorModel::dirty() const
{
    return m_subject != m_template.value(QStringLiteral("subject")).toString() ||
           m_body != m_template.value(QStringLiteral("body")).toString();
}

bool EmailTemplateEditorModel::canSave() const
{
    return !m_busy && dirty() && !m_subject.trimmed().isEmpty() && !m_body.trimmed().isEmpty() && editable();
}

void EmailTemplateEditorModel::appendPlaceholder(const QString &name)
{
    setBody(m_body + QStringLiteral("{{") + name + QStringLiteral("}}"));
}

void EmailTemplateEditorModel::save()
{
    if (!canSave())
        return;
    runSave(m_template.value(QStringLiteral("id")).toString(), m_subject.trimmed(), m_body.trimmed());
}

QCoro::Task<> EmailTemplateEditorModel::runSave(QString id, QString subject, QString body)
{
    QPointer self(this);
    m_busy = true;
    m_error.clear();
    emit changed();
    try {
        const QString table = QStringLiteral("email_templates");
        const SupabaseClient::Query filter{{QStringLiteral("id"), QStringLiteral("eq.") + id}};
        const QJsonObject values{{QStringLiteral("subject"), subject}, {QStringLiteral("body"), body}};
        const qint64 changedRows = co_await SupabaseClient::shared().patchCounted(table, filter, values);
        if (!self)
            co_return;
        m_busy = false;
        if (changedRows < 1) {
            m_error = Translator::shared().t(QStringLiteral("You don't have permission to change this."));
            emit changed();
            co_return;
        }
        emit changed();
        emit saved();
    } catch (...) {
        const QString message = UserFacingError::message(std::current_exception());
        if (!self)
            co_return;
        m_busy = false;
        m_error = message;
        emit changed();
    }
}

// --- Preview --------------------------------------------------------------------------------

QVariantList EmailPreviewModel::paragraphs() const
{
    QVariantList out;
    for (const QString &p : EmailText::paragraphs(EmailTemplatesViewModel::renderSample(m_body)))
        out.append(QVariantMap{
            {QStringLiteral("text"), p},
            {QStringLiteral("link"), EmailText::isLinkParagraph(p, QString::fromUtf8(TilmoraConfig::kPortalOrigin))}});
    return out;
}

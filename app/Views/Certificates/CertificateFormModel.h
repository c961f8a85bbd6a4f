#pragma once

#include "ScreenModel.h"
#include "backend/SupabaseClient.h"
#include "models/Location.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <QVariantList>

// The certificate forms: adding one (with its document, uploaded at once, and
// the prefill from what the document says), renewing one and editing its expiry
// and reminders. One model, so the three forms share the upload, the reminder
// list and the date rules. Dates travel to QML as "yyyy-MM-dd".
class CertificateFormModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind MEMBER m_kind NOTIFY formChanged)
    Q_PROPERTY(QString title MEMBER m_title NOTIFY formChanged)
    Q_PROPERTY(QString issuer MEMBER m_issuer NOTIFY formChanged)
    Q_PROPERTY(QString number MEMBER m_number NOTIFY formChanged)
    Q_PROPERTY(bool hasIssue MEMBER m_hasIssue NOTIFY formChanged)
    Q_PROPERTY(QString issueDate READ issueDate WRITE setIssueDate NOTIFY formChanged)
    Q_PROPERTY(bool hasExpiration MEMBER m_hasExpiration NOTIFY formChanged)
    Q_PROPERTY(QString expirationDate READ expirationDate WRITE setExpirationDate NOTIFY formChanged)
    Q_PROPERTY(QString premisesId READ premisesId WRITE setPremisesId NOTIFY formChanged)
    Q_PROPERTY(QString locationId MEMBER m_locationId NOTIFY formChanged)
    Q_PROPERTY(QVariantList kinds READ kinds CONSTANT)
    Q_PROPERTY(QVariantList farmLocations READ farmLocations NOTIFY formChanged)
    // The farms where the person may add a certificate.
    Q_PROPERTY(QVariantList farmChoices READ farmChoices NOTIFY formChanged)
    Q_PROPERTY(bool locationsLoadFailed READ locationsLoadFailed NOTIFY formChanged)
    // [{days, label}] largest first, and the presets not yet listed.
    Q_PROPERTY(QVariantList reminderRows READ reminderRows NOTIFY remindersChanged)
    Q_PROPERTY(QVariantList availablePresets READ availablePresets NOTIFY remindersChanged)
    Q_PROPERTY(QString attachmentId READ attachmentId NOTIFY attachmentChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY attachmentChanged)
    Q_PROPERTY(bool uploading READ uploading NOTIFY activityChanged)
    Q_PROPERTY(bool extracting READ extracting NOTIFY activityChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY activityChanged)
    // Save waits for a document being uploaded: a certificate never goes without its file.
    Q_PROPERTY(bool canSave READ canSave NOTIFY activityChanged)

public:
    explicit CertificateFormModel(QObject *parent = nullptr);

    QString issueDate() const { return m_issueDate.toString(Qt::ISODate); }
    void setIssueDate(const QString &date);
    QString expirationDate() const { return m_expirationDate.toString(Qt::ISODate); }
    void setExpirationDate(const QString &date);
    QString premisesId() const { return m_premisesId; }
    void setPremisesId(const QString &id);
    QVariantList kinds() const;
    QVariantList farmLocations() const;
    QVariantList farmChoices() const;
    bool locationsLoadFailed() const { return m_locationsLoadFailed; }
    QVariantList reminderRows() const;
    QVariantList availablePresets() const;
    QList<qint64> reminders() const { return m_reminders; }
    QString attachmentId() const { return m_attachmentId; }
    QString fileName() const { return m_fileName; }
    bool uploading() const { return m_uploads > 0; }
    bool extracting() const { return m_extracting; }
    bool saving() const { return m_saving; }
    bool canSave() const;

    // A new certificate: the selected farm (else the first), a year's expiry, the default reminders.
    Q_INVOKABLE void startAdding();
    // Renewal: the number kept, the proposed expiry a year from today.
    Q_INVOKABLE void startRenewing(const QVariantMap &certificate);
    // Editing: the stored expiry (or a year from now) and reminders.
    Q_INVOKABLE void startEditing(const QVariantMap &certificate);
    Q_INVOKABLE void loadLocations();

    Q_INVOKABLE void addReminder(qint64 days);
    Q_INVOKABLE void removeReminder(qint64 days);
    // The custom prompt's value; false when it was refused (nothing changes).
    Q_INVOKABLE bool addCustomReminder(const QString &typed);

    // A picked PDF or image file; photos are re-encoded as JPEG.
    Q_INVOKABLE void attachFile(const QUrl &file);
    Q_INVOKABLE void extract();
    Q_INVOKABLE void saveNew();
    Q_INVOKABLE void renew();
    Q_INVOKABLE void saveEdit();

    // For the tests and the photo path: stores these bytes as the document.
    QCoro::Task<> storeAttachment(QByteArray data, QString name, QString contentType);

signals:
    void formChanged();
    void remindersChanged();
    void attachmentChanged();
    void activityChanged();
    // A successful write; the sheet reports it to its opener and closes.
    void saved();

private:
    QCoro::Task<> loadLocationsAsync();
    QCoro::Task<> attachAsync(QUrl file);
    QCoro::Task<> extractAsync();
    QCoro::Task<> saveNewAsync();
    QCoro::Task<> renewAsync();
    QCoro::Task<> saveEditAsync();
    void runWrite(QCoro::Task<> (CertificateFormModel::*write)());
    QJsonObject newRow() const;
    QJsonObject renewParams() const;
    QJsonObject editValues() const;
    SupabaseClient::Query idFilter() const;
    void setSaving(bool saving);
    void resetForm();

    QString m_certificateId;
    QString m_kind = QStringLiteral("license");
    QString m_title;
    QString m_issuer;
    QString m_number;
    bool m_hasIssue = false;
    QDate m_issueDate = QDate::currentDate();
    bool m_hasExpiration = true;
    QDate m_expirationDate = QDate::currentDate().addYears(1);
    QString m_premisesId;
    QString m_locationId;
    QList<Location> m_locations;
    bool m_locationsLoadFailed = false;
    QList<qint64> m_reminders{90, 60, 30, 14, 7, 1};
    QString m_attachmentId;
    QString m_fileName;
    // The title last taken from a file name, replaced by the next file's.
    QString m_titleFromFile;
    // Bumped at every opening: answers of the last one are dropped.
    int m_formGeneration = 0;
    int m_uploads = 0;
    bool m_extracting = false;
    bool m_saving = false;
};

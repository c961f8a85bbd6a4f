#pragma once

#include "models/Certificate.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// The rules of the certificate screens that need no backend: urgency sections
// and tints, reminder labels and custom values, the renewal's proposed date and
// the prefill of the add form from a document's extracted fields.
namespace CertificateRules {

// The seven kinds, in the order the forms offer them.
QStringList kinds();
// "inspection_report" -> "Inspection Report" (source text for the translator): the form's type picker.
QString kindLabel(const QString &kind);
// "inspection_report" -> "inspection report", in the stored lower case (source text for
// the translator): the list's kind chip and the detail's "Type".
QString kindWords(const QString &kind);
// The symbol of a kind ("doc.text", "checkmark.shield", ...).
QString kindSymbol(const QString &kind);
// "Expired", "Expiring this week", "Within 30 days", "Within 90 days", "Active".
QString sectionTitle(Certificate::Urgency urgency);
// The tint's name in the theme: "red", "amber" or "mora".
QString tintName(Certificate::Urgency urgency);
// The gauge's fill from 0 to 1: days left of 90; none when there is no gauge.
std::optional<double> gaugeFraction(const Certificate &certificate, const QDate &today = QDate::currentDate());

// Reminder presets, in menu order.
QList<qint64> reminderPresets();
// "1 day before", "1 week before", "2 weeks before", "6 months before",
// "1 year before", else "<n> days before" (source text for the translator).
QString reminderLabel(qint64 days);
// A typed custom reminder: blanks and tabs trimmed, an optional sign, digits,
// within 64 bits, at least 1 and not already listed; nothing otherwise.
std::optional<qint64> customReminder(const QString &typed, const QList<qint64> &listed);
// Largest first.
QList<qint64> displayOrder(QList<qint64> days);

// The renewal's proposed expiry: a year after `today`; 29 February gives 28 February.
QDate renewalDefault(const QDate &today = QDate::currentDate());

// The add form's fields that a document may fill.
struct PrefillForm
{
    QString kind;
    QString number;
    QString issuer;
    bool hasIssue = false;
    QDate issueDate;
    bool hasExpiration = true;
    QDate expirationDate;
};
struct ExtractedField
{
    QString key;
    std::optional<QString> normalized;
    std::optional<QString> raw;
};
// The reported type when it is exactly one of the kinds.
void applyDocumentType(PrefillForm &form, const QString &documentType);
// Each field in turn, by the first rule its key meets: an expiry or issue date
// (yyyy-MM-dd at the start) always replaces; a number or issuer fills only an
// empty field. Titles are never taken from a document.
void applyFields(PrefillForm &form, const QList<ExtractedField> &fields);

// A name without its last extension ("permit scan.pdf" -> "permit scan").
QString titleFromFileName(const QString &name);

} // namespace CertificateRules

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The body conventions of the organization's e-mail templates, shared by the
// app's preview and the local backend's delivery so both read a template alike:
// "{{ name }}" placeholders, a blank line between paragraphs, and a paragraph
// that is only an address on the portal shown as a button. Pure functions.
namespace EmailText {

// `text` with every placeholder whose name `values` holds replaced by its value
// (inserted verbatim, never searched again); any other placeholder stays
// exactly as typed. A name is one or more word characters or dots, compared
// exactly; word characters and white space are Unicode's.
QString fill(const QString &text, const QHash<QString, QString> &values);

// The paragraphs of a filled body: split at blank lines (lines of only white
// space count as blank), each trimmed, empty ones dropped. A single line break
// inside a paragraph stays.
QStringList paragraphs(const QString &filled);

// Whether a paragraph is one web address alone ("http://" or "https://", lower
// case, and no white space) on the organization's own portal: the same scheme,
// host and port as `portalOrigin`. Only such a paragraph becomes the button;
// any other address stays plain text, so a notice cannot dress a stranger's
// site as the app's own.
bool isLinkParagraph(const QString &paragraph, const QString &portalOrigin);

} // namespace EmailText

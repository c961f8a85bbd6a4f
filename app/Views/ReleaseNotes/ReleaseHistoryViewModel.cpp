#include "ReleaseHistoryViewModel.h"

#include "shell/ReleaseNotes.h"

QVariantList ReleaseHistoryViewModel::releases() const
{
    const QString installed = ReleaseNotes::installedVersion();
    QVariantList out;
    for (const ReleaseNote &note : ReleaseNotes::all()) {
        out.append(QVariantMap{{QStringLiteral("version"), note.version},
                               {QStringLiteral("date"), note.formattedDate()},
                               {QStringLiteral("items"), note.items},
                               {QStringLiteral("installed"), note.version == installed}});
    }
    return out;
}

#pragma once

#include <QFlags>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The app's one notice of "something changed on the backend". Every write the
// client sends (a procedure call, an insert, a patch, an upsert, a delete)
// reports what it changed once it succeeded, whichever screen or sheet sent it
// and whether that screen still exists; so does a refusal that shows rows gone
// on another device (a role deleted meanwhile). Screens listen for the kinds
// they show (ScreenModel::reloadOn) instead of telling each other.
class ChangeNotice : public QObject
{
    Q_OBJECT

public:
    enum Kind : quint32 {
        Plants = 1u << 0,
        Lots = 1u << 1,
        Spaces = 1u << 2,
        Farms = 1u << 3,
        Harvests = 1u << 4,
        Tags = 1u << 5,
        Tasks = 1u << 6,
        QueueRows = 1u << 7,
        Cultivars = 1u << 8,
        Documents = 1u << 9,
        Counts = 1u << 10,
        Organization = 1u << 11,
        // Rows no screen lists (device registrations, preferences).
        Other = 1u << 12,
        // Who holds which role where: what the person may do can have changed.
        Grants = 1u << 13,
    };
    Q_DECLARE_FLAGS(Kinds, Kind)
    Q_FLAG(Kinds)

    static constexpr quint32 kEverything = (1u << 14) - 1;

    static ChangeNotice &shared();

    // A write succeeded: `kinds` changed, `ids` are the rows it named (may be empty).
    void report(Kinds kinds, const QStringList &ids = {});

    // What a call of procedure `name` changes; nothing for a procedure that only reads
    // (and for a dry run). An unknown procedure counts as changing everything.
    static std::optional<Kinds> kindsOfProcedure(const QString &name, const QJsonObject &params = {});
    static Kinds kindsOfTable(const QString &table);

    // The row ids a procedure's parameters name.
    static QStringList idsInParams(const QJsonObject &params);
    // The ids a table write names: the rows' "id" members and an id=eq./id=in. filter.
    static QStringList idsInWrite(const QJsonArray &rows, const QList<QPair<QString, QString>> &query);

signals:
    void changed(ChangeNotice::Kinds kinds, const QStringList &ids);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ChangeNotice::Kinds)

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <optional>

// The farm address card: places the address with the configured geocoder and
// shows it on a tile map. Results live for the whole run in one cache shared by
// every card: coordinates by exact address, and the addresses the geocoder
// answered without a place ("not found"). A geocoder failure (no network) is
// not remembered, so the next card asks again; "Try again" lifts a not-found.
class FarmMapModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    // "map", "notFound", "nothing" (no address) or "loading".
    Q_PROPERTY(QString state READ state NOTIFY placeChanged)
    Q_PROPERTY(double latitude READ latitude NOTIFY placeChanged)
    Q_PROPERTY(double longitude READ longitude NOTIFY placeChanged)
    // The XYZ tile source, with {z}, {x} and {y} in it.
    Q_PROPERTY(QString tileUrlTemplate READ tileUrlTemplate CONSTANT)
    // The same for the dark appearance; empty when the source has no dark style.
    Q_PROPERTY(QString darkTileUrlTemplate READ darkTileUrlTemplate CONSTANT)
    // Aerial imagery for the site plan captures; empty when none is configured.
    Q_PROPERTY(QString imageryUrlTemplate READ imageryUrlTemplate CONSTANT)

public:
    explicit FarmMapModel(QObject *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString address() const { return m_address; }
    void setAddress(const QString &address);
    QString state() const;
    double latitude() const { return m_coordinate ? m_coordinate->first : 0; }
    double longitude() const { return m_coordinate ? m_coordinate->second : 0; }
    static QString tileUrlTemplate();
    static QString darkTileUrlTemplate();
    static QString imageryUrlTemplate();

    Q_INVOKABLE void retry();
    // Opens the web map searching for the address / placed at the coordinate.
    Q_INVOKABLE void openAddressSearch() const;
    Q_INVOKABLE void openPlace() const;

    // The web map link for a search, every query component encoded.
    static QUrl searchUrl(const QString &query);

    // Configuration, for tests and a later settings screen.
    static void setGeocoderUrl(const QString &url);
    static void setMapsSearchUrl(const QString &url);
    static void clearCache();
    // Asks the geocoder unless the cache knows the address; never throws.
    QCoro::Task<> geocodeAsync();

signals:
    void nameChanged();
    void addressChanged();
    void placeChanged();

private:
    void setPlace(std::optional<QPair<double, double>> coordinate, bool failed);

    QString m_name;
    QString m_address;
    std::optional<QPair<double, double>> m_coordinate;
    bool m_failed = false;
};

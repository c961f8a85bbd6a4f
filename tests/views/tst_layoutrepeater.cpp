// Rows a model makes inside a layout: after rows are removed and freed, the
// layout is resized before it was ever polished (a window not yet shown, a
// closed sheet, a card widening in the same turn) and must lay out only the
// rows that are left. A plain Repeater there reads the freed rows.

#include "TestMain.h"
#include "WarningLog.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

class TestLayoutRepeater : public QObject
{
    Q_OBJECT

    QQmlEngine m_engine;

    static QQuickItem *find(QQuickItem *item, const QString &name)
    {
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = find(child, name))
                return found;
        return nullptr;
    }

private slots:
    void removedRowsLeaveTheLayout_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::newRow("column") << QStringLiteral("ColumnLayout { anchors.fill: parent; %1 }");
        QTest::newRow("row") << QStringLiteral("RowLayout { anchors.fill: parent; %1 }");
        QTest::newRow("grid") << QStringLiteral("GridLayout { columns: 2; anchors.fill: parent; %1 }");
        QTest::newRow("card") << QStringLiteral("ListCard { width: parent.width; %1 }");
    }

    void removedRowsLeaveTheLayout()
    {
        QFETCH(QString, holder);
        WarningLog warnings;
        WarningLog::messages().clear();
        const QString rows =
            QStringLiteral("LayoutRepeater { model: root.names; Text { objectName: 'row ' + modelData; text: modelData;"
                           " wrapMode: Text.Wrap; Layout.fillWidth: true } }");
        const QString source = QStringLiteral("import QtQuick\nimport QtQuick.Layouts\n"
                                              "Item { id: root; width: 300; height: 400\n"
                                              "  property var names: ['one', 'two', 'three']\n"
                                              "  Rectangle { width: root.width; height: 300\n    %1\n  }\n}\n")
                                   .arg(holder.arg(rows));
        QQmlComponent component(&m_engine);
        // In the module's folder, so its types need no import path.
        component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/Tilmora/LayoutRepeaterCase.qml")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window; // never shown: nothing in it is polished by a frame
        root->setParentItem(window.contentItem());

        for (int round = 0; round < 2; ++round) {
            QPointer<QQuickItem> removed = find(root.get(), QStringLiteral("row two"));
            QVERIFY(removed);
            root->setProperty("names", QStringList{QStringLiteral("two"), QStringLiteral("four")});
            // The next turns of the event loop free the removed rows.
            QTRY_VERIFY(!removed);
            root->setWidth(root->width() - 40 + 80 * round);
            QQuickItem *kept = find(root.get(), QStringLiteral("row four"));
            QVERIFY(kept);
            QVERIFY(kept->width() > 0);
            root->setProperty("names", QStringList{QStringLiteral("one"), QStringLiteral("two")});
            QTRY_VERIFY(find(root.get(), QStringLiteral("row one")));
        }
        QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
    }
};

TL_TEST_MAIN(TestLayoutRepeater)
#include "tst_layoutrepeater.moc"

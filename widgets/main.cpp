#include "SnapshotStore.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTextStream>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream(stdout) << "Tilmora widgets read snapshots from " << SnapshotStore::sharedFolder() << '\n';
    return 0;
}

#pragma once

#include "AwaitTask.h"
#include "LocalBackend.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QSettings>
#include <QStandardPaths>

#include <memory>

// Where the view tests start: fresh settings, the local backend with its demo
// data, the shared client pointed at it with an in-memory secret store, and an
// app model signed in as the demo owner. False when a step fails.
inline bool startSignedIn(LocalBackend &backend, std::shared_ptr<MemorySecretStore> &secrets,
                          std::unique_ptr<AppModel> &app)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    if (!backend.start())
        return false;
    SupabaseClient::configureShared(QUrl(backend.url()), backend.publishableKey());
    secrets = std::make_shared<MemorySecretStore>();
    SupabaseClient::shared().setSecretStore(secrets);
    app = std::make_unique<AppModel>();
    const auto owner = backend.credentials().value(0);
    awaitTask(app->signInAsync(owner.email, owner.password));
    return app->phase() == AppModel::SignedIn;
}

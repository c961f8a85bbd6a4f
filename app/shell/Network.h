#pragma once

class QNetworkAccessManager;

// The one network manager of the app's requests that are not to its backend
// (geocoder, signed photo downloads, the update lookup); the backend client has
// its own. Lives on the main thread for the life of the process.
QNetworkAccessManager &appNetwork();

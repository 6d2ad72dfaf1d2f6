#pragma once

class QNetworkAccessManager;

namespace pellum {

// The process's one network access manager, made on first use on the GUI
// thread and owned by the application object. It keeps no HTTP cache and
// follows no redirect to another origin.
QNetworkAccessManager *sharedNetworkAccessManager();

} // namespace pellum

#pragma once

class QNetworkAccessManager;
class QUrl;

namespace pellum {

// The process's one network access manager, made on first use on the GUI
// thread and owned by the application object. It keeps no HTTP cache and
// follows no redirect to another origin.
QNetworkAccessManager *sharedNetworkAccessManager();

// Qt's HTTP/1.1 connections keep Nagle's algorithm on, and Qt writes a
// request body in 16 KiB pieces: the last short piece of a larger body is
// then held by the kernel until the server acknowledges the piece before,
// which a server delays (40 ms on Linux). Every large upload stalls once
// that way. Qt gives no access to its sockets, so this turns on
// TCP_NODELAY on this process's TCP connections to the server of `url`
// (its port, and its address when the host is a literal address), which
// also sends at once whatever is held. Returns how many it switched.
int sendPromptlyOnConnectionsTo(const QUrl &url);

} // namespace pellum

#pragma once

class QNetworkRequest;
class QString;

// Whether `host` names this computer ("localhost" or a loopback address).
bool isLoopbackHost(const QString &host);

// A plain-http backend on this computer speaks HTTP/2 with prior knowledge:
// the requests of a screen's load then share one multiplexed connection rather
// than queueing for Qt's six HTTP/1.1 connections per host. https keeps Qt's
// default (HTTP/2 when the server offers it), and any other plain-http host
// HTTP/1.1, which every server speaks. Every request to the backend goes
// through here.
void useHttp2OnLoopback(QNetworkRequest &request);

// While one lives, loopback requests stay HTTP/1.1: held by a server on this
// computer that speaks nothing else (the wire-format tests' recording server).
class LoopbackHttp1Hold
{
public:
    LoopbackHttp1Hold();
    ~LoopbackHttp1Hold();
    LoopbackHttp1Hold(const LoopbackHttp1Hold &) = delete;
    LoopbackHttp1Hold &operator=(const LoopbackHttp1Hold &) = delete;
};

#pragma once

#include "config/switcherconfig.h"
#include "core/surface.h"
#include "core/switchercommands.h"
#include "core/switcherstate.h"
#include "http/httplimits.h"
#include "http/httprefusal.h"

#include <QObject>

#include <memory>

class ApiServer;
class EventsHub;
class HttpListener;
class SessionAuth;

// The switcher on the web: a page and a JSON API served from matrixd itself, with a WebSocket
// of events. Sends through the one command interface and follows the one state, as every
// other surface does.
class HttpSurface final : public QObject, public Surface {
    Q_OBJECT
public:
    // config.http must be set and completed. The state and the commands must outlive it.
    HttpSurface(const SwitcherConfig& config, SwitcherState& state, SwitcherCommands& commands,
                QObject* parent = nullptr);
    ~HttpSurface() override;

    HttpSurface(const HttpSurface&) = delete;
    HttpSurface& operator=(const HttpSurface&) = delete;

    // Listens; false with the reason when it cannot (the port taken, a certificate unreadable).
    bool start(QString& error) override;
    void stop() override;

    quint16 port() const;
    // Logs how many refusals were counted and not logged since the last summary; a timer does
    // it every minute while there are any.
    void summarizeRefusals() { refusals_.flush(); }

private:
    void takeWebSockets();
    void warnIfPasswordReadable() const;

    const SwitcherConfig& config_;
    HttpLimits limits_;
    HttpRefusalLog refusals_; // before all that logs to it, so that it goes after them
    std::unique_ptr<SessionAuth> auth_;
    std::unique_ptr<ApiServer> server_;
    std::unique_ptr<EventsHub> events_;
    HttpListener* listener_ = nullptr; // the server's child once bound
};

/*
 * Runs the web surface. The constructor builds the session checks, the API server and the events
 * hub around one shared limits object and one refusal log. start() then opens the listener, with
 * TLS when the settings ask for HTTPS, and binds it to the server. WebSocket upgrades that the
 * server lets through reach takeWebSockets(), which hands each socket to the events hub. The hub
 * finds a socket's listener connection through listener_, so it gets nullptr until start()
 * succeeds.
 */
#include "http/httpsurface.h"

#include "http/apiserver.h"
#include "config/regularfile.h"
#include "http/eventshub.h"
#include "http/httplog.h"
#include "http/httplistener.h"
#include "http/sessionauth.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>

namespace {

QByteArray pemOf(const QString& path, QString& error)
{
    // On failure this fills error with the path and the reader's reason and returns an empty
    // array, so callers test error rather than the result.
    QString why;
    auto pem = readRegularFile(path, kMaxPemFileBytes, why);
    if (!pem) {
        error = QStringLiteral("cannot read %1: %2").arg(path, why);
        return {};
    }
    return *pem;
}

} // namespace

HttpSurface::HttpSurface(const SwitcherConfig& config, SwitcherState& state,
                         SwitcherCommands& commands, QObject* parent)
    : QObject(parent), config_(config),
      refusals_(QStringLiteral("http"), &refusalName,
                [](const QString& line) { qCInfo(lcHttp).noquote() << line; })
{
    // Set before SessionAuth and EventsHub are made, since both are given limits_.
    limits_.maxClients = config_.http->maxClients;
    auth_ = std::make_unique<SessionAuth>(config_.http->password, limits_);
    server_ = std::make_unique<ApiServer>(config_, state, commands, *auth_, refusals_);
    events_ = std::make_unique<EventsHub>(
        config_, state, limits_, refusals_, [this](const QWebSocket& client) {
            // listener_ stays null until start() binds one, so for a socket seen before that the
            // hub gets nullptr.
            return listener_ ? listener_->connectionFrom(client.peerAddress(), client.peerPort())
                             : nullptr;
        });
    connect(server_.get(), &QAbstractHttpServer::newWebSocketConnection, this,
            &HttpSurface::takeWebSockets);
}

HttpSurface::~HttpSurface()
{
    stop();
}

bool HttpSurface::start(QString& error)
{
    const HttpSettings& http = *config_.http;
    std::optional<QSslConfiguration> tls;
    if (http.isHttps()) {
        const QByteArray certificatePem = pemOf(http.certificate, error);
        // The key is read only if the certificate was, so error keeps the first reason.
        const QByteArray keyPem = error.isEmpty() ? pemOf(http.key, error) : QByteArray();
        if (!error.isEmpty())
            return false;
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certificatePem, QSsl::Pem);
        // The key is tried as RSA, then as EC; an encrypted key or any other type leaves it null,
        // and start() fails below.
        QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || key.isNull()) {
            error = chain.isEmpty() ? QStringLiteral("%1 holds no PEM certificate").arg(http.certificate)
                                    : QStringLiteral("%1 holds no PEM private key (RSA or EC, "
                                                     "not encrypted)")
                                          .arg(http.key);
            return false;
        }
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(chain);
        configuration.setPrivateKey(key);
        // Clients are not asked for certificates.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls = configuration;
    }
    warnIfPasswordReadable();
    auto listener = std::make_unique<HttpListener>(limits_, tls, refusals_);
    if (!listener->listen(http.listen.hostAddress(), quint16(http.listen.port))) {
        error = QStringLiteral("cannot serve HTTP on %1: %2")
                    .arg(http.listen.text(), listener->errorString());
        return false;
    }
    // From here the server owns the listener as its child; listener_ only points at it. If
    // listen() failed, the unique_ptr deleted it on return.
    listener_ = listener.release();
    server_->bind(listener_);
    const QString host = http.listen.isIpv6 ? u'[' + http.listen.host + u']' : http.listen.host;
    qCInfo(lcHttp).noquote()
        << QStringLiteral("http: serving on %1://%2:%3/%4")
               .arg(http.isHttps() ? QStringLiteral("https") : QStringLiteral("http"), host)
               .arg(listener_->serverPort())
               .arg(auth_->isRequired() ? QStringLiteral(" (password required)") : QString());
    return true;
}

void HttpSurface::stop()
{
    // Both steps check for null, so stop() also runs when start() never succeeded, as the
    // destructor may. Events are closed before the listener.
    if (events_)
        events_->closeAll();
    if (listener_)
        listener_->close();
}

quint16 HttpSurface::port() const
{
    // 0 until start() has bound a listener.
    return listener_ ? listener_->serverPort() : 0;
}

void HttpSurface::takeWebSockets()
{
    // Let in by the server already: path, origin and password were checked before the upgrade.
    while (server_->hasPendingWebSocketConnections()) {
        // A null socket from the queue is skipped; the loop still ends once the queue is empty.
        if (std::unique_ptr<QWebSocket> client = server_->nextPendingWebSocketConnection())
            events_->add(std::move(client));
    }
}

void HttpSurface::warnIfPasswordReadable() const
{
    // This only logs; a readable password file does not stop start().
    const QString& file = config_.http->passwordFile;
    if (const QString warning = othersMayReadWarning(file, QStringLiteral("web password"));
        !warning.isEmpty())
        qCInfo(lcHttp).noquote() << QStringLiteral("http: ") + warning;
}

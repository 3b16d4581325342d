// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The browser engine library: Qt WebEngine's pages and views as the toolkit's web views use
// them. Loaded by the toolkit once the window is on screen.
#include "browserengine.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <map>

namespace {

using namespace std::chrono_literals;

constexpr char navigationScheme[] = "talvimer-navigate";

// url as a script string literal, quotes included. Bytes that are not plain printable ASCII are
// percent-escaped, which is how they would reach the wire anyway; quotes, backslashes and angle
// brackets become script escapes.
QByteArray scriptString(const std::string& url) {
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray literal = "\"";
    literal.reserve(static_cast<qsizetype>(url.size()) + 2);
    for (const unsigned char byte : url) {
        if (byte < 0x20 || byte >= 0x7F) {
            literal += '%';
            literal += hex[byte >> 4];
            literal += hex[byte & 15];
        } else if (byte == '"' || byte == '\\' || byte == '<' || byte == '>') {
            literal += "\\x";
            literal += hex[byte >> 4];
            literal += hex[byte & 15];
        } else {
            literal += static_cast<char>(byte);
        }
    }
    literal += '"';
    return literal;
}

// Script navigations keep escapes as written where QUrl would decode those of unreserved
// characters (%61 becomes a). A link of our own, made in the page's document but in a script
// world of our own and never inserted, so the page's scripts neither see nor change it; with
// rel=noreferrer the request is the one a direct navigation makes, and it opens in the view
// whatever target the page's <base> gives its links.
QByteArray followLink(const std::string& url) {
    return "{ const link = document.createElementNS('http://www.w3.org/1999/xhtml', 'a');"
           " link.href = " +
           scriptString(url) + "; link.rel = 'noreferrer'; link.target = '_self'; link.click(); }";
}

// A page of its own that goes on to url, for a view without a web page to follow a link in. Its
// URL (data:) is no referrer.
QByteArray stagingPage(const std::string& url) {
    return "<!DOCTYPE html><meta charset=\"utf-8\"><script>location.replace(" + scriptString(url) +
           ");</script>";
}

// The scheme must be known before the engine starts, whoever starts it: it is registered as
// this library is loaded.
const bool navigationSchemeRegistered = [] {
    QWebEngineUrlScheme scheme(navigationScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Not a local scheme: local content may not navigate to remote pages.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
}();

// The profile every view shares, made ready once: a download (a page's attachment, say) is
// cancelled before anything is written.
QWebEngineProfile* sharedProfile() {
    static QWebEngineProfile* const profile = [] {
        // The browser engine starts with its first profile and starts its helper processes
        // then, which inherit stderr. What they say is not the program's to print: a sandboxed
        // renderer, for one, cannot read fontconfig's configuration and complains about it on
        // every error page. They get /dev/null; the program's own stderr is back right after.
        const int saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        auto* started = QWebEngineProfile::defaultProfile();
        if (saved >= 0 && null >= 0) ::dup2(saved, STDERR_FILENO);
        if (null >= 0) ::close(null);
        if (saved >= 0) ::close(saved);
        // Both views ask the service for its Chinese pages.
        started->setHttpAcceptLanguage(QStringLiteral("zh-CN"));
        QObject::connect(started, &QWebEngineProfile::downloadRequested, started,
                         [](QWebEngineDownloadRequest* download) { download->cancel(); });
        return started;
    }();
    return profile;
}

// Serves the staging page from a scheme of our own. Being another site, it is committed in a
// new renderer, so it works whatever state the view's current renderer is in.
class NavigationSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_DISABLE_COPY_MOVE(NavigationSchemeHandler)

public:
    explicit NavigationSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

    static NavigationSchemeHandler* instance() {
        static QPointer<NavigationSchemeHandler> handler;
        if (!handler) {
            auto* profile = sharedProfile();
            handler = new NavigationSchemeHandler(profile);
            profile->installUrlSchemeHandler(navigationScheme, handler);
        }
        return handler;
    }

    // Returns the URL that makes the page go on to target. Each page has at most one staged
    // navigation; a newer one replaces it, so nothing accumulates.
    QUrl stage(const QWebEnginePage* page, const std::string& target) {
        const quint64 id = ++m_lastId;
        std::erase_if(m_pending, [page](const auto& entry) { return entry.second.page == page; });
        m_pending[id] = {page, target};
        QUrl url;
        url.setScheme(QString::fromLatin1(navigationScheme));
        url.setPath(QString::number(id));
        return url;
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const auto found = m_pending.find(job->requestUrl().path().toULongLong());
        if (found == m_pending.end()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* body = new QBuffer(job);
        body->setData(stagingPage(found->second.target));
        m_pending.erase(found);
        job->reply("text/html", body);
    }

private:
    struct Pending {
        const QWebEnginePage* page = nullptr;
        std::string target;
    };

    quint64 m_lastId = 0;
    std::map<quint64, Pending> m_pending;
};

// Refuses every permission `page` asks for, through the interface its Qt version has (Qt 6.8
// deprecated the feature-based one).
void denyPermissions(QWebEnginePage* page) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QObject::connect(page, &QWebEnginePage::permissionRequested, page,
                     [](QWebEnginePermission permission) { permission.deny(); });
#else
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                     [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                         page->setFeaturePermission(origin, feature,
                                                    QWebEnginePage::PermissionDeniedByUser);
                     });
#endif
}

// A page that never opens a dialog or a window of its own: script dialogs are suppressed, a
// page's leave question is answered "leave", authentication challenges are cancelled so that
// the server's own answer shows, certificate errors refused, permission requests denied,
// console messages dropped, new windows refused.
class SilentPage final : public QWebEnginePage {
    Q_DISABLE_COPY_MOVE(SilentPage)

public:
    explicit SilentPage(QObject* parent) : QWebEnginePage(sharedProfile(), parent) {
        // An empty authenticator cancels the challenge; left alone, Qt answers it with empty
        // credentials again and again until the network stack gives up.
        const auto cancel = [](const QUrl&, QAuthenticator* authenticator) {
            *authenticator = QAuthenticator();
        };
        connect(this, &QWebEnginePage::authenticationRequired, this, cancel);
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
                [cancel](const QUrl& url, QAuthenticator* authenticator, const QString&) {
                    cancel(url, authenticator);
                });
        connect(this, &QWebEnginePage::certificateError, this,
                [](QWebEngineCertificateError error) { error.rejectCertificate(); });
        denyPermissions(this);
        // Where the link can be followed in the page the view shows: a web page, loaded, in a
        // running renderer.
        connect(this, &QWebEnginePage::loadFinished, this, [this](bool loaded) {
            const QString scheme = url().scheme();
            m_showsWebPage =
                loaded && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
        });
        connect(this, &QWebEnginePage::renderProcessTerminated, this,
                [this] { m_showsWebPage = false; });
        m_stagedFallback.setSingleShot(true);
        m_stagedFallback.setInterval(1s);
        connect(&m_stagedFallback, &QTimer::timeout, this,
                [this] { load(NavigationSchemeHandler::instance()->stage(this, m_stagedTarget)); });
    }

    void navigate(const std::string& url) {
        m_stagedFallback.stop();
        const QByteArray bytes = QByteArray::fromStdString(url);
        const QUrl direct = QUrl::fromEncoded(bytes, QUrl::StrictMode);
        if (direct.isValid() && direct.toEncoded() == bytes) {
            load(direct);
            return;
        }
        // The link is followed in the web page the view shows, or in a staging page that the
        // view's current renderer commits: either way a press starts no process. A renderer
        // stuck in a page's endless script does neither; then the staging page comes from our
        // own scheme, another site, which gets a renderer of its own.
        m_stagedTarget = url;
        const bool rendererRuns = renderProcessPid() > 0;
        // A link to the page shown with a fragment would only scroll it, where a press must
        // load the page again (the statistics page's URL ends in "#").
        const QUrl target = QUrl::fromEncoded(bytes);
        const bool onlyScrolls =
            target.hasFragment() &&
            target.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment);
        if (rendererRuns && m_showsWebPage && !onlyScrolls) {
            runJavaScript(QString::fromLatin1(followLink(url)), QWebEngineScript::ApplicationWorld);
        } else {
            setHtml(QString::fromLatin1(stagingPage(url)));
        }
        if (rendererRuns) m_stagedFallback.start();
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        // The staged navigation has got through: the renderer asks to go to its target.
        if (isMainFrame && m_stagedFallback.isActive() &&
            url == QUrl::fromEncoded(QByteArray::fromStdString(m_stagedTarget))) {
            m_stagedFallback.stop();
        }
        return true;
    }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString& message) override {
        // Qt WebEngine asks a page's leave question (beforeunload) through this call, with
        // this text of its own. Nobody sees the question, so the view leaves: a press or a
        // link always goes where it was sent. Every other confirm() is answered "cancel".
        return message == QCoreApplication::translate("QWebEnginePage",
                                                      "Are you sure you want to leave this page? "
                                                      "Changes that you made may not be saved.");
    }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
        return {};
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    QTimer m_stagedFallback;
    std::string m_stagedTarget;
    bool m_showsWebPage = false;  // a page of the web, loaded, in a running renderer
};

// The browser inside a web view. Its context menu offers page navigation and copying only:
// nothing that saves, prints or opens another view.
class Browser final : public QWebEngineView {
    Q_DISABLE_COPY_MOVE(Browser)

public:
    explicit Browser(QWidget* parent) : QWebEngineView(parent) {}

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        static constexpr std::array kept = {
            QWebEnginePage::Back,
            QWebEnginePage::Forward,
            QWebEnginePage::Stop,
            QWebEnginePage::Reload,
            QWebEnginePage::Copy,
            QWebEnginePage::CopyLinkToClipboard,
            QWebEnginePage::CopyImageToClipboard,
            QWebEnginePage::CopyImageUrlToClipboard,
            QWebEnginePage::CopyMediaUrlToClipboard,
        };
        QMenu* menu = createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QList<QAction*> allowed;
        for (const auto action : kept) allowed << page()->action(action);
        // Drop every other entry, then the separators left at either end or next to each other.
        bool afterItem = false;
        QAction* pendingSeparator = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                if (pendingSeparator || !afterItem) {
                    menu->removeAction(action);
                } else {
                    pendingSeparator = action;
                }
            } else if (!allowed.contains(action)) {
                menu->removeAction(action);
            } else {
                afterItem = true;
                pendingSeparator = nullptr;
            }
        }
        if (pendingSeparator) menu->removeAction(pendingSeparator);
        if (menu->isEmpty()) {
            delete menu;
            return;
        }
        menu->popup(event->globalPos());
    }
};

class Engine final : public BrowserEngine {
public:
    QWidget* createBrowser(QWidget* view, double zoomFactor) override {
        auto* browser = new Browser(view);
        auto* page = new SilentPage(browser);
        browser->setPage(page);
        page->setZoomFactor(zoomFactor);
        return browser;
    }

    void navigate(QWidget* browser, const std::string& url) override {
        const auto* view = qobject_cast<QWebEngineView*>(browser);
        if (auto* page = view ? dynamic_cast<SilentPage*>(view->page()) : nullptr) {
            page->navigate(url);
        }
    }
};

}  // namespace

extern "C" BrowserEngine* TalvimerBrowserEngine() {
    static Engine engine;
    return &engine;
}

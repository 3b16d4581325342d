// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The browser engine library: Qt WebEngine's pages and views as the web views use them.
#include "browser/browserengine.h"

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

#include <chrono>
#include <map>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr char navigationScheme[] = "talvimer-navigate";

// url as a script string literal, quotes included: bytes that are not printable ASCII as
// percent escapes, as they would reach the wire anyway; quotes, backslashes and angle brackets
// as script escapes.
QByteArray scriptString(const QByteArray& url) {
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray literal = "\"";
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        const bool special = byte == '"' || byte == '\\' || byte == '<' || byte == '>';
        if (byte >= 0x20 && byte < 0x7F && !special) {
            literal += c;
            continue;
        }
        literal += special ? "\\x" : "%";
        literal += hex[byte >> 4];
        literal += hex[byte & 15];
    }
    return literal + '"';
}

// Script navigations keep escapes as written where QUrl decodes those of unreserved characters
// (%61 becomes a). A link of our own, in the page's document but in a script world of our own
// and never inserted, so the page's scripts neither see nor change it; rel=noreferrer makes the
// request a direct navigation's, target=_self keeps it in the view whatever the page's <base>.
QByteArray followLink(const QByteArray& url) {
    return "{ const link = document.createElementNS('http://www.w3.org/1999/xhtml', 'a');"
           " link.href = " +
           scriptString(url) + "; link.rel = 'noreferrer'; link.target = '_self'; link.click(); }";
}

// A page that goes on to url, for a view with no web page to follow a link in.
QByteArray stagingPage(const QByteArray& url) {
    return "<!DOCTYPE html><meta charset=\"utf-8\"><script>location.replace(" + scriptString(url) +
           ");</script>";
}

// Registered as the library loads: the scheme must be known before the engine starts. Not a
// local scheme, since local content may not navigate to remote pages.
const bool navigationSchemeRegistered = [] {
    QWebEngineUrlScheme scheme(navigationScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
}();

// The profile every view shares: Chinese pages asked for, every download cancelled before
// anything is written.
QWebEngineProfile* sharedProfile() {
    static QWebEngineProfile* const profile = [] {
        // The engine starts its helper processes with its first profile, and they inherit stderr;
        // what they say (a sandboxed renderer on fontconfig, say) is not the program's to print.
        const int saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        auto* started = QWebEngineProfile::defaultProfile();
        if (saved >= 0 && null >= 0) ::dup2(saved, STDERR_FILENO);
        if (null >= 0) ::close(null);
        if (saved >= 0) ::close(saved);
        started->setHttpAcceptLanguage(QStringLiteral("zh-CN"));
        QObject::connect(started, &QWebEngineProfile::downloadRequested, started,
                         [](QWebEngineDownloadRequest* download) { download->cancel(); });
        return started;
    }();
    return profile;
}

// Serves the staging page from our own scheme: another site, so it is committed in a new
// renderer whatever state the view's current one is in.
class NavigationSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_DISABLE_COPY_MOVE(NavigationSchemeHandler)

public:
    explicit NavigationSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

    static NavigationSchemeHandler* instance() {
        static QPointer<NavigationSchemeHandler> handler;
        if (!handler) {
            handler = new NavigationSchemeHandler(sharedProfile());
            sharedProfile()->installUrlSchemeHandler(navigationScheme, handler);
        }
        return handler;
    }

    // The URL that makes page go on to target; a page's newer staging replaces its older one.
    QUrl stage(const QWebEnginePage* page, const QByteArray& target) {
        std::erase_if(m_pending, [page](const auto& entry) { return entry.second.page == page; });
        m_pending[++m_lastId] = {page, target};
        QUrl url;
        url.setScheme(QString::fromLatin1(navigationScheme));
        url.setPath(QString::number(m_lastId));
        return url;
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const auto found = m_pending.find(job->requestUrl().path().toULongLong());
        if (found == m_pending.end()) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        auto* body = new QBuffer(job);
        body->setData(stagingPage(found->second.target));
        m_pending.erase(found);
        job->reply("text/html", body);
    }

private:
    struct Pending {
        const QWebEnginePage* page = nullptr;
        QByteArray target;
    };

    quint64 m_lastId = 0;
    std::map<quint64, Pending> m_pending;
};

// A page that never opens a dialog or a window of its own: script dialogs suppressed, a leave
// question answered "leave", authentication cancelled so that the server's own answer shows,
// certificate errors and permission requests refused, console messages dropped.
class SilentPage final : public QWebEnginePage {
    Q_DISABLE_COPY_MOVE(SilentPage)

public:
    explicit SilentPage(QObject* parent) : QWebEnginePage(sharedProfile(), parent) {
        // An empty authenticator cancels; left alone, Qt would answer with empty credentials
        // again and again until the network stack gave up.
        connect(this, &QWebEnginePage::authenticationRequired, this,
                [](const QUrl&, QAuthenticator* authenticator) { *authenticator = {}; });
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
                [](const QUrl&, QAuthenticator* authenticator, const QString&) {
                    *authenticator = {};
                });
        connect(this, &QWebEnginePage::certificateError, this,
                [](QWebEngineCertificateError error) { error.rejectCertificate(); });
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        connect(this, &QWebEnginePage::permissionRequested, this,
                [](QWebEnginePermission permission) { permission.deny(); });
#else
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, Feature feature) {
                    setFeaturePermission(origin, feature, PermissionDeniedByUser);
                });
#endif
        // A link is followed only in a web page that has loaded in a running renderer, and not
        // while another load is on its way: that document is about to be replaced, and a
        // navigation it starts with it.
        connect(this, &QWebEnginePage::loadStarted, this, [this] { m_showsWebPage = false; });
        connect(this, &QWebEnginePage::loadFinished, this, [this](bool loaded) {
            const QString scheme = url().scheme();
            m_showsWebPage = loaded && (scheme == u"http" || scheme == u"https");
        });
        connect(this, &QWebEnginePage::renderProcessTerminated, this,
                [this] { m_showsWebPage = false; });
        m_stagedFallback.setSingleShot(true);
        m_stagedFallback.setInterval(1s);
        connect(&m_stagedFallback, &QTimer::timeout, this,
                [this] { load(NavigationSchemeHandler::instance()->stage(this, m_stagedTarget)); });
    }

    void navigate(const QByteArray& url) {
        m_stagedFallback.stop();
        const QUrl direct = QUrl::fromEncoded(url, QUrl::StrictMode);
        if (direct.isValid() && direct.toEncoded() == url) return load(direct);
        // The link is followed in the page shown, or in a staging page that the view's current
        // renderer commits: either way a press starts no process. A renderer stuck in an
        // endless script does neither; after a second the staging page comes from our scheme.
        m_stagedTarget = url;
        const bool rendererRuns = renderProcessPid() > 0;
        // A link to the page shown with a fragment (the statistics URL ends in "#") would only
        // scroll it.
        const QUrl target = QUrl::fromEncoded(url);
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
        if (isMainFrame && url == QUrl::fromEncoded(m_stagedTarget)) m_stagedFallback.stop();
        return true;
    }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString& message) override {
        // Qt WebEngine asks a page's leave question (beforeunload) with this text of its own;
        // nobody sees it, so the view leaves. Every other confirm() is answered "cancel".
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
    QWebEnginePage* createWindow(WebWindowType) override {
        return nullptr;
    }

private:
    QTimer m_stagedFallback;
    QByteArray m_stagedTarget;
    bool m_showsWebPage = false;
};

// The browser inside a web view. Its context menu offers page navigation and copying only:
// nothing that saves, prints or opens another view.
class Browser final : public QWebEngineView {
    Q_DISABLE_COPY_MOVE(Browser)

public:
    explicit Browser(QWidget* parent) : QWebEngineView(parent) {}

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        QList<QAction*> allowed;
        for (const auto action :
             {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Stop,
              QWebEnginePage::Reload, QWebEnginePage::Copy, QWebEnginePage::CopyLinkToClipboard,
              QWebEnginePage::CopyImageToClipboard, QWebEnginePage::CopyImageUrlToClipboard,
              QWebEnginePage::CopyMediaUrlToClipboard}) {
            allowed << page()->action(action);
        }
        // The standard menu's entries for the spot clicked, in its order, less all others.
        const std::unique_ptr<QMenu> standard(createStandardContextMenu());
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (QAction* action : standard->actions()) {
            if (allowed.contains(action)) menu->addAction(action);
        }
        if (menu->isEmpty()) {
            delete menu;
        } else {
            menu->popup(event->globalPos());
        }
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

    void navigate(QWidget* browser, const QByteArray& url) override {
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

// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The browser engine library: Qt WebEngine's pages and views as the web views use them.
#include "browser/browserengine.h"

#include "browser/desktopproxy.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWebEngineCertificateError>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>

namespace {

using namespace std::chrono_literals;

constexpr char navigationScheme[] = "talvimer-navigate";

// url as a script string literal: every byte that could end the string or the script, or is
// not printable ASCII, as the percent escape the wire would carry anyway. Qt escapes "%" too;
// the URL's own escapes are put back.
QByteArray scriptString(const QByteArray& url) {
    return '"' + url.toPercentEncoding("!#$&'()*+,/:;=?@[]^`{|}").replace("%25", "%") + '"';
}

// Script navigations keep escapes as written where QUrl decodes %61 to a. The link is never
// inserted and lives in a script world of our own, so the page's scripts cannot touch it;
// noreferrer makes the request a direct navigation's, _self overrides the page's <base>.
QByteArray followLink(const QByteArray& url) {
    return "{ const link = document.createElementNS('http://www.w3.org/1999/xhtml', 'a');"
           " link.href = " +
           scriptString(url) + "; link.rel = 'noreferrer'; link.target = '_self'; link.click(); }";
}

// A page that goes on to url, where no page of the target's site can follow a link.
QByteArray stagingPage(const QByteArray& url) {
    return "<!DOCTYPE html><meta charset=\"utf-8\"><script>location.replace(" + scriptString(url) +
           ");</script>";
}

// setHtml's data: URL holds 2 MB, and percent-encodes each "%" of the page in three bytes.
constexpr qsizetype maxInPlaceStagingPage = 600 * 1000;

// Known before the engine starts; not local, since local content may not open remote pages.
const bool navigationSchemeRegistered = [] {
    QWebEngineUrlScheme scheme(navigationScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
}();

bool isOwnScheme(const QString& scheme) {
    return scheme == u"qrc" || scheme == QLatin1String(navigationScheme);
}

// The program's own resources and pages are out of reach of web pages: whatever a page asks of
// them fails. The program's own navigations have no initiator.
class OwnResourcesGuard final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl from = info.initiator();
        if (isOwnScheme(info.requestUrl().scheme()) && !from.isEmpty() &&
            !isOwnScheme(from.scheme())) {
            info.block(true);
        }
    }
};

const DesktopProxy& desktopProxy() {
    static const DesktopProxy proxy = ReadDesktopProxy();
    return proxy;
}

// The profile every view shares: the desktop's proxy unless the flags name one, Chinese pages
// asked for. No download is accepted, so Qt cancels and frees each one; cancelling one here
// would keep it for the profile's life.
QWebEngineProfile* sharedProfile() {
    static QWebEngineProfile* const profile = [] {
        const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        const bool explicitProxy =
            flags.contains("--proxy-server") || flags.contains("--proxy-pac-url") ||
            flags.contains("--proxy-auto-detect") || flags.contains("--no-proxy-server");
        if (!explicitProxy && !desktopProxy().chromiumFlags.isEmpty()) {
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + ' ' + desktopProxy().chromiumFlags);
        }
        // The helper processes start with the first profile and would inherit stderr.
        const int saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        auto* started = QWebEngineProfile::defaultProfile();
        if (saved >= 0 && null >= 0) ::dup2(saved, STDERR_FILENO);
        if (null >= 0) ::close(null);
        if (saved >= 0) ::close(saved);
        started->setHttpAcceptLanguage(QStringLiteral("zh-CN"));
        // The profile keeps nothing, yet Chromium makes its directory when a page opens a
        // store (IndexedDB, Web SQL, the file system): no directory can be made below a device.
        started->setPersistentStoragePath(QStringLiteral("/dev/null/talvimer"));
        started->setUrlRequestInterceptor(new OwnResourcesGuard(started));
        return started;
    }();
    return profile;
}

// The staging page from another site, which a new renderer commits whatever the old one does.
class NavigationSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_DISABLE_COPY_MOVE(NavigationSchemeHandler)

public:
    explicit NavigationSchemeHandler(QWebEngineProfile* profile)
        : QWebEngineUrlSchemeHandler(profile) {
        profile->installUrlSchemeHandler(navigationScheme, this);
    }

    static NavigationSchemeHandler* instance() {
        static auto* const handler = new NavigationSchemeHandler(sharedProfile());
        return handler;
    }

    // The URL that makes page go on to target; a page's newer staging replaces its older one.
    // Its name cannot be guessed, and only a navigation the program starts gets it.
    QUrl stage(const QWebEnginePage* page, const QByteArray& target) {
        std::erase_if(m_pending, [page](const auto& entry) { return entry.second.page == page; });
        const QString token = QUuid::createUuid().toString(QUuid::Id128);
        m_pending[token] = {page, target};
        return QUrl(QString::fromLatin1(navigationScheme) + u':' + token);
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const auto found = m_pending.find(job->requestUrl().path());
        if (!job->initiator().isEmpty() || found == m_pending.end()) {
            return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        }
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

    std::map<QString, Pending> m_pending;
};

// A page that opens no dialog or window: a leave question is answered "leave", authentication
// cancelled so the server's own page shows, certificates and permissions refused.
class SilentPage final : public QWebEnginePage {
    Q_DISABLE_COPY_MOVE(SilentPage)

public:
    explicit SilentPage(QObject* parent) : QWebEnginePage(sharedProfile(), parent) {
        // An empty authenticator cancels; left alone, Qt would retry empty credentials.
        connect(this, &QWebEnginePage::authenticationRequired, this,
                [](const QUrl&, QAuthenticator* authenticator) { *authenticator = {}; });
        // A proxy's login from its URL answers once: asked again, the proxy refused it.
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
                [this](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
                    const auto login = desktopProxy().logins.find(proxyHost);
                    if (login == desktopProxy().logins.end() ||
                        !m_proxyLoginsGiven.insert(proxyHost).second) {
                        *authenticator = {};
                        return;
                    }
                    authenticator->setUser(login->second.first);
                    authenticator->setPassword(login->second.second);
                });
        // A link the user opens in a new window opens here, as a new history entry; a script
        // that was not answering a click opens nothing.
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) {
                    if (request.isUserInitiated()) load(request.requestedUrl());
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
        // Only a loaded web page follows a link: a document being replaced would drop it.
        connect(this, &QWebEnginePage::loadStarted, this, [this] { m_showsWebPage = false; });
        connect(this, &QWebEnginePage::loadFinished, this, [this](bool loaded) {
            const QString scheme = url().scheme();
            m_showsWebPage = loaded && (scheme == u"http" || scheme == u"https");
        });
        connect(this, &QWebEnginePage::renderProcessTerminated, this,
                [this] { m_showsWebPage = false; });
        // The target shown: the press has got through.
        connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& shown) {
            if (shown == QUrl::fromEncoded(m_stagedTarget)) m_stagedFallback.stop();
        });
        m_stagedFallback.setSingleShot(true);
        m_stagedFallback.setInterval(1s);
        connect(&m_stagedFallback, &QTimer::timeout, this,
                [this] { load(NavigationSchemeHandler::instance()->stage(this, m_stagedTarget)); });
    }

    void navigate(const QByteArray& url) {
        m_stagedFallback.stop();
        m_stagedTarget = url;
        const QUrl target = QUrl::fromEncoded(url);
        const QUrl shown = this->url();
        const bool visible = isVisible();
        const bool discard = renderProcessPid() > 0 &&
                             (shown.scheme() != target.scheme() || shown.host() != target.host() ||
                              shown.port() != target.port());
        if (discard) {
            // Another site's page runs no script on the way (no leave handler, no timer, no
            // navigation listener): it is discarded first, its history kept. Only a hidden
            // page may be discarded; the next load makes it active again.
            setVisible(false);
            setLifecycleState(LifecycleState::Discarded);
        }
        const bool rendererRuns = renderProcessPid() > 0;
        const QUrl direct = QUrl::fromEncoded(url, QUrl::StrictMode);
        // A link to the page shown plus a fragment (the statistics URL ends in "#") only
        // scrolls.
        const bool onlyScrolls = target.hasFragment() && target.adjusted(QUrl::RemoveFragment) ==
                                                             shown.adjusted(QUrl::RemoveFragment);
        // A script whose answer shows the renderer runs; none where a new renderer takes over.
        QString ping = QStringLiteral("0");
        if (direct.isValid() && direct.toEncoded() == url) {
            load(direct);
        } else if (rendererRuns && m_showsWebPage && !onlyScrolls) {
            // The target's own site follows a link to it in the page shown: no new renderer.
            ping = QString::fromLatin1(followLink(url));
        } else if (rendererRuns && stagingPage(url).size() < maxInPlaceStagingPage) {
            // The staging page in the same renderer.
            setHtml(QString::fromLatin1(stagingPage(url)));
        } else {
            // Our scheme's page, in a renderer of its own.
            load(NavigationSchemeHandler::instance()->stage(this, url));
            ping.clear();
        }
        if (discard) setVisible(visible);
        if (!rendererRuns || ping.isEmpty()) return;
        // A renderer stuck in a script neither answers nor shows the target: after 1 s the
        // press goes by our scheme's page.
        m_stagedFallback.start();
        runJavaScript(ping, QWebEngineScript::ApplicationWorld,
                      [page = QPointer(this)](const QVariant&) {
                          if (page) page->m_stagedFallback.stop();
                      });
    }

    void showMessage(const QString& text) {
        m_stagedFallback.stop();
        setHtml(QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\"><meta charset=\"utf-8\">"
                               "<p style=\"font: 20px sans-serif; margin: 64px 32px\">") +
                text.toHtmlEscaped() + QStringLiteral("</p></html>"));
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // The program's own pages open only as the program opens them, or from its history.
        if (isOwnScheme(url.scheme())) {
            return isMainFrame && (type == NavigationTypeTyped || type == NavigationTypeReload ||
                                   type == NavigationTypeBackForward);
        }
        return true;
    }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString& message) override {
        // Qt asks a page's beforeunload question with this text: leave. Other confirms: cancel.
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
    std::set<QString> m_proxyLoginsGiven;
    bool m_showsWebPage = false;
};

// A context menu of page navigation and copying only: nothing that saves, prints or opens.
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
        // The standard menu's entries for the spot, less all others.
        QMenu* menu = createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (QAction* action : menu->actions()) {
            if (!allowed.contains(action)) menu->removeAction(action);
        }
        if (!menu->isEmpty()) return menu->popup(event->globalPos());
        delete menu;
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
        if (auto* page = silentPage(browser)) page->navigate(url);
    }

    void showMessage(QWidget* browser, const QString& text) override {
        if (auto* page = silentPage(browser)) page->showMessage(text);
    }

private:
    static SilentPage* silentPage(QWidget* browser) {
        const auto* view = qobject_cast<QWebEngineView*>(browser);
        return view ? dynamic_cast<SilentPage*>(view->page()) : nullptr;
    }
};

}  // namespace

extern "C" BrowserEngine* TalvimerBrowserEngine() {
    static Engine engine;
    return &engine;
}

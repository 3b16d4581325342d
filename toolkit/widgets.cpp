// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "widgets.h"

#include <qdrawutil.h>
#include <QAuthenticator>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <map>

namespace {

constexpr char navigationScheme[] = "talvimer-navigate";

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

// QUrl decodes escapes of unreserved characters (%61 becomes a), so a URL that would not
// survive it is handed over inside a tiny page of our own scheme whose script navigates with
// the exact text; script navigations keep escapes as written. The page is a new document from
// a new origin, so it is served whatever state the view's current page is in.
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

    // Returns the URL that makes the view go on to target. Each view has at most one staged
    // navigation; a newer one replaces it, so nothing accumulates.
    QUrl stage(const WebView* view, const std::string& target) {
        const quint64 id = ++m_lastId;
        std::erase_if(m_pending, [view](const auto& entry) { return entry.second.view == view; });
        m_pending[id] = {view, target};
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
        QByteArray page = "<!DOCTYPE html><meta charset=\"utf-8\"><script>location.replace(\"";
        page += scriptString(found->second.target);
        page += "\");</script>";
        m_pending.erase(found);
        auto* body = new QBuffer(job);
        body->setData(page);
        job->reply("text/html", body);
    }

private:
    struct Pending {
        const WebView* view = nullptr;
        std::string target;
    };

    // The URL as the body of a script string literal; bytes that are not plain printable
    // ASCII are percent-escaped, which is how they would reach the wire anyway.
    static QByteArray scriptString(const std::string& url) {
        static constexpr char hex[] = "0123456789ABCDEF";
        QByteArray out;
        out.reserve(static_cast<qsizetype>(url.size()));
        for (const unsigned char byte : url) {
            if (byte < 0x20 || byte >= 0x7F) {
                out += '%';
                out += hex[byte >> 4];
                out += hex[byte & 15];
            } else if (byte == '"' || byte == '\\' || byte == '<' || byte == '>') {
                out += "\\x";
                out += hex[byte >> 4];
                out += hex[byte & 15];
            } else {
                out += static_cast<char>(byte);
            }
        }
        return out;
    }

    quint64 m_lastId = 0;
    std::map<quint64, Pending> m_pending;
};

}  // namespace

void RegisterNavigationScheme() {
    QWebEngineUrlScheme scheme(navigationScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Not a local scheme: local content may not navigate to remote pages.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

StatusBar::StatusBar(QWidget* parent, std::span<const StatusPartDescription> parts, int height)
    : QWidget(parent), m_height(height) {
    for (const auto& part : parts) m_parts.push_back({part.width, QString::fromUtf8(part.text)});
    setFocusPolicy(Qt::NoFocus);
    parent->installEventFilter(this);
}

void StatusBar::setPartText(int index, const QString& text) {
    if (index < 0 || index >= partCount()) return;
    m_parts[index].text = text;
    update(partRect(index));
    ReportStatusPartChanged(this, index);
}

QString StatusBar::partText(int index) const {
    if (index < 0 || index >= partCount()) return {};
    return m_parts[index].text;
}

QRect StatusBar::partRect(int index) const {
    int left = 0;
    for (int i = 0; i < index; ++i) left += m_parts[i].width;
    return {left, 0, m_parts[index].width, height()};
}

bool StatusBar::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) dock();
    return handled;
}

bool StatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) dock();
    return QWidget::eventFilter(watched, event);
}

void StatusBar::dock() {
    QWidget* parent = parentWidget();
    if (!parent || m_docking) return;
    const QRect docked(0, parent->height() - m_height, parent->width(), m_height);
    if (geometry() == docked) return;
    m_docking = true;
    setGeometry(docked);
    m_docking = false;
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int i = 0; i < partCount(); ++i) {
        // Each part keeps the classic sunken border whatever the style draws for status bars.
        const QRect part = partRect(i).adjusted(0, 2, -2, 0);
        qDrawShadePanel(&painter, part, palette(), true, 1);
        const QRect inside = part.adjusted(3, 1, -3, -1);
        const QString shown =
            painter.fontMetrics().elidedText(m_parts[i].text, Qt::ElideRight, inside.width());
        painter.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
}

SilentPage::SilentPage(QObject* parent) : QWebEnginePage(sharedProfile(), parent) {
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
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
}

void SilentPage::javaScriptAlert(const QUrl&, const QString&) {}
bool SilentPage::javaScriptConfirm(const QUrl&, const QString& message) {
    // Qt WebEngine asks a page's leave question (beforeunload) through this call, with this
    // text of its own. Nobody sees the question, so the view leaves: a press or a link always
    // goes where it was sent. Every other confirm() is answered "cancel".
    return message == QCoreApplication::translate("QWebEnginePage",
                                                  "Are you sure you want to leave this page? "
                                                  "Changes that you made may not be saved.");
}
bool SilentPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
    return false;
}
void SilentPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                          const QString&) {}
QStringList SilentPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) {
    return {};
}
QWebEnginePage* SilentPage::createWindow(WebWindowType) {
    return nullptr;
}

Browser::Browser(QWidget* parent) : QWebEngineView(parent) {}

void Browser::childEvent(QChildEvent* event) {
    QWebEngineView::childEvent(event);
    // The widget that shows the page (a new one for each renderer) takes the focus; without the
    // view's name a screen reader would announce nothing there.
    if (event->type() == QEvent::ChildPolished && event->child()->isWidgetType()) {
        static_cast<QWidget*>(event->child())->setAccessibleName(accessibleName());
        KeepOffscreenWindowsFromScreenReaders();
    }
}

void Browser::contextMenuEvent(QContextMenuEvent* event) {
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

WebView::WebView(QWidget* parent, int textSizeLevel)
    : QWidget(parent), m_textSizeLevel(textSizeLevel) {}

QWebEngineView* WebView::browser() {
    if (m_browser) return m_browser;
    m_browser = new Browser(this);
    m_browser->setAccessibleName(accessibleName());
    auto* page = new SilentPage(m_browser);
    m_browser->setPage(page);
    page->setZoomFactor(zoomForLevel(m_textSizeLevel));
    m_browser->setGeometry(rect());
    m_browser->setFocusPolicy(focusPolicy());
    setFocusProxy(m_browser);
    m_browser->show();
    return m_browser;
}

void WebView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_browser) m_browser->setGeometry(rect());
}

double WebView::zoomForLevel(int level) {
    static constexpr std::array<double, 5> factors = {0.75, 0.9, 1.0, 1.2, 1.5};
    return factors[static_cast<std::size_t>(std::clamp(level, 0, 4))];
}

void WebView::navigate(const std::string& url) {
    QWebEngineView* view = browser();
    m_lastSentUrl = url;
    ++m_sendCount;
    const QByteArray bytes = QByteArray::fromStdString(url);
    const QUrl direct = QUrl::fromEncoded(bytes, QUrl::StrictMode);
    if (direct.isValid() && direct.toEncoded() == bytes) {
        view->load(direct);
    } else {
        view->load(NavigationSchemeHandler::instance()->stage(this, url));
    }
}

ToolkitWindow::ToolkitWindow(const WindowDescription& description)
    : m_bindings(description.bindings.begin(), description.bindings.end()) {}

void ToolkitWindow::raiseEvent(WindowEvent event) {
    const QByteArray name = objectName().toUtf8();
    for (const auto& binding : m_bindings) {
        if (binding.event == event && binding.handler && name == binding.source) binding.handler();
    }
}

void ToolkitWindow::startReportingSizeChanges() {
    m_reporting = true;
    m_reportedSize = clientSize();
    m_reportedPosition = pos();
}

void ToolkitWindow::setFocusCycle(std::vector<QWidget*> controls) {
    m_focusCycle.assign(controls.begin(), controls.end());
}

bool ToolkitWindow::focusNextPrevChild(bool next) {
    // Qt's own focus chain loses this order when a web view swaps its inner widget, which it
    // does for each new renderer, so the cycle is walked here.
    const auto count = static_cast<int>(m_focusCycle.size());
    if (count == 0) return QWidget::focusNextPrevChild(next);
    QWidget* focus = focusWidget();
    int current = -1;
    for (int i = 0; i < count; ++i) {
        QWidget* control = m_focusCycle[static_cast<std::size_t>(i)];
        if (control && focus && (control == focus || control->isAncestorOf(focus))) current = i;
    }
    const int start = current >= 0 ? current : (next ? count - 1 : 0);
    for (int step = 1; step <= count; ++step) {
        const int index = (start + (next ? step : count - step)) % count;
        QWidget* control = m_focusCycle[static_cast<std::size_t>(index)];
        if (!control || !control->isEnabled() || !control->isVisible()) continue;
        control->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

void ToolkitWindow::reportSizeIfChanged() {
    if (!m_reporting || clientSize() == m_reportedSize) return;
    m_reportedSize = clientSize();
    raiseEvent(WindowEvent::SizeChanged);
}

void ToolkitWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reportSizeIfChanged();
}

void ToolkitWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!m_reporting || pos() == m_reportedPosition) return;
    m_reportedPosition = pos();
    raiseEvent(WindowEvent::PositionChanged);
}

void ToolkitWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) reportSizeIfChanged();
}

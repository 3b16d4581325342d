// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What screen readers see of the toolkit's own widgets beyond what Qt gives every widget.
#include "widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <vector>

namespace {

// Between the parts of the status bar where its whole text is read at once.
constexpr char16_t partSeparator[] = u"  ";

// One part of the status bar: a label named by the text it shows.
class StatusPartAccessible final : public QAccessibleInterface {
public:
    StatusPartAccessible(StatusBar* bar, int index) : m_bar(bar), m_index(index) {}

    bool isValid() const override { return m_bar && m_index < m_bar->partCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(m_bar.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        if (!m_bar || (kind != QAccessible::Name && kind != QAccessible::Value)) return {};
        return m_bar->partText(m_index);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!m_bar) return {};
        const QRect part = m_bar->partRect(m_index);
        return {m_bar->mapToGlobal(part.topLeft()), part.size()};
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !m_bar || !m_bar->isVisible();
        return state;
    }

private:
    QPointer<StatusBar> m_bar;
    int m_index = 0;
};

// The status bar paints its parts itself, so a screen reader learns their texts from here: one
// label per part, and the whole bar as one read-only text.
class StatusBarAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit StatusBarAccessible(StatusBar* bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}

    ~StatusBarAccessible() override {
        for (QAccessible::Id id : m_partIds) QAccessible::deleteAccessibleInterface(id);
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return wholeText();
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return bar()->partCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Made once and kept: a screen reader knows each part by the same object all along.
        while (m_partIds.size() <= static_cast<std::size_t>(index)) {
            const int next = static_cast<int>(m_partIds.size());
            m_partIds.push_back(QAccessible::registerAccessibleInterface(
                new StatusPartAccessible(const_cast<StatusBar*>(bar()), next)));
        }
        return QAccessible::accessibleInterface(m_partIds[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child) return i;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i) {
            if (bar()->partRect(i).contains(local)) return child(i);
        }
        return nullptr;
    }

    // Read-only text: no cursor, no selection.
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString whole = wholeText();
        if (endOffset < 0 || endOffset > whole.size()) endOffset = static_cast<int>(whole.size());
        if (startOffset < 0 || startOffset > endOffset) return {};
        return whole.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(wholeText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    const StatusBar* bar() const { return static_cast<const StatusBar*>(widget()); }

    QString wholeText() const {
        QStringList parts;
        for (int i = 0; i < bar()->partCount(); ++i) {
            if (!bar()->partText(i).isEmpty()) parts << bar()->partText(i);
        }
        return parts.join(QStringView(partSeparator));
    }

    mutable std::vector<QAccessible::Id> m_partIds;
};

QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    if (className == QLatin1String("StatusBar")) {
        if (auto* bar = qobject_cast<StatusBar*>(object)) return new StatusBarAccessible(bar);
    }
    // A plain widget would be a filler; screen readers look for a frame at the top.
    if (className == QLatin1String("ToolkitWindow")) {
        if (auto* window = qobject_cast<ToolkitWindow*>(object)) {
            return new QAccessibleWidget(window, QAccessible::Window);
        }
    }
    return nullptr;
}

// Qt's AT-SPI bridge: the name of its connection to the accessibility bus, and the path under
// which it serves every accessible object (…/root for the application, …/<id> for the rest).
constexpr char bridgeConnection[] = "a11y";
constexpr char accessiblePath[] = "/org/a11y/atspi/accessible";
constexpr char rootPath[] = "/org/a11y/atspi/accessible/root";
constexpr char nullPath[] = "/org/a11y/atspi/null";
constexpr char propertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char accessibleInterface[] = "org.a11y.atspi.Accessible";

// Qt 6.4's bridge reads a second argument of every Properties call, which GetAll does not have:
// it reads past the end of the argument list and crashes about every other time. This object
// takes the bridge's place on the bus, answers GetAll itself and hands everything else on.
class PropertiesGuard final : public QDBusVirtualObject {
public:
    PropertiesGuard(QDBusVirtualObject* bridge, QObject* parent)
        : QDBusVirtualObject(parent), m_bridge(bridge) {}

    QString introspect(const QString& path) const override {
        return m_bridge ? m_bridge->introspect(path) : QString();
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() == QLatin1String(propertiesInterface)) {
            const QVariantList arguments = message.arguments();
            const bool getAll = message.member() == QLatin1String("GetAll");
            const qsizetype wanted = getAll ? 1 : message.member() == QLatin1String("Set") ? 3 : 2;
            if (arguments.size() != wanted) {
                return connection.send(message.createErrorReply(
                    QDBusError::InvalidArgs, QStringLiteral("wrong number of arguments")));
            }
            if (getAll) return connection.send(answerGetAll(message, connection));
        }
        return m_bridge && m_bridge->handleMessage(message, connection);
    }

private:
    static QAccessibleInterface* interfaceAt(const QString& path) {
        if (path == QLatin1String(rootPath)) return QAccessible::queryAccessibleInterface(qApp);
        const QString prefix = QLatin1String(accessiblePath) + u'/';
        if (!path.startsWith(prefix)) return nullptr;
        bool number = false;
        const uint id = QStringView(path).mid(prefix.size()).toUInt(&number);
        return number ? QAccessible::accessibleInterface(id) : nullptr;
    }

    static QString pathOf(const QAccessibleInterface* object) {
        if (!object) return QLatin1String(nullPath);
        if (object->role() == QAccessible::Application) return QLatin1String(rootPath);
        const auto id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(object));
        return QLatin1String(accessiblePath) + u'/' + QString::number(id);
    }

    // The Accessible interface's properties as the bridge gives them one by one. The other
    // interfaces' properties are refused rather than left out, so that a client reads them with
    // Get instead of taking them for absent.
    static QDBusMessage answerGetAll(const QDBusMessage& message,
                                     const QDBusConnection& connection) {
        QAccessibleInterface* object = interfaceAt(message.path());
        if (!object || !object->isValid()) {
            return message.createErrorReply(QDBusError::UnknownObject, message.path());
        }
        if (message.arguments().constFirst().toString() != QLatin1String(accessibleInterface)) {
            return message.createErrorReply(QDBusError::NotSupported,
                                            QStringLiteral("read these properties with Get"));
        }
        QDBusArgument parent;
        parent.beginStructure();
        parent << connection.baseService() << QDBusObjectPath(pathOf(object->parent()));
        parent.endStructure();
        const QVariantMap values = {
            {QStringLiteral("Name"), object->text(QAccessible::Name)},
            {QStringLiteral("Description"), object->text(QAccessible::Description)},
            {QStringLiteral("ChildCount"), object->childCount()},
            {QStringLiteral("Parent"), QVariant::fromValue(parent)},
        };
        return message.createReply(QVariant::fromValue(values));
    }

    QPointer<QDBusVirtualObject> m_bridge;
};

// Puts the guard in front of the bridge once the bridge serves the accessibility bus.
void guardBridge() {
    QDBusConnection connection(QString::fromLatin1(bridgeConnection));
    if (!connection.isConnected()) return;
    QObject* registered = connection.objectRegisteredAt(QLatin1String(accessiblePath));
    auto* bridge = qobject_cast<QDBusVirtualObject*>(registered);
    if (!bridge || dynamic_cast<PropertiesGuard*>(bridge)) return;
    connection.unregisterObject(QLatin1String(accessiblePath), QDBusConnection::UnregisterTree);
    auto* guard = new PropertiesGuard(bridge, bridge);
    if (!connection.registerVirtualObject(QLatin1String(accessiblePath), guard,
                                          QDBusConnection::SubPath)) {
        delete guard;
        connection.registerVirtualObject(QLatin1String(accessiblePath), bridge,
                                         QDBusConnection::SubPath);
    }
}

// The bridge registers itself right after it turns accessibility on, so the guard follows
// from the event loop.
class BridgeWatcher final : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override {
        if (active) QTimer::singleShot(0, qApp, guardBridge);
    }
};

// A web view moves the focus on by itself: from the view into its browser once the browser
// exists, and into a new page widget for each renderer. A screen reader would announce the
// view at every step; it hears the focus come into a view, not these moves inside it.
QPointer<WebView> focusedView;
QAccessible::UpdateHandler platformHandler = nullptr;

WebView* webViewOf(QObject* object) {
    for (; object; object = object->parent()) {
        if (auto* view = qobject_cast<WebView*>(object)) return view;
    }
    return nullptr;
}

void passOn(QAccessibleEvent* event) {
    // Qt hands an event to the platform only when no handler is installed.
    const QAccessible::UpdateHandler installed = QAccessible::installUpdateHandler(platformHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(installed);
}

void tellScreenReaders(QAccessibleEvent* event) {
    // Only the view's widgets count: the page's own links and fields are plain objects below
    // them, and their focus is always told.
    if (event->type() == QAccessible::Focus && event->object() && event->object()->isWidgetType()) {
        WebView* view = webViewOf(event->object());
        const bool withinView = view && view == focusedView;
        focusedView = view;
        if (withinView) return;
    }
    passOn(event);
}

}  // namespace

void RegisterAccessibleWidgets() {
    const QAccessible::UpdateHandler previous =
        QAccessible::installUpdateHandler(tellScreenReaders);
    if (previous != tellScreenReaders) platformHandler = previous;
    // Coming back to the window from another (a menu, another program), the focus is told
    // again, wherever it is.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* window) {
        if (focusedView && focusedView->window()->windowHandle() != window) focusedView = nullptr;
    });
    QAccessible::installFactory(accessibleFor);
    static BridgeWatcher watcher;
    QAccessible::installActivationObserver(&watcher);
    if (QAccessible::isActive()) QTimer::singleShot(0, qApp, guardBridge);
}

void KeepOffscreenWindowsFromScreenReaders() {
    // A web view draws through Qt Quick into a window that never gets a native window of its
    // own. Qt would list each as another top-level frame ("Offscreen") beside the real window;
    // it leaves popups out of that list, and for a window never shown the type changes nothing
    // else.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->inherits("QQuickWindow") && !window->handle() && window->type() == Qt::Window) {
            window->setFlags(window->flags() | Qt::Popup);
        }
    }
}

void ReportStatusPartChanged(StatusBar* bar, int index) {
    if (!QAccessible::isActive()) return;
    QAccessibleInterface* barInterface = QAccessible::queryAccessibleInterface(bar);
    if (QAccessibleInterface* part = barInterface ? barInterface->child(index) : nullptr) {
        QAccessibleEvent renamed(part, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
}

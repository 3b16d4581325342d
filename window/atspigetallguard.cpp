// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// Qt 6.4's AT-SPI bridge reads a second argument of every Properties call, which GetAll does
// not have, and crashes about every other time (QTBUG-107897). An object of ours takes the
// bridge's place, answers GetAll and hands everything else on. Kept through 6.8 so that clients
// meet one answer on every release; delete once the oldest Qt built on answers GetAll itself.
#include "window/guards.h"

#include <QtGlobal>

#if QT_VERSION < QT_VERSION_CHECK(6, 9, 0)

#include <QAccessible>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QTimer>

namespace {

// Qt's bridge: its connection and where it serves each object (…/root, …/<id>).
constexpr char bridgeConnection[] = "a11y";
constexpr char accessiblePath[] = "/org/a11y/atspi/accessible";
constexpr char rootPath[] = "/org/a11y/atspi/accessible/root";
constexpr char nullPath[] = "/org/a11y/atspi/null";
constexpr char propertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char accessibleInterface[] = "org.a11y.atspi.Accessible";

// Refuses Properties calls with the wrong number of arguments, answers GetAll.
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
        // Every path here lies under accessiblePath; no object's id is 0.
        return QAccessible::accessibleInterface(path.section(u'/', -1).toUInt());
    }

    static QString pathOf(const QAccessibleInterface* object) {
        if (!object) return QLatin1String(nullPath);
        if (object->role() == QAccessible::Application) return QLatin1String(rootPath);
        const auto id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(object));
        return QLatin1String(accessiblePath) + u'/' + QString::number(id);
    }

    // The Accessible interface's properties as Get gives them; others refused, so that a
    // client reads them with Get.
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

// The bridge registers itself just after accessibility turns on.
class BridgeWatcher final : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override {
        if (active) QTimer::singleShot(0, qApp, guardBridge);
    }
};

}  // namespace

void GuardAtSpiGetAll() {
    static BridgeWatcher watcher;
    QAccessible::installActivationObserver(&watcher);
    if (QAccessible::isActive()) QTimer::singleShot(0, qApp, guardBridge);
}

#else

void GuardAtSpiGetAll() {}

#endif

#pragma once

// The real window read the way a screen reader reads it: a private session D-Bus with
// at-spi2-core's accessibility bus (and, once a program asks for it, its registry) for as long as
// the object lives, and calls over that bus to find a program's widgets and read their texts.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QString>
#include <QVariant>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SpawnProcess.h"
#include "SyxImages.h"

namespace a11y {

// A session bus (dbus-daemon) and at-spi2-core's bus launcher on it, which starts the
// accessibility bus at once; the registry is started on that bus when the first program
// registers. All of them share one process group, which the destructor ends as a whole; their
// sockets lie in a folder of the object's own, removed with it.
class AccessibilityBus {
  public:
    explicit AccessibilityBus(const std::string& display) {
        posix_spawnattr_t group;
        posix_spawnattr_init(&group);
        posix_spawnattr_setflags(&group, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&group, 0);
        // dbus-daemon writes its address once it accepts clients.
        const std::string address = SpawnAndReadReadyLine(
            [&](int fd) {
                return std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                "--address=unix:dir=" + m_runtime.path().string(),
                                                "--print-address=" + std::to_string(fd)};
            },
            m_daemon, &group);
        if (m_daemon <= 0 || address.empty()) {
            posix_spawnattr_destroy(&group);
            m_error = "dbus-daemon did not start (is the dbus-daemon package installed?)";
            return;
        }
        m_address = address;

        posix_spawnattr_setpgroup(&group, m_daemon);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> environment = Environment();
        environment.push_back("DISPLAY=" + display);
        m_launcher =
            SpawnProcess({kLauncher, "--launch-immediately"}, environment, &actions, &group);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&group);
        if (m_launcher <= 0)
            m_error = std::string(kLauncher) + " did not start (is at-spi2-core installed?)";
    }

    ~AccessibilityBus() {
        if (m_daemon <= 0)
            return;
        // The launcher ends the accessibility bus it started; the registry ends with its bus.
        kill(-m_daemon, SIGTERM);
        for (pid_t pid : {m_launcher, m_daemon})
            if (pid > 0)
                waitpid(pid, nullptr, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (kill(-m_daemon, 0) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(-m_daemon, SIGKILL);
    }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Why the buses are not there; empty once both processes started.
    const std::string& Error() const { return m_error; }

    // What a program needs in its environment to be read over the bus: the session bus, and
    // Qt's accessibility turned on whether or not a screen reader runs.
    std::vector<std::string> Environment() const {
        return {"DBUS_SESSION_BUS_ADDRESS=" + m_address,
                "XDG_RUNTIME_DIR=" + m_runtime.path().string(),
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
    }

    // The address of the accessibility bus, once the launcher gives it (within `timeout`). Needs
    // a QCoreApplication.
    std::optional<QString> AccessibilityAddress(std::chrono::milliseconds timeout) const {
        if (!m_error.empty())
            return std::nullopt;
        const QString name = QString::fromStdString("session-" + m_address);
        std::optional<QString> address;
        {
            QDBusConnection session =
                QDBusConnection::connectToBus(QString::fromStdString(m_address), name);
            const QDBusMessage ask = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                                    "org.a11y.Bus", "GetAddress");
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            while (!address && session.isConnected() &&
                   std::chrono::steady_clock::now() < deadline) {
                const QDBusMessage reply = session.call(ask, QDBus::Block, 5000);
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                    address = reply.arguments().at(0).toString();
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        QDBusConnection::disconnectFromBus(name);
        return address;
    }

  private:
    static constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

    TempFolder m_runtime;
    pid_t m_daemon = -1;
    pid_t m_launcher = -1;
    std::string m_address;
    std::string m_error;
};

// One object of a program's accessible tree: the bus name of its program and its path.
struct Object {
    QString service;
    QString path;
};

// Calls over the accessibility bus, as a screen reader makes them. Needs a QCoreApplication.
class Reader {
  public:
    explicit Reader(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, "a11y-" + address)) {}
    ~Reader() {
        const QString name = m_bus.name();
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool Connected() const { return m_bus.isConnected(); }

    // The programs registered on the bus.
    std::vector<Object> Applications() {
        return Children({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"});
    }

    std::vector<Object> Children(const Object& object) {
        std::vector<Object> children;
        const QDBusMessage reply = Call(object, kAccessible, "GetChildren", {});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return children;
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd())
            children.push_back(ReadReference(list));
        list.endArray();
        return children;
    }

    // The accessible name (a widget's accessible name, a label's or a cell's text).
    QString Name(const Object& object) {
        const QDBusMessage reply =
            Call(object, "org.freedesktop.DBus.Properties", "Get", {kAccessible, "Name"});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().at(0).value<QDBusVariant>().variant().toString();
    }

    // The first object at or below `root` (depth first) whose name `matches`.
    template <typename Match>
    std::optional<Object> Find(const Object& root, const Match& matches, int depth = 16) {
        if (matches(Name(root)))
            return root;
        if (depth == 0)
            return std::nullopt;
        for (const Object& child : Children(root))
            if (auto found = Find(child, matches, depth - 1))
                return found;
        return std::nullopt;
    }

    // A table's row count; -1 when `table` is no table.
    int RowCount(const Object& table) {
        const QDBusMessage reply =
            Call(table, "org.freedesktop.DBus.Properties", "Get", {kTable, "NRows"});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return -1;
        return reply.arguments().at(0).value<QDBusVariant>().variant().toInt();
    }

    // The column of a table whose header reads `header`; -1 when there is none.
    int ColumnNamed(const Object& table, const QString& header) {
        const QDBusMessage count =
            Call(table, "org.freedesktop.DBus.Properties", "Get", {kTable, "NColumns"});
        if (count.type() != QDBusMessage::ReplyMessage || count.arguments().isEmpty())
            return -1;
        const int columns = count.arguments().at(0).value<QDBusVariant>().variant().toInt();
        for (int column = 0; column < columns; ++column) {
            const QDBusMessage reply = Call(table, kTable, "GetColumnDescription", {column});
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                reply.arguments().at(0).toString() == header)
                return column;
        }
        return -1;
    }

    std::optional<Object> Cell(const Object& table, int row, int column) {
        const QDBusMessage reply = Call(table, kTable, "GetAccessibleAt", {row, column});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return ReadReference(reply.arguments().at(0).value<QDBusArgument>());
    }

    bool RowSelected(const Object& table, int row) {
        const QDBusMessage reply = Call(table, kTable, "IsRowSelected", {row});
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().at(0).toBool();
    }

    // Whether the object has the keyboard focus (AT-SPI's state FOCUSED).
    bool Focused(const Object& object) {
        const QDBusMessage reply = Call(object, kAccessible, "GetState", {});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        const QList<uint> states = qdbus_cast<QList<uint>>(reply.arguments().at(0));
        constexpr uint kFocused = 12;
        return !states.isEmpty() && (states[0] & (1u << kFocused)) != 0;
    }
    // The object at or below `root` (depth first) that has the keyboard focus, and the objects
    // above it up to `root`, nearest first.
    std::optional<std::vector<Object>> FindFocused(const Object& root, int depth = 16) {
        if (Focused(root))
            return std::vector<Object>{root};
        if (depth == 0)
            return std::nullopt;
        for (const Object& child : Children(root))
            if (auto found = FindFocused(child, depth - 1)) {
                found->push_back(root);
                return found;
            }
        return std::nullopt;
    }

    // An object's place and size on the screen, in the screen's pixels: x, y, width, height.
    std::optional<std::array<int, 4>> Extents(const Object& object) {
        const QDBusMessage reply = Call(object, "org.a11y.atspi.Component", "GetExtents",
                                        {QVariant::fromValue(0u)});  // screen coordinates
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        const QDBusArgument box = reply.arguments().at(0).value<QDBusArgument>();
        std::array<int, 4> extents{};
        box.beginStructure();
        box >> extents[0] >> extents[1] >> extents[2] >> extents[3];
        box.endStructure();
        return extents;
    }

    // The middle of an object on the screen, in the screen's pixels.
    std::optional<std::pair<int, int>> ScreenCentre(const Object& object) {
        const QDBusMessage reply = Call(object, "org.a11y.atspi.Component", "GetExtents",
                                        {QVariant::fromValue(0u)});  // screen coordinates
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        const QDBusArgument box = reply.arguments().at(0).value<QDBusArgument>();
        int x = 0, y = 0, width = 0, height = 0;
        box.beginStructure();
        box >> x >> y >> width >> height;
        box.endStructure();
        if (width <= 0 || height <= 0)
            return std::nullopt;
        return std::make_pair(x + width / 2, y + height / 2);
    }

  private:
    static constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
    static constexpr const char* kTable = "org.a11y.atspi.Table";

    QDBusMessage Call(const Object& object, const QString& interface, const QString& method,
                      const QVariantList& arguments) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(object.service, object.path, interface, method);
        call.setArguments(arguments);
        return m_bus.call(call, QDBus::Block, 5000);
    }

    static Object ReadReference(const QDBusArgument& argument) {
        Object object;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> object.service >> path;
        argument.endStructure();
        object.path = path.path();
        return object;
    }

    QDBusConnection m_bus;
};

}  // namespace a11y

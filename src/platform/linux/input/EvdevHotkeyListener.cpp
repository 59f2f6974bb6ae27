#include "platform/linux/input/EvdevHotkeyListener.h"

#include "input/InputLogging.h"
#include "input/KeyCodes.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <map>

#include <cerrno>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

namespace velka::linux_input {

namespace {

struct Device {
    QString path;
    int fd = -1;
    libevdev* dev = nullptr;
    QSocketNotifier* notifier = nullptr;
    QSet<quint16> down;

    ~Device()
    {
        if (notifier) {
            notifier->setEnabled(false);
            delete notifier;
        }
        if (dev) {
            libevdev_free(dev);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

bool isKeyboard(libevdev* dev)
{
    if (qstrcmp(libevdev_get_name(dev), EvdevHotkeyListener::virtualKeyboardName()) == 0) {
        return false;
    }
    return libevdev_has_event_type(dev, EV_KEY) && libevdev_has_event_code(dev, EV_KEY, KEY_A)
        && libevdev_has_event_code(dev, EV_KEY, KEY_Z) && libevdev_has_event_code(dev, EV_KEY, KEY_SPACE);
}

std::unique_ptr<Device> openKeyboard(const QString& path)
{
    auto device = std::make_unique<Device>();
    device->path = path;
    device->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (device->fd < 0) {
        return nullptr;
    }
    if (libevdev_new_from_fd(device->fd, &device->dev) < 0) {
        device->dev = nullptr;
        return nullptr;
    }
    if (!isKeyboard(device->dev)) {
        return nullptr;
    }
    return device;
}

QStringList eventNodes(const QString& directory)
{
    QStringList out;
    const QDir dir(directory);
    for (const QString& name : dir.entryList({QStringLiteral("event*")}, QDir::System | QDir::Files, QDir::Name)) {
        out << dir.filePath(name);
    }
    return out;
}

} // namespace

const char* EvdevHotkeyListener::virtualKeyboardName()
{
    return "Velka virtual keyboard";
}

struct EvdevHotkeyListener::Impl {
    QString directory;
    Callbacks callbacks;
    KeyboardStateTracker tracker;
    std::map<QString, std::unique_ptr<Device>> devices;
    QFileSystemWatcher* watcher = nullptr;
    QObject* context = nullptr;

    ~Impl()
    {
        devices.clear();
        delete watcher;
        delete context;
    }

    void deliver(std::optional<HotkeyKeyEvent> event)
    {
        if (event && callbacks.onKeyEvent) {
            callbacks.onKeyEvent(*event);
        }
    }

    void scan()
    {
        for (const QString& path : eventNodes(directory)) {
            if (devices.count(path)) {
                continue;
            }
            auto device = openKeyboard(path);
            if (!device) {
                continue;
            }
            // Modifiers already held when we start count as down.
            for (quint16 code : {29, 42, 54, 56, 97, 100, 125, 126, 0x1d0}) {
                if (libevdev_has_event_code(device->dev, EV_KEY, code)
                    && libevdev_get_event_value(device->dev, EV_KEY, code) == 1) {
                    device->down.insert(code);
                    tracker.handle(code, KeyboardStateTracker::Action::press);
                }
            }
            device->notifier = new QSocketNotifier(device->fd, QSocketNotifier::Read);
            const QString key = path;
            QObject::connect(device->notifier, &QSocketNotifier::activated, context, [this, key] { read(key); });
            qCDebug(lcHotkey).noquote() << QStringLiteral("[Hotkey] keyboard %1 (%2)")
                                               .arg(path, QString::fromUtf8(libevdev_get_name(device->dev)));
            devices.emplace(path, std::move(device));
        }
    }

    void release(Device& device)
    {
        for (quint16 code : std::as_const(device.down)) {
            deliver(tracker.handle(code, KeyboardStateTracker::Action::release));
        }
        device.down.clear();
    }

    void remove(const QString& path)
    {
        auto it = devices.find(path);
        if (it == devices.end()) {
            return;
        }
        qCDebug(lcHotkey).noquote() << QStringLiteral("[Hotkey] keyboard %1 went away").arg(path);
        release(*it->second);
        devices.erase(it);
    }

    void apply(Device& device, const input_event& ev, bool silent)
    {
        if (ev.type != EV_KEY) {
            return;
        }
        const quint16 code = quint16(ev.code);
        KeyboardStateTracker::Action action;
        if (ev.value == 0) {
            action = KeyboardStateTracker::Action::release;
            device.down.remove(code);
        } else if (ev.value == 1) {
            action = KeyboardStateTracker::Action::press;
            device.down.insert(code);
        } else {
            action = KeyboardStateTracker::Action::repeat;
        }
        auto event = tracker.handle(code, action);
        if (!silent) {
            deliver(event);
        }
    }

    void read(const QString& path)
    {
        auto it = devices.find(path);
        if (it == devices.end()) {
            return;
        }
        Device& device = *it->second;
        for (int guard = 0; guard < 4096; ++guard) {
            input_event ev{};
            int rc = libevdev_next_event(device.dev, LIBEVDEV_READ_FLAG_NORMAL, &ev);
            if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
                apply(device, ev, false);
            } else if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                // The kernel dropped events: key-ups may be lost. Resynchronise the key state quietly
                // and let the monitor end a held dictation.
                while (rc == LIBEVDEV_READ_STATUS_SYNC || rc == LIBEVDEV_READ_STATUS_SUCCESS) {
                    rc = libevdev_next_event(device.dev, LIBEVDEV_READ_FLAG_SYNC, &ev);
                    if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                        apply(device, ev, true);
                    }
                }
                if (callbacks.onDisabled) {
                    callbacks.onDisabled();
                }
            } else if (rc == -EAGAIN) {
                return;
            } else {
                // ENODEV and every other read error: the device is gone. Its node keeps reading as
                // ready until it is closed, so stop watching it at once.
                if (device.notifier) {
                    device.notifier->setEnabled(false);
                }
                QTimer::singleShot(0, context, [this, path] { remove(path); });
                return;
            }
        }
    }
};

EvdevHotkeyListener::EvdevHotkeyListener(QString deviceDirectory) : d(std::make_unique<Impl>())
{
    d->directory = std::move(deviceDirectory);
}

EvdevHotkeyListener::~EvdevHotkeyListener() = default;

bool EvdevHotkeyListener::hasReadableKeyboard(const QString& deviceDirectory)
{
    for (const QString& path : eventNodes(deviceDirectory)) {
        if (openKeyboard(path)) {
            return true;
        }
    }
    return false;
}

bool EvdevHotkeyListener::start(const std::vector<HotkeySuppressedCombination>& suppress, Callbacks callbacks)
{
    if (!suppress.empty()) {
        return false; // grabbing whole keyboards would take them from the desktop
    }
    d->callbacks = std::move(callbacks);
    d->context = new QObject();
    d->scan();
    if (d->devices.empty()) {
        qCWarning(lcHotkey) << "[Hotkey] no readable keyboard under" << d->directory
                            << "(is the user in the input group?)";
        return false;
    }
    d->watcher = new QFileSystemWatcher({d->directory});
    QObject::connect(d->watcher, &QFileSystemWatcher::directoryChanged, d->context, [impl = d.get()] {
        // udev sets the permissions of a new node a moment after it appears: look now and again.
        impl->scan();
        QTimer::singleShot(500, impl->context, [impl] { impl->scan(); });
        QTimer::singleShot(2000, impl->context, [impl] { impl->scan(); });
    });
    return true;
}

quint64 EvdevHotkeyListener::currentModifierFlags() const
{
    return d->tracker.flags();
}

int EvdevHotkeyListener::deviceCount() const
{
    return int(d->devices.size());
}

} // namespace velka::linux_input

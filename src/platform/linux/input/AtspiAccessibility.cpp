#include "platform/linux/input/AtspiAccessibility.h"

#include "input/InputLogging.h"
#include "input/TextInsertionService.h"

#include <QElapsedTimer>

// GLib names a struct member "signals", which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace velka::linux_input {

namespace {

template<typename T>
struct GObjectRef {
    T* ptr = nullptr;
    GObjectRef() = default;
    explicit GObjectRef(T* p) : ptr(p) {}
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    GObjectRef(GObjectRef&& o) noexcept : ptr(std::exchange(o.ptr, nullptr)) {}
    ~GObjectRef()
    {
        if (ptr) {
            g_object_unref(ptr);
        }
    }
    explicit operator bool() const { return ptr != nullptr; }
};

bool clearError(GError*& error)
{
    if (error) {
        g_error_free(error);
        error = nullptr;
        return true;
    }
    return false;
}

QString takeString(gchar* text)
{
    if (!text) {
        return QString();
    }
    QString out = QString::fromUtf8(text);
    g_free(text);
    return out;
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    GObjectRef<AtspiStateSet> set(atspi_accessible_get_state_set(accessible));
    return set && atspi_state_set_contains(set.ptr, state);
}

// The tracked focus; written by the focus listener (main thread, through the GLib loop).
AtspiAccessible* g_focused = nullptr;

void onFocusEvent(const AtspiEvent* event)
{
    if (!event || !event->source || event->detail1 != 1) {
        return;
    }
    if (g_focused) {
        g_object_unref(g_focused);
    }
    g_focused = static_cast<AtspiAccessible*>(g_object_ref(event->source));
}

class AtspiTextElement final : public AccessibleTextElement {
public:
    explicit AtspiTextElement(AtspiAccessible* accessible)
        : m_accessible(static_cast<AtspiAccessible*>(g_object_ref(accessible)))
        , m_text(atspi_accessible_get_text_iface(accessible))
        , m_editable(atspi_accessible_get_editable_text_iface(accessible))
    {
        GError* error = nullptr;
        GObjectRef<AtspiAccessible> app(atspi_accessible_get_application(accessible, &error));
        clearError(error);
        if (app) {
            m_toolkit = takeString(atspi_accessible_get_toolkit_name(app.ptr, &error));
            clearError(error);
        }
    }

    std::optional<QString> role() override
    {
        GError* error = nullptr;
        const QString name = takeString(atspi_accessible_get_role_name(m_accessible.ptr, &error));
        if (clearError(error) || name.isEmpty()) {
            return std::nullopt;
        }
        return name;
    }

    std::optional<QString> value() override
    {
        if (!m_text) {
            return std::nullopt;
        }
        GError* error = nullptr;
        const gint count = atspi_text_get_character_count(m_text.ptr, &error);
        if (clearError(error) || count < 0) {
            return std::nullopt;
        }
        const QString text = takeString(atspi_text_get_text(m_text.ptr, 0, count, &error));
        if (clearError(error)) {
            return std::nullopt;
        }
        return text;
    }

    std::optional<TextSelection> selectedRange() override
    {
        if (!m_text) {
            return std::nullopt;
        }
        GError* error = nullptr;
        const gint selections = atspi_text_get_n_selections(m_text.ptr, &error);
        if (!clearError(error) && selections > 0) {
            AtspiRange* range = atspi_text_get_selection(m_text.ptr, 0, &error);
            if (!clearError(error) && range) {
                const TextSelection out{std::min(range->start_offset, range->end_offset),
                                        std::abs(range->end_offset - range->start_offset)};
                g_free(range);
                return out;
            }
            g_free(range);
        }
        const gint caret = atspi_text_get_caret_offset(m_text.ptr, &error);
        if (clearError(error) || caret < 0) {
            return std::nullopt;
        }
        return TextSelection{caret, 0};
    }

    std::optional<QString> selectedText() override
    {
        const auto range = selectedRange();
        if (!range || range->length == 0 || !m_text) {
            return std::nullopt;
        }
        GError* error = nullptr;
        const QString text = takeString(
            atspi_text_get_text(m_text.ptr, gint(range->location), gint(range->location + range->length), &error));
        if (clearError(error)) {
            return std::nullopt;
        }
        return text;
    }

    bool replaceSelection(const QString& text) override
    {
        const auto range = selectedRange();
        if (!m_editable || !range) {
            return false;
        }
        GError* error = nullptr;
        std::optional<QString> removed;
        if (range->length > 0) {
            removed = selectedText();
            if (!removed) {
                return false; // never delete what we could not put back
            }
            atspi_editable_text_delete_text(m_editable.ptr, gint(range->location),
                                            gint(range->location + range->length), &error);
            if (clearError(error)) {
                return false;
            }
        }
        if (insertAt(range->location, text)) {
            return true;
        }
        if (removed) {
            insertAt(range->location, *removed); // the control refused the text: restore the selection's text
        }
        return false;
    }

    bool insertAt(qint64 position, const QString& text)
    {
        GError* error = nullptr;
        const QByteArray utf8 = text.toUtf8();
        // The length argument is read differently by the toolkits: Qt counts UTF-16 units, GTK bytes.
        const gint length = m_toolkit.compare(QLatin1String("Qt"), Qt::CaseInsensitive) == 0 ? gint(text.size())
                                                                                            : gint(utf8.size());
        const gboolean ok =
            atspi_editable_text_insert_text(m_editable.ptr, gint(position), utf8.constData(), length, &error);
        return !clearError(error) && ok;
    }

    bool setValue(const QString& value) override
    {
        if (!m_editable) {
            return false;
        }
        GError* error = nullptr;
        const gboolean ok = atspi_editable_text_set_text_contents(m_editable.ptr, value.toUtf8().constData(), &error);
        return !clearError(error) && ok;
    }

    bool setSelectedRange(TextSelection range) override
    {
        if (!m_text) {
            return false;
        }
        GError* error = nullptr;
        gboolean ok = FALSE;
        if (range.length == 0) {
            ok = atspi_text_set_caret_offset(m_text.ptr, gint(range.location), &error);
        } else {
            ok = atspi_text_set_selection(m_text.ptr, 0, gint(range.location), gint(range.location + range.length),
                                          &error);
        }
        return !clearError(error) && ok;
    }

private:
    GObjectRef<AtspiAccessible> m_accessible;
    GObjectRef<AtspiText> m_text;
    GObjectRef<AtspiEditableText> m_editable;
    QString m_toolkit;
};

// Depth-first search for the focused descendant of the active window; bounded in nodes and time.
AtspiAccessible* findFocused(AtspiAccessible* node, int& budget, const QElapsedTimer& clock, int depth)
{
    if (!node || budget-- <= 0 || depth > 40 || clock.hasExpired(1500)) {
        return nullptr;
    }
    if (hasState(node, ATSPI_STATE_FOCUSED)) {
        return static_cast<AtspiAccessible*>(g_object_ref(node));
    }
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(node, &error);
    if (clearError(error)) {
        return nullptr;
    }
    for (gint i = 0; i < count && i < 500; ++i) {
        GObjectRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, &error));
        if (clearError(error) || !child) {
            continue;
        }
        if (depth == 1 && !hasState(child.ptr, ATSPI_STATE_ACTIVE)) {
            continue; // only the active window of each application
        }
        if (AtspiAccessible* found = findFocused(child.ptr, budget, clock, depth + 1)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

struct AtspiAccessibility::Impl {
    bool initialised = false;
    AtspiEventListener* listener = nullptr;
};

AtspiAccessibility::AtspiAccessibility() : d(std::make_unique<Impl>())
{
    const int rc = atspi_init();
    d->initialised = rc == 0 || rc == 1;
    if (!d->initialised) {
        qCWarning(lcTextInsertion) << "[Insert] the accessibility bus is not reachable";
        return;
    }
    atspi_set_timeout(callTimeoutMs, callTimeoutMs);
    d->listener = atspi_event_listener_new_simple(onFocusEvent, nullptr);
    GError* error = nullptr;
    if (!atspi_event_listener_register(d->listener, "object:state-changed:focused", &error)) {
        clearError(error);
        qCWarning(lcTextInsertion) << "[Insert] cannot follow focus changes on the accessibility bus";
    }
}

AtspiAccessibility::~AtspiAccessibility()
{
    if (d->listener) {
        GError* error = nullptr;
        atspi_event_listener_deregister(d->listener, "object:state-changed:focused", &error);
        clearError(error);
        g_object_unref(d->listener);
    }
    if (g_focused) {
        g_object_unref(g_focused);
        g_focused = nullptr;
    }
}

bool AtspiAccessibility::isBusEnabled()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (clearError(error) || !bus) {
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        callTimeoutMs, nullptr, &error);
    g_object_unref(bus);
    if (clearError(error) || !reply) {
        return false;
    }
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    const bool enabled = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
    if (inner) {
        g_variant_unref(inner);
    }
    g_variant_unref(reply);
    return enabled;
}

bool AtspiAccessibility::isTrusted()
{
    return d->initialised && isBusEnabled();
}

std::unique_ptr<AccessibleTextElement> AtspiAccessibility::focusedElement()
{
    if (!d->initialised) {
        return nullptr;
    }
    if (g_focused && hasState(g_focused, ATSPI_STATE_FOCUSED)) {
        return std::make_unique<AtspiTextElement>(g_focused);
    }
    // No focus event seen yet (or it went stale): look in the active windows.
    GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) {
        return nullptr;
    }
    QElapsedTimer clock;
    clock.start();
    int budget = 4000;
    GError* error = nullptr;
    const gint apps = atspi_accessible_get_child_count(desktop.ptr, &error);
    if (clearError(error)) {
        return nullptr;
    }
    for (gint i = 0; i < apps; ++i) {
        GObjectRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.ptr, i, &error));
        if (clearError(error) || !app) {
            continue;
        }
        if (AtspiAccessible* found = findFocused(app.ptr, budget, clock, 1)) {
            if (g_focused) {
                g_object_unref(g_focused);
            }
            g_focused = found;
            return std::make_unique<AtspiTextElement>(found);
        }
    }
    return nullptr;
}

std::optional<AtspiAccessibility::FocusedApplication> AtspiAccessibility::focusedApplication()
{
    if (!d->initialised || !g_focused) {
        return std::nullopt;
    }
    GError* error = nullptr;
    GObjectRef<AtspiAccessible> app(atspi_accessible_get_application(g_focused, &error));
    if (clearError(error) || !app) {
        return std::nullopt;
    }
    FocusedApplication out;
    out.pid = atspi_accessible_get_process_id(app.ptr, &error);
    clearError(error);
    out.name = takeString(atspi_accessible_get_name(app.ptr, &error));
    clearError(error);
    out.toolkit = takeString(atspi_accessible_get_toolkit_name(app.ptr, &error));
    clearError(error);
    return out;
}

} // namespace velka::linux_input

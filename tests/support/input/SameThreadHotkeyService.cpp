#include "support/input/SameThreadHotkeyService.h"

#include <QPointer>

namespace velka::test {

SameThreadHotkeyService::SameThreadHotkeyService(Clock& clock, HotkeyKeyDecisions::ModifierReader currentFlags)
    : HotkeyService(HotkeyListenerBackendFactory{}, clock), m_clock(clock), m_currentFlags(std::move(currentFlags))
{
}

SameThreadHotkeyService::~SameThreadHotkeyService()
{
    SameThreadHotkeyService::stop();
}

HotkeyService::StartResult SameThreadHotkeyService::start(const HotkeyConfiguration& configuration,
                                                           LanguageHotkeyScheme languageHotkeyScheme,
                                                           std::optional<HotkeyShortcut> modelSwitcherShortcut,
                                                           bool inboxHotkeyEnabled, Handler handler)
{
    stop();
    const HotkeyMonitorSettings settings = hotkeyMonitorSettings(configuration, languageHotkeyScheme,
                                                                 std::move(modelSwitcherShortcut), inboxHotkeyEnabled);
    QPointer<SameThreadHotkeyService> self(this);
    auto forward = [self, handler = std::move(handler)](const Event& event) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, handler, event] {
                if (!self || !handler) {
                    return;
                }
                if (self->deliver) {
                    self->deliver(event, handler);
                } else {
                    handler(event);
                }
            },
            Qt::QueuedConnection);
    };
    m_decisions = std::make_shared<HotkeyKeyDecisions>(settings, m_clock, forward, m_currentFlags);
    // The keys it is given reach no other application.
    m_decisions->setCanSuppressEvents(true);
    StartResult result;
    result.started = true;
    result.canSuppressEvents = true;
    return result;
}

void SameThreadHotkeyService::resetToggleState()
{
    std::weak_ptr<HotkeyKeyDecisions> decisions = m_decisions;
    QMetaObject::invokeMethod(
        this,
        [decisions] {
            if (auto running = decisions.lock()) {
                running->resetToggleState();
            }
        },
        Qt::QueuedConnection);
}

void SameThreadHotkeyService::stop()
{
    if (m_decisions) {
        m_decisions->resetHotkeyStateAfterTapDisabled();
        m_decisions.reset();
    }
}

bool SameThreadHotkeyService::handleKeyEvent(const HotkeyKeyEvent& event)
{
    return m_decisions ? m_decisions->handleKeyEvent(event) : false;
}

} // namespace velka::test

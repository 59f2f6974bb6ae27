#include "ui/inbox/AppScreenPorts.h"

namespace velka::ui {

AppScreenPorts::AppScreenPorts(AppModel& model)
    : m_history(model), m_inbox(model), m_availability(model), m_transforms(model)
{
}

} // namespace velka::ui

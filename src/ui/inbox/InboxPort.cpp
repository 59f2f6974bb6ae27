#include "ui/inbox/InboxPort.h"

namespace velka::ui {

InboxPort::~InboxPort() = default;

} // namespace velka::ui

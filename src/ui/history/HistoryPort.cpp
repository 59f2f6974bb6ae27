#include "ui/history/HistoryPort.h"

namespace velka::ui {

HistoryPort::~HistoryPort() = default;
ModelAvailabilityPort::~ModelAvailabilityPort() = default;

} // namespace velka::ui

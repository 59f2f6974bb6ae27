#include "ui/shell/ShellPorts.h"

namespace velka::ui {

ShellWindows::~ShellWindows() = default;
NowScreenOperations::~NowScreenOperations() = default;

} // namespace velka::ui

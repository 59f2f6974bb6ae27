#pragma once

struct _XDisplay;

namespace velka::linux_input {

// Opens an X connection that may lose its server without ending the process (Xlib's default is
// to exit): afterwards `lost` reads true and the connection must only be closed. Connections
// opened elsewhere in the process keep Xlib's default behaviour.
_XDisplay* openSurvivableDisplay(bool* lost = nullptr);
void closeSurvivableDisplay(_XDisplay* display);

} // namespace velka::linux_input

#pragma once

namespace mirelva::vsthost::ui {

// Makes X errors raised by plug-ins' own Xlib calls non-fatal for the process: they are
// reported on stderr instead of ending it. Installed before the first editor opens.
void installNonFatalXErrorHandler();

}  // namespace mirelva::vsthost::ui

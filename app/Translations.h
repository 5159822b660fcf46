// Qt's own texts (the buttons of message boxes, the file dialogs) in Japanese, like the rest of
// the window, whatever the system's language.
#pragma once

namespace mirelva::app {

// Installs Qt's Japanese translation into the application; false when it is not installed.
bool installQtJapanese();

}  // namespace mirelva::app

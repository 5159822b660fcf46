#pragma once

#include <string>

namespace mirelva::platform {

enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptIcon { Information, Warning, Error, Question };
enum class PromptAnswer { Ok, Cancel, Yes, No };

// How core flows show a message or ask a question. The editor answers with message boxes, the
// command-line tool and the tests with scripted answers. Texts are UTF-8.
class Prompter {
  public:
    virtual ~Prompter() = default;
    virtual PromptAnswer ask(const std::string& text, PromptButtons buttons, PromptIcon icon) = 0;

    // A message with only an OK button.
    void message(const std::string& text, PromptIcon icon = PromptIcon::Warning) {
        ask(text, PromptButtons::Ok, icon);
    }
};

// How a long core flow keeps the user interface alive and learns of a cancel request.
class ProgressSink {
  public:
    virtual ~ProgressSink() = default;
    // A run starts: the cancel flag is cleared. The user interface takes no input but the
    // cancel request until finish().
    virtual void begin() {}
    // The run ended, whichever way: the progress display closes.
    virtual void finish() {}
    // Lets the user interface handle its pending events (the progress dialog's own).
    virtual void pump() = 0;
    virtual bool cancelled() const = 0;
    // Progress in [0, 1]; a sink may ignore it.
    virtual void setProgress(double /*fraction*/) {}
};

}  // namespace mirelva::platform

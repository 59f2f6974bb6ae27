#pragma once

// What the tray popup, the main window and the Now screen need beyond the application model:
// the shell's own window operations, and the dictation operations the model does not offer
// itself (inserting the latest transcript again, transforming it afterwards).

#include "app/AppModel.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velka::ui {

// The shell: the main window, the tray popup and the process.
class ShellWindows {
public:
    virtual ~ShellWindows();
    // Restores, raises and activates the main window, creating it when there is none.
    virtual void revealMainWindow() = 0;
    // Closes the window that has the keyboard focus (the tray popup when it is open).
    virtual void closeKeyWindow() = 0;
    virtual void quit() = 0;
};

// The outcome of inserting text into another application's window.
enum class TargetInsertionResult { inserted, targetUnavailable };

// The dictation operations the Now screen calls.
class NowScreenOperations {
public:
    virtual ~NowScreenOperations();
    // Activates the target's window, waits (at most a second) until it has the focus and then
    // inserts `text` through the insertion path. `targetUnavailable` when the window cannot be
    // found or activated in time: nothing was typed anywhere.
    virtual QCoro::Task<TargetInsertionResult> insertIntoTarget(QString text, InsertionTargetApp target) = 0;
    // Runs an AI transform over the latest transcript and copies the result; the progress shows
    // in the model's post-transform state for the latest transcript.
    virtual void postTransformLatestTranscript(AITextTransform transform) = 0;
};

} // namespace velka::ui

#pragma once

// Header-only fakes of the shell's ports for the tray popup, main window, Now screen and overlay
// tests: they record what was asked of them.

#include "ui/shell/ShellPorts.h"

#include <QStringList>

#include <optional>

namespace velka::test {

class FakeShellWindows final : public ui::ShellWindows {
public:
    QStringList calls;
    void revealMainWindow() override { calls << QStringLiteral("reveal"); }
    void closeKeyWindow() override { calls << QStringLiteral("closeKey"); }
    void quit() override { calls << QStringLiteral("quit"); }
};

class FakeNowScreenOperations final : public ui::NowScreenOperations {
public:
    ui::TargetInsertionResult result = ui::TargetInsertionResult::inserted;
    QList<std::pair<QString, InsertionTargetApp>> insertions;
    QList<AITextTransform> transforms;

    QCoro::Task<ui::TargetInsertionResult> insertIntoTarget(QString text, InsertionTargetApp target) override
    {
        insertions.append({text, target});
        co_return result;
    }
    void postTransformLatestTranscript(AITextTransform transform) override { transforms.append(transform); }
};

} // namespace velka::test

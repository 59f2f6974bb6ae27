#pragma once

// A scriptable TranscriptionEngine for tests: records every call and answers each one with a copy
// of the scripted output or throws the scripted error. Header-only so any test can include it.

#include "core/TranscriptionEngine.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace velka::test {

class FakeTranscriptionEngine : public TranscriptionEngine {
public:
    struct Call {
        QString audioPath;
        TranscriptionOptions options;
        std::optional<TelemetryContext> trace;
    };

    explicit FakeTranscriptionEngine(QString name = QStringLiteral("Fake"),
                                     TranscriptionEngineKind kind = TranscriptionEngineKind::cloud)
        : m_name(std::move(name)), m_kind(kind)
    {
    }

    TranscriptionEngineKind kind() const override { return m_kind; }
    QString engineName() const override { return m_name; }

    QCoro::Task<TranscriptionOutput> transcribe(QString audioPath, TranscriptionOptions options, CancelToken cancel,
                                                std::optional<TelemetryContext> trace) override
    {
        calls.append(Call{audioPath, options, trace});
        cancel.throwIfCancelled();
        if (error) {
            std::rethrow_exception(error);
        }
        // A copy: QCoro's return_value moves from an lvalue it is given, so `co_return output;`
        // would empty the scripted output for every later call.
        TranscriptionOutput answer = output;
        co_return answer;
    }

    TranscriptionOutput output;
    std::exception_ptr error;
    QList<Call> calls;

private:
    QString m_name;
    TranscriptionEngineKind m_kind;
};

} // namespace velka::test

#pragma once

// A DictationFileStore over the real one that fails a chosen call, or ends the process there:
// the operation (or any), a text the path must contain (or any), and the n-th matching call.
// Every call is logged, so a test can count the steps of an operation and then fail each in turn.

#include "dictation/DictationFileStore.h"

#include <QList>
#include <QString>

#include <optional>

namespace velka::test {

class FaultInjectingFileStore final : public DictationFileStore {
public:
    struct Call {
        Operation operation;
        QString path;
    };
    enum class Action { fail, exitProcess };
    struct Rule {
        std::optional<Operation> operation; // none: any operation
        QString pathContains;               // empty: any path
        int nth = 1;                        // 1-based among the calls the rule matches
        Action action = Action::fail;
        int exitCode = 86;
    };

    explicit FaultInjectingFileStore(DictationFileStore& inner = LiveDictationFileStore::shared()) : m_inner(inner) {}

    // Replaces every rule by this one.
    void setRule(Rule rule)
    {
        m_rules.clear();
        addRule(std::move(rule));
    }
    // Rules count their matches separately; the first rule that fires decides.
    void addRule(Rule rule) { m_rules.append({std::move(rule), 0}); }
    void clearRule() { m_rules.clear(); }
    // Fails the n-th call of any kind (1-based).
    void failStep(int n) { setRule(Rule{std::nullopt, {}, n, Action::fail}); }

    const QList<Call>& calls() const { return m_calls; }
    int failures() const { return m_failures; }
    void clearCalls() { m_calls.clear(); }

    void saveTranscript(const TranscriptRecord& record, const QString& recordingPath) override;
    void removeTranscript(const QString& recordingID) override;
    void writeInboxItem(const InboxItem& item) override;
    void removeInboxItem(const QString& id) override;
    QString makeStashDirectory(const QString& name) override;
    void writeJsonFile(const QString& path, const QJsonObject& object) override;
    void moveFile(const QString& from, const QString& to) override;
    void removeFile(const QString& path) override;
    void removeFolder(const QString& path) override;

private:
    // Logs the call and applies the rule: throws, or ends the process without any clean-up.
    void step(Operation operation, const QString& path);

    DictationFileStore& m_inner;
    struct ActiveRule {
        Rule rule;
        int matches = 0;
    };
    QList<ActiveRule> m_rules;
    int m_failures = 0;
    QList<Call> m_calls;
};

} // namespace velka::test

#include "dictation/DictationOutput.h"

#include "core/TextTransform.h"
#include "core/runtime/Error.h"
#include "dictation/DictationStatusKinds.h"
#include "dictation/InsertionProfiles.h"
#include "dictation/RecordingLogging.h"
#include "input/TextInsertionPlatform.h"
#include "input/TextInsertionService.h"
#include "telemetry/AppTelemetry.h"
#include "text/TextClipboard.h"

namespace velka {

namespace {

const QString kTransformSpan = QStringLiteral("velka.text_transform");
const QString kOutputEvent = QStringLiteral("velka.dictation.output");

qint64 charCount(const QString& text)
{
    return text.size();
}

QString destinationWord(RecordingDestination destination)
{
    return rawValue(destination);
}

TextTransformDestination transformDestination(RecordingDestination destination)
{
    return destination == RecordingDestination::inbox ? TextTransformDestination::inbox
                                                      : TextTransformDestination::insert;
}

void handOver(const std::optional<TelemetryContext>& context, const TelemetryAttributes& attributes)
{
    AppTelemetry::recordEvent(kOutputEvent, context, TelemetrySeverity::info, attributes);
}

} // namespace

DictationOutput::DictationOutput(RecordingHost& host, const RecordingServices& services)
    : m_host(host), m_services(services), m_clock(services.clock ? *services.clock : Clock::system())
{
}

DictationOutput::~DictationOutput()
{
    *m_alive = false;
}

void DictationOutput::hideOverlayAfter(QUuid jobID, std::chrono::milliseconds delay, bool resetStatus)
{
    std::weak_ptr<bool> alive = m_alive;
    RecordingHost* host = &m_host;
    m_clock.singleShot(delay, [alive, host, jobID, resetStatus] {
        if (alive.expired()) {
            return;
        }
        if (host->currentDictationJobID() != jobID || host->isRecording()) {
            return;
        }
        host->hideOverlay();
        if (resetStatus) {
            host->setDictationStatus(DictationStatus::idle());
        }
    });
}

void DictationOutput::hideOverlayAfterSafe(std::chrono::milliseconds delay, bool resetStatus)
{
    std::optional<QUuid> jobID = m_host.currentDictationJobID();
    if (!jobID) {
        jobID = QUuid::createUuid();
        m_host.setCurrentDictationJobID(jobID);
    }
    hideOverlayAfter(*jobID, delay, resetStatus);
}

QCoro::Task<DictationOutput::StackTransformResult> DictationOutput::applyAITransformForStack(
    QString text, StackSnapshot snapshot, std::optional<TelemetryContext> telemetryContext, int segmentCount,
    CancelToken cancel)
{
    TelemetrySpan span = AppTelemetry::startSpan(
        kTransformSpan, telemetryContext,
        {
            {QStringLiteral("velka.phase"), QStringLiteral("transform")},
            {QStringLiteral("velka.destination"), destinationWord(snapshot.destination)},
            {QStringLiteral("velka.transform"), rawValue(snapshot.aiTransform)},
            {QStringLiteral("velka.provider"), QStringLiteral("openai")},
            {QStringLiteral("velka.model_id"), rawValue(snapshot.aiTransformModel)},
            {QStringLiteral("velka.text.input_chars"), charCount(text)},
            {QStringLiteral("velka.stack.enabled"), true},
            {QStringLiteral("velka.stack.segment_count"), segmentCount},
        });
    auto skip = [&](const QString& reason) {
        span.end(TelemetryStatus::ok(), {{QStringLiteral("velka.skip_reason"), reason}});
        return StackTransformResult{text, std::nullopt};
    };

    if (m_host.localOnlyMode()) {
        co_return skip(QStringLiteral("local_only_mode"));
    }
    if (snapshot.aiTransform == AITextTransform::none) {
        co_return skip(QStringLiteral("transform_none"));
    }
    if (snapshot.aiTransform == AITextTransform::custom && snapshot.aiCustomInstruction.trimmed().isEmpty()) {
        co_return skip(QStringLiteral("custom_instruction_missing"));
    }
    if (!m_host.hasAPIKey(TranscriptionMode::openAI) || !m_services.transformer) {
        co_return skip(QStringLiteral("missing_openai_api_key"));
    }

    m_host.setDictationStatus(DictationStatus::transforming());
    m_host.showOverlay();

    TextTransformRequest request;
    request.inputText = text;
    request.transform = snapshot.aiTransform;
    request.customInstruction = snapshot.aiCustomInstruction;
    request.languageCode = snapshot.languageCode;
    request.sourceAppBundleIdentifier = snapshot.sourceAppBundleIdentifier;
    request.sourceAppName = snapshot.sourceAppName;
    request.destination = transformDestination(snapshot.destination);
    request.vocabulary = snapshot.vocabulary;
    const std::optional<QString> modelId = rawValue(snapshot.aiTransformModel);

    std::exception_ptr failure;
    TextTransformResult result;
    try {
        auto transform = m_services.transformer->transform(request, modelId, cancel);
        result = co_await transform;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        span.end(TelemetryStatus::ok(), AppTelemetry::errorAttributes(failure));
        qCCritical(lcRecordingModel).noquote()
            << QStringLiteral("[Stacking] AI transform failed: %1").arg(errorMessage(failure));
        co_return StackTransformResult{text, std::nullopt};
    }
    const QString output = result.outputText.trimmed();
    if (output.isEmpty()) {
        co_return skip(QStringLiteral("empty_result"));
    }
    span.end(TelemetryStatus::ok(), {{QStringLiteral("velka.text.output_chars"), charCount(output)},
                                     {QStringLiteral("velka.warning.count"), result.warnings.size()}});
    qCDebug(lcRecordingModel).noquote() << QStringLiteral("[Stacking] AI transform succeeded via %1 model=%2")
                                               .arg(result.provider, result.modelId.value_or(QStringLiteral("none")));
    co_return StackTransformResult{output, snapshot.aiTransform};
}

void DictationOutput::copyToClipboard(const QString& text)
{
    const QString prepared = TextInsertionService::preparedInsertionText(text).value_or(text);
    if (m_services.clipboard) {
        m_services.clipboard->replaceWithPlainText(prepared);
    }
}

std::optional<FrontmostApplication> DictationOutput::frontmostOtherApplication() const
{
    if (!m_services.frontmost) {
        return std::nullopt;
    }
    std::optional<FrontmostApplication> app = m_services.frontmost->frontmostApplication();
    if (app && m_services.ownApplicationIdentifiers.contains(app->identifier)) {
        return std::nullopt;
    }
    return app;
}

TextInsertionMethod DictationOutput::insertionMethodForTarget()
{
    return InsertionProfiles::insertionMethod(m_host.appInsertionProfiles(), noteInsertionTarget());
}

QCoro::Task<DictationOutput::InsertionFailure> DictationOutput::tryInsert(QString text, TextInsertionMethod method,
                                                           std::optional<TelemetryContext> context)
{
    try {
        if (!m_services.insertion) {
            throw Error(QStringLiteral("Text insertion is not available."), QStringLiteral("TextInsertionUnavailable"));
        }
        auto insertion = m_services.insertion->insert(text, method, context);
        co_await insertion;
    } catch (...) {
        co_return InsertionFailure{std::current_exception()};
    }
    co_return InsertionFailure{};
}

std::optional<QString> DictationOutput::noteInsertionTarget()
{
    const std::optional<FrontmostApplication> app = frontmostOtherApplication();
    if (!app || app->identifier.isEmpty()) {
        return std::nullopt;
    }
    m_host.setLastInsertionTargetApp(
        InsertionTargetApp{app->identifier, app->displayName.isEmpty() ? app->identifier : app->displayName});
    return app->identifier;
}

QCoro::Task<QString> DictationOutput::insertStackedDictationText(QString text,
                                                                 std::optional<TelemetryContext> telemetryContext)
{
    const qint64 inputChars = charCount(text);
    if (m_host.accessibilityPermission() != PermissionState::authorized) {
        copyToClipboard(text);
        handOver(telemetryContext, {{QStringLiteral("velka.phase"), QStringLiteral("insertion")},
                                    {QStringLiteral("velka.destination"), QStringLiteral("insert")},
                                    {QStringLiteral("velka.result"), QStringLiteral("copied_to_clipboard")},
                                    {QStringLiteral("velka.skip_reason"), QStringLiteral("accessibility_not_authorized")},
                                    {QStringLiteral("velka.text.input_chars"), inputChars}});
        m_host.setDictationStatus(DictationStatus::copiedToClipboard(kNoAccessibilityNotice));
        hideOverlayAfterSafe(kHideAfterClipboard, true);
        co_return QStringLiteral("copied_to_clipboard");
    }
    const TextInsertionMethod method = insertionMethodForTarget();
    m_host.setDictationStatus(DictationStatus::inserting());
    m_host.showOverlay();

    auto inserting = tryInsert(text, method, telemetryContext);
    const std::exception_ptr failure = (co_await inserting).error;
    if (!failure) {
        handOver(telemetryContext, {{QStringLiteral("velka.phase"), QStringLiteral("insertion")},
                                    {QStringLiteral("velka.destination"), QStringLiteral("insert")},
                                    {QStringLiteral("velka.result"), QStringLiteral("inserted")},
                                    {QStringLiteral("velka.insertion.method_requested"), rawValue(method)},
                                    {QStringLiteral("velka.text.input_chars"), inputChars}});
        m_host.setDictationStatus(DictationStatus::inserted());
        hideOverlayAfterSafe(kHideAfterInsert, true);
        co_return QStringLiteral("inserted");
    }
    copyToClipboard(text);
    TelemetryAttributes attributes = AppTelemetry::errorAttributes(failure);
    attributes.insert(QStringLiteral("velka.phase"), QStringLiteral("insertion"));
    attributes.insert(QStringLiteral("velka.destination"), QStringLiteral("insert"));
    attributes.insert(QStringLiteral("velka.result"), QStringLiteral("copied_to_clipboard"));
    attributes.insert(QStringLiteral("velka.insertion.method_requested"), rawValue(method));
    attributes.insert(QStringLiteral("velka.text.input_chars"), inputChars);
    handOver(telemetryContext, attributes);
    qCCritical(lcRecordingModel).noquote()
        << QStringLiteral("[Stacking] Insert failed, copied to clipboard instead: %1").arg(errorMessage(failure));
    m_host.setDictationStatus(DictationStatus::copiedToClipboard(kInsertFailedNotice));
    hideOverlayAfterSafe(kHideAfterClipboard, true);
    co_return QStringLiteral("copied_to_clipboard");
}

bool DictationOutput::isCurrent(qint64 generation, QUuid jobID) const
{
    return m_host.dictationGeneration() == generation && m_host.currentDictationJobID() == jobID;
}

bool DictationOutput::newerDictationWorks() const
{
    return m_host.isRecording() || m_host.recordingState() != RecordingState::idle
        || isBusyStatus(m_host.dictationStatus());
}

void DictationOutput::joinDeliveryLine(const QUuid& key)
{
    if (std::find(m_deliveryLine.begin(), m_deliveryLine.end(), key) == m_deliveryLine.end()) {
        m_deliveryLine.push_back(key);
    }
}

void DictationOutput::leaveDeliveryLine(const QUuid& key)
{
    const auto it = std::find(m_deliveryLine.begin(), m_deliveryLine.end(), key);
    if (it == m_deliveryLine.end()) {
        return;
    }
    m_deliveryLine.erase(it);
    // The waiters whose turn came resume after the current turn, never inside the caller.
    std::vector<std::shared_ptr<detail::Trigger>> due;
    for (auto waiter = m_deliveryWaiters.begin(); waiter != m_deliveryWaiters.end();) {
        if (isDeliveryTurn(waiter->first)) {
            due.push_back(waiter->second);
            waiter = m_deliveryWaiters.erase(waiter);
        } else {
            ++waiter;
        }
    }
    for (const auto& trigger : due) {
        m_clock.singleShot(std::chrono::milliseconds(0), [trigger] { trigger->fire(); });
    }
}

bool DictationOutput::isDeliveryTurn(const QUuid& key) const
{
    const auto it = std::find(m_deliveryLine.begin(), m_deliveryLine.end(), key);
    return it == m_deliveryLine.end() || it == m_deliveryLine.begin();
}

QCoro::Task<void> DictationOutput::waitForDeliveryTurn(QUuid key)
{
    auto alive = m_alive;
    while (*alive && !isDeliveryTurn(key)) {
        auto trigger = std::make_shared<detail::Trigger>();
        m_deliveryWaiters.emplace_back(key, trigger);
        // A named awaiter: GCC 12 may destroy a temporary of the co_await expression twice,
        // releasing the trigger while the timer that fires it still holds it.
        detail::Trigger::Awaiter waiting{trigger};
        co_await waiting;
    }
}

std::optional<SourceApp> DictationOutput::currentSourceAppForTextTransform() const
{
    const std::optional<FrontmostApplication> app = frontmostOtherApplication();
    if (!app) {
        return std::nullopt;
    }
    SourceApp source;
    if (!app->identifier.isEmpty()) {
        source.bundleIdentifier = app->identifier;
    }
    if (!app->displayName.isEmpty()) {
        source.name = app->displayName;
    }
    return source;
}

QCoro::Task<DictationOutput::RealtimeTransformResult> DictationOutput::applyAITransformIfNeeded(QString text,
                                                                                                 qint64 generation,
                                                                                                 QUuid jobID,
                                                                                                 CancelToken cancel)
{
    TelemetryContext context = TelemetryContext::forJob(jobID, generation);
    context.attributes = {{QStringLiteral("velka.phase"), QStringLiteral("transform")},
                          {QStringLiteral("velka.destination"), QStringLiteral("insert")}};
    TelemetrySpan span = AppTelemetry::startSpan(
        kTransformSpan, context,
        {
            {QStringLiteral("velka.transform"), rawValue(m_host.aiTransform())},
            {QStringLiteral("velka.provider"), QStringLiteral("openai")},
            {QStringLiteral("velka.model_id"), rawValue(m_host.aiTransformModel())},
            {QStringLiteral("velka.text.input_chars"), charCount(text)},
        });
    auto skip = [&](const QString& reason) {
        span.end(TelemetryStatus::ok(), {{QStringLiteral("velka.skip_reason"), reason}});
        return RealtimeTransformResult{text, std::nullopt};
    };

    if (m_host.localOnlyMode()) {
        co_return skip(QStringLiteral("local_only_mode"));
    }
    const AITextTransform transform = m_host.effectiveAITransform();
    if (transform == AITextTransform::none) {
        co_return skip(QStringLiteral("transform_none"));
    }
    const QString instruction = m_host.aiTransformCustomInstruction();
    if (transform == AITextTransform::custom && instruction.trimmed().isEmpty()) {
        co_return skip(QStringLiteral("custom_instruction_missing"));
    }
    if (!m_host.hasAPIKey(TranscriptionMode::openAI) || !m_services.transformer) {
        co_return skip(QStringLiteral("missing_openai_api_key"));
    }

    // A dictation that a newer one followed leaves the panel to it.
    if (isCurrent(generation, jobID)) {
        m_host.setDictationStatus(DictationStatus::transforming());
        m_host.showOverlay();
    }

    TextTransformRequest request;
    request.inputText = text;
    request.transform = transform;
    request.customInstruction = instruction;
    request.languageCode = m_host.activeLanguageCode();
    if (const auto source = currentSourceAppForTextTransform()) {
        request.sourceAppBundleIdentifier = source->bundleIdentifier;
        request.sourceAppName = source->name;
    }
    request.destination = TextTransformDestination::insert;
    request.vocabulary = m_host.textProcessing().vocabulary;
    const std::optional<QString> modelId = rawValue(m_host.aiTransformModel());

    std::exception_ptr failure;
    TextTransformResult result;
    try {
        auto request_ = m_services.transformer->transform(request, modelId, cancel);
        result = co_await request_;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        span.end(TelemetryStatus::ok(), AppTelemetry::errorAttributes(failure));
        qCCritical(lcRecordingModel).noquote() << QStringLiteral("[AI] transform failed: %1").arg(errorMessage(failure));
        co_return RealtimeTransformResult{text, std::nullopt};
    }
    const QString output = result.outputText.trimmed();
    if (output.isEmpty()) {
        co_return skip(QStringLiteral("empty_result"));
    }
    span.end(TelemetryStatus::ok(), {{QStringLiteral("velka.text.output_chars"), charCount(output)},
                                     {QStringLiteral("velka.warning.count"), result.warnings.size()}});
    co_return RealtimeTransformResult{output, AppliedAITransform{transform, result.provider, result.modelId}};
}

QCoro::Task<QString> DictationOutput::insertDictationText(QString text, qint64 generation, QUuid jobID,
                                                          CancelToken cancel)
{
    auto alive = m_alive;
    TelemetryContext context = TelemetryContext::forJob(jobID, generation);
    context.attributes = {{QStringLiteral("velka.phase"), QStringLiteral("insertion")},
                          {QStringLiteral("velka.destination"), QStringLiteral("insert")}};
    const qint64 inputChars = charCount(text);

    // Only the dictation's own cancel drops its text; a newer dictation never does.
    if (cancel.isCancelled()) {
        co_return QStringLiteral("cancelled");
    }
    // Earlier dictations' texts go first.
    auto turn = waitForDeliveryTurn(jobID);
    co_await turn;
    if (!*alive || cancel.isCancelled()) {
        qCDebug(lcRecordingModel) << "[Dictation] skipping insertion; dictation canceled";
        co_return QStringLiteral("cancelled");
    }
    // A dictation that finishes after a newer one started is still delivered; while the newer
    // one works, its status and panel stay as they are and a notice goes into its hint.
    const auto notify = [&](const DictationStatus& status, std::chrono::milliseconds hide, const QString& notice) {
        if (isCurrent(generation, jobID)) {
            m_host.setDictationStatus(status);
            hideOverlayAfter(jobID, hide, true);
        } else if (newerDictationWorks()) {
            if (!notice.isEmpty()) {
                m_host.showRecordingHint(notice, hide);
            }
        } else {
            m_host.setDictationStatus(status);
            m_host.showOverlay();
            hideOverlayAfterSafe(hide, true);
        }
    };
    if (m_host.accessibilityPermission() != PermissionState::authorized) {
        copyToClipboard(text);
        handOver(context, {{QStringLiteral("velka.result"), QStringLiteral("copied_to_clipboard")},
                           {QStringLiteral("velka.skip_reason"), QStringLiteral("accessibility_not_authorized")},
                           {QStringLiteral("velka.text.input_chars"), inputChars}});
        notify(DictationStatus::copiedToClipboard(kNoAccessibilityNotice), kHideAfterClipboard, kNoAccessibilityNotice);
        co_return QStringLiteral("copied_to_clipboard");
    }
    const TextInsertionMethod method = insertionMethodForTarget();
    if (isCurrent(generation, jobID)) {
        m_host.setDictationStatus(DictationStatus::inserting());
    }

    auto inserting = tryInsert(text, method, context);
    const std::exception_ptr failure = (co_await inserting).error;
    if (!*alive) {
        co_return QStringLiteral("cancelled");
    }
    if (!failure) {
        handOver(context, {{QStringLiteral("velka.result"), QStringLiteral("inserted")},
                           {QStringLiteral("velka.insertion.method_requested"), rawValue(method)},
                           {QStringLiteral("velka.text.input_chars"), inputChars}});
        notify(DictationStatus::inserted(), kHideAfterInsert, QString());
        co_return QStringLiteral("inserted");
    }
    copyToClipboard(text);
    TelemetryAttributes attributes = AppTelemetry::errorAttributes(failure);
    attributes.insert(QStringLiteral("velka.result"), QStringLiteral("copied_to_clipboard"));
    attributes.insert(QStringLiteral("velka.insertion.method_requested"), rawValue(method));
    attributes.insert(QStringLiteral("velka.text.input_chars"), inputChars);
    handOver(context, attributes);
    qCCritical(lcRecordingModel).noquote()
        << QStringLiteral("[Insert] failed, copied to clipboard instead: %1").arg(errorMessage(failure));
    notify(DictationStatus::copiedToClipboard(kInsertFailedNotice), kHideAfterClipboard, kInsertFailedNotice);
    co_return QStringLiteral("copied_to_clipboard");
}

} // namespace velka

#include "app/AppModelPostTransforms.h"

#include "app/AppModel.h"
#include "core/runtime/Error.h"
#include "text/OpenAITextTransformService.h"

namespace velka {

namespace {

// Stands in when the model was made without a transform service.
class UnavailableTextTransforms final : public TextTransformProvider {
public:
    QString providerIdentifier() const override { return QStringLiteral("none"); }
    QCoro::Task<TextTransformResult> transform(TextTransformRequest, std::optional<QString>, CancelToken) override
    {
        throw Error(QStringLiteral("AI transforms are not available."));
        co_return TextTransformResult{};
    }
};

} // namespace

std::optional<QString> AppModelPostTransformHost::lastTranscriptText() const { return m_model.lastTranscriptText(); }
std::optional<Recording> AppModelPostTransformHost::lastRecording() const { return m_model.lastRecording(); }
bool AppModelPostTransformHost::localOnlyMode() const { return m_model.localOnlyMode(); }
QString AppModelPostTransformHost::aiTransformCustomInstruction() const { return m_model.aiTransformCustomInstruction(); }
AITextTransformModelOption AppModelPostTransformHost::aiTransformModel() const { return m_model.aiTransformModel(); }
TextProcessingSettings AppModelPostTransformHost::textProcessing() const { return m_model.textProcessing(); }
bool AppModelPostTransformHost::hasAPIKey(TranscriptionMode mode) const { return m_model.hasAPIKey(mode); }

void AppModelPostTransformHost::showSettings(PreferencesTab tab)
{
    m_model.setPreferencesTab(tab);
    if (WindowControl* settings = m_model.settingsWindowController()) {
        settings->show(m_model);
    }
}

AppModelPostTransforms::AppModelPostTransforms(AppModel& model) : m_host(model)
{
    TextTransformProvider* provider = model.openAITextTransformService();
    if (!provider) {
        m_missingProvider = std::make_unique<UnavailableTextTransforms>();
        provider = m_missingProvider.get();
    }
    m_transforms = std::make_unique<PostFinishTextTransforms>(m_host, *provider, m_clipboard, model.clock());
    QObject::connect(m_transforms.get(), &PostFinishTextTransforms::postTransformStatesChanged, &model,
                     [&model, transforms = m_transforms.get()] {
                         model.setPostTransformStates(transforms->postTransformStates());
                     });
}

AppModelPostTransforms::~AppModelPostTransforms() = default;

} // namespace velka

#include "ondevice/ParakeetRecognition.h"

#include "ondevice/parakeet/ParakeetRecognizer.h"

#include <QThreadPool>

namespace velka {

namespace {

class LibrarySession : public ParakeetRecognizerSession {
public:
    explicit LibrarySession(std::shared_ptr<parakeet::ParakeetRecognizer> recognizer) : m_recognizer(std::move(recognizer)) {}
    QString transcribeFile(const QString& wavPath, const CancelToken& cancel) override
    {
        return m_recognizer->transcribeFile(wavPath, cancel);
    }
    bool isAvailable() const override { return m_recognizer->isAvailable(); }
    void releaseWorkingMemory() override { m_recognizer->releaseWorkingMemory(); }

private:
    // Released when the engine and every running transcription let go of the session; the
    // library's own clean-up is never called under a transcription.
    std::shared_ptr<parakeet::ParakeetRecognizer> m_recognizer;
};

class LibraryBackend : public ParakeetRecognizerBackend {
public:
    bool isModelFolderComplete(const QString& folder, ParakeetVersion version) const override
    {
        return isLibraryModelFolderComplete(folder, version);
    }
    std::shared_ptr<ParakeetRecognizerSession> load(const QString& folder, ParakeetVersion) override
    {
        auto recognizer = parakeet::ParakeetRecognizer::load(folder);
        // Warmed up on the shared pool (which the application's end waits for), so the first
        // dictation finds the weights' pages touched; a dictation arriving meanwhile goes first.
        QThreadPool::globalInstance()->start([weak = std::weak_ptr<parakeet::ParakeetRecognizer>(recognizer)] {
            if (const auto r = weak.lock())
                r->warmUp();
        });
        return std::make_shared<LibrarySession>(std::move(recognizer));
    }
};

} // namespace

ParakeetRecognizerSession::~ParakeetRecognizerSession() = default;
ParakeetRecognizerBackend::~ParakeetRecognizerBackend() = default;

std::shared_ptr<ParakeetRecognizerBackend> ParakeetRecognizerBackend::library()
{
    static const std::shared_ptr<ParakeetRecognizerBackend> instance = std::make_shared<LibraryBackend>();
    return instance;
}

bool ParakeetRecognizerBackend::isLibraryModelFolderComplete(const QString& folder, ParakeetVersion)
{
    return parakeet::isParakeetModelFolderComplete(folder);
}

} // namespace velka

#include "ui/inbox/InboxDetailPresenter.h"

#include "audio/RecordingPlayer.h"
#include "ui/components/DisplayFormat.h"
#include "ui/components/PostTransformPort.h"
#include "ui/inbox/InboxRowPresentation.h"

#include <QVariantMap>

namespace velka::ui {

using Status = InboxItem::TranscriptStatus;

InboxDetailPresenter::InboxDetailPresenter(PostTransformPort& transforms, RecordingPlayer& player, QObject* parent)
    : DetailPresenterBase(transforms, player, parent)
{
}

std::optional<PostTransformTarget> InboxDetailPresenter::transformTarget() const
{
    return m_item ? std::optional(PostTransformTarget::inboxItem(m_item->id)) : std::nullopt;
}

void InboxDetailPresenter::setItem(const std::optional<InboxItem>& item, const QList<QUrl>& audioURLs)
{
    if (item == m_item && audioURLs == m_audio) {
        return;
    }
    const bool otherId = !m_item || !item || m_item->id != item->id;
    m_item = item;
    m_audio = audioURLs;
    if (otherId) {
        restartPlayback();
    }
    emit changed();
    emit playbackChanged();
}

QString InboxDetailPresenter::headerDate() const
{
    return m_item ? detailDateText(m_item->createdAt) : QString();
}

QString InboxDetailPresenter::sourceAppName() const
{
    return m_item ? m_item->sourceAppName.value_or(QString()) : QString();
}

bool InboxDetailPresenter::hasSourceApp() const
{
    return m_item && m_item->sourceAppName.has_value();
}

QString InboxDetailPresenter::recordingsText() const
{
    return m_item ? countText(m_item->recordingIDs.size(), QStringLiteral("recording")) : QString();
}

bool InboxDetailPresenter::isArchived() const
{
    return m_item && m_item->isArchived;
}

bool InboxDetailPresenter::showsStackCaption() const
{
    return m_item && m_item->recordingIDs.size() >= 2;
}

QString InboxDetailPresenter::statusIndicator() const
{
    return m_item ? inboxStatusIndicator(m_item->transcriptStatus) : QString();
}

QString InboxDetailPresenter::statusKind() const
{
    return m_item ? rawValue(m_item->transcriptStatus) : QString();
}

QString InboxDetailPresenter::bodyText() const
{
    if (!m_item) {
        return {};
    }
    const QString text = m_item->transcriptText.value_or(QString()).trimmed();
    return text.isEmpty() ? inboxBodyPlaceholder(m_item->transcriptStatus) : text;
}

bool InboxDetailPresenter::bodyIsTranscript() const
{
    return m_item && !m_item->transcriptText.value_or(QString()).trimmed().isEmpty();
}

bool InboxDetailPresenter::showsCopy() const
{
    // The test is on the text as stored: a transcript of spaces can still be copied.
    return m_item && m_item->transcriptStatus == Status::completed && m_item->transcriptText
        && !m_item->transcriptText->isEmpty();
}

bool InboxDetailPresenter::transformMenuEnabled() const
{
    return transformState().kind != PostTransformState::Kind::transforming;
}

bool InboxDetailPresenter::showsRetry() const
{
    return m_item && m_item->transcriptStatus == Status::failed;
}

QString InboxDetailPresenter::archiveTitle() const
{
    return isArchived() ? QStringLiteral("Move Back to Inbox") : QStringLiteral("Archive");
}

bool InboxDetailPresenter::archiveEnabled() const
{
    return m_item && m_item->transcriptStatus == Status::completed;
}

QString InboxDetailPresenter::statusValue() const
{
    return m_item ? inboxStatusValue(*m_item) : QString();
}

bool InboxDetailPresenter::statusValueIsError() const
{
    return m_item && m_item->transcriptStatus == Status::failed;
}

QString InboxDetailPresenter::filesText() const
{
    return inboxFilesText(m_audio.size());
}

void InboxDetailPresenter::playPause()
{
    if (hasAudio()) {
        run(onPlayPause);
    }
}

bool InboxDetailPresenter::handleSpace(bool textInputHasFocus)
{
    if (textInputHasFocus || !hasAudio()) {
        return false;
    }
    run(onPlayPause);
    return true;
}

void InboxDetailPresenter::copy()
{
    run(onCopy);
}

void InboxDetailPresenter::transform(int index)
{
    const QList<TransformMenuEntry> entries = transformMenuEntries();
    if (!m_item || index < 0 || index >= entries.size() || !transformMenuEnabled()) {
        return;
    }
    m_transforms.performPostFinishTransform(m_item->transcriptText, entries.at(index).transform,
                                            PostTransformTarget::inboxItem(m_item->id), TextTransformDestination::inbox,
                                            std::nullopt, m_item->sourceAppBundleIdentifier, m_item->sourceAppName);
}

void InboxDetailPresenter::retry()
{
    run(onRetry);
}

void InboxDetailPresenter::toggleArchive()
{
    if (archiveEnabled()) {
        run(onArchiveToggle);
    }
}

void InboxDetailPresenter::reveal()
{
    run(onReveal);
}

void InboxDetailPresenter::requestDelete()
{
    run(onDelete);
}

} // namespace velka::ui

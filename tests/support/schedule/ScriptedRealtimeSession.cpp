#include "support/schedule/ScriptedRealtimeSession.h"

#include "realtime/RealtimeSocketConnection.h"

#include "core/runtime/Error.h"

#include <QWebSocketProtocol>

#include <cmath>

namespace velka::test {

namespace {
constexpr std::chrono::milliseconds kConnectTime{60};
constexpr std::chrono::milliseconds kBreakAfter{500};
} // namespace

ScriptedRealtimeSession::ScriptedRealtimeSession(ManualClock& clock, Script script)
    : m_clock(clock), m_script(std::move(script))
{
}

ScriptedRealtimeSession::~ScriptedRealtimeSession()
{
    *m_alive = false;
    m_timer.cancel();
}

QStringList heardWords(const QStringList& words, double seconds, double minimumSeconds, bool final)
{
    if (seconds < minimumSeconds) {
        return {};
    }
    if (final) {
        return words;
    }
    const int count = std::min<int>(static_cast<int>(std::floor(seconds / 0.3)), words.size() - 1);
    return words.mid(0, std::max(0, count));
}

QStringList ScriptedRealtimeSession::heard(bool final) const
{
    return heardWords(m_script.words, static_cast<double>(m_bytes) / m_script.bytesPerSecond, m_script.minimumSeconds,
                      final);
}

void ScriptedRealtimeSession::end(std::exception_ptr error, bool withFinal)
{
    if (m_ended) {
        return;
    }
    m_ended = true;
    m_timer.cancel();
    m_continuation.finish(std::move(error));
    if (onEnded) {
        onEnded(withFinal);
    }
}

QCoro::Task<RealtimeTranscriptionStream> ScriptedRealtimeSession::start()
{
    if (!*m_script.clockAlive) {
        throw CancelledError();
    }
    auto alive = m_alive;
    co_await m_clock.sleep(kConnectTime);
    if (!*alive) {
        co_return RealtimeTranscriptionStream();
    }
    if (m_script.outcome == Outcome::refusedAtConnect) {
        m_ended = true;
        if (onEnded) {
            onEnded(false);
        }
        throw RealtimeConnectionError::connectFailed(false);
    }
    std::weak_ptr<bool> weak = alive;
    auto made = RealtimeTranscriptionStream::make([this, weak] {
        // The reader walked away: the session goes, as the application's sessions do.
        if (auto a = weak.lock(); a && *a) {
            end();
        }
    });
    m_continuation = made.second;
    if (m_ended) {
        m_continuation.finish();
    } else {
        m_continuation.yield(RealtimeTranscriptionEvent::sessionReady());
        if (m_script.outcome == Outcome::breaksWhileLive) {
            m_timer = m_clock.singleShot(kBreakAfter, [this, weak] {
                if (auto a = weak.lock(); a && *a) {
                    end(std::make_exception_ptr(RealtimeConnectionError::closed()));
                }
            });
        }
    }
    co_return std::move(made.first);
}

QCoro::Task<void> ScriptedRealtimeSession::appendAudio(QByteArray chunk)
{
    if (m_ended || !*m_script.clockAlive) {
        throw RealtimeConnectionError::closed();
    }
    m_bytes += chunk.size();
    const QStringList words = heard(false);
    if (words.size() > m_shownWords) {
        m_shownWords = static_cast<int>(words.size());
        m_continuation.yield(RealtimeTranscriptionEvent::delta(words.join(QLatin1Char(' '))));
    }
    co_return;
}

QCoro::Task<void> ScriptedRealtimeSession::commit()
{
    if (m_ended || !*m_script.clockAlive) {
        throw RealtimeConnectionError::closed();
    }
    std::weak_ptr<bool> weak = m_alive;
    const auto latency = m_script.outcome == Outcome::slowFinal ? m_script.finalLatency * 40 : m_script.finalLatency;
    m_timer = m_clock.singleShot(latency, [this, weak] {
        if (auto a = weak.lock(); !a || !*a) {
            return;
        }
        switch (m_script.outcome) {
        case Outcome::cutWithoutClose:
            end(std::make_exception_ptr(RealtimeConnectionError::closed()));
            return;
        case Outcome::closedWith1011:
            end(std::make_exception_ptr(RealtimeConnectionError::closed(
                QWebSocketProtocol::CloseCodeBadOperation, QStringLiteral("Internal server error"))));
            return;
        default:
            break;
        }
        const QStringList words = heard(true);
        if (!words.isEmpty()) {
            m_continuation.yield(RealtimeTranscriptionEvent::completed(words.join(QLatin1Char(' '))));
        }
        end(nullptr, !words.isEmpty());
    });
    co_return;
}

void ScriptedRealtimeSession::cancel()
{
    if (*m_script.clockAlive) {
        end();
    }
}

} // namespace velka::test

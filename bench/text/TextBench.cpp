// Post-processing of a long transcript with a large vocabulary.
//
//   build-<dir>/bench/text/velka_text_bench
//
// The 10,000-word transcript mixes plain words, dictation commands, fillers, spacing faults and
// mis-heard vocabulary; the vocabulary holds 200 replacement rules (a handful of which match).

#include "text/TranscriptPostProcessor.h"
#include "text/VocabularyHintBuilder.h"

#include <benchmark/benchmark.h>

#include <QStringList>

using namespace velka;

namespace {

QString makeTranscript(int words)
{
    static const char* const pool[] = {
        "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "comma", "and", "then", "period",
        "um", "we", "deploy", "to", "cooper", "netties", "new", "line", "question", "mark", "hello", "world",
        "uh", "Grafana", "dashboards", "are", "nice", "i", "phone", "release", "notes", "café", "naïve", "x,y",
    };
    constexpr int poolSize = int(sizeof pool / sizeof pool[0]);
    QStringList out;
    out.reserve(words);
    unsigned seed = 12345;
    for (int i = 0; i < words; ++i) {
        seed = seed * 1103515245u + 12345u;
        out.append(QString::fromUtf8(pool[(seed >> 16) % poolSize]));
    }
    return out.join(QLatin1Char(' '));
}

// `commonFirstWords`: every correction starts with a word that occurs in the transcript, so no
// entry can be ruled out by its first word alone.
TextProcessingSettings makeSettings(int entries, bool commonFirstWords = false)
{
    TextProcessingSettings settings;
    settings.removeFillerWordsEnglish = true;
    for (int i = 0; i < entries; ++i) {
        VocabularyEntry e;
        switch (i % 4) {
        case 0:
            e.word = QStringLiteral("Term%1").arg(i);
            e.correction = QStringLiteral("term number %1").arg(i);
            break;
        case 1:
            e.word = QStringLiteral("Product%1").arg(i);
            e.correction = QStringLiteral("prod uct %1").arg(i);
            break;
        case 2:
            e.word = QStringLiteral("Name%1").arg(i);
            e.correction = std::nullopt; // a hint only
            break;
        default:
            e.word = QStringLiteral("C++%1").arg(i);
            e.correction = QStringLiteral("see plus plus %1").arg(i);
            break;
        }
        if (commonFirstWords && e.correction) {
            e.correction = QStringLiteral("the ") + *e.correction;
        }
        settings.vocabulary.append(e);
    }
    VocabularyEntry k;
    k.word = QStringLiteral("Kubernetes");
    k.correction = QStringLiteral("cooper netties");
    settings.vocabulary.append(k);
    VocabularyEntry p;
    p.word = QStringLiteral("iPhone");
    p.correction = QStringLiteral("i phone");
    settings.vocabulary.append(p);
    return settings;
}

void BM_ProcessTranscript(benchmark::State& state)
{
    const QString transcript = makeTranscript(int(state.range(0)));
    const TextProcessingSettings settings = makeSettings(int(state.range(1)), state.range(2) != 0);
    const TranscriptPostProcessor processor;
    (void)processor.process(QStringLiteral("warm up comma"), settings, QStringLiteral("en"));
    for (auto _ : state) {
        QString out = processor.process(transcript, settings, QStringLiteral("en"));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * transcript.size() * qint64(sizeof(QChar)));
}
// Arguments: words, vocabulary entries, whether every correction starts with a common word.
BENCHMARK(BM_ProcessTranscript)
    ->Args({10000, 200, 0})
    ->Args({10000, 200, 1})
    ->Args({10000, 0, 0})
    ->Args({1000, 200, 0})
    ->Unit(benchmark::kMillisecond);

void BM_VocabularyHints(benchmark::State& state)
{
    const TextProcessingSettings settings = makeSettings(200);
    for (auto _ : state) {
        auto hints = VocabularyHintBuilder::hints(settings.vocabulary, 100);
        benchmark::DoNotOptimize(hints);
    }
}
BENCHMARK(BM_VocabularyHints)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// Runs any number of randomized dictation schedules (support/schedule/DictationSchedule.h) and
// reports what broke, grouped by the invariant and the kind of failure, with the first seeds of
// each group and the smallest schedule found for it.
//
//     velka_dictation_schedules [--count N] [--from SEED] [--shrink] [--examples K] [--real-sessions]
//
// --shrink shrinks one schedule per group (slow: hundreds of runs each). --real-sessions plays the
// application's own realtime sessions against the loopback provider. A seed from the report
// replays with `velka_dictation_schedule_tests --seed N` (and --real-sessions).

#include "support/schedule/DictationSchedule.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <map>

using namespace velka::test::schedule;

namespace {

struct Group {
    int schedules = 0;
    std::vector<std::uint64_t> seeds;
    std::uint64_t smallest = 0;
    std::size_t smallestEvents = SIZE_MAX;
    QString invariant;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    auto option = [&](const QString& name, std::uint64_t fallback) {
        const auto at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toULongLong() : fallback;
    };
    const std::uint64_t count = option(QStringLiteral("--count"), 2000);
    const std::uint64_t from = option(QStringLiteral("--from"), 0);
    const int examples = static_cast<int>(option(QStringLiteral("--examples"), 5));
    const bool shrinking = arguments.contains(QStringLiteral("--shrink"));
    const bool realSessions = arguments.contains(QStringLiteral("--real-sessions"));

    std::map<QString, Group> groups;
    std::map<QString, std::uint64_t> reached; // coverage row -> schedules that reached it
    std::uint64_t failed = 0;
    std::int64_t simulated = 0;
    QElapsedTimer timer;
    timer.start();
    for (std::uint64_t seed = from; seed < from + count; ++seed) {
        const Schedule schedule = realSessions ? withRealSessions(generate(seed)) : generate(seed);
        const Result result = run(schedule);
        simulated += result.simulatedMs;
        for (const QString& row : result.coverage) {
            ++reached[row];
        }
        if ((seed - from + 1) % 1000 == 0) {
            std::fprintf(stderr, "%llu schedules, %llu failed\n", static_cast<unsigned long long>(seed - from + 1),
                         static_cast<unsigned long long>(failed + (result.violations.empty() ? 0 : 1)));
        }
        if (result.violations.empty()) {
            continue;
        }
        ++failed;
        std::map<QString, bool> seen;
        for (const Violation& v : result.violations) {
            const QString kind = signature(v);
            if (seen[kind]) {
                continue;
            }
            seen[kind] = true;
            Group& g = groups[kind];
            g.invariant = v.invariant;
            ++g.schedules;
            if (static_cast<int>(g.seeds.size()) < examples) {
                g.seeds.push_back(seed);
            }
            if (schedule.events.size() < g.smallestEvents) {
                g.smallestEvents = schedule.events.size();
                g.smallest = seed;
            }
        }
    }
    const double seconds = static_cast<double>(timer.elapsed()) / 1000.0;
    std::printf("%llu schedules from seed %llu in %.1f s (%.0f per second, %.1f h simulated); %llu broke an invariant\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(from), seconds,
                static_cast<double>(count) / std::max(seconds, 0.001), static_cast<double>(simulated) / 3.6e6,
                static_cast<unsigned long long>(failed));
    // How often each event kind and risky interleaving occurred; rows under 5 % are marked.
    std::printf("\nschedules reaching each event kind and interleaving:\n");
    for (const QString& row : coverageRows()) {
        const std::uint64_t n = reached.count(row) ? reached.at(row) : 0;
        const double share = 100.0 * static_cast<double>(n) / static_cast<double>(std::max<std::uint64_t>(count, 1));
        std::printf("  %6.1f %%  %6llu  %s%s\n", share, static_cast<unsigned long long>(n), qPrintable(row),
                    share < 5.0 ? "   <-- under 5 %" : "");
    }
    std::map<QString, std::vector<std::pair<QString, const Group*>>> byInvariant;
    for (const auto& [kind, g] : groups) {
        byInvariant[g.invariant].push_back({kind, &g});
    }
    for (const auto& [invariant, kinds] : byInvariant) {
        std::printf("\n== %s\n", qPrintable(invariant));
        for (const auto& [kind, g] : kinds) {
            QStringList seeds;
            for (std::uint64_t s : g->seeds) {
                seeds << QString::number(s);
            }
            std::printf("  %5d  %s\n         seeds %s\n", g->schedules, qPrintable(kind), qPrintable(seeds.join(QStringLiteral(", "))));
            if (shrinking) {
                const Schedule first = realSessions ? withRealSessions(generate(g->smallest)) : generate(g->smallest);
                const Schedule small = shrink(first, kind);
                std::printf("%s\n%s\n", qPrintable(describe(small)), qPrintable(describe(run(small))));
            }
        }
    }
    return failed == 0 ? 0 : 1;
}

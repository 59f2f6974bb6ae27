#pragma once

#include <cstddef>
#include <functional>

namespace velka::inference {

// Runs fn(begin, end) over [0, count) split into at most `threads` contiguous ranges of at least
// `grain` items, on a process-wide pool of worker threads plus the calling thread. Returns when
// every range is done. Idle workers sleep (no spinning), so a busy machine does not stall
// inference on descheduled spinners. A call made from inside a range runs serially.
void parallelFor(size_t count, size_t grain, int threads, const std::function<void(size_t, size_t)>& fn);

// The inference threads for a machine with `activeCores` cores when the user sets none: half the
// cores (the rest stay with the desktop and the recorder), at most 8, at least 2.
int inferenceWorkerCount(int activeCores);

} // namespace velka::inference

// Runs independent pieces of work on all cores.
#ifndef KESTREL_PARALLEL_FOR_H
#define KESTREL_PARALLEL_FOR_H

#include <cstdint>
#include <functional>

namespace kestrel {

// Number of threads the matcher uses (the cores, at most 8).
int WorkerCount();

// Calls work(i) once for every i in [0, count), spread over WorkerCount()
// threads; returns when all calls have returned. An exception thrown by any
// call is rethrown here after the others have finished.
void ParallelFor(int64_t count, const std::function<void(int64_t)>& work);

}  // namespace kestrel

#endif

// Runs independent pieces of work on all cores.
//
// The helper threads are started once, on the first loop that can use them,
// and wait between loops; a match makes a dozen loops or more, and starting
// threads for each cost more than the small ones themselves. The helpers are
// stopped and joined when the library is unloaded (or the program ends).
#ifndef KESTREL_PARALLEL_FOR_H
#define KESTREL_PARALLEL_FOR_H

#include <cstdint>
#include <functional>

namespace kestrel {

// Number of threads the matcher uses (the cores, at most 8).
int WorkerCount();

// Calls work(i) once for every i in [0, count), spread over the calling
// thread and the helpers; returns when all calls have returned. An exception
// thrown by any call is rethrown here after the pieces already started have
// finished; pieces not yet started are then left out. Loops may be started
// from several threads at once and from inside a piece of another loop.
void ParallelFor(int64_t count, const std::function<void(int64_t)>& work);

}   // namespace kestrel

#endif

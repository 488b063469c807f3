// Splits a range of rows into parts that run on worker threads, for the
// resamplers of large images. Small ranges run on the calling thread.
#ifndef PARALLEL_ROWS_H
#define PARALLEL_ROWS_H

#include <cstdint>
#include <functional>

// Number of parts worth using for `work` units of work (about one unit per
// output sample); 1 below a size where handing work over would dominate.
int ParallelPartsFor(int64_t work);

// Runs body(first, last) over [0, count) in `parts` contiguous pieces on the
// calling thread and a pool of worker threads kept between calls, and returns
// when all are done. An exception in any part is re-thrown on the calling
// thread after all parts have finished.
void ParallelRows(int32_t count, int parts, const std::function<void(int32_t, int32_t)>& body);

#endif

// Measuring tile plans in a process of its own.
//
// Measuring a tile size takes a tenth of a second to a second and a half of
// processor time, longer than the matches it speeds up. Done on a thread of
// the plug-in, a process that ended meanwhile had to wait for it: the FFT
// library's planner cannot be interrupted, and the plug-in's code must not be
// unloaded under a thread still running in it. FFTW's own `fftwf-wisdom` tool
// measures instead, started in the background: nothing here waits for it,
// it runs on when the caller's process ends, and it adds the size to the kept
// file for this process to read again and for the next one.
#ifndef KESTREL_WISDOM_TOOL_H
#define KESTREL_WISDOM_TOOL_H

#include <cstdint>
#include <string>

namespace kestrel {

// The shell command that measures the in-place tile transforms of `size` x
// `size` (forward and backward) into `file`, keeping what the file holds. It
// writes a file of its own (named with `token`) and renames it over `file`,
// so a reader never sees half of it; a missing tool leaves `file` as it was.
std::string MeasuringCommand(const std::string& file, int32_t size, uint32_t token);

// Starts that command in the background and returns at once; false when no
// shell could be started.
bool StartMeasuringTiles(const std::string& file, int32_t size);

}   // namespace kestrel

#endif

// Change stamps: a value that names one state of an object's content.
// Every change takes a fresh one from one process-wide sequence, so no two
// states ever share a stamp, and content brought back exactly (an undo) may
// take its old stamp again. Bitmaps and layers name their states with them.
#ifndef VXCHANGESTAMP_H
#define VXCHANGESTAMP_H

#include <cstdint>

// A stamp never handed out before.
uint64_t VXNewChangeStamp();

#endif

// Correlation sums by transforms of square scene tiles (overlap-save).
//
// Each tile of the scene is transformed on its own and multiplied with the
// template's spectra of the tile's size; the positions whose windows lie
// wholly inside the tile come out exact up to rounding, the others wrap and
// are left to the next tile. Cost grows with the scene's area times the log
// of the tile, and the working set of one tile stays in the core's cache; the
// tiles run on all cores. No plane of the scene's padded size is made.
#ifndef KESTREL_CORRELATE_TILED_H
#define KESTREL_CORRELATE_TILED_H

#include <cstdint>

#include "match_types.h"

namespace kestrel {

// As CorrelateDft, tile by tile (tiles of TileSide for these sizes); the
// scene planes may have any stride.
void CorrelateTiled(const MatchInput& input, PositionSums* sums);

}  // namespace kestrel

#endif

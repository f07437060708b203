// The two readers that undo a source file's interleaving.
//
// Each reader takes an open binary source stream, positioned at its start,
// and fills every position of the block from it: the byte that the layout
// places there, or the erased value 0xFF where the source has ended (or
// failed to read) before that byte.  At most the first 0x800000 bytes of
// the source are read.  Neither reader reports anything; the caller owns
// and closes the stream.
#pragma once

#include <cstdio>

#include "nvram_layout.hpp"

namespace simmforge {

// Two-half layout: the first 4 MiB of the source alternate between banks 0
// and 1, the second 4 MiB between banks 2 and 3.
void load_simm(std::FILE* source, block_view block);

// Four-way layout: byte f of the source goes to bank f mod 4, index f div 4.
void load_simm_4way(std::FILE* source, block_view block);

// The reader that the layout names.
void load_block(source_layout layout, std::FILE* source, block_view block);

}  // namespace simmforge

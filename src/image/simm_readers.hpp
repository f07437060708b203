// The readers that undo a source file's interleaving.
//
// A reader takes a source positioned at its start, and fills every
// position of the block from it: the byte that the layout
// places there, or the erased value 0xFF where the source has ended (or
// failed to read) before that byte.  At most the first 0x800000 bytes of
// the source are read.  It reports nothing; the caller tells the end of
// the source from a failure with failed().
#pragma once

#include <cstddef>
#include <span>

#include "byte_source.hpp"
#include "nvram_layout.hpp"

namespace simmforge {

// The source is read in pieces of this size, small enough to stay in the
// processor's cache while each of its banks takes its share.
inline constexpr std::size_t piece_size = std::size_t{64} * 1024;
using piece_view = std::span<std::uint8_t, piece_size>;

// Fills the block with the reader that the layout names: load_simm_4way for
// the four-way layout, load_simm for the two-half layout.  `piece` is the
// memory the reader reads into; the caller provides it with the block, so
// that a reader needs no memory of its own, not even on the stack.
void load_block(source_layout layout, byte_source& source, block_view block, piece_view piece);

}  // namespace simmforge

// Where a track lies on its disc, for the address in each raw sector's
// header.  A disc's sectors are numbered on one timeline: LBA 0 is track 1's
// INDEX 01 (MSF 00:02:00 in a header, the address being LBA + 150 frames),
// and each track takes in turn a pregap that the image does not store, the
// frames that it does store (a stored pregap, then the track from its
// INDEX 01 on) and a postgap.  Cue sheets and CHD images describe tracks
// so, each in its own words.
#pragma once

#include <cstdint>
#include <span>

namespace simmforge {

struct track_span {
    std::uint64_t unstored_pregap = 0;
    std::uint64_t stored_pregap = 0;  // the stored frames before INDEX 01
    std::uint64_t stored_frames = 0;
    std::uint64_t postgap = 0;
};

// The LBA of the last track's INDEX 01, the tracks before it on the disc
// being the others, in order.  The numbers come from an image's text or its
// files' sizes, far too small for their sums to overflow.
constexpr std::uint64_t index_01_address(std::span<const track_span> tracks) {
    std::uint64_t at = 0, first = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const track_span& track = tracks[i];
        const std::uint64_t index_01 = at + track.unstored_pregap + track.stored_pregap;
        if (i == 0) first = index_01;
        if (i + 1 == tracks.size()) return index_01 - first;
        at += track.unstored_pregap + track.stored_frames + track.postgap;
    }
    return 0;
}

}  // namespace simmforge

// Throughput of the two readers, fed a full 8 MiB source from memory.
//
//   build-bench/bench/readers_benchmark
//
// load_simm_4way and load_simm read an in-memory stream where the platform
// has one (fmemopen) and a temporary file in the page cache elsewhere; the
// figure includes the stream's own copy into the reader's pieces, as a real
// run includes the copy out of the page cache.  deinterleave_* time the
// readers' inner split alone, over the same 8 MiB in the same pieces.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "deinterleave.hpp"
#include "simm_readers.hpp"
#include "stream_source.hpp"

namespace {

using simmforge::block_size;
using simmforge::block_view;

std::vector<std::uint8_t> random_source() {
    std::vector<std::uint8_t> source(block_size);
    std::mt19937 generator(1);
    for (auto& byte : source) byte = static_cast<std::uint8_t>(generator());
    return source;
}

std::FILE* open_source(std::vector<std::uint8_t>& source) {
#if defined(__unix__) || defined(__APPLE__)
    return fmemopen(source.data(), source.size(), "rb");
#else
    std::FILE* file = std::tmpfile();
    std::fwrite(source.data(), 1, source.size(), file);
    return file;
#endif
}

template <simmforge::source_layout layout>
void read_block(benchmark::State& state) {
    std::vector<std::uint8_t> source = random_source();
    std::vector<std::uint8_t> block(block_size);
    std::vector<std::uint8_t> piece(simmforge::piece_size);
    std::FILE* stream = open_source(source);
    if (!stream) {
        state.SkipWithError("cannot open the source stream");
        return;
    }
    for (auto _ : state) {
        std::rewind(stream);
        simmforge::testing::stream_source bytes(stream);
        simmforge::load_block(layout, bytes, block_view(block.data(), block_size),
                              simmforge::piece_view(piece.data(), simmforge::piece_size));
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    std::fclose(stream);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block_size));
}

// The split of a whole block, 64 KiB of source at a time, as the readers do.
template <std::size_t ways>
void split_block(benchmark::State& state) {
    const std::vector<std::uint8_t> source = random_source();
    std::vector<std::uint8_t> block(block_size);
    constexpr std::size_t piece = std::size_t{64} * 1024;
    const std::size_t run_length = ways * simmforge::bank_size;
    for (auto _ : state) {
        for (std::size_t run = 0; run < block_size; run += run_length)
            for (std::size_t offset = 0; offset < run_length; offset += piece)
                simmforge::deinterleave<ways>(source.data() + run + offset, piece / ways,
                                              block.data() + run + offset / ways,
                                              simmforge::bank_size);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block_size));
}

// Named after the two readers that load_block picks between.
BENCHMARK(read_block<simmforge::source_layout::four_way>)
    ->Name("load_simm_4way")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(read_block<simmforge::source_layout::two_half>)
    ->Name("load_simm")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK(split_block<4>)->Name("deinterleave_4way")->Unit(benchmark::kMicrosecond);
BENCHMARK(split_block<2>)->Name("deinterleave_2way")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// An open C stream as a source, read from where it stands: the tests and
// the benchmarks feed the readers from streams they keep open themselves.
#pragma once

#include <cstdio>

#include "byte_source.hpp"

namespace simmforge::testing {

class stream_source final : public byte_source {
public:
    explicit stream_source(std::FILE* stream) : stream_(stream) {}
    std::size_t read(std::uint8_t* out, std::size_t count) override {
        return std::fread(out, 1, count, stream_);
    }
    bool failed() const override { return std::ferror(stream_) != 0; }

private:
    std::FILE* stream_;
};

}  // namespace simmforge::testing

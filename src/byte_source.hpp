// What a reader takes a source's bytes from: a file, or a file inside a
// disc image.  End and failure are told apart, so that a source that could
// not be read in full is reported rather than passed off as short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace simmforge {

// What looking for a source gave, in a folder or on a disc: one to read, one
// that does not exist (to be left erased, silently), or one that exists but
// cannot be read.
enum class source_state { open, missing, unreadable };

class byte_source {
public:
    virtual ~byte_source() = default;
    // Reads up to `count` bytes into `out`; fewer only at the end or after
    // a failure.
    virtual std::size_t read(std::uint8_t* out, std::size_t count) = 0;
    // True once reading has failed, rather than reached the end.
    virtual bool failed() const = 0;
};

// An open C stream, read from where it stands.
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

}  // namespace simmforge

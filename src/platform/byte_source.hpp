// What a reader takes a source's bytes from: a file, or a file inside a
// disc image.  End and failure are told apart, so that a source that could
// not be read in full is reported rather than passed off as short.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

#include "file_handle.hpp"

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
    // A source made of a disc's sectors reads on past one that fails, with
    // 0xFF in its place: how many were lost so far.
    virtual std::uint64_t lost_sectors() const { return 0; }
    // And how many of them their ECC set right.
    virtual std::uint64_t corrected_sectors() const { return 0; }
    // Why reading failed, as an errno, where the system said; 0 otherwise.
    virtual int error() const { return 0; }
};

// A file opened for this source alone, closed with it.
class file_source final : public byte_source {
public:
    explicit file_source(file_handle file) : file_(std::move(file)) {}
    std::size_t read(std::uint8_t* out, std::size_t count) override {
        const std::size_t got = std::fread(out, 1, count, file_.get());
        if (got < count && std::ferror(file_.get()) && error_ == 0) error_ = errno;
        return got;
    }
    bool failed() const override { return std::ferror(file_.get()) != 0; }
    int error() const override { return error_; }

private:
    file_handle file_;
    int error_ = 0;
};

// A source as looking for it found it: its bytes to read when it is open,
// or missing, or unreadable, which have none.
class found_source {
public:
    static found_source missing() { return found_source(source_state::missing, nullptr); }
    // `error`: the system's errno for it, where it gave one.
    static found_source unreadable(int error = 0) {
        return found_source(source_state::unreadable, nullptr, error);
    }
    static found_source open(std::unique_ptr<byte_source> bytes) {
        return found_source(source_state::open, std::move(bytes));
    }

    source_state state() const { return state_; }
    // Not null exactly when the source is open.
    byte_source* bytes() const { return bytes_.get(); }
    // Why an unreadable source could not be opened, as an errno; 0 for no
    // reason the system gave.
    int error() const { return error_; }

private:
    found_source(source_state state, std::unique_ptr<byte_source> bytes, int error = 0)
        : state_(state), bytes_(std::move(bytes)), error_(error) {}

    source_state state_;
    std::unique_ptr<byte_source> bytes_;
    int error_;
};

}  // namespace simmforge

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
    // True for a file of a disc image that runs past the image's end, where
    // a read asked for bytes beyond it: the image is cut short.
    virtual bool cut_short() const { return false; }
    // True for a source that is no regular file (a pipe, a device) and
    // gave no byte at all: no source, but no missing one either.
    virtual bool gave_nothing_as_no_file() const { return false; }
};

// A file opened for this source alone, closed with it.
class file_source final : public byte_source {
public:
    // `regular`: the file is a regular file, not a pipe or a device.
    explicit file_source(file_handle file, bool regular = true)
        : file_(std::move(file)), regular_(regular) {}
    std::size_t read(std::uint8_t* out, std::size_t count) override {
        const std::size_t got = std::fread(out, 1, count, file_.get());
        if (got < count && std::ferror(file_.get()) && error_ == 0) error_ = errno;
        given_ = given_ || got > 0;
        return got;
    }
    bool failed() const override {
        return std::ferror(file_.get()) != 0 || gave_nothing_as_no_file();
    }
    int error() const override { return error_; }
    // A folder fails its read with the system's reason instead.
    bool gave_nothing_as_no_file() const override {
        return !regular_ && !given_ && std::ferror(file_.get()) == 0;
    }

private:
    file_handle file_;
    bool regular_;
    bool given_ = false;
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
    static found_source readable(std::unique_ptr<byte_source> bytes) {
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

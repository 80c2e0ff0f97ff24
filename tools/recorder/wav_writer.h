// Writes a 16-bit PCM WAV file as the frames arrive, data first: the frames
// go to a temporary file in the target's folder, and the target is replaced
// by it only once the first frames are in it. A recording that fails or
// ends before any frame was written leaves an existing target exactly as it
// was, and no file behind.
//
// The header is rewritten before every write, counting the frames the file
// will hold after it, and at the end, so that the file on disk is a valid
// WAV whose every whole frame readers find, even after a write error or when
// the program is ended without warning (a kill, or SIGTERM under Wine, where
// no handler runs): then the header counts at most one write's frames more
// than the file holds, never fewer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace krrec {

enum class WriteError {
    None,
    DiskFull,   // the disk (or the test capacity) has no room
    SizeLimit,  // the 4 GiB limit of a WAV file (or the test limit)
    Other,      // any other failure of the file system
};

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Checks that `target` can be written or replaced (a folder or a device
    // such as NUL is refused) and creates the temporary file beside it with
    // a header for no frames. False with error() set otherwise; the target
    // is not touched.
    bool create(const std::wstring& target);
    // The format of the frames; rewrites the header. Call before write().
    bool set_format(unsigned rate, unsigned channels);
    // Appends whole frames; after the first that made it, puts the file in
    // the target's place. On failure (disk full, the 4 GiB limit, any write
    // error) keeps the whole frames written so far, records error() and
    // refuses further writes.
    bool write(const void* data, std::size_t bytes);
    // Rewrites the header with the final sizes and closes the file. With no
    // frame written, removes the temporary file instead (the target stays
    // as it was); then returns true unless a write failed.
    bool finish();
    // Closes and removes the temporary file (a recording that never
    // started). The target is not touched.
    void discard();

    // For tests: behave as a disk with room for only this many bytes of the
    // file (header included), or as if a WAV file could hold only this many
    // bytes of data. 0: no limit.
    void set_capacity_for_tests(std::uint64_t bytes) { capacity_ = bytes; }
    void set_size_limit_for_tests(std::uint64_t bytes) { sizeLimit_ = bytes; }

    std::uint64_t data_bytes() const { return dataBytes_; }
    // Whether the target holds this recording (frames were written).
    bool failed() const { return !error_.empty(); }
    WriteError error_kind() const { return kind_; }
    const std::string& error() const { return error_; }  // UTF-8, empty when none

private:
    bool write_header();                           // counting the frames written
    bool write_header(std::uint64_t countedBytes);  // counting these bytes of data
    bool write_raw(const void* data, DWORD bytes, DWORD& written);
    bool commit();
    std::uint64_t max_data_bytes() const;
    void fail(WriteError kind, const std::string& what, DWORD code);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::wstring target_;
    std::wstring temp_;
    bool committed_ = false;
    unsigned rate_ = 0;
    unsigned channels_ = 1;
    std::uint64_t dataBytes_ = 0;      // whole frames written after the header
    std::uint64_t capacity_ = 0;
    std::uint64_t sizeLimit_ = 0;
    WriteError kind_ = WriteError::None;
    std::string error_;
};

}  // namespace krrec

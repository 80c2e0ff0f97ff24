// Writes a 16-bit PCM WAV file as the frames arrive. The header is written
// at once and rewritten with the current sizes every so often and at the
// end, so that the file on disk is a valid WAV holding every frame written
// so far, even after a write error or an abrupt end of the program.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace krrec {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or truncates) the file and writes a header for no frames.
    bool create(const std::wstring& path);
    // The format of the frames; rewrites the header. Call before write().
    bool set_format(unsigned rate, unsigned channels);
    // Appends whole frames. On failure (disk full, the 4 GiB limit of a WAV
    // file, any write error) keeps the whole frames written so far, records
    // error() and refuses further writes.
    bool write(const void* data, std::size_t bytes);
    // Rewrites the header with the final sizes and closes the file.
    bool finish();
    // Closes and deletes the file (a recording that never started).
    void discard();

    // For tests: behave as a disk with room for only this many bytes of the
    // file (header included). 0: no limit.
    void set_capacity_for_tests(std::uint64_t bytes) { capacity_ = bytes; }

    std::uint64_t data_bytes() const { return dataBytes_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }  // UTF-8, empty when none

private:
    bool write_header();
    bool write_raw(const void* data, DWORD bytes, DWORD& written);
    void fail(const std::string& what, DWORD code);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::wstring path_;
    unsigned rate_ = 0;
    unsigned channels_ = 1;
    std::uint64_t dataBytes_ = 0;      // whole frames written after the header
    std::uint64_t sinceHeader_ = 0;    // bytes since the header was last rewritten
    std::uint64_t capacity_ = 0;
    std::string error_;
};

}  // namespace krrec

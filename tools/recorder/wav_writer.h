// Writes a WAV file (RF64 past 4 GiB, see wav_format.h) as the frames arrive, data first: the frames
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

#include "wav_format.h"

namespace krrec {

enum class WriteError {
    None,
    DiskFull,   // the disk (or the test capacity) has no room
    SizeLimit,  // a file without the RF64 reserve is full (the 32-bit RIFF size)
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
    // The format of the frames and whether the file may pass 4 GiB (then its
    // header reserves the room of the RF64 record); rewrites the header. Call
    // once, before write().
    bool set_format(const WavLayout& layout);
    // Appends whole frames; after the first that made it, puts the file in
    // the target's place. Past 4 GiB a file with the reserve becomes RF64.
    // On failure (disk full, a file without the reserve full, any write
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
    // file (header included); 0: no limit.
    void set_capacity_for_tests(std::uint64_t bytes) { capacity_ = bytes; }
    // For tests: the RIFF size past which the file becomes RF64 (or, without
    // the reserve, is full), instead of 0xFFFFFFFF.
    void set_riff_limit_for_tests(std::uint64_t bytes) { riffLimit_ = bytes; }
    // For tests, after set_format() and before the first write: the data
    // begins with this many bytes (whole frames) of silence, left as a hole
    // in the file (sparse where the file system allows), so that a file past
    // 4 GiB is made in a moment.
    bool skip_for_tests(std::uint64_t bytes);

    // Whether the header written last is RF64's.
    bool rf64() const { return rf64_; }
    const WavLayout& layout() const { return layout_; }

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
    WavLayout layout_{48000, 1, SampleFormat::Int16, false};
    std::size_t headerBytes_ = kWavHeaderBytes;
    bool rf64_ = false;
    bool wroteFrames_ = false;         // frames of the recording (not a test's hole) are in the file
    std::uint64_t dataBytes_ = 0;      // whole frames written after the header
    std::uint64_t capacity_ = 0;
    std::uint64_t riffLimit_ = kRiffSizeLimit;
    WriteError kind_ = WriteError::None;
    std::string error_;
};

}  // namespace krrec

#include "wav_writer.h"

#include "text.h"
#include "wav_format.h"

namespace krrec {
namespace {

// How often the header is brought up to date while recording.
constexpr std::uint64_t kHeaderRefreshBytes = 256 * 1024;

bool seek(HANDLE file, std::uint64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

WavWriter::~WavWriter() {
    if (file_ != INVALID_HANDLE_VALUE) finish();
}

bool WavWriter::create(const std::wstring& path) {
    path_ = path;
    file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        fail("cannot create " + to_utf8(path), GetLastError());
        return false;
    }
    return write_header();
}

bool WavWriter::set_format(unsigned rate, unsigned channels) {
    rate_ = rate;
    channels_ = channels > 0 ? channels : 1;
    return write_header();
}

bool WavWriter::write(const void* data, std::size_t bytes) {
    if (file_ == INVALID_HANDLE_VALUE || failed()) return false;
    const std::uint64_t frameBytes = 2u * channels_;
    const std::uint64_t room = wav_max_data_bytes(channels_) - dataBytes_;
    std::size_t take = bytes;
    bool full = false;
    if (take > room) {
        take = static_cast<std::size_t>(room);
        full = true;
    }
    DWORD written = 0;
    const bool ok = take == 0 || write_raw(data, static_cast<DWORD>(take), written);
    const DWORD code = ok ? 0 : GetLastError();
    // Only whole frames count; a partial frame at the end is cut off below.
    const std::uint64_t whole = written - written % frameBytes;
    dataBytes_ += whole;
    sinceHeader_ += whole;
    if (!ok || written != take || full) {
        if (ok && full) {
            error_ = "cannot write " + to_utf8(path_) + ": a WAV file holds at most 4 GiB; recording stopped there";
        } else {
            fail("cannot write " + to_utf8(path_), ok ? ERROR_WRITE_FAULT : code);
        }
        // Keep the file a valid WAV of the whole frames that made it.
        if (seek(file_, kWavHeaderBytes + dataBytes_)) SetEndOfFile(file_);
        write_header();
        return false;
    }
    if (sinceHeader_ >= kHeaderRefreshBytes && !write_header()) return false;
    return true;
}

bool WavWriter::finish() {
    if (file_ == INVALID_HANDLE_VALUE) return !failed();
    const bool headerOk = write_header();
    const bool flushed = FlushFileBuffers(file_) != 0;
    if (!flushed && !failed()) fail("cannot write " + to_utf8(path_), GetLastError());
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    return headerOk && flushed && !failed();
}

void WavWriter::discard() {
    if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    if (!path_.empty()) DeleteFileW(path_.c_str());
}

bool WavWriter::write_header() {
    const auto header = wav_header(rate_, channels_, static_cast<std::uint32_t>(dataBytes_));
    // The header never grows the file past its data, so it is rewritten even
    // on a full disk.
    DWORD written = 0;
    const bool ok = seek(file_, 0) && WriteFile(file_, header.data(), static_cast<DWORD>(header.size()), &written, nullptr) &&
                    written == header.size() && seek(file_, kWavHeaderBytes + dataBytes_);
    if (!ok) {
        if (!failed()) fail("cannot write the header of " + to_utf8(path_), GetLastError());
        return false;
    }
    sinceHeader_ = 0;
    return true;
}

bool WavWriter::write_raw(const void* data, DWORD bytes, DWORD& written) {
    written = 0;
    DWORD allowed = bytes;
    if (capacity_ != 0) {
        const std::uint64_t used = kWavHeaderBytes + dataBytes_;
        const std::uint64_t left = capacity_ > used ? capacity_ - used : 0;
        if (left < allowed) allowed = static_cast<DWORD>(left);
    }
    if (allowed > 0 && !WriteFile(file_, data, allowed, &written, nullptr)) return false;
    if (allowed < bytes) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    return true;
}

void WavWriter::fail(const std::string& what, DWORD code) {
    if (error_.empty()) error_ = what + ": " + system_error_text(code);
}

}  // namespace krrec

#include "wav_writer.h"

#include <algorithm>

#include "text.h"
#include "wav_format.h"

namespace krrec {
namespace {

bool seek(HANDLE file, std::uint64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

bool disk_full(DWORD code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

}  // namespace

WavWriter::~WavWriter() {
    if (file_ != INVALID_HANDLE_VALUE) finish();
}

bool WavWriter::create(const std::wstring& target) {
    target_ = target;
    const std::string name = to_utf8(target);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        fail(WriteError::Other, "cannot create " + name + ": it is a folder; give the path of a file", 0);
        return false;
    }
    // An existing target must be a file on a disk (not a device such as NUL
    // or CON) that this program may replace.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE existing = CreateFileW(target.c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(existing);
        CloseHandle(existing);
        if (type != FILE_TYPE_DISK) {
            fail(WriteError::Other, "cannot record to " + name + ": it is a device, not a file; give the path of a WAV file", 0);
            return false;
        }
        existing = CreateFileW(target.c_str(), GENERIC_WRITE | DELETE, share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (existing == INVALID_HANDLE_VALUE) {
            fail(WriteError::Other, "cannot replace " + name, GetLastError());
            error_ += "; close the program that holds it, or choose another name";
            return false;
        }
        CloseHandle(existing);
    }

    // The temporary file: the target's name with the process id added, in
    // the same folder, so that putting it in the target's place is a rename.
    temp_ = target + L".krasio-" + std::to_wstring(GetCurrentProcessId()) + L".part";
    file_ = CreateFileW(temp_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        fail(WriteError::Other, "cannot create " + name, GetLastError());
        error_ += "; choose a path in a folder that exists and that you can write to";
        return false;
    }
    return write_header();
}

bool WavWriter::set_format(const WavLayout& layout) {
    layout_ = layout;
    if (layout_.channels == 0) layout_.channels = 1;
    // The header of the new layout may be longer than that of create():
    // the data begins after it.
    headerBytes_ = wav_header_bytes(layout_);
    return write_header();
}

bool WavWriter::skip_for_tests(std::uint64_t bytes) {
    if (file_ == INVALID_HANDLE_VALUE || failed() || dataBytes_ != 0) return false;
    const std::uint64_t frameBytes = wav_frame_bytes(layout_);
    dataBytes_ = std::min(bytes - bytes % frameBytes, max_data_bytes());
    // A hole up to there: the file's end is moved, nothing written.
    if (!seek(file_, headerBytes_ + dataBytes_) || !SetEndOfFile(file_)) {
        fail(WriteError::Other, "cannot write " + to_utf8(target_), GetLastError());
        return false;
    }
    return write_header();
}

std::uint64_t WavWriter::max_data_bytes() const {
    if (layout_.rf64Reserve) return UINT64_MAX - UINT64_MAX % wav_frame_bytes(layout_) - kMaxWavHeaderBytes;
    return wav_max_data_bytes(layout_, riffLimit_);
}

bool WavWriter::write(const void* data, std::size_t bytes) {
    if (file_ == INVALID_HANDLE_VALUE || failed()) return false;
    const std::uint64_t frameBytes = wav_frame_bytes(layout_);
    const std::uint64_t room = max_data_bytes() > dataBytes_ ? max_data_bytes() - dataBytes_ : 0;
    std::size_t take = bytes;
    bool full = false;
    if (take > room) {
        take = static_cast<std::size_t>(room);
        full = true;
    }
    // The header first, counting the frames about to be written: a program
    // ended between the two writes leaves a header that counts at most this
    // write's frames more than the file holds, and readers still find every
    // frame written (reading to the end of the file), none hidden behind a
    // header that counts too few.
    if (take > 0 && !write_header(dataBytes_ + take)) return false;
    DWORD written = 0;
    const bool ok = take == 0 || write_raw(data, static_cast<DWORD>(take), written);
    const DWORD code = ok ? 0 : GetLastError();
    // Only whole frames count; a partial frame at the end is cut off below.
    dataBytes_ += written - written % frameBytes;
    if (!ok || written != take || full) {
        if (ok && full) {
            kind_ = WriteError::SizeLimit;
            error_ = "cannot write " + to_utf8(target_) + ": the file reached the largest size its header can describe; "
                     "recording stopped there";
        } else {
            const DWORD cause = ok ? ERROR_WRITE_FAULT : code;
            fail(disk_full(cause) ? WriteError::DiskFull : WriteError::Other, "cannot write " + to_utf8(target_), cause);
        }
        // Keep the file a valid WAV of the whole frames that made it.
        if (seek(file_, headerBytes_ + dataBytes_)) SetEndOfFile(file_);
        write_header();
        // The first error stays the one reported; where the frames are is
        // added when they could not be put in the target's place.
        if (written >= frameBytes) wroteFrames_ = true;
        if (wroteFrames_ && !committed_ && !commit()) {
            error_ += " (the frames written before it are in " + to_utf8(temp_) + ")";
        }
        return false;
    }
    if (written >= frameBytes) wroteFrames_ = true;
    if (!committed_ && wroteFrames_ && !commit()) return false;
    return true;
}

bool WavWriter::commit() {
    if (!MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD code = GetLastError();
        fail(WriteError::Other, "cannot put the recording in the place of " + to_utf8(target_) + " (it is in " + to_utf8(temp_) + ")",
             code);
        return false;
    }
    committed_ = true;
    return true;
}

bool WavWriter::finish() {
    if (file_ == INVALID_HANDLE_VALUE) return !failed();
    // A data chunk of odd size is followed by a pad byte (which the RIFF
    // size counts already); on a full disk the file simply ends without it.
    if ((dataBytes_ & 1u) != 0 && wroteFrames_ && seek(file_, headerBytes_ + dataBytes_)) {
        const unsigned char pad = 0;
        DWORD written = 0;
        if (capacity_ == 0 || headerBytes_ + dataBytes_ < capacity_) WriteFile(file_, &pad, 1, &written, nullptr);
    }
    const bool headerOk = write_header();
    const bool flushed = FlushFileBuffers(file_) != 0;
    if (!flushed && !failed()) fail(WriteError::Other, "cannot write " + to_utf8(target_), GetLastError());
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    // Nothing recorded: no file, and the target as it was.
    if (!committed_ && !wroteFrames_) DeleteFileW(temp_.c_str());
    return headerOk && flushed && !failed();
}

void WavWriter::discard() {
    if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    if (!temp_.empty() && !committed_) DeleteFileW(temp_.c_str());
}

bool WavWriter::write_header() { return write_header(dataBytes_); }

bool WavWriter::write_header(std::uint64_t countedBytes) {
    const WavHeader header = wav_header(layout_, countedBytes, riffLimit_);
    // The header never grows the file past its data, so it is rewritten even
    // on a full disk.
    DWORD written = 0;
    const bool ok = seek(file_, 0) &&
                    WriteFile(file_, header.bytes.data(), static_cast<DWORD>(header.size), &written, nullptr) &&
                    written == header.size && seek(file_, headerBytes_ + dataBytes_);
    if (ok) rf64_ = header.rf64;
    if (!ok) {
        if (!failed()) fail(WriteError::Other, "cannot write the header of " + to_utf8(target_), GetLastError());
        return false;
    }
    return true;
}

bool WavWriter::write_raw(const void* data, DWORD bytes, DWORD& written) {
    written = 0;
    DWORD allowed = bytes;
    if (capacity_ != 0) {
        const std::uint64_t used = headerBytes_ + dataBytes_;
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

void WavWriter::fail(WriteError kind, const std::string& what, DWORD code) {
    if (!error_.empty()) return;
    kind_ = kind;
    error_ = code == 0 ? what : what + ": " + system_error_text(code);
}

}  // namespace krrec

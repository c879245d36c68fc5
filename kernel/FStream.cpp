/*
 * Implements the file error value and a stream with two ways of reading. Open checks the mode,
 * opens and locks the file, and tries to map it when it is opened for reading alone and is not
 * empty; from then on mapBase decides whether a call works on the view at mapPos or on the
 * descriptor and its file offset. GetBytes and PutBytes return errors and report progress in
 * count, while ReadBlock and WriteBlock turn errors and short transfers into exceptions. Custom
 * error texts sit in one shared list guarded by a mutex, and the exception carries just a handle.
 */
#include "kernel/FStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

// Thrown and caught by value: two 32-bit words.
static_assert(sizeof(FException) == 8);

namespace {

constexpr uint16_t kStringBase = 8195;
constexpr int64_t kMaxFileSize = INT32_MAX;

// errno values that have a code of their own.
FException::ExCode Translate(int32_t err) {
    switch (err) {
        case 0:
            return FException::kNoError;
        case ENOENT:
        case ENOTDIR:
            return FException::kFileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return FException::kAccessDenied;
        case ENOMEM:
            return FException::kOutOfMemory;
        case ESPIPE:
            return FException::kSeekFailed;
        case ETXTBSY:
        case EBUSY:
        case EWOULDBLOCK:
            return FException::kFileInUse;
        case ENOSPC:
        case EDQUOT:
            return FException::kDiskFull;
        case EEXIST:
            return FException::kFileExists;
        case ENAMETOOLONG:
        case EINVAL:
            return FException::kBadFilename;
        case EMFILE:
        case ENFILE:
            return FException::kNoResources;
        default:
            return FException::kOSError;
    }
}

[[noreturn]] void Throw(FException::ExCode code) {
    throw FException(code);
}
[[noreturn]] void ThrowErrno(int err) {
    throw FException(FException::kOSError, err);
}

}  // namespace

// ---------------------------------------------------------------------------
// FException

FException::FException(ExCode code_, int32_t osError_) : code(code_), osError(0) {
    // Translating here lets callers compare code directly: ENOENT becomes kFileNotFound with
    // osError 0, while EIO, which has no code of its own, stays kOSError with osError = EIO. An
    // errno of 0 yields kNoError.
    if (code_ == kOSError) {
        code = Translate(osError_);
        if (code == kOSError) osError = osError_;
    }
}

namespace {

// The texts of errors made by WithReason, by handle. Only recent ones are
// kept; an error whose text is gone shows its code's text.
constexpr size_t kKeptReasons = 256;
// Handles start at 1 because an osError of 0 means that the error has no text. The lock covers
// both the list and the counter.
struct Reasons {
    std::mutex lock;
    std::deque<std::pair<int32_t, std::string>> kept;
    int32_t next = 1;
};
// A function-local static is built on first use, so an error raised during static initialization
// also finds the list ready.
Reasons& TheReasons() {
    static Reasons reasons;
    return reasons;
}

bool FindReason(int32_t handle, std::string& text) {
    Reasons& r = TheReasons();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const auto& [id, kept] : r.kept) {
        if (id == handle) {
            // The text is copied while the lock is held; another thread may drop this entry as
            // soon as it is released.
            text = kept;
            return true;
        }
    }
    return false;
}

}  // namespace

FException FException::WithReason(ExCode code, const char* reason) {
    // For kOSError the osError field is an errno, which a handle would be mistaken for, so that
    // code is replaced by kUnknownError.
    FException e(code == kOSError ? kUnknownError : code);
    if (reason == nullptr || *reason == '\0') return e;
    Reasons& r = TheReasons();
    std::lock_guard<std::mutex> hold(r.lock);
    e.osError = r.next;
    // Wrapping to 1 rather than overflowing keeps handles positive, which the osError > 0 tests in
    // HasReason and GetErrorMsg rely on.
    r.next = r.next == INT32_MAX ? 1 : r.next + 1;
    r.kept.emplace_back(e.osError, reason);
    // Entries are appended in order of creation, so the front is the oldest: the 257th text pushes
    // out the first.
    if (r.kept.size() > kKeptReasons) r.kept.pop_front();
    return e;
}

bool FException::HasReason() const {
    std::string text;
    return code != kOSError && osError > 0 && FindReason(osError, text);
}

void FException::GetErrorMsg(String& msg) const {
    std::string reason;
    if (code != kOSError && osError > 0 && FindReason(osError, reason)) {
        msg = reason.c_str();
        return;
    }
    // A code outside the enum's range must not index some other string, so it is shown as
    // kUnknownError.
    const int32_t c = (code >= kNoError && code <= kFileTooLarge) ? code : kUnknownError;
    String entry;
    if (!entry.LoadResString(static_cast<uint16_t>(kStringBase + c))) entry = "Unknown error";
    if (c == kOSError) {
        char buffer[256];
        // This form of strerror_r returns the text, which need not be in buffer, so the returned
        // pointer is what gets used.
        const char* reason = strerror_r(osError, buffer, sizeof(buffer));
        msg.printf(entry.CStr(), reason);
    } else {
        msg = entry;
    }
}

void FException::GetErrorMsg(String& msg, const char* fileName, uint8_t writing) const {
    String format;
    String verb;
    String reason;
    if (!format.LoadResString(8192))
        format = "The file \"%s\" could not be %s for the following reason:\n\n%s";
    if (!verb.LoadResString(writing != 0 ? 8193 : 8194)) verb = writing != 0 ? "written" : "read";
    GetErrorMsg(reason);
    const char* name = fileName != nullptr ? fileName : String::kNullStr;
    if (msg.printf(format.CStr(), name, verb.CStr(), reason.CStr()) >= 0) return;
    // A long path would cut the reason off: build the sentence in full.
    const int needed = snprintf(nullptr, 0, format.CStr(), name, verb.CStr(), reason.CStr());
    if (needed < 0) return;
    // snprintf counts characters without the terminating zero but writes it, hence the extra byte.
    std::string full(static_cast<size_t>(needed) + 1, '\0');
    snprintf(full.data(), full.size(), format.CStr(), name, verb.CStr(), reason.CStr());
    msg = full.c_str();
}

// ---------------------------------------------------------------------------
// FStream

FStream::FStream() : handle(-1), mode(0), mapBase(nullptr), mapSize(0), mapPos(nullptr) {}

FStream::FStream(const String& fileName, uint16_t mode_) : FStream() {
    // The delegated constructor has already completed, so the destructor runs even when Open
    // throws; Open leaves handle at -1 on failure, and the destructor then does nothing.
    Open(fileName, mode_);
}

FStream::~FStream() {
    if (handle >= 0) {
        try {
            Close();
        } catch (...) {
        }
    }
}

void FStream::RequireOpen() const {
    if (handle < 0) Throw(FException::kNotOpen);
}

// The members stay untouched until the descriptor has passed the type, size, lock and truncation
// checks. Failures after that point must reset handle and mode themselves, or the stream would
// look open with a closed descriptor.
void FStream::Open(const String& fileName, uint16_t mode_) {
    if (handle >= 0) Throw(FException::kOpenFailed);
    const bool read = (mode_ & kRead) != 0;
    const bool write = (mode_ & kWrite) != 0;
    const bool large = (mode_ & kLargeFile) != 0;
    if (!read && !write) Throw(FException::kBadParam);
    if (large && mode_ != (kRead | kLargeFile)) Throw(FException::kBadParam);
    if (!write && (mode_ & (kAppend | kTruncate | kMustExist | kCreateNew)) != 0)
        Throw(FException::kBadParam);
    if ((mode_ & kMustExist) != 0 && (mode_ & kCreateNew) != 0) Throw(FException::kBadParam);
    // Must come before the truncation test below, which looks at the bit in mode_.
    if (write && !read && (mode_ & kAppend) == 0) mode_ |= kTruncate;

    int flags = O_CLOEXEC | (read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY));
    if (write) {
        if ((mode_ & kCreateNew) != 0) {
            // With O_EXCL the existence check and the creation are one atomic step; an existing
            // file gives EEXIST, reported as kFileExists.
            flags |= O_CREAT | O_EXCL;
        } else if ((mode_ & kMustExist) == 0) {
            flags |= O_CREAT;
        }
    }
    // Emptying waits until the lock is held, so that a file another stream
    // is writing is never cut short.
    // Non-blocking, so that a pipe named as a file cannot stall the open; only
    // regular files are taken, and they never block anyway.
    const int fd = ::open(fileName.CStr(), flags | O_NONBLOCK, 0666);
    if (fd < 0) ThrowErrno(errno);

    // The exception is built as the argument, so errno is read before close can change it.
    auto fail = [fd](FException e) {
        ::close(fd);
        throw e;
    };
    struct stat info;
    if (fstat(fd, &info) != 0) fail(FException(FException::kOSError, errno));
    if (S_ISDIR(info.st_mode)) fail(FException(FException::kOSError, EISDIR));
    if (!S_ISREG(info.st_mode)) fail(FException(FException::kOpenFailed));
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (info.st_size > kMaxFileSize && !large) fail(FException(FException::kFileTooLarge));
    // flock locks belong to the open file description, so two streams in the same process conflict
    // just as two processes do. LOCK_NB reports the conflict instead of waiting for the other
    // holder.
    if (flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        fail(FException(FException::kFileInUse));
    }
    if (write && (mode_ & kTruncate) != 0 && info.st_size > 0 && ftruncate(fd, 0) != 0) {
        fail(FException(FException::kOSError, errno));
    }

    handle = fd;
    mode = mode_;
    if ((mode & kAppend) != 0) {
        try {
            // Moves the position once and does not use O_APPEND: a later SetPos can send writes
            // elsewhere in the file.
            SetPos(0, kSeekEnd);
        } catch (...) {
            ::close(fd);
            handle = -1;
            mode = 0;
            throw;
        }
    }
    // mmap refuses a length of 0, so an empty file stays unmapped and is read through the
    // descriptor. The same path serves files up to the 32-bit limit when mapping fails.
    if ((mode & ~kLargeFile) == kRead && S_ISREG(info.st_mode) && info.st_size > 0) {
        void* view = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (view != MAP_FAILED) {
            mapBase = static_cast<const uint8_t*>(view);
            mapPos = mapBase;
            mapSize = static_cast<uint64_t>(info.st_size);
        } else if (info.st_size > kMaxFileSize) {
            // Past 2 GiB only the memory view reads the file.
            const int err = errno;
            ::close(fd);
            handle = -1;
            mode = 0;
            ThrowErrno(err);
        }
    }
}

void FStream::Close() {
    RequireOpen();
    // Pointers obtained from MapCursor become invalid here.
    if (mapBase != nullptr) munmap(const_cast<uint8_t*>(mapBase), mapSize);
    mapBase = nullptr;
    mapPos = nullptr;
    mapSize = 0;
    ::close(handle);  // also releases the lock
    handle = -1;
}

void FStream::SetPos(int32_t offset, SeekDir dir) {
    SetPos64(offset, dir);
}

void FStream::SetPos64(int64_t offset, SeekDir dir) {
    RequireOpen();
    if (dir != kSeekCur && dir != kSeekBeg && dir != kSeekEnd) Throw(FException::kBadParam);
    if (mapBase != nullptr) {
        const int64_t size = static_cast<int64_t>(mapSize);
        const int64_t base = dir == kSeekCur ? mapPos - mapBase : (dir == kSeekBeg ? 0 : size);
        // Comparing offset with the remaining room avoids overflow in base + offset. With size 100
        // and position 40, kSeekCur accepts -40 to 60; position 100, just past the last byte, is
        // allowed.
        if (offset < -base || offset > size - base) Throw(FException::kSeekPastEOF);
        const int64_t target = base + offset;
        mapPos = mapBase + target;
        return;
    }
    int64_t base = 0;
    if (dir == kSeekCur) {
        base = lseek(handle, 0, SEEK_CUR);
        if (base < 0) ThrowErrno(errno);
    } else if (dir == kSeekEnd) {
        struct stat info;
        if (fstat(handle, &info) != 0) ThrowErrno(errno);
        base = info.st_size;
    }
    if (offset < -base) Throw(FException::kSeekPastEOF);
    // Keeps the target within INT32_MAX, again without adding first. A target beyond the end of
    // the file passes, since a writer may continue there.
    if (offset > kMaxFileSize - base) Throw(FException::kSeekFailed);
    const int64_t target = base + offset;
    if (lseek(handle, target, SEEK_SET) < 0) ThrowErrno(errno);
}

int32_t FStream::GetPos() const {
    const int64_t pos = GetPos64();
    if (pos > kMaxFileSize) Throw(FException::kFileTooLarge);
    return static_cast<int32_t>(pos);
}

int32_t FStream::GetLength() const {
    const int64_t length = GetLength64();
    if (length > kMaxFileSize) Throw(FException::kFileTooLarge);
    return static_cast<int32_t>(length);
}

int64_t FStream::GetPos64() const {
    RequireOpen();
    if (mapBase != nullptr) return mapPos - mapBase;
    const off_t pos = lseek(handle, 0, SEEK_CUR);
    if (pos < 0 || pos > kMaxFileSize) Throw(FException::kSeekFailed);
    return pos;
}

int64_t FStream::GetLength64() const {
    RequireOpen();
    if (mapBase != nullptr) return static_cast<int64_t>(mapSize);
    struct stat info;
    if (fstat(handle, &info) != 0) Throw(FException::kGetLengthFailed);
    return info.st_size;
}

void FStream::SetLength(int32_t length) {
    RequireOpen();
    if ((mode & kWrite) == 0) Throw(FException::kNotOpenForWrite);
    if (length < 0) Throw(FException::kBadParam);
    // The position is saved because the seek below moves it. From position 100, SetLength(500)
    // seeks back to 100, while SetLength(40) leaves the stream at 40, the new end.
    const int32_t pos = GetPos();
    if (lseek(handle, length, SEEK_SET) < 0) Throw(FException::kSeekFailed);
    if (ftruncate(handle, length) != 0) ThrowErrno(errno);
    if (pos < length) SetPos(pos, kSeekBeg);
}

FException FStream::PutBytes(const void* src, uint32_t& count) {
    const uint32_t asked = count;
    // Cleared before any check, so early errors report 0 bytes. After a failure inside the loop,
    // count holds what had already been written.
    count = 0;
    if (handle < 0) return FException(FException::kNotOpen);
    if ((mode & kWrite) == 0) return FException(FException::kNotOpenForWrite);
    if (asked == 0) return FException(FException::kNoError);
    const off_t pos = lseek(handle, 0, SEEK_CUR);
    if (pos < 0) return FException(FException::kOSError, errno);
    // The stream's positions are 32-bit: never grow a file to 2 GiB.
    if (pos + int64_t{asked} > kMaxFileSize) return FException(FException::kFileTooLarge);
    const auto* p = static_cast<const uint8_t*>(src);
    while (count < asked) {
        // write may accept fewer bytes than asked; the next round continues at p + count. An
        // interrupted call is simply repeated.
        const ssize_t n = ::write(handle, p + count, asked - count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FException(FException::kOSError, errno);
        }
        if (n == 0) break;
        count += static_cast<uint32_t>(n);
    }
    return FException(FException::kNoError);
}

void FStream::WriteBlock(const void* src, uint32_t count) {
    // PutBytes overwrites count, so the request is kept for the short-write test.
    const uint32_t asked = count;
    const FException e = PutBytes(src, count);
    if (e.code != FException::kNoError) throw e;
    if (count < asked) Throw(FException::kWriteFailed);
}

void FStream::Flush() {
    RequireOpen();
    if ((mode & kWrite) != 0 && fsync(handle) != 0) Throw(FException::kFlushFailed);
}

FException FStream::GetBytes(void* dst, uint32_t& count) {
    const uint32_t asked = count;
    count = 0;
    if (handle < 0) return FException(FException::kNotOpen);
    if ((mode & kRead) == 0) return FException(FException::kNotOpenForRead);
    if (mapBase != nullptr) {
        const uint64_t left = static_cast<uint64_t>(mapBase + mapSize - mapPos);
        // The cast cannot lose bits: left is used only when it is no larger than the 32-bit asked.
        count = asked < left ? asked : static_cast<uint32_t>(left);
        if (count > 0) memcpy(dst, mapPos, count);
        mapPos += count;
        return FException(FException::kNoError);
    }
    auto* p = static_cast<uint8_t*>(dst);
    while (count < asked) {
        const ssize_t n = ::read(handle, p + count, asked - count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FException(FException::kOSError, errno);
        }
        if (n == 0) break;
        count += static_cast<uint32_t>(n);
    }
    return FException(FException::kNoError);
}

void FStream::ReadBlock(void* dst, uint32_t count) {
    // Mapped reads that fit are the hot path of every binary reader.
    if (mapBase != nullptr && count <= static_cast<uint64_t>(mapBase + mapSize - mapPos)) {
        // No open or mode check is needed: a view exists only on an open stream with kRead. A
        // closed stream has a null mapBase and gets kNotOpen from GetBytes below.
        memcpy(dst, mapPos, count);
        mapPos += count;
        return;
    }
    const uint32_t asked = count;
    const FException e = GetBytes(dst, count);
    if (e.code != FException::kNoError) throw e;
    // GetBytes has consumed whatever was left, so a mapped stream now stands at its end and
    // reports kUnexpectedEOF. The position is not put back after a short read.
    if (count < asked)
        Throw(GetPos64() < GetLength64() ? FException::kReadFailed : FException::kUnexpectedEOF);
}

void FStream::Peek(void* dst, uint32_t& count) {
    RequireOpen();
    if (mapBase != nullptr) {
        const uint64_t left = static_cast<uint64_t>(mapBase + mapSize - mapPos);
        if (count > left) count = static_cast<uint32_t>(left);
        if (count > 0) memcpy(dst, mapPos, count);
        return;
    }
    const int32_t pos = GetPos();
    const FException e = GetBytes(dst, count);
    // The position is restored before a read error is thrown, and that error takes precedence over
    // a failed seek.
    if (lseek(handle, pos, SEEK_SET) < 0 && e.code == FException::kNoError) ThrowErrno(errno);
    if (e.code != FException::kNoError && e.code != FException::kUnexpectedEOF) throw e;
}

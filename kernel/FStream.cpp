/*
 * Wraps a locked POSIX file descriptor as a stream and turns errno values into small exceptions
 * that can produce a message. Open picks one of three ways to read: system calls at the
 * descriptor's own offset, a memory view of a non-empty file opened for reading alone, or a buffer
 * filled by positioned reads. A non-null mapBase or readBuffer tells the other methods which way
 * is active, and mapPos or readPos is then the current position. GetBytes and PutBytes return
 * errors by value with the count reached; ReadBlockFromFile and WriteBlock turn an error or a
 * short count into a throw.
 */
#include "kernel/FStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <utility>

// Thrown and caught by value: two 32-bit words.
static_assert(sizeof(FException) == 8);

namespace {

// String resource of the code with value 0; code c is looked up at kStringBase + c, so renumbering
// the codes shifts every text. The three numbers just below hold the message sentence and its two
// verbs.
constexpr uint16_t kStringBase = 8195;
// 2147483647, the largest position that the int32_t calls SetPos, GetPos and GetLength can
// express. Only kLargeFile opens a bigger file.
constexpr int64_t kMaxFileSize = INT32_MAX;

// Sequential streams: the buffer that small reads are served from, and the
// size from which a read goes straight into the caller's memory. Such a read
// also fills the first kReadTail bytes of the buffer with what follows it,
// which is where the next small field (the count of the next block) lies.
constexpr uint32_t kReadBufferSize = 64 * 1024;
constexpr uint32_t kDirectRead = 4096;
constexpr uint32_t kReadTail = 4096;

// Reads up to count bytes at offset into the vectors, retrying on signals;
// the bytes read, or -1 with errno set.
ssize_t ReadVectorsAt(int fd, struct iovec* parts, int numParts, int64_t offset) {
    // preadv takes the offset as an argument and leaves the descriptor's own offset alone, which
    // is why sequential streams must advance readPos themselves. A short result is handed back as
    // it is.
    for (;;) {
        const ssize_t n = preadv(fd, parts, numParts, offset);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// errno values that have a code of their own.
FException::ExCode Translate(int32_t err) {
    // A value listed here gives up its number: FException keeps the errno only for what stays
    // kOSError, such as EISDIR. Adding a case therefore also changes the message from the system's
    // text to the code's own.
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
    // ENOENT ends as kFileNotFound with osError 0, while EISDIR stays kOSError with osError
    // EISDIR. For other codes the second argument is ignored, which leaves osError free to carry a
    // reason handle.
    if (code_ == kOSError) {
        code = Translate(osError_);
        if (code == kOSError) osError = osError_;
    }
}

namespace {

// The texts of errors made by WithReason, by handle. Only recent ones are
// kept; an error whose text is gone shows its code's text.
constexpr size_t kKeptReasons = 256;
// Exceptions carry just the handle, in osError, so they stay at two 32-bit words. Entries are kept
// in order of creation, the oldest at the front, and are shared by all threads, hence the lock.
struct Reasons {
    std::mutex lock;
    std::deque<std::pair<int32_t, std::string>> kept;
    int32_t next = 1;
};
// A function-local static is built on first use, and the language makes that thread-safe, so
// errors raised during static initialisation can store reasons too.
Reasons& TheReasons() {
    static Reasons reasons;
    return reasons;
}

// Copies the text while the lock is held, because another thread may drop the entry as soon as the
// lock is released.
bool FindReason(int32_t handle, std::string& text) {
    Reasons& r = TheReasons();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const auto& [id, kept] : r.kept) {
        if (id == handle) {
            text = kept;
            return true;
        }
    }
    return false;
}

}  // namespace

// Stores the text and puts its handle into osError. A kOSError passed in becomes kUnknownError,
// since with that code osError would be read as an errno. A null or empty reason gives a plain
// exception with osError 0.
FException FException::WithReason(ExCode code, const char* reason) {
    FException e(code == kOSError ? kUnknownError : code);
    if (reason == nullptr || *reason == '\0') return e;
    Reasons& r = TheReasons();
    std::lock_guard<std::mutex> hold(r.lock);
    e.osError = r.next;
    // Handles stay positive even after wrapping, because 0 in osError stands for no reason.
    r.next = r.next == INT32_MAX ? 1 : r.next + 1;
    r.kept.emplace_back(e.osError, reason);
    // The 257th text pushes out the first. An exception still holding that handle falls back to
    // the text of its code.
    if (r.kept.size() > kKeptReasons) r.kept.pop_front();
    return e;
}

// The answer can change over time: it turns false once 256 newer reasons have pushed this one out.
bool FException::HasReason() const {
    std::string text;
    return code != kOSError && osError > 0 && FindReason(osError, text);
}

// Tries the kept reason first, then the string resource of the code, then a fixed English text, so
// msg is set even when neither the reason nor the resource can be found.
void FException::GetErrorMsg(String& msg) const {
    std::string reason;
    if (code != kOSError && osError > 0 && FindReason(osError, reason)) {
        msg = reason.c_str();
        return;
    }
    // A code outside the known range would otherwise select an unrelated string resource.
    const int32_t c = (code >= kNoError && code <= kFileTooLarge) ? code : kUnknownError;
    String entry;
    if (!entry.LoadResString(static_cast<uint16_t>(kStringBase + c))) entry = "Unknown error";
    if (c == kOSError) {
        char buffer[256];
        // This is the GNU form of strerror_r, which returns the text and may leave buffer
        // untouched, so the returned pointer must be used and not buffer. The resource text serves
        // as the format that receives it.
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
    // snprintf reports the length without the terminating zero but writes it, hence the extra
    // byte.
    std::string full(static_cast<size_t>(needed) + 1, '\0');
    snprintf(full.data(), full.size(), format.CStr(), name, verb.CStr(), reason.CStr());
    msg = full.c_str();
}

// ---------------------------------------------------------------------------
// FStream

FStream::FStream()
    : handle(-1),
      mode(0),
      mapBase(nullptr),
      mapSize(0),
      mapPos(nullptr),
      readBuffer(nullptr),
      bufferStart(0),
      bufferLength(0),
      readPos(0),
      readLength(0) {}

// Delegating to the default constructor completes the object before Open runs, so when Open
// throws, the destructor still runs and finds handle at -1.
FStream::FStream(const String& fileName, uint16_t mode_) : FStream() {
    Open(fileName, mode_);
}

FStream::~FStream() {
    if (handle >= 0) {
        // An exception leaving a destructor would end the program, so errors are dropped here.
        // Closing does not sync to disk; a writer that needs that calls Flush first.
        try {
            Close();
        } catch (...) {
        }
    }
}

void FStream::RequireOpen() const {
    if (handle < 0) Throw(FException::kNotOpen);
}

// Checks the flags, opens, checks type and size, locks, empties the file if asked, and last sets
// up the way of reading. Each failure after the descriptor exists closes it and leaves handle at
// -1, so the same object can try again.
void FStream::Open(const String& fileName, uint16_t mode_) {
    if (handle >= 0) Throw(FException::kOpenFailed);
    const bool read = (mode_ & kRead) != 0;
    const bool write = (mode_ & kWrite) != 0;
    const bool large = (mode_ & kLargeFile) != 0;
    if (!read && !write) Throw(FException::kBadParam);
    // Must match exactly: a large file can be read but not combined with writing or with
    // kSequential, whose flag check is just as strict.
    if (large && mode_ != (kRead | kLargeFile)) Throw(FException::kBadParam);
    const bool sequential = (mode_ & kSequential) != 0;
    if (sequential && mode_ != (kRead | kSequential)) Throw(FException::kBadParam);
    if (!write && (mode_ & (kAppend | kTruncate | kMustExist | kCreateNew)) != 0)
        Throw(FException::kBadParam);
    if ((mode_ & kMustExist) != 0 && (mode_ & kCreateNew) != 0) Throw(FException::kBadParam);
    // kWrite alone means starting from an empty file. kRead | kWrite or kAppend keeps the old
    // content unless kTruncate is given too. The flag is only recorded here and acted on after the
    // lock is held.
    if (write && !read && (mode_ & kAppend) == 0) mode_ |= kTruncate;

    int flags = O_CLOEXEC | (read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY));
    if (write) {
        if ((mode_ & kCreateNew) != 0) {
            // O_EXCL makes an existing name fail with EEXIST, which Translate turns into
            // kFileExists. AtomicFile relies on exactly that code to try another temporary name.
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

    // Until handle is set, neither Close nor the destructor would release fd, so each early
    // failure goes through here. The exception is built before the call, so errno is read before
    // close can change it.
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
    // Any number of readers can share a file, while a writer needs it alone. The lock is advisory
    // and binds only those who also use flock. A failure other than EWOULDBLOCK lets the open
    // continue without a lock.
    if (flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        fail(FException(FException::kFileInUse));
    }
    if (write && (mode_ & kTruncate) != 0 && info.st_size > 0 && ftruncate(fd, 0) != 0) {
        fail(FException(FException::kOSError, errno));
    }

    handle = fd;
    mode = mode_;
    // SetPos needs an open handle, so this follows the assignments above. O_APPEND is not used:
    // the stream merely starts at the end, and a later SetPos moves where writes go.
    if ((mode & kAppend) != 0) {
        try {
            SetPos(0, kSeekEnd);
        } catch (...) {
            ::close(fd);
            handle = -1;
            mode = 0;
            throw;
        }
    }
    if (sequential) {
        // The nothrow form lets a failed allocation close fd and reset the stream before
        // kOutOfMemory is thrown.
        readBuffer = new (std::nothrow) uint8_t[kReadBufferSize];
        if (readBuffer == nullptr) {
            ::close(fd);
            handle = -1;
            mode = 0;
            Throw(FException::kOutOfMemory);
        }
        bufferStart = 0;
        bufferLength = 0;
        readPos = 0;
        // The length is fixed at open. Bytes added later are not seen, and a file that has shrunk
        // shows up as a read that returns 0.
        readLength = info.st_size;
        return;
    }
    // An empty file cannot be mapped and takes the system-call way. The same happens when mmap
    // fails on a file within kMaxFileSize, so mapBase may be null for a read-only stream.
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
    // Unmapping needs the full mapSize, so it comes before the fields are reset. mode keeps its
    // old value after closing; handle alone tells whether the stream is open.
    if (mapBase != nullptr) munmap(const_cast<uint8_t*>(mapBase), mapSize);
    mapBase = nullptr;
    mapPos = nullptr;
    mapSize = 0;
    delete[] readBuffer;
    readBuffer = nullptr;
    bufferLength = 0;
    readPos = 0;
    readLength = 0;
    ::close(handle);  // also releases the lock
    handle = -1;
}

void FStream::SetPos(int32_t offset, SeekDir dir) {
    SetPos64(offset, dir);
}

void FStream::SetPos64(int64_t offset, SeekDir dir) {
    RequireOpen();
    if (dir != kSeekCur && dir != kSeekBeg && dir != kSeekEnd) Throw(FException::kBadParam);
    if (readBuffer != nullptr) {
        const int64_t base = dir == kSeekCur ? readPos : (dir == kSeekBeg ? 0 : readLength);
        // Compares without adding first, so an extreme offset cannot overflow. At position 100 of
        // 1000 bytes, offsets from -100 to 900 pass; landing exactly on the end is allowed.
        // Seeking keeps the buffer, which may still cover the new position.
        if (offset < -base || offset > readLength - base) Throw(FException::kSeekPastEOF);
        readPos = base + offset;
        return;
    }
    if (mapBase != nullptr) {
        const int64_t size = static_cast<int64_t>(mapSize);
        const int64_t base = dir == kSeekCur ? mapPos - mapBase : (dir == kSeekBeg ? 0 : size);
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
    // Unlike the two ways above, this one may go past the end of the file, up to kMaxFileSize. A
    // write there leaves a gap that reads as zeros.
    if (offset > kMaxFileSize - base) Throw(FException::kSeekFailed);
    const int64_t target = base + offset;
    if (lseek(handle, target, SEEK_SET) < 0) ThrowErrno(errno);
}

int32_t FStream::GetPos() const {
    const int64_t pos = GetPos64();
    // A kLargeFile stream can stand beyond this limit; callers that read such files use GetPos64
    // and GetLength64.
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
    if (readBuffer != nullptr) return readPos;
    if (mapBase != nullptr) return mapPos - mapBase;
    const off_t pos = lseek(handle, 0, SEEK_CUR);
    if (pos < 0 || pos > kMaxFileSize) Throw(FException::kSeekFailed);
    return pos;
}

int64_t FStream::GetLength64() const {
    RequireOpen();
    if (readBuffer != nullptr) return readLength;
    if (mapBase != nullptr) return static_cast<int64_t>(mapSize);
    struct stat info;
    if (fstat(handle, &info) != 0) Throw(FException::kGetLengthFailed);
    return info.st_size;
}

void FStream::SetLength(int32_t length) {
    RequireOpen();
    if ((mode & kWrite) == 0) Throw(FException::kNotOpenForWrite);
    if (length < 0) Throw(FException::kBadParam);
    // The final position is the smaller of the old one and the new length: cutting to 200 bytes
    // from position 500 leaves it at 200, while position 100 is restored.
    const int32_t pos = GetPos();
    if (lseek(handle, length, SEEK_SET) < 0) Throw(FException::kSeekFailed);
    if (ftruncate(handle, length) != 0) ThrowErrno(errno);
    if (pos < length) SetPos(pos, kSeekBeg);
}

// On entry count is the number of bytes wanted, on return the number written, also when an error
// comes back partway through.
FException FStream::PutBytes(const void* src, uint32_t& count) {
    const uint32_t asked = count;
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
        const ssize_t n = ::write(handle, p + count, asked - count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FException(FException::kOSError, errno);
        }
        // Ends with kNoError and a short count, which WriteBlock reports as kWriteFailed.
        if (n == 0) break;
        count += static_cast<uint32_t>(n);
    }
    return FException(FException::kNoError);
}

void FStream::WriteBlock(const void* src, uint32_t count) {
    const uint32_t asked = count;
    const FException e = PutBytes(src, count);
    if (e.code != FException::kNoError) throw e;
    if (count < asked) Throw(FException::kWriteFailed);
}

void FStream::Flush() {
    RequireOpen();
    // Written data has already gone to the system, so only fsync is left to do; a read-only stream
    // does nothing. AtomicFile::Commit calls this before its rename, so that the new name does not
    // appear ahead of the data.
    if ((mode & kWrite) != 0 && fsync(handle) != 0) Throw(FException::kFlushFailed);
}

// Reaching the end of the file is no error here: the result is kNoError with count below what was
// asked.
FException FStream::GetBytes(void* dst, uint32_t& count) {
    const uint32_t asked = count;
    count = 0;
    if (handle < 0) return FException(FException::kNotOpen);
    if ((mode & kRead) == 0) return FException(FException::kNotOpenForRead);
    if (readBuffer != nullptr) {
        count = asked;
        return SequentialGet(dst, count);
    }
    if (mapBase != nullptr) {
        const uint64_t left = static_cast<uint64_t>(mapBase + mapSize - mapPos);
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

void FStream::ReadBlockFromFile(void* dst, uint32_t count) {
    const uint32_t asked = count;
    const FException e = GetBytes(dst, count);
    if (e.code != FException::kNoError) throw e;
    // Tells a file that ended from a read that stopped early. Asking for 16 bytes with 10 left
    // puts the position at the length and gives kUnexpectedEOF; a position still short of the
    // length gives kReadFailed. The bytes obtained are already in dst and the position has moved.
    if (count < asked)
        Throw(GetPos64() < GetLength64() ? FException::kReadFailed : FException::kUnexpectedEOF);
}

void FStream::Peek(void* dst, uint32_t& count) {
    RequireOpen();
    if (readBuffer != nullptr) {
        SequentialPeek(dst, count);
        return;
    }
    if (mapBase != nullptr) {
        const uint64_t left = static_cast<uint64_t>(mapBase + mapSize - mapPos);
        if (count > left) count = static_cast<uint32_t>(left);
        if (count > 0) memcpy(dst, mapPos, count);
        return;
    }
    // Reads as usual and then seeks back. The seek comes before any throw, so a failed read also
    // leaves the position where it was, and the read's error takes precedence over one from the
    // seek.
    const int32_t pos = GetPos();
    const FException e = GetBytes(dst, count);
    if (lseek(handle, pos, SEEK_SET) < 0 && e.code == FException::kNoError) ThrowErrno(errno);
    if (e.code != FException::kNoError && e.code != FException::kUnexpectedEOF) throw e;
}

// Serves what the buffer holds, then loops over the file until the request, cut at readLength, is
// met. Large remainders go straight to dst, small ones through the buffer.
FException FStream::SequentialGet(void* dst, uint32_t& count) {
    const int64_t left = readLength - readPos;
    const uint32_t want = left <= 0 ? 0 : (count < left ? count : static_cast<uint32_t>(left));
    auto* out = static_cast<uint8_t*>(dst);
    count = 0;
    // The buffer covers file offsets from bufferStart up to, but not including, bufferStart +
    // bufferLength. After a seek readPos may lie outside, and then the buffer is passed over.
    if (readPos >= bufferStart && readPos < bufferStart + bufferLength) {
        const int64_t held = bufferStart + bufferLength - readPos;
        const uint32_t take = want < held ? want : static_cast<uint32_t>(held);
        memcpy(out, readBuffer + (readPos - bufferStart), take);
        count = take;
        readPos += take;
    }
    while (count < want) {
        const uint32_t rest = want - count;
        const int64_t after = readLength - readPos - rest;
        struct iovec parts[2];
        int numParts = 1;
        if (rest >= kDirectRead) {
            parts[0] = {out + count, rest};
            if (after > 0) {
                parts[1] = {readBuffer, after < kReadTail ? static_cast<size_t>(after) : kReadTail};
                numParts = 2;
            }
        } else {
            const int64_t fill = readLength - readPos;
            parts[0] = {readBuffer, fill < kReadBufferSize ? static_cast<size_t>(fill) : kReadBufferSize};
        }
        // The read is about to overwrite the buffer, so its old range must stop counting first;
        // otherwise a failed read would leave wrong bytes marked as held.
        bufferLength = 0;
        const ssize_t n = ReadVectorsAt(handle, parts, numParts, readPos);
        if (n < 0) return FException(FException::kOSError, errno);
        if (n == 0) break;  // the file is shorter than when it was opened
        const auto got = static_cast<uint64_t>(n);
        if (rest >= kDirectRead) {
            // With rest 10000 and 14096 bytes read, 10000 went to the caller and 4096 are now
            // buffered from the new readPos. If only 6000 arrive, the buffer stays empty and the
            // next round fetches the other 4000, now through the buffer.
            const uint32_t used = got < rest ? static_cast<uint32_t>(got) : rest;
            count += used;
            readPos += used;
            bufferStart = readPos;
            bufferLength = static_cast<uint32_t>(got - used);
        } else {
            bufferStart = readPos;
            bufferLength = static_cast<uint32_t>(got);
            const uint32_t take = rest < got ? rest : static_cast<uint32_t>(got);
            memcpy(out + count, readBuffer, take);
            count += take;
            readPos += take;
        }
    }
    return FException(FException::kNoError);
}

void FStream::SequentialPeek(void* dst, uint32_t& count) {
    const int64_t left = readLength - readPos;
    const uint32_t want = left <= 0 ? 0 : (count < left ? count : static_cast<uint32_t>(left));
    count = 0;
    if (want == 0) return;
    // Only a buffer holding the whole request will do. Otherwise it is refilled from readPos, even
    // if it held the first part.
    const bool held = readPos >= bufferStart && readPos + want <= bufferStart + bufferLength;
    if (!held) {
        if (want > kReadBufferSize) {
            // More than the buffer holds: read it where it is asked for.
            const int64_t pos = readPos;
            count = want;
            FException e = SequentialGet(dst, count);
            // SequentialGet moved the position, so it is put back. The buffer remains usable
            // because bufferStart is an offset in the file, not relative to readPos.
            readPos = pos;
            if (e.code != FException::kNoError) throw e;
            return;
        }
        const int64_t fill = left < kReadBufferSize ? left : kReadBufferSize;
        struct iovec part = {readBuffer, static_cast<size_t>(fill)};
        bufferLength = 0;
        const ssize_t n = ReadVectorsAt(handle, &part, 1, readPos);
        if (n < 0) ThrowErrno(errno);
        bufferStart = readPos;
        bufferLength = static_cast<uint32_t>(n);
    }
    // The single read above may return less than asked, or nothing, so count is cut to what is
    // really held.
    const int64_t have = bufferStart + bufferLength - readPos;
    count = want < have ? want : static_cast<uint32_t>(have);
    memcpy(dst, readBuffer + (readPos - bufferStart), count);
}

// Gives the same result as ReadBlock on each piece in turn, but a sequential stream gathers many
// pieces into one system call.
void FStream::ReadPieces(const Piece* pieces, uint32_t numPieces) {
    if (readBuffer == nullptr) {
        for (uint32_t i = 0; i < numPieces; ++i) ReadBlock(pieces[i].dst, pieces[i].count);
        return;
    }
    // Summed in 64 bits, since the 32-bit counts together can exceed 4 GiB.
    uint64_t total = 0;
    for (uint32_t i = 0; i < numPieces; ++i) total += pieces[i].count;
    const int64_t left = readLength - readPos;
    if (left <= 0 || total > static_cast<uint64_t>(left)) {
        // Not all of it is there: fail where ReadBlock of the pieces would.
        for (uint32_t i = 0; i < numPieces; ++i) ReadBlock(pieces[i].dst, pieces[i].count);
        return;
    }

    // What the buffer holds goes first, then the rest in batches of vectors,
    // the last batch also filling the start of the buffer with what follows.
    uint32_t i = 0;
    uint32_t done = 0;  // bytes of piece i already read
    // A piece may be only partly served. With 4096 bytes held and pieces of 100 and 9000, the
    // first is filled and the second gets 3996; done then keeps 3996, and the batches below fetch
    // the other 5004.
    while (i < numPieces && readPos >= bufferStart && readPos < bufferStart + bufferLength) {
        const int64_t held = bufferStart + bufferLength - readPos;
        const uint32_t want = pieces[i].count - done;
        const uint32_t take = want < held ? want : static_cast<uint32_t>(held);
        memcpy(static_cast<uint8_t*>(pieces[i].dst) + done, readBuffer + (readPos - bufferStart), take);
        readPos += take;
        done += take;
        if (done == pieces[i].count) {
            ++i;
            done = 0;
        }
    }
    // With the extra slot for the buffer this makes at most 257 vectors, below the 1024 that Linux
    // accepts in one call.
    constexpr int kBatch = 256;
    while (i < numPieces) {
        struct iovec parts[kBatch + 1];
        int numParts = 0;
        uint64_t asked = 0;
        for (uint32_t k = i; k < numPieces && numParts < kBatch; ++k) {
            // Only the first piece of a batch can be partly filled already.
            const uint32_t skip = k == i ? done : 0;
            parts[numParts++] = {static_cast<uint8_t*>(pieces[k].dst) + skip, pieces[k].count - skip};
            asked += pieces[k].count - skip;
        }
        const int64_t after = readLength - readPos - static_cast<int64_t>(asked);
        const bool last = i + static_cast<uint32_t>(numParts) == numPieces;
        // After any earlier batch the next bytes belong to further pieces, so only the last one
        // may read ahead into the buffer.
        if (last && after > 0) {
            parts[numParts++] = {readBuffer, after < kReadTail ? static_cast<size_t>(after) : kReadTail};
        }
        bufferLength = 0;
        const ssize_t n = ReadVectorsAt(handle, parts, numParts, readPos);
        if (n < 0) ThrowErrno(errno);
        if (n == 0) Throw(FException::kReadFailed);  // the file is shorter than when it was opened
        // Move past what was read, piece by piece.
        uint64_t got = static_cast<uint64_t>(n);
        // A short read can stop inside a piece; i and done then mark where the next batch resumes.
        while (got > 0 && i < numPieces) {
            const uint32_t want = pieces[i].count - done;
            const uint32_t take = got < want ? static_cast<uint32_t>(got) : want;
            readPos += take;
            done += take;
            got -= take;
            if (done == pieces[i].count) {
                ++i;
                done = 0;
            }
        }
        // Vectors are filled in order, so bytes are left in got only when every piece is full.
        // They are the read-ahead part, which begins at the new readPos.
        bufferStart = readPos;
        bufferLength = static_cast<uint32_t>(got);
        // Zero-length pieces after the last byte.
        while (i < numPieces && pieces[i].count == 0) ++i;
    }
}

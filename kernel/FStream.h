#pragma once

// Binary file stream and the file error value of all file work.
//
// A stream opened with kRead alone maps the whole file into memory, so reads
// are memory copies and seeks are pointer arithmetic. A stream opened with
// kRead | kSequential is not mapped: small reads come from a buffer refilled
// from the file, and blocks of a few KiB and more are read from the file
// straight into the caller's memory, for readers that copy a file's contents
// into storage of their own (no page faults on a view, nothing to unmap).
// It behaves as a mapped stream otherwise: its length is the file's length
// at the open, and seeks outside the file are refused. Writes are unbuffered:
// each WriteBlock is one system call. Positions and lengths are signed
// 32-bit, so files of 2 GiB or more are refused when opened (kFileTooLarge)
// and a stream never grows past 2 GiB - 1. Readers of outside files that
// parse the memory view in place (model files of many GB) add kLargeFile to
// kRead: such a stream maps files of any size, its 64-bit position and length
// are GetPos64 and GetLength64, and the 32-bit calls refuse (kFileTooLarge)
// what does not fit them.
//
// Sharing: a stream with kWrite holds an exclusive lock on the file, a
// read-only stream a shared one; opening a file that another stream holds in
// a conflicting way fails with kFileInUse.

#include <cstdint>
#include <cstring>

#include "kernel/OVExport.h"
#include "kernel/String.h"

class OV_API FException {
  public:
    enum ExCode : int32_t {
        kNoError = 0,
        kUnknownError = 1,
        kOSError = 2,
        kBadParam = 3,
        kNotOpen = 4,
        kNotOpenForRead = 5,
        kNotOpenForWrite = 6,
        kFileExists = 7,
        kFileNotFound = 8,
        kFileInUse = 9,
        kBadFilename = 10,
        kAccessDenied = 11,
        kDiskFull = 12,
        kUnexpectedEOF = 13,
        kSeekPastEOF = 14,
        kBadFileFormat = 15,
        kOutOfMemory = 16,
        kNoResources = 17,
        kNoSuchDrive = 18,
        kOpenFailed = 19,
        kSeekFailed = 20,
        kSetLengthFailed = 21,
        kGetLengthFailed = 22,
        kReadFailed = 23,
        kWriteFailed = 24,
        kFlushFailed = 25,
        kInvalidFormat = 26,
        kBadVersion = 27,
        kUnknownVersion = 28,
        kFileTooLarge = 29,  // 2 GiB or more where 32-bit positions hold the file
    };

    // With kOSError the error number (errno) is translated to the matching
    // code where there is one; otherwise it is kept in osError. For every
    // other code the number is ignored.
    FException(ExCode code = kNoError, int32_t osError = 0);

    // An error whose message says more than its code's text ("The image is
    // 20000 x 20000 pixels; ...", "The file is empty."). The value stays two
    // numbers, so it crosses the plug-in boundary and is copied like any
    // other: the kernel keeps the text (the most recent few hundred) and
    // osError holds its handle. Not for kOSError.
    static FException WithReason(ExCode code, const char* reason);
    // Whether the error carries such a text.
    bool HasReason() const;

    // The message of the code (string-table entry 8195 + code); for kOSError
    // the system's text for osError; for an error made by WithReason, its
    // text.
    void GetErrorMsg(String& msg) const;
    // "The file "<name>" could not be written/read for the following
    // reason:" followed by a blank line and the message of the code.
    void GetErrorMsg(String& msg, const char* fileName, uint8_t writing) const;

    ExCode code;
    int32_t osError;
};

class OV_API FStream {
  public:
    // Mode word bits.
    static constexpr uint16_t kRead = 0x01;
    static constexpr uint16_t kWrite = 0x02;
    static constexpr uint16_t kAppend = 0x04;      // position at the end after opening
    static constexpr uint16_t kTruncate = 0x08;    // empty an existing file
    static constexpr uint16_t kMustExist = 0x10;   // fail when the file is missing
    static constexpr uint16_t kCreateNew = 0x20;   // fail when the file exists
    static constexpr uint16_t kLargeFile = 0x40;   // with kRead alone: files of 2 GiB and more
    static constexpr uint16_t kSequential = 0x80;  // with kRead alone: buffered reads, no memory view

    // Note the order: 0 is the current position, not the start.
    enum SeekDir : int32_t { kSeekCur = 0, kSeekBeg = 1, kSeekEnd = 2 };

    FStream();
    // A closed stream, then Open; throws what Open throws.
    FStream(const String& fileName, uint16_t mode);
    // Closes the stream when it is open; throws nothing.
    virtual ~FStream();

    FStream(const FStream&) = delete;
    FStream& operator=(const FStream&) = delete;

    // kWrite without kRead and kAppend implies kTruncate. Throws kOpenFailed
    // on an open stream and kBadParam for a contradictory mode.
    void Open(const String& fileName, uint16_t mode);
    // Throws kNotOpen on a closed stream.
    void Close();

    // A mapped or sequential stream refuses targets outside the file
    // (kSeekPastEOF); any other may move beyond the end but not before the
    // start.
    void SetPos(int32_t offset, SeekDir dir);
    // Throw kFileTooLarge when the value does not fit 32 bits.
    int32_t GetPos() const;
    int32_t GetLength() const;
    // The same in 64 bits, for streams opened with kLargeFile.
    void SetPos64(int64_t offset, SeekDir dir);
    int64_t GetPos64() const;
    int64_t GetLength64() const;
    // Sets the end of file; the position stays when it is below the new
    // length, else it moves to the new end.
    void SetLength(int32_t length);

    // One write; never throws. count is set to the bytes written.
    FException PutBytes(const void* src, uint32_t& count);
    // PutBytes, throwing its error, and kWriteFailed on a short write.
    void WriteBlock(const void* src, uint32_t count);
    // Commits a writable file to disk (kFlushFailed); nothing on a read-only one.
    void Flush();

    // One read; never throws. count is set to the bytes read; a short read at
    // the end of the file is not an error here.
    FException GetBytes(void* dst, uint32_t& count);
    // GetBytes, throwing its error; a short read throws kUnexpectedEOF at the
    // end of the file, else kReadFailed. Reads that the memory view or the
    // buffer hold, the hot path of every binary reader, are done inline.
    void ReadBlock(void* dst, uint32_t count) {
        if (readBuffer != nullptr) {
            const int64_t at = readPos - bufferStart;
            if (at >= 0 && static_cast<int64_t>(count) <= static_cast<int64_t>(bufferLength) - at) {
                std::memcpy(dst, readBuffer + at, count);
                readPos += count;
                return;
            }
        } else if (mapBase != nullptr && count <= static_cast<uint64_t>(mapBase + mapSize - mapPos)) {
            std::memcpy(dst, mapPos, count);
            mapPos += count;
            return;
        }
        ReadBlockFromFile(dst, count);
    }
    // Reads without moving; count tells how much was available.
    void Peek(void* dst, uint32_t& count);

    // One block of a scattered read.
    struct Piece {
        void* dst;
        uint32_t count;
    };
    // Reads consecutive blocks of the file into separate places, with the
    // outcome of ReadBlock on each in turn; a sequential stream reads them
    // with as few system calls as it can.
    void ReadPieces(const Piece* pieces, uint32_t numPieces);

    bool IsOpen() const { return handle >= 0; }
    bool IsMapped() const { return mapBase != nullptr; }
    uint16_t GetMode() const { return mode; }

    // The unread bytes of a mapped stream, for readers that parse in place;
    // null when the stream is not mapped.
    const uint8_t* MapCursor() const { return mapPos; }
    uint64_t MapBytesLeft() const {
        return mapBase != nullptr ? static_cast<uint64_t>(mapBase + mapSize - mapPos) : 0;
    }

  protected:
    void RequireOpen() const;

    int handle;  // file descriptor, -1 while closed
    uint16_t mode;
    const uint8_t* mapBase;
    uint64_t mapSize;
    const uint8_t* mapPos;

  private:
    void ReadBlockFromFile(void* dst, uint32_t count);
    FException SequentialGet(void* dst, uint32_t& count);
    void SequentialPeek(void* dst, uint32_t& count);

    // kSequential: the buffer holds bufferLength bytes of the file from
    // offset bufferStart; readPos and readLength are the stream's position
    // and length. Null buffer on every other stream.
    uint8_t* readBuffer;
    int64_t bufferStart;
    uint32_t bufferLength;
    int64_t readPos;
    int64_t readLength;
};

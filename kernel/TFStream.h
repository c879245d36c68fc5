#pragma once

// Text reading and writing on an FStream. Every read looks ahead with Peek and
// then moves past exactly the characters it used, so text and block reads can
// be mixed on one stream. Writes are unbuffered: each put is one WriteBlock.
// Numbers are read and written in the C locale whatever the process locale.

#include <cstdint>

#include "kernel/FStream.h"
#include "kernel/OVExport.h"
#include "kernel/String.h"

class OV_API TFStream : public FStream {
  public:
    TFStream();
    TFStream(const String& fileName, uint16_t mode);

    // Advances past white space (space, tab, LF, VT, FF, CR); with
    // stopAtEOL set it stops in front of the first CR or LF. The end of the
    // file ends it without error.
    void SkipWhite(uint8_t stopAtEOL = 0);
    // Advances past the rest of the line and every line end after it.
    void SkipEOL();
    // The rest of the current line without its line end (leading white space
    // kept); then advances as SkipEOL. At the end of the file the string is
    // what was left, possibly empty.
    void ReadString(String& str);

    // Each skips white space first and throws kReadFailed when no number
    // follows; the position is then after the white space. Integer values
    // that do not fit come out modulo 2^32; no leading "+" is accepted.
    void ReadUint(uint32_t& value);
    void ReadSint(int32_t& value);
    // Optional sign, digits with an optional point, optional exponent; the
    // longest such prefix of up to 128 characters. A value too large for a
    // double throws kReadFailed.
    void ReadDouble(double& value);

    void PutUint(uint32_t value);
    void PutSint(int32_t value);
    // Fixed form with precision digits after the point when
    // -1e10 < value < 1e10, exponent form otherwise (and for NaN).
    void PutDouble(double value);
    void PutString(const char* str);
    // CR LF.
    void PutEOL();

    // Digits after the decimal point written by PutDouble (6 by default).
    int32_t precision;

  private:
    void Advance(uint32_t n);
};

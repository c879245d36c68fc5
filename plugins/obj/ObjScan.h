#pragma once

// Statement scanner for Wavefront OBJ and MTL text, working in place on a
// byte buffer (the memory view of the file).
//
// A statement is a keyword followed by tokens up to the end of its line.
// Tokens are runs of bytes up to white space (space, tab, VT, FF) or a line
// end (CR, LF, in any order and number). A "\" that is the last byte of a line
// joins the next non-empty line to the statement; anywhere else it is an
// ordinary byte, so Windows paths survive. A token that starts with "#" ends
// the statement (a comment), whether it comes first or after other tokens.
// A UTF-8 byte-order mark at the start of the buffer is skipped.
//
// Numbers are read in the C locale whatever the process locale: an optional
// sign, digits with an optional point, an optional exponent. A number must
// fill its token; it may only be followed by white space, a line end, the end
// of the buffer, a joining "\" or a "#" comment.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

inline bool IsInlineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}
inline bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Parses a decimal floating-point number at [p, end). On success sets value,
// advances p past the number and returns true; on failure p is unchanged.
// The number is not required to end at a delimiter; callers check that.
// Values beyond the double range fail; values below it become (signed) zero.
bool ParseDouble(const char*& p, const char* end, double& value);

// Parses an optionally negative decimal integer ("+" is not accepted). Fails
// for values outside the signed 32-bit range.
bool ParseInt(const char*& p, const char* end, int64_t& value);

// Finds the first CR or LF in [p, end), or end.
const char* FindLineEnd(const char* p, const char* end);

class ObjScanner {
  public:
    ObjScanner() = default;
    ObjScanner(const char* begin, const char* end);

    // Starts over at the beginning of the buffer.
    void Rewind();

    // Finishes the current statement and moves to the next keyword: the first
    // token of the next line that has one. "#" alone is the keyword of a
    // comment. False at the end of the buffer.
    bool NextKeyword(std::string_view& keyword);

    // Moves to the start of the statement's next token. False when the
    // statement has ended (its line end or the buffer end was reached, or a
    // comment began); from then on it stays false until NextKeyword.
    bool SeekToken();

    // SeekToken, then the token itself.
    bool NextToken(std::string_view& token);

    // A token with the white space before it: as written on the same line,
    // one space across a joined line, empty before the first token.
    struct Token {
        std::string_view text;
        std::string_view space;
    };

    // The statement's remaining tokens.
    void CollectTokens(std::vector<Token>& out);

    // The tokens from first on as one text, with the white space between them
    // as CollectTokens gives it.
    static std::string JoinTokens(const std::vector<Token>& tokens, size_t first);

    // The rest of the statement as one text (JoinTokens of all its tokens):
    // without leading and trailing white space, empty when no token is left.
    std::string RestOfStatement();

    // Skips what is left of the statement, following joined lines.
    void SkipStatement();

    // Skips the rest of the current line and the line ends after it, without
    // following a joining "\".
    void SkipLine();

    // Reads a number that must be the statement's next token. False when
    // there is no token or it is not a number (see the header comment).
    bool ReadDouble(double& value);
    // The same for a 32-bit float; a value that does not fit a float fails.
    bool ReadFloat(float& value);

    // True when the byte at p may end a number or index: white space, a line
    // end, the buffer end, a joining "\" or the start of a "#" comment.
    bool IsNumberEnd(const char* p) const;

    bool StatementEnded() const { return ended; }
    const char* Pos() const { return cur; }
    void SetPos(const char* p) { cur = p; }
    const char* End() const { return end; }

  private:
    bool IsJoin(const char* p) const { return *p == '\\' && (p + 1 == end || IsLineEnd(p[1])); }
    void SkipLineEnds() {
        while (cur < end && IsLineEnd(*cur)) ++cur;
    }
    const char* TokenEnd(const char* p) const;

    const char* begin = nullptr;
    const char* cur = nullptr;
    const char* end = nullptr;
    bool ended = true;
};

}  // namespace quillo

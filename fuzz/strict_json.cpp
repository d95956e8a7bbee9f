/*
 * Checks text against the JSON grammar in one forward pass, without building any value. The
 * readers share the position at_ and move it past what they accept; Valid drives them and keeps
 * the open containers. The first refusal ends the whole check, so a reader that fails halfway need
 * not put at_ back.
 */
#include "fuzz/strict_json.h"

#include <cstddef>
#include <vector>

namespace fuzz {
namespace {

class Validator {
 public:
  explicit Validator(std::string_view text) : text_(text) {}

  // Values are read in a loop with a stack of the open arrays and objects, not by
  // recursion: deep nesting must not overflow the stack.
  bool Valid() {
    std::vector<char> open;  // '[' or '{'
    SkipBlanks();
    while (true) {
      // A value is due.
      if (Take('[')) {
        SkipBlanks();
        if (!Take(']')) {
          open.push_back('[');
          continue;
        }
      } else if (Take('{')) {
        SkipBlanks();
        if (!Take('}')) {
          if (!Member()) return false;
          open.push_back('{');
          continue;
        }
      } else if (!Scalar()) {
        return false;
      }
      // After a value: a separator, or the end of the arrays and objects it closes.
      while (true) {
        SkipBlanks();
        // Outside all containers only the end may follow: "1 2" is refused here, at the 2.
        if (open.empty()) return at_ == text_.size();
        const char container = open.back();
        if (Take(',')) {
          SkipBlanks();
          if (container == '{' && !Member()) return false;
          // Back to the outer loop, where a value is due and no closing bracket will do: in "[1,]"
          // the ] reaches Scalar, which refuses it.
          break;
        }
        if (!Take(container == '[' ? ']' : '}')) return false;
        open.pop_back();
      }
    }
  }

 private:
  bool AtEnd() const { return at_ >= text_.size(); }
  // A NUL byte in the text gives 0 just as the end does, so callers either refuse 0 or check AtEnd
  // first.
  unsigned char Peek() const { return AtEnd() ? 0 : static_cast<unsigned char>(text_[at_]); }

  bool Take(char c) {
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      ++at_;
    }
  }

  // A key and its colon, with blanks; the value follows.
  bool Member() {
    if (!String()) return false;
    SkipBlanks();
    if (!Take(':')) return false;
    SkipBlanks();
    return true;
  }

  bool Scalar() {
    switch (Peek()) {
      case '"':
        return String();
      case 't':
        return Word("true");
      case 'f':
        return Word("false");
      case 'n':
        return Word("null");
      default:
        return Number();
    }
  }

  bool Word(std::string_view word) {
    // substr clips at the end of the text, so a cut-off "tru" compares unequal.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool Digits() {
    const size_t start = at_;
    while (Peek() >= '0' && Peek() <= '9') ++at_;
    return at_ > start;
  }

  bool Number() {
    Take('-');
    // A leading 0 stands alone: in "01" the number ends after the 0, and Valid then refuses the 1.
    if (!Take('0')) {
      if (Peek() < '1' || Peek() > '9') return false;
      Digits();
    }
    if (Take('.') && !Digits()) return false;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    return true;
  }

  static bool IsHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  // The narrowed bounds serve the byte after certain leads. After E0 a low of A0 shuts out
  // overlong forms such as E0 80 80; after ED a high of 9F shuts out the surrogates, which start
  // at ED A0 80.
  bool Continuation(unsigned char low = 0x80, unsigned char high = 0xBF) {
    if (Peek() < low || Peek() > high) return false;  // 0 at the end
    ++at_;
    return true;
  }

  // One character of UTF-8 from U+0080 on (RFC 3629: no overlong forms, no surrogates,
  // nothing past U+10FFFF).
  bool Multibyte() {
    const unsigned char lead = Peek();
    ++at_;
    if (lead >= 0xC2 && lead <= 0xDF) return Continuation();
    if (lead == 0xE0) return Continuation(0xA0) && Continuation();
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      return Continuation() && Continuation();
    }
    if (lead == 0xED) return Continuation(0x80, 0x9F) && Continuation();
    if (lead == 0xF0) return Continuation(0x90) && Continuation() && Continuation();
    if (lead >= 0xF1 && lead <= 0xF3) return Continuation() && Continuation() && Continuation();
    if (lead == 0xF4) return Continuation(0x80, 0x8F) && Continuation() && Continuation();
    return false;
  }

  bool String() {
    if (!Take('"')) return false;
    while (!AtEnd()) {
      const unsigned char c = Peek();
      if (c == '"') {
        ++at_;
        return true;
      }
      // Control characters may stand in a string only as escapes. A NUL byte fails here too, since
      // the loop has already ruled out the end.
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!Multibyte()) return false;
        continue;
      }
      ++at_;
      if (c != '\\') continue;
      if (AtEnd()) return false;
      // The escaped character is consumed here, so the quote in \" does not end the string.
      const char escaped = text_[at_++];
      if (escaped == 'u') {
        for (int i = 0; i < 4; ++i, ++at_) {
          if (!IsHex(Peek())) return false;  // 0 at the end
        }
      } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

bool IsStrictJson(std::string_view text) { return Validator(text).Valid(); }

}  // namespace fuzz

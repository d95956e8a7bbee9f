#include "updater/updater/manifest.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace updater {
namespace {

using Json = nlohmann::json;
using Record = std::variant<Package*, Platforms*, PackageUrl*>;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";  // U+212A
constexpr std::string_view kLongS = "\xC5\xBF";           // U+017F
// Arrays and objects nested deeper than this fail the decoding; the parser keeps a little
// for each open level, and a manifest needs three.
constexpr std::size_t kMaxDepth = 5000;

// Where the next value goes: a text field, a record, or nowhere (skipped).
struct Slot {
  std::string_view name;  // the field's name; empty for the top-level value
  std::string_view type;  // "string" or the record's type name
  std::string* text = nullptr;
  std::optional<Record> record;

  bool Skipped() const { return text == nullptr && !record; }
};

Slot TextField(std::string_view name, std::string& text) {
  return {name, "string", &text, std::nullopt};
}

Slot RecordField(std::string_view name, std::string_view type, Record record) {
  return {name, type, nullptr, record};
}

char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equality under Unicode simple case folding, for an ASCII name. Besides ASCII
// letters only the Kelvin sign (to k) and the long s (to s) fold to ASCII.
bool EqualFold(std::string_view key, std::string_view name) {
  for (char c : name) {
    const char lower = ToLower(c);
    if (!key.empty() && ToLower(key.front()) == lower) {
      key.remove_prefix(1);
    } else if (lower == 'k' && key.starts_with(kKelvinSign)) {
      key.remove_prefix(kKelvinSign.size());
    } else if (lower == 's' && key.starts_with(kLongS)) {
      key.remove_prefix(kLongS.size());
    } else {
      return false;
    }
  }
  return key.empty();
}

// The field of exactly the key's name, else the one equal to it without regard to case.
Slot Match(std::string_view key, std::initializer_list<Slot> fields) {
  for (const Slot& field : fields) {
    if (key == field.name) return field;
  }
  for (const Slot& field : fields) {
    if (EqualFold(key, field.name)) return field;
  }
  return {};
}

Slot FieldOf(Package* package, std::string_view key) {
  return Match(key, {TextField("Name", package->Name), TextField("Version", package->Version),
                     TextField("ManifestUrl", package->ManifestUrl),
                     RecordField("Packages", "Platforms", &package->Packages)});
}

Slot FieldOf(Platforms* platforms, std::string_view key) {
  return Match(key, {RecordField("Mac", "PackageUrl", &platforms->Mac),
                     RecordField("Win", "PackageUrl", &platforms->Win)});
}

Slot FieldOf(PackageUrl* url, std::string_view key) {
  return Match(key, {TextField("Url", url->Url)});
}

// nlohmann's messages start with "[json.exception.<name>.<id>] ".
std::string JsonMessage(std::string_view message) {
  if (message.starts_with('[')) {
    if (const std::size_t end = message.find("] "); end != std::string_view::npos) {
      message.remove_prefix(end + 2);
    }
  }
  return "json: " + std::string(message);
}

// Fills the record as the parser reports values, in document order.
class Decoder final : public nlohmann::json_sax<Json> {
 public:
  explicit Decoder(Package& package) : next_(RecordField("", "Package", &package)) {}

  // A syntax error anywhere wins over a value of the wrong kind found before it.
  platform::Error Result() const {
    if (syntax_error_) return platform::Error::Of(*syntax_error_);
    if (kind_error_) return platform::Error::Of(*kind_error_);
    return {};
  }

  bool null() override { return Take(); }
  bool boolean(bool) override { return Mismatch("bool"); }
  bool number_integer(number_integer_t) override { return Mismatch("number"); }
  bool number_unsigned(number_unsigned_t) override { return Mismatch("number"); }
  bool number_float(number_float_t, const string_t&) override { return Mismatch("number"); }
  bool binary(binary_t&) override { return Mismatch("binary"); }

  bool string(string_t& value) override {
    if (next_.text == nullptr) return Mismatch("string");
    *next_.text = value;
    return Take();
  }

  bool start_object(std::size_t) override {
    if (!Deeper()) return false;
    if (next_.record) {
      frames_.push_back({*next_.record, FieldPath()});
      return Take();
    }
    return Skip("object");
  }

  bool key(string_t& key) override {
    if (skipped_depth_ == 0) {
      next_ = std::visit([&](auto* record) { return FieldOf(record, key); }, frames_.back().record);
    }
    return true;
  }

  bool end_object() override { return Leave(); }

  bool start_array(std::size_t) override { return Deeper() && Skip("array"); }

  bool end_array() override { return Leave(); }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    syntax_error_ = JsonMessage(error.what());
    return false;
  }

  // A syntax error found after the parse, where the parser saw none.
  void SyntaxErrorAfter(std::string message) {
    if (!syntax_error_) syntax_error_ = std::move(message);
  }

 private:
  // An object being read into a record.
  struct Frame {
    Record record;
    std::string path;  // "Package.Packages" and so on
  };

  // The next value's field as messages show it ("Package.Packages.Win"), or the
  // record's type name at the top level.
  std::string FieldPath() const {
    if (frames_.empty()) return std::string(next_.type);
    return frames_.back().path + "." + std::string(next_.name);
  }

  // Consumes the next value's slot; a value outside a matched key goes nowhere.
  bool Take() {
    next_ = {};
    return true;
  }

  // A value of `kind` where the slot wants another kind; skipped values fit anything.
  bool Mismatch(std::string_view kind) {
    if (!next_.Skipped() && !kind_error_) {
      const std::string into = frames_.empty() ? "value" : "field " + FieldPath();
      kind_error_ = "json: cannot unmarshal " + std::string(kind) + " into " + into +
                    " of type " + std::string(next_.type);
    }
    return Take();
  }

  // Opens one more level of nesting, or stops the parse past the limit.
  bool Deeper() {
    if (frames_.size() + skipped_depth_ < kMaxDepth) return true;
    syntax_error_ = "json: arrays and objects nested deeper than " + std::to_string(kMaxDepth) +
                    " levels";
    return false;
  }

  // An array, or an object that fills no record: what is inside goes nowhere, and only
  // its depth is kept.
  bool Skip(std::string_view kind) {
    Mismatch(kind);
    ++skipped_depth_;
    return true;
  }

  bool Leave() {
    if (skipped_depth_ > 0) {
      --skipped_depth_;
    } else {
      frames_.pop_back();
    }
    return true;
  }

  Slot next_;
  std::vector<Frame> frames_;   // the records being filled, at most three
  std::size_t skipped_depth_ = 0;  // levels open inside a skipped value
  std::optional<std::string> syntax_error_;
  std::optional<std::string> kind_error_;
};

}  // namespace

platform::Error DecodePackage(std::string_view json, Package& package) {
  // nlohmann skips a leading byte-order mark; strict JSON does not allow one.
  if (json.starts_with(kByteOrderMark)) {
    return platform::Error::Of(
        "json: parse error at line 1, column 1: syntax error while parsing value - "
        "byte-order mark; expected '[', '{', or a literal");
  }
  Package decoded = package;
  Decoder decoder(decoded);
  Json::sax_parse(json.begin(), json.end(), &decoder, Json::input_format_t::json,
                  /*strict=*/true, /*ignore_comments=*/false);
  // nlohmann takes a NUL byte for the end of the input, so one after a whole value hides
  // what follows it; anywhere else it has failed the parse already.
  if (const std::size_t nul = json.find('\0'); nul != std::string_view::npos) {
    const std::string_view before = json.substr(0, nul);
    const std::size_t line_start = before.rfind('\n') + 1;  // 0 without a line feed
    const auto lines = std::count(before.begin(), before.end(), '\n');
    decoder.SyntaxErrorAfter("json: parse error at line " + std::to_string(lines + 1) +
                             ", column " + std::to_string(nul - line_start + 1) +
                             ": syntax error while parsing value - invalid character NUL; "
                             "expected end of input");
  }
  if (platform::Error error = decoder.Result()) return error;
  package = std::move(decoded);
  return {};
}

}  // namespace updater

/*
 * Runs DecodePackage over tables of JSON texts and compares the whole resulting record with the
 * expected one. ExpectDecodes takes texts that must succeed and a starting record chosen by the
 * test; ExpectFailures takes texts that must fail and demands that a filled record come back
 * unchanged. Each case decodes into a fresh record, so no case depends on the one before it. The
 * tests move from key matching, skipped keys, order and null to wrong kinds, malformed text and
 * the nesting limit.
 */
#include "updater/updater/manifest.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>
#include <vector>

namespace updater {

// GoogleTest finds this function by argument-dependent lookup, so it has to stand in the namespace
// of Package and outside the unnamed one below. Otherwise a failed comparison falls back on
// GoogleTest's own printing, which for a plain struct is a dump of its bytes.
void PrintTo(const Package& p, std::ostream* os) {
  *os << "{Name=\"" << p.Name << "\" Version=\"" << p.Version << "\" ManifestUrl=\""
      << p.ManifestUrl << "\" Mac.Url=\"" << p.Packages.Mac.Url << "\" Win.Url=\""
      << p.Packages.Win.Url << "\"}";
}

namespace {

using namespace std::literals;

// The name and the JSON are views, so a text built at run time, as in the nesting tests, must
// outlive the table that refers to it.
struct DecodeCase {
  std::string_view name;
  std::string_view json;
  Package want;
};

// A record with every field set, to show which fields a document leaves alone.
Package Filled() { return {"name", "1.0", "manifest", {{"mac"}, {"win"}}}; }

// Decodes each text into a copy of `start`, so a field that the text does not set must still hold
// its starting value. Comparing whole records also catches a value that landed in the wrong field.
void ExpectDecodes(const Package& start, const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Package package = start;
    const platform::Error error = DecodePackage(c.json, package);
    EXPECT_FALSE(error) << error.Message();
    EXPECT_EQ(package, c.want);
  }
}

// Case is ignored in keys, but nothing is trimmed or completed: "Version " with a blank and
// "Versionx" are unknown keys, which are skipped without an error. Values keep their outer blanks,
// and an escaped NUL becomes a real one, so the expected text needs the s suffix to reach past it.
// The raw kelvin sign literal is split before "ages" because the hex escape would otherwise take
// the a as a further digit.
TEST(DecodePackage, MatchesKeysToFields) {
  ExpectDecodes(
      Package{},
      {
          {"exact names",
           R"({"Name": "Quorvel", "Version": "4.0.1", "ManifestUrl": "http://h/m.json",
               "Packages": {"Mac": {"Url": "http://h/mac.zip"},
                            "Win": {"Url": "http://h/win.zip"}}})",
           {"Quorvel", "4.0.1", "http://h/m.json", {{"http://h/mac.zip"}, {"http://h/win.zip"}}}},
          {"lower case",
           R"({"name": "n", "version": "v", "manifesturl": "m",
               "packages": {"mac": {"url": "a"}, "win": {"url": "b"}}})",
           {"n", "v", "m", {{"a"}, {"b"}}}},
          {"upper case",
           R"({"NAME": "n", "VERSION": "v", "MANIFESTURL": "m",
               "PACKAGES": {"MAC": {"URL": "a"}, "WIN": {"URL": "b"}}})",
           {"n", "v", "m", {{"a"}, {"b"}}}},
          {"mixed case", R"({"vErSiOn": "v", "pAcKaGeS": {"wIn": {"uRl": "b"}}})",
           {"", "v", "", {{}, {"b"}}}},
          {"escaped key", R"({"\u0056ersion": "v"})", {"", "v", "", {}}},
          // U+212A folds to k and U+017F to s, as escapes and as raw UTF-8.
          {"kelvin sign and long s",
           R"({"Pac\u212Aages": {"Win": {"Url": "b"}}, "Ver\u017Fion": "v"})",
           {"", "v", "", {{}, {"b"}}}},
          {"raw kelvin sign", "{\"Manife\xC5\xBFtUrl\": \"m\", \"pac\xE2\x84\xAA" "ages\": null}",
           {"", "", "m", {}}},
          {"near misses skipped",
           R"({"Versión": "a", "Version ": "b", "Versio": "c", "Versionx": "d", "": "e",
               "Packages": {"Wi": {"Url": "f"}, "Win": {"Url2": "g"}}})",
           {}},
          {"text kept byte for byte", R"({"Version": " 4.0.1\t\"é\"\u00e9\u0000 ", "Name": ""})",
           {"", " 4.0.1\t\"é\"é\0 "s, "", {}}},
      });
}

TEST(DecodePackage, SkipsUnknownKeys) {
  ExpectDecodes(
      Package{},
      {
          {"every kind at the top",
           R"({"s": "x", "n": -1.5e3, "i": 7, "u": 18446744073709551615, "t": true, "f": false,
               "z": null, "a": [1, "x", [[]], {"Version": "no"}], "o": {"a": {"b": [{}]}},
               "Version": "v"})",
           {"", "v", "", {}}},
          {"third platform and extra keys below",
           R"({"Packages": {"Linux": {"Url": "l"}, "Win": {"Url": "w", "Sha": [1, 2]},
               "Extra": 1}, "Channel": "beta"})",
           {"", "", "", {{}, {"w"}}}},
          // Known names inside skipped values fill nothing.
          {"field names inside skipped values",
           R"({"Other": {"Version": "x", "Win": {"Url": "x"}}, "List": [{"Packages": {}}],
               "Packages": {"Any": {"Url": "x"}, "Win": {"Url": "w"}}})",
           {"", "", "", {{}, {"w"}}}},
      });
}

// The later key wins, and an exact spelling has no precedence over a folded one. A record given
// again is merged, not replaced: the second "packages" turns Win.Url from w1 into w2 and leaves
// Mac.Url at m, and an empty second record clears nothing.
TEST(DecodePackage, AppliesKeysInDocumentOrder) {
  ExpectDecodes(
      Package{},
      {
          {"duplicate key", R"({"Version": "1", "Version": "2"})", {"", "2", "", {}}},
          {"exact then folded", R"({"Version": "1", "version": "2"})", {"", "2", "", {}}},
          {"folded then exact", R"({"VERSION": "1", "Version": "2"})", {"", "2", "", {}}},
          {"duplicate nested key", R"({"Packages": {"Win": {"Url": "1", "url": "2"}}})",
           {"", "", "", {{}, {"2"}}}},
          {"record given twice",
           R"({"Packages": {"Mac": {"Url": "m"}, "Win": {"Url": "w1"}},
               "packages": {"Win": {"Url": "w2"}}})",
           {"", "", "", {{"m"}, {"w2"}}}},
          {"record given twice, second empty",
           R"({"Packages": {"Win": {"Url": "w"}}, "Packages": {"Win": {}}, "Packages": {}})",
           {"", "", "", {{}, {"w"}}}},
      });
}

// Starts from a filled record, because with an empty one a null that cleared its field would go
// unnoticed. Null succeeds at each level, also as the whole document, and "one key" shows that
// setting Version leaves the other four texts as they were.
TEST(DecodePackage, NullAndAbsentLeaveFields) {
  Package version2 = Filled();
  version2.Version = "2";
  ExpectDecodes(
      Filled(),
      {
          {"top-level null", "null", Filled()},
          {"top-level null in blanks", " \t\r\nnull\n", Filled()},
          {"empty object", "{}", Filled()},
          {"null text", R"({"Version": null, "Name": null})", Filled()},
          {"null record", R"({"Packages": null})", Filled()},
          {"null nested", R"({"Packages": {"Win": null, "Mac": {"Url": null}}})", Filled()},
          {"one key", R"({"Version": "2"})", version2},
      });
}

// Views again, here also so that a text can hold a NUL: with the sv suffix the length comes from
// the literal, while a plain literal would end at the first NUL.
struct FailureCase {
  std::string_view name;
  std::string_view json;
  std::string_view message;  // expected part of the error text
};

// Failures leave the caller's record as it was, even after fields were read.
void ExpectFailures(const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Package package = Filled();
    const platform::Error error = DecodePackage(c.json, package);
    // A failed ASSERT leaves this function only: the remaining cases of the table are skipped, but
    // the calling test goes on.
    ASSERT_TRUE(error);
    // Looks for a part of the message, so a case need not repeat all of the parser's wording. An
    // empty expected part would match every message and check nothing.
    EXPECT_NE(error.Message().find(c.message), std::string::npos) << error.Message();
    EXPECT_EQ(package, Filled());
  }
}

// The message names the field as the record spells it, not as the key does: "version" with -1 is
// reported as Package.Version. When two values have the wrong kind, the first in the document is
// reported. In the last case Name and ManifestUrl are well formed on either side of the bad
// Version, yet neither may reach the caller's record.
TEST(DecodePackage, FailsOnWrongKind) {
  // Shared by the cases with 4.1, 4 and -1, since fractions, integers and negative numbers are all
  // reported as "number".
  constexpr std::string_view kVersionNotString =
      "json: cannot unmarshal number into field Package.Version of type string";
  ExpectFailures({
      {"number for text", R"({"Version": 4.1})", kVersionNotString},
      {"integer for text", R"({"Name": "n", "Version": 4})", kVersionNotString},
      {"folded key names the field", R"({"version": -1})", kVersionNotString},
      {"bool for text", R"({"Version": true})",
       "json: cannot unmarshal bool into field Package.Version of type string"},
      {"array for text", R"({"Version": ["4"]})",
       "json: cannot unmarshal array into field Package.Version of type string"},
      {"object for text", R"({"Version": {}})",
       "json: cannot unmarshal object into field Package.Version of type string"},
      {"unused Name", R"({"Name": 1})", "field Package.Name of type string"},
      {"unused ManifestUrl", R"({"ManifestUrl": false})", "field Package.ManifestUrl of type"},
      {"unused Mac.Url", R"({"Packages": {"Mac": {"Url": 1}}})",
       "json: cannot unmarshal number into field Package.Packages.Mac.Url of type string"},
      {"string for record", R"({"Packages": "x"})",
       "json: cannot unmarshal string into field Package.Packages of type Platforms"},
      {"array for record", R"({"Packages": []})", "array into field Package.Packages of type"},
      {"number for nested record", R"({"Packages": {"Win": 0}})",
       "json: cannot unmarshal number into field Package.Packages.Win of type PackageUrl"},
      {"bool for nested record", R"({"packages": {"mac": true}})",
       "bool into field Package.Packages.Mac of type PackageUrl"},
      {"top-level string", R"("4.0.1")",
       "json: cannot unmarshal string into value of type Package"},
      {"top-level number", "1", "number into value of type Package"},
      {"top-level bool", "false", "bool into value of type Package"},
      {"top-level array", R"([{"Version": "4"}])", "array into value of type Package"},
      {"first of two reported", R"({"Name": 1, "Version": true})", "field Package.Name"},
      {"fields read before and after", R"({"Name": "n", "Version": 1, "ManifestUrl": "m"})",
       kVersionNotString},
  });
}

// Skipped values are parsed in full, so a trailing comma, NaN or 01 under the unknown key x fails
// the whole text. Columns count from one: {"Version": "2"} takes 16 bytes, which puts the NUL
// after it at column 17. Without the sv suffix that text would end before the NUL and decode
// without an error.
TEST(DecodePackage, FailsOnMalformedInput) {
  ExpectFailures({
      {"empty", "", "unexpected end of input"},
      {"blank", " \r\n\t", "unexpected end of input"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "byte-order mark"},
      {"html page", "<html><body>404 Not Found</body></html>", "last read: '<'"},
      {"leading text", "x{}", "invalid literal"},
      {"text after the object", R"({"Version": "2"} x)", "expected end of input"},
      {"second value", R"({"Version": "2"}{})", "expected end of input"},
      {"trailing comma in object", R"({"Version": "2",})", "unexpected '}'"},
      {"trailing comma in array", R"({"Version": "2", "x": [1,]})", "unexpected ']'"},
      {"block comment", R"({"Version": "2" /* c */})", "invalid literal"},
      {"line comment", "// c\n{\"Version\": \"2\"}", "invalid literal"},
      {"truncated after a value", R"({"Version": "2")", "unexpected end of input"},
      {"truncated in a string", R"({"Version": "2)", "missing closing quote"},
      {"truncated in a record", R"({"Packages": {"Win": {"Url": "u"}})", "unexpected end of input"},
      {"line feed in string", "{\"Version\": \"4\n\"}", "control character U+000A"},
      {"nul in string", "{\"Version\": \"4\0\"}"sv, "control character U+0000"},
      {"nul after the object", "{\"Version\": \"2\"}\0 x"sv,
       "line 1, column 17: syntax error while parsing value - invalid character NUL"},
      {"nul on a later line", "{}\n \0"sv, "line 2, column 2: syntax error"},
      {"single quotes", "{'Version': '2'}", "invalid literal"},
      {"unquoted key", R"({Version: "2"})", "invalid literal"},
      {"bad escape", R"({"Version": "\x"})", "forbidden character after backslash"},
      {"lone surrogate", R"({"Version": "\ud800"})", "surrogate"},
      {"NaN", R"({"x": NaN, "Version": "2"})", "invalid literal"},
      {"leading zero", R"({"x": 01})", "unexpected number literal"},
      // A syntax error outranks a wrong kind found before it.
      {"wrong kind then truncated", R"({"Version": 1, )", "unexpected end of input"},
      {"wrong kind then nul", "123\0"sv, "column 4: syntax error while parsing value - invalid"},
  });
}

// Arrays and objects open `depth` levels deep, closed when `close` is set.
std::string Nested(std::string_view open, size_t depth, std::string_view close = "") {
  // An object's key needs a value, so callers nest objects with two calls and put the innermost 1
  // between them; the innermost array can stay empty, and one call with `close` is enough.
  std::string json;
  for (size_t i = 0; i < depth; ++i) json += open;
  for (size_t i = 0; i < depth && !close.empty(); ++i) json += close;
  return json;
}

// The two deep values stand side by side in one object. The depth has to fall again when the first
// one closes: if levels were added up over the document, the second value would pass the limit.
TEST(DecodePackage, NestingUpToTheLimitDecodes) {
  // The top-level object is the first of 5000 levels.
  const std::string skipped = R"({"Version": "2", "x": )" + Nested("[", 4998, "]") +
                              R"(, "y": )" + Nested(R"({"a":)", 4998) + "1" +
                              Nested("}", 4998) + "}";
  ExpectDecodes(Package{}, {{"skipped deep values", skipped, {"", "2", "", {}}}});
}

// The closed texts pass the limit by one level: 5001 arrays, the outer object with 5000 more
// inside it, and the outer object, Packages and Win followed by 4998 arrays. Known records and
// skipped values therefore count towards the same depth.
TEST(DecodePackage, NestingBeyondTheLimitFails) {
  constexpr std::string_view kTooDeep = "json: arrays and objects nested deeper than 5000 levels";
  const std::string deep_arrays = Nested("[", 5001, "]");
  const std::string deep_objects = R"({"Version": "2", "x": )" + Nested(R"({"a":)", 5000) + "1" +
                                   Nested("}", 5000) + "}";
  // Never closed, and more than a parser that keeps a frame per level would survive.
  const std::string open_arrays(size_t{20} << 20, '[');
  const std::string under_a_record = R"({"Packages": {"Win": {"Url": "u", "x": )" +
                                     Nested("[", 4998, "]") + "}}}";
  // The unclosed arrays must give the depth error and not "unexpected end of input", so the limit
  // has to act during the parse, before the end of the text is reached.
  ExpectFailures({
      {"arrays", deep_arrays, kTooDeep},
      {"objects in a skipped key", deep_objects, kTooDeep},
      {"20 MB of open arrays", open_arrays, kTooDeep},
      {"below the records", under_a_record, kTooDeep},
      // The limit stops the parse: it outranks a wrong kind found before it.
      {"wrong kind first", R"({"Version": 1, "x": )" + open_arrays, kTooDeep},
  });
}

}  // namespace
}  // namespace updater

// A validator of JSON text by the grammar of RFC 8259 alone, UTF-8 included, written
// apart from the parser that the decoder uses, so that the two check each other.
#pragma once

#include <string_view>

namespace fuzz {

// True when `text` is one JSON value with optional white space around it. Nesting has no
// limit here; lone surrogate escapes (\ud800) pass, as the grammar allows them.
bool IsStrictJson(std::string_view text);

}  // namespace fuzz

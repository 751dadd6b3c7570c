#pragma once
// Unicode white space (the White_Space property) in UTF-8 text, as the platform's other
// services trim and test it: besides the ASCII blanks also NEL, the no-break spaces, the
// typographic spaces, the line and paragraph separators and the ideographic space.
#include <string_view>

namespace white_space {

bool IsSpace(char32_t c);

// The text without white space at either end.
std::string_view Trim(std::string_view text);

// Whether the text holds a character that is not white space (false for empty text).
bool HasNonSpace(std::string_view text);

}  // namespace white_space

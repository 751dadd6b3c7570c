#pragma once
// Reading multipart/form-data bodies in tests, so that what a client uploads is checked by
// parsing it rather than by comparing bytes.
#include <string>
#include <string_view>
#include <vector>

#include "tools/runtime/error.hpp"

namespace testsupport {

struct FormPart {
  std::string name = {};
  std::string filename = {};  // empty for a plain field
  std::string content_type = {};
  std::string data = {};
};

// The boundary parameter of a "multipart/form-data; boundary=..." content type, or an error.
rt::Result<std::string> MultipartBoundary(std::string_view content_type);

// The parts of a whole body, in order; an error for anything malformed (missing or broken
// delimiters, a part without a form-data disposition, text after the closing delimiter
// other than a line break).
rt::Result<std::vector<FormPart>> ParseMultipart(std::string_view content_type, std::string_view body);

}  // namespace testsupport

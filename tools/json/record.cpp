#include "tools/json/record.hpp"

namespace json {

rt::Error UnmarshalTypeError(const Input& in, const std::string& type, const ReadState& st) {
  std::string text = "json: cannot unmarshal ";
  text += in.TypeName();
  if (in.IsNumber()) {
    text += ' ';
    text += in.NumberText();
  }
  text += " into ";
  if (st.path.empty()) {
    text += "value";
  } else {
    text += "struct field ";
    text += st.record;
    text += '.';
    text += st.path;
  }
  text += " of type ";
  text += type;
  return rt::Error::New(std::move(text));
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace json

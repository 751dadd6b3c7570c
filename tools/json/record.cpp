/*
 * Builds the type-mismatch text, e.g. "json: cannot unmarshal number 300 into struct field
 * Req.size of type uint8", or "into value" when no field path is set.
 */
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

}  // namespace json

/*
 * The records and constants the connector uses to describe itself. They cover labelled form fields
 * with placeholders, help texts, format functions, values, file types and validation rules. They
 * also cover extra connection forms per data source kind, the data source kinds themselves, and
 * the enumerations that the descriptor and other records refer to. Each record names its JSON type
 * and lists its keys for the json record codec. Lists are optional vectors, so null and [] stay
 * distinct.
 */
#pragma once
// The connector's self-description: the fields of the connection and query forms, the kinds
// of data source it serves, and the small enumerations of the descriptor.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/json/record.hpp"

namespace plugin_protocol {

// Used by every protocol record for list members; a default-constructed List is nullopt, so a list
// left unset is written as null.
template <class T>
using List = std::optional<std::vector<T>>;  // nullopt is written as null, an empty list as []

// A text in one region's language; lists of these give labels, placeholders, help and
// translations.
struct LabelLanguage {
  std::string region;
  std::string value;
  static constexpr std::string_view kJsonName = "LabelLanguage";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("region", &LabelLanguage::region), json::Field("value", &LabelLanguage::value));
  }
};

// One validation rule: a rule type and its argument, both as text.
struct FieldValidation {
  std::string type;
  std::string value;
  static constexpr std::string_view kJsonName = "FieldValidation";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("type", &FieldValidation::type), json::Field("value", &FieldValidation::value));
  }
};

struct StringFormatParameter {
  std::string name;
  std::string output;  // a JavaScript function applied by the platform's front end
  static constexpr std::string_view kJsonName = "StringFormatParameter";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &StringFormatParameter::name),
                        json::Field("output", &StringFormatParameter::output));
  }
};

// PluginFileType values.
inline constexpr std::string_view kPluginFileTypeJson = ".json";

// One field of a connection or query form. Its type, name and value are text. multi_value,
// file_type and validation are optional lists, and keep_secure is false unless set.
struct FieldInfo {
  List<LabelLanguage> labels;
  List<LabelLanguage> placeholder;
  List<LabelLanguage> help;
  List<StringFormatParameter> string_format_parameters;
  std::string type;
  std::string name;
  std::string value;
  List<std::string> multi_value;
  List<std::string> file_type;
  List<FieldValidation> validation;
  bool keep_secure = false;

  static constexpr std::string_view kJsonName = "FieldInfo";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("labels", &FieldInfo::labels), json::Field("placeholder", &FieldInfo::placeholder),
                        json::Field("help", &FieldInfo::help),
                        json::Field("string_format_parameters", &FieldInfo::string_format_parameters),
                        json::Field("type", &FieldInfo::type), json::Field("name", &FieldInfo::name),
                        json::Field("value", &FieldInfo::value), json::Field("multi_value", &FieldInfo::multi_value),
                        json::Field("file_type", &FieldInfo::file_type),
                        json::Field("validation", &FieldInfo::validation),
                        json::Field("keep_secure", &FieldInfo::keep_secure));
  }
};

// Extra connection form fields tied to one data source kind by its type name.
struct AdditionalFieldInfo {
  std::string datasource_type_name;
  List<FieldInfo> connect_fields;
  static constexpr std::string_view kJsonName = "AdditionalFieldInfo";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("datasource_type_name", &AdditionalFieldInfo::datasource_type_name),
                        json::Field("connect_fields", &AdditionalFieldInfo::connect_fields));
  }
};

struct DatasourceType {
  std::string name;
  std::string logo_link;
  std::string title;  // when set, the platform shows it instead of the translation
  List<LabelLanguage> translation;
  static constexpr std::string_view kJsonName = "DatasourceType";
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("name", &DatasourceType::name), json::Field("logo_link", &DatasourceType::logo_link),
        json::Field("title", &DatasourceType::title), json::Field("translation", &DatasourceType::translation));
  }
};

// PluginType values: the roles the platform lists a connector under.
inline constexpr std::string_view kPluginTypeSource = "source";
// Together with kPluginTypeSource and kPluginTypeDataReader, these are the values placed in
// InfoResponse's type list.
inline constexpr std::string_view kPluginTypeDataset = "dataset";
inline constexpr std::string_view kPluginTypeDataReader = "reader";

using SourceType = std::string;  // the driver kind of the platform's caching side
using PluginStatus = bool;

// Which query form layout the descriptor asks for; the number travels on the wire, and Fields, 0,
// is InfoResponse's default.
enum class PluginQueryView : std::int64_t {
  Fields = 0,
  File = 1,
  List = 2,
  MultiList = 3,
  PaginatedList = 4,
  Table = 5,
};

// Values start at 1, so a zeroed ProgressType names neither unit.
enum class ProgressType : std::int8_t { Bytes = 1, Rows = 2 };

// Only Desc sorts descending; every other value, 0 included, sorts ascending.
enum class SortOrder : std::int8_t { Asc = 1, Desc = 2 };

// One dataset in a list answer, with an id and a name; next is an optional flag that stays unset
// unless given.
struct ResultDatasetList {
  std::string id;
  std::string name;
  std::optional<bool> next;
  static constexpr std::string_view kJsonName = "ResultDatasetList";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("id", &ResultDatasetList::id), json::Field("name", &ResultDatasetList::name),
                        json::Field("next", &ResultDatasetList::next));
  }
};

}  // namespace plugin_protocol

// The connector's descriptor: the same bytes for every call of a given build.
#include <string>
#include <vector>

#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"

namespace database_clickhouse::plugin_use_case {
namespace {

using plugin_protocol::FieldInfo;
using plugin_protocol::FieldValidation;
using plugin_protocol::LabelLanguage;

// Every label list holds Russian first, then English.
std::vector<LabelLanguage> RuEn(std::string ru, std::string en) {
  return {LabelLanguage{"ru", std::move(ru)}, LabelLanguage{"en", std::move(en)}};
}

// Each rule gets an empty second field.
std::vector<FieldValidation> Rules(std::vector<std::string> types) {
  std::vector<FieldValidation> out;
  for (auto& t : types) out.push_back(FieldValidation{std::move(t), ""});
  return out;
}

// Every field built here shares the same placeholder.
FieldInfo Field(std::string name, std::string type, std::string value, std::vector<LabelLanguage> labels) {
  FieldInfo f;
  f.labels = std::move(labels);
  f.placeholder = RuEn("Введите", "Enter");
  f.type = std::move(type);
  f.name = std::move(name);
  f.value = std::move(value);
  return f;
}

std::vector<LabelLanguage> NoSpaceHelp() {
  return RuEn("Допустимы любые символы, кроме пробела.", "Any symbols are allowed, except space.");
}

// The order of push_back is the order in which the fields appear in the response.
std::vector<FieldInfo> ConnectFields() {
  std::vector<FieldInfo> fields;

  FieldInfo host = Field("host", "string", "", RuEn("Адрес сервера", "Server address"));
  host.help = NoSpaceHelp();
  host.validation = Rules({"required", "forbidden_whitespace"});
  fields.push_back(std::move(host));

  // Both port fields are strings with a default value. They are not required and are checked only
  // for whitespace.
  FieldInfo native_port =
      Field("native-port", "string", "9000", RuEn("Порт нативного сервера", "Native protocol port"));
  native_port.help = NoSpaceHelp();
  native_port.validation = Rules({"forbidden_whitespace"});
  fields.push_back(std::move(native_port));

  FieldInfo http_port = Field("http-port", "string", "8123", RuEn("Порт HTTP сервера", "HTTP server port"));
  http_port.help = NoSpaceHelp();
  http_port.validation = Rules({"forbidden_whitespace"});
  fields.push_back(std::move(http_port));

  // The database and login fields must be filled, but spaces are allowed in them.
  FieldInfo database = Field("database", "string", "", RuEn("База данных", "Database"));
  database.validation = Rules({"required"});
  fields.push_back(std::move(database));

  FieldInfo login = Field("login", "string", "", RuEn("Имя пользователя", "Username"));
  login.validation = Rules({"required"});
  fields.push_back(std::move(login));

  // The password gets an empty rule list rather than none, and is marked to be kept secure.
  FieldInfo password = Field("password", "password", "", RuEn("Пароль", "Password"));
  password.validation = std::vector<FieldValidation>{};
  password.keep_secure = true;
  fields.push_back(std::move(password));

  // The DSN field's value is a template of the other fields in braces.
  FieldInfo dsn =
      Field("dsn", "stringFormat", "clickhouse://{login}{password}@{host}:{port}/{database}", RuEn("DSN", "DSN"));
  // For the password placeholder, the expression gives ":password" when a value is set and empty
  // text otherwise.
  dsn.string_format_parameters =
      std::vector<plugin_protocol::StringFormatParameter>{{"password", "(value) => value ? \":password\": \"\""}};
  fields.push_back(std::move(dsn));

  // DSN parameters are free text with no rules.
  fields.push_back(Field("dsn-parameters", "text", "", RuEn("Параметры DSN", "DSN parameters")));
  return fields;
}

std::vector<FieldInfo> QueryFields() {
  FieldInfo sql = Field("sql", "textarea", "", RuEn("SQL-запрос", "SQL-query"));
  sql.validation = Rules({"required"});
  return {std::move(sql)};
}

// One connector answers for both datasource types.
std::vector<plugin_protocol::DatasourceType> DatasourceTypes() {
  return {
      plugin_protocol::DatasourceType{"database-clickhouse", "/static/connectors/clickhouse.svg", "",
                                      RuEn("ClickHouse", "ClickHouse")},
      plugin_protocol::DatasourceType{"database-adqm", "/static/connectors/adqm.svg", "",
                                      RuEn("Arenadata QuickMarts", "Arenadata QuickMarts")},
  };
}

}  // namespace

// The descriptor does not read the context; the version member is the only value that does not
// come from constants.
plugin_protocol::InfoResponse UseCase::Info(const rt::Context&) {
  plugin_protocol::InfoResponse info;
  info.plugin_name = "database-clickhouse";
  info.datasource_types = DatasourceTypes();
  info.version = version_;
  // The plugin reports both the source and the data-reader types.
  info.type = std::vector<std::string>{std::string(plugin_protocol::kPluginTypeSource),
                                       std::string(plugin_protocol::kPluginTypeDataReader)};
  info.source_type = "";
  info.cache_type = "clickhouse";
  info.status = false;
  info.connect_fields = ConnectFields();
  info.additional_connect_fields = std::nullopt;
  info.query_view = plugin_protocol::PluginQueryView::Fields;
  info.query_fields = QueryFields();
  return info;
}

}  // namespace database_clickhouse::plugin_use_case

/*
 * Start-up loading and the `echo` dump both go through Fields(cfg): Initialize resets the record
 * to its defaults before the loader merges the file and the environment into those same fields,
 * and Echo dumps them after a two-line header.
 */
#include "config/load.hpp"

#include "config/fields.hpp"

namespace config {

rt::Status Initialize(Config& cfg, const std::string& path, config_loader::LoadOptions options) {
  ApplyDefaults(cfg);
  config_loader::ConfigEmbedding embedding;
  return embedding.Init(path.empty() ? std::string(kDefaultConfigPath) : path, Fields(cfg), std::string(kEnvPrefix),
                        std::move(options));
}

void Echo(const Config& cfg, std::string_view format, std::ostream& out) {
  out << "ENV prefix: " << kEnvPrefix << " \nDefault config path: " << kDefaultConfigPath << "\n";
  // The dump only reads the fields.
  out << config_loader::Dump(Fields(const_cast<Config&>(cfg)), kEnvPrefix, format);
  out.flush();
}

}  // namespace config

#include "internal/plugin-use-case/exporter.hpp"

namespace plugin_use_case {

const rt::Error& ErrArchiveNotExistOrInUse() {
  static const rt::Error e = rt::Error::New("archive not exist or in use");
  return e;
}

}  // namespace plugin_use_case

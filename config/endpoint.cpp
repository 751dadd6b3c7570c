#include "config/endpoint.hpp"

#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "config/fields.hpp"
#include "tools/json/record.hpp"

namespace config {
namespace {

// The live record as the endpoint shows it; json::Marshal writes it.
struct EndpointView {
  const Config& cfg;
};

// The value of one field, written by the codec of its member's type like any other record's.
void WriteMember(json::Writer& w, const config_loader::FieldTarget& member) {
  std::visit(
      [&w](auto m) {
        if constexpr (std::is_same_v<decltype(m), config_loader::Seconds>) {
          json::Write(w, *m.value);
        } else if constexpr (std::is_same_v<decltype(m), std::atomic<std::uint64_t>*>) {
          json::Write(w, m->load());
        } else {
          json::Write(w, *m);
        }
      },
      member);
}

}  // namespace
}  // namespace config

// The endpoint paths ("log.Lvl") nest: consecutive rows of one group share its object.
template <>
struct json::Codec<config::EndpointView> {
  static void Write(Writer& w, const config::EndpointView& view) {
    // The rows are only read here.
    const auto rows = config::FieldTable(const_cast<config::Config&>(view.cfg));
    std::vector<std::string_view> open;  // the groups whose objects are open, outermost first
    w.BeginObject();
    for (const config::FieldRow& row : rows) {
      if (row.endpoint.empty() || row.secret()) continue;
      std::vector<std::string_view> groups;
      std::string_view leaf = row.endpoint;
      for (std::size_t dot; (dot = leaf.find('.')) != std::string_view::npos; leaf.remove_prefix(dot + 1)) {
        groups.push_back(leaf.substr(0, dot));
      }
      std::size_t shared = 0;
      while (shared < open.size() && shared < groups.size() && open[shared] == groups[shared]) ++shared;
      for (; open.size() > shared; open.pop_back()) w.EndObject();
      for (; open.size() < groups.size(); open.push_back(groups[open.size()])) {
        w.Key(groups[open.size()]);
        w.BeginObject();
      }
      w.Key(leaf);
      config::WriteMember(w, row.member);
    }
    for (; !open.empty(); open.pop_back()) w.EndObject();
    w.EndObject();
  }
};

namespace config {
std::string EndpointJson(const Config& cfg) { return json::Marshal(EndpointView{cfg}); }
}  // namespace config

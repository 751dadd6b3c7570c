// Throughput of the JSON writer on the shapes the hot paths write: row objects of mixed
// values, and long strings with and without characters to escape.
#include <benchmark/benchmark.h>

#include <string>

#include "tools/json/record.hpp"
#include "tools/json/writer.hpp"

namespace {

void BM_WriteRows(benchmark::State& state) {
  std::string out;
  std::int64_t rows = 0;
  for (auto _ : state) {
    out.clear();
    json::Writer w(out);
    w.BeginArray();
    for (int r = 0; r < 1000; ++r) {
      w.BeginObject();
      w.Key("id");
      w.Int(r * 7919);
      w.Key("name");
      w.String("customer name with some length");
      w.Key("price");
      w.Double(r * 0.37);
      w.Key("active");
      w.Bool(r % 2 == 0);
      w.Key("created");
      w.String("2024-01-31T09:05:00Z");
      w.Key("note");
      w.Null();
      w.EndObject();
    }
    w.EndArray();
    benchmark::DoNotOptimize(out.data());
    rows += 1000;
  }
  state.SetItemsProcessed(rows);
  state.SetBytesProcessed(static_cast<std::int64_t>(out.size()) * state.iterations());
}
BENCHMARK(BM_WriteRows);

void BM_EscapeString(benchmark::State& state) {
  const std::string text = state.range(0) ? std::string(4096, 'a') + "<\"\n>" : std::string(4096, 'a');
  std::string out;
  for (auto _ : state) {
    out.clear();
    json::AppendString(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_EscapeString)->Arg(0)->Arg(1);

struct Field {
  std::string name;
  std::string value;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &Field::name), json::Field("value", &Field::value));
  }
};
struct Body {
  std::optional<std::vector<Field>> connect_fields;
  std::optional<std::vector<Field>> query_fields;
  std::int64_t limit = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("connect_fields", &Body::connect_fields),
                        json::Field("query_fields", &Body::query_fields), json::Field("limit", &Body::limit));
  }
};

void BM_BindRequest(benchmark::State& state) {
  const std::string body =
      R"({"connect_fields":[{"name":"host","value":"127.0.0.1"},{"name":"port","value":"8123"},)"
      R"({"name":"user","value":"default"},{"name":"password","value":"x"}],)"
      R"("query_fields":[{"name":"table","value":"db.events"}],"limit":100})";
  for (auto _ : state) {
    Body b;
    auto s = json::Unmarshal(body, b);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(body.size()) * state.iterations());
}
BENCHMARK(BM_BindRequest);

}  // namespace

BENCHMARK_MAIN();

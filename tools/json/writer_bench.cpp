// Throughput of the JSON writer on the shapes the hot paths write: row objects of mixed
// values, long strings with and without characters to escape, and floating-point numbers, the
// latter beside the same notation written by std::to_chars for comparison.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/json/record.hpp"
#include "tools/json/to_chars_reference.hpp"
#include "tools/json/writer.hpp"

namespace {

// Each iteration empties the one string declared outside the loop and writes a 1000-element array
// of six-field objects into it. The string's storage is reused from one iteration to the next, so
// the loop measures writing rather than allocation.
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
      // r stays below 1000, so r * 7919 is at most 7911081 and fits in int.
      w.Int(r * 7919);
      w.Key("name");
      w.String("customer name with some length");
      w.Key("price");
      // Multiples of 0.37 give doubles whose shortest forms have many different digit counts, for
      // example 3 * 0.37 = 1.1099999999999999.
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
  // Every iteration writes the same text, so the size of the last output times the number of
  // iterations is the total number of bytes written.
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
  // Throughput is counted in input bytes, not in escaped output bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_EscapeString)->Arg(0)->Arg(1);

struct Field {
  std::string name;
  std::string value;
  // Pairs each JSON key with the pointer to the member it reads into, for json::Unmarshal to use.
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

// Decodes one fixed request body into a fresh Body on each iteration, so nothing read in one pass
// is still there in the next.
void BM_BindRequest(benchmark::State& state) {
  const std::string body = R"({"connect_fields":[{"name":"host","value":"127.0.0.1"},{"name":"port","value":"8123"},)"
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

using json::testing::WriteWithToChars;

// Arg 0: quotients n / 7 (full 16-17 digit values, as averages and ratios are); 1: amounts with
// two decimals; 2: finite values of random bit patterns (every scale, mostly exponent notation).
template <class F>
std::vector<F> NumberSet(std::int64_t kind) {
  std::vector<F> values;
  // The fixed seed 7 gives every run and every writer the same values.
  std::mt19937_64 random(7);
  for (int i = 0; i < 4096; ++i) {
    if (kind == 0) {
      // Kind 0 gives (i + 1) / 7 for i from 0 to 4095, for example 1 / 7 = 0.14285714285714285.
      values.push_back(static_cast<F>(i + 1) / F(7));
    } else if (kind == 1) {
      // Kind 1 gives values from 0 to 99999.99 in steps of 0.01.
      values.push_back(static_cast<F>(random() % 10000000) / F(100));
    } else {
      F v;
      do {
        const std::uint64_t bits = random();
        // For float, only the first sizeof(F) bytes of the 64-bit pattern are copied. Patterns
        // that are not finite are drawn again.
        std::memcpy(&v, &bits, sizeof v);
      } while (!std::isfinite(v));
      values.push_back(v);
    }
  }
  return values;
}

template <class F, char* (*Write)(char*, F)>
void BM_Number(benchmark::State& state) {
  const std::vector<F> values = NumberSet<F>(state.range(0));
  // kMaxNumberBytes is the stated maximum for any single number, so this buffer is reused for
  // every value.
  char buf[json::kMaxNumberBytes];
  for (auto _ : state) {
    for (F v : values) {
      benchmark::DoNotOptimize(Write(buf, v));
      // Forces the bytes written into buf to count as used, so no write can be dropped or merged
      // across loop iterations.
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(values.size()) * state.iterations());
}
// Explicit names replace the template-argument names. Each writer runs on all three kinds of value
// from NumberSet.
BENCHMARK(BM_Number<double, json::WriteDouble>)->Name("BM_WriteDouble")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_Number<double, WriteWithToChars<double>>)->Name("BM_ToCharsDouble")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_Number<float, json::WriteFloat>)->Name("BM_WriteFloat")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_Number<float, WriteWithToChars<float>>)->Name("BM_ToCharsFloat")->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();

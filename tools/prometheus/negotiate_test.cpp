/*
 * Drives Negotiate with a table of Accept headers and checks both the chosen format and the exact
 * Content-Type it returns. The cases cover empty and wildcard headers, explicit and missing
 * versions, quality ordering in both directions, mixed case, a zero quality, an unsupported
 * version, protobuf and a header that is only separators.
 */
#include <gtest/gtest.h>

#include "tools/prometheus/exposition.hpp"

namespace prometheus {
namespace {

TEST(Negotiate, ChoosesOpenMetricsOnlyWhenItIsTheMostPreferredAcceptableFormat) {
  struct Case {
    std::string accept;
    Format format;
    std::string content_type;
  };
  const std::string text = "text/plain; version=0.0.4; charset=utf-8";
  const std::string om1 = "application/openmetrics-text; version=1.0.0; charset=utf-8";
  // In the multi-entry cases, ordering by q decides the result; for example, text at 0.9 beats
  // OpenMetrics at 0.5.
  const Case cases[] = {
      {"", Format::kText, text},
      {"*/*", Format::kText, text},
      {"text/plain", Format::kText, text},
      {"application/openmetrics-text", Format::kOpenMetrics, om1},
      {"application/openmetrics-text; version=1.0.0", Format::kOpenMetrics, om1},
      {"application/openmetrics-text;version=0.0.1", Format::kOpenMetrics,
       "application/openmetrics-text; version=0.0.1; charset=utf-8"},
      // What Prometheus itself sends.
      {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
       "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
       Format::kOpenMetrics, om1},
      {"text/plain;version=0.0.4;q=0.9, application/openmetrics-text;q=0.5", Format::kText, text},
      {"text/plain;q=0.5, Application/OpenMetrics-Text;q=0.9", Format::kOpenMetrics, om1},
      {"application/openmetrics-text;q=0", Format::kText, text},
      {"application/openmetrics-text; version=2.0.0", Format::kText, text},
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=delimited", Format::kText,
       text},
      {",,;;=", Format::kText, text},
  };
  for (const auto& c : cases) {
    // Tags any failure with the header that caused it, since all the cases share one test.
    SCOPED_TRACE(c.accept);
    const auto n = Negotiate(c.accept);
    EXPECT_EQ(n.format, c.format);
    EXPECT_EQ(n.content_type, c.content_type);
  }
}

}  // namespace
}  // namespace prometheus

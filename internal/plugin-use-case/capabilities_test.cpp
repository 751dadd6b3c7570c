#include "internal/plugin-use-case/capabilities.hpp"

#include <gtest/gtest.h>

#include "internal/plugin-use-case/column_number_mismatch_error.hpp"
#include "internal/plugin-use-case/exporter.hpp"

namespace plugin_use_case {
namespace {

// A use case offering row previews only, to show that groups are discovered, not assumed.
class PreviewOnly : public TabularSourceInterface {
 public:
  rt::Status CheckConnection(const rt::Context&, const plugin_protocol::ConnectRequest&) override { return {}; }
  rt::Result<plugin_protocol::GetColumnsResponse> GetColumns(const rt::Context&,
                                                             const plugin_protocol::GetColumnsRequest&) override {
    return plugin_protocol::GetColumnsResponse{};
  }
  plugin_protocol::InfoResponse Info(const rt::Context&) override { return {}; }
  LoadDataQueues LoadData(const rt::Context&, const plugin_protocol::LoadDataRequest&) override { return {}; }
  rt::Result<plugin_protocol::GetRowsResponse> GetRows(const rt::Context&,
                                                       const plugin_protocol::GetRowsRequest&) override {
    return plugin_protocol::GetRowsResponse{};
  }
};

TEST(CapabilitiesTest, FindsOnlyTheGroupsAUseCaseOffers) {
  PreviewOnly use_case;
  Interface* base = &use_case;
  EXPECT_NE(AsCapability<TabularSourceInterface>(base), nullptr);
  EXPECT_EQ(AsCapability<DatabaseInterface>(base), nullptr);
  EXPECT_EQ(AsCapability<ApiInterfaceList>(base), nullptr);
  EXPECT_EQ(AsCapability<ApiInterfaceTable>(base), nullptr);
  EXPECT_EQ(AsCapability<ExporterInterface>(base), nullptr);
}

TEST(ColumnNumberMismatchErrorTest, NamesActualThenExpected) {
  const rt::Error err = ColumnNumberMismatchError{.NumOfColumnsExpected = 3, .NumOfColumnsActual = 2}.ToError();
  EXPECT_EQ(rt::Error::Wrap(err, "export").Message(), "export: got row with 2 columns, but expected 3");
  const auto* payload = rt::Error::Wrap(err, "export").As<ColumnNumberMismatchError>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->NumOfColumnsExpected, 3);
}

}  // namespace
}  // namespace plugin_use_case

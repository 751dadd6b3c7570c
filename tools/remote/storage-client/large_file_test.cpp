// Files larger than any buffer of the service pass through it as streams: an upload and a
// download of 80 MiB each, with the resident memory of this process watched. Sender and
// receiver share the process, so holding the body anywhere on either side would show.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/fake_discovery.hpp"
#include "tests/support/recording_server.hpp"
#include "tests/support/upload_sink.hpp"
#include "tools/logging/ctx_logger.hpp"
#include "tools/remote/storage-client/client.hpp"

namespace remote::storage_client {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kFileSize = std::uint64_t{80} << 20;
// Well under the file's size: what the streams hold is a few buffers, not the file.
constexpr std::int64_t kMemoryAllowance = std::int64_t{24} << 20;

// The n-th byte of the test file; a pattern no buffer boundary lines up with.
char PatternByte(std::uint64_t n) { return static_cast<char>((n * 131 + n / 4099) & 0xff); }

// The test file, produced as it is read, without any memory of its own.
class PatternFile final : public http_client::BodyReader {
 public:
  explicit PatternFile(std::uint64_t size) : size_(size) {}
  rt::Result<std::size_t> Read(const rt::Context&, char* dst, std::size_t n) override {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos_));
    for (std::size_t i = 0; i < take; ++i) dst[i] = PatternByte(pos_ + i);
    pos_ += take;
    return take;
  }

 private:
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
};

std::int64_t StatusKiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key + ":")) {
      std::istringstream fields(line.substr(key.size() + 1));
      std::int64_t kib = 0;
      fields >> kib;
      return kib;
    }
  }
  return -1;
}

// The growth of this process's peak resident memory over what it holds now, watched from now
// until the end: the peak is reset where the kernel allows it, else the earlier peak is the
// base (which can only make the growth look smaller, never larger).
class PeakMemoryWatch {
 public:
  PeakMemoryWatch() {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    reset.flush();
    const bool was_reset = reset.good();
    base_kib_ = was_reset ? StatusKiB("VmRSS") : StatusKiB("VmHWM");
  }
  std::int64_t GrowthBytes() const { return (StatusKiB("VmHWM") - base_kib_) * 1024; }

 private:
  std::int64_t base_kib_;
};

std::shared_ptr<Client> StorageAt(const testsupport::FakeDiscovery& discovery) {
  auto http = http_client::NewHTTPClientService();
  auto discovery_client =
      discovery_client::NewClient(http, {.Name = "database-clickhouse", .DiscoveryAddress = discovery.Url()});
  return NewClient(http, discovery_client, "database-clickhouse", {ClientWithLogger(logging::NoopLogger())});
}

TEST(LargeFiles, AnUploadLargerThanAnyBufferIsStreamedWholeAndIntact) {
  testsupport::UploadSink sink;
  testsupport::FakeDiscovery discovery;
  discovery.AddModule("file-storage", sink.Url());
  auto client = StorageAt(discovery);
  std::uint64_t expected = testsupport::Fnv1a(nullptr, 0);
  {
    PatternFile again(kFileSize);
    char piece[65536];
    for (;;) {
      auto got = again.Read(rt::Context::Background(), piece, sizeof piece);
      if (*got == 0) break;
      expected = testsupport::Fnv1a(piece, *got, expected);
    }
  }

  PeakMemoryWatch watch;
  auto put = client->PutFile(rt::Context::Background(),
                             {.File = std::make_shared<PatternFile>(kFileSize), .Filename = "large.bin"});
  const std::int64_t growth = watch.GrowthBytes();

  ASSERT_TRUE(put) << put.error().Message();
  EXPECT_EQ(put->Name, "large.bin");
  auto uploads = sink.Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const auto& u = uploads[0];
  EXPECT_TRUE(u.well_formed) << u.problem;
  EXPECT_EQ(u.method, "PUT");
  EXPECT_EQ(u.path, "/api/module/v1/persistent-storage");
  EXPECT_EQ(u.field_name, "file");
  EXPECT_EQ(u.file_name, "large.bin");
  EXPECT_EQ(u.file_bytes, kFileSize);
  EXPECT_EQ(u.file_checksum, expected);
  EXPECT_GT(u.body_bytes, kFileSize);
  EXPECT_LT(growth, kMemoryAllowance) << "peak resident memory grew by " << growth << " bytes";
}

TEST(LargeFiles, ADownloadLargerThanAnyBufferArrivesInPieces) {
  // Sends the file in pieces as it produces them: the server holds one piece at a time.
  testsupport::RecordingServer storage([](web::Ctx& c) {
    if (c.Path() != "/api/module/v1/storage/large") {
      c.String(404, "no such file");
      return;
    }
    if (!c.StartStream(200, "application/octet-stream")) return;
    static char piece[50000];
    for (std::uint64_t sent = 0; sent < kFileSize;) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, kFileSize - sent));
      for (std::size_t i = 0; i < take; ++i) piece[i] = PatternByte(sent + i);
      if (!c.WriteChunk(std::string_view(piece, take))) return;
      sent += take;
    }
  });
  testsupport::FakeDiscovery discovery;
  discovery.AddModule("file-storage", storage.Url());
  auto client = StorageAt(discovery);

  PeakMemoryWatch watch;
  auto download = client->GetFromStorage(rt::Context::Background(), "large", false);
  ASSERT_TRUE(download) << download.error().Message();
  EXPECT_EQ(download->ContentLength, -1);
  char buf[65536];
  std::uint64_t total = 0;
  bool intact = true;
  for (;;) {
    auto got = download->Body->Read(buf, sizeof buf);
    ASSERT_TRUE(got) << got.error().Message();
    if (*got == 0) break;
    for (std::size_t i = 0; i < *got && intact; ++i) intact = buf[i] == PatternByte(total + i);
    total += *got;
  }
  ASSERT_TRUE(download->Body->Close());
  const std::int64_t growth = watch.GrowthBytes();
  EXPECT_EQ(total, kFileSize);
  EXPECT_TRUE(intact);
  EXPECT_LT(growth, kMemoryAllowance) << "peak resident memory grew by " << growth << " bytes";
}

}  // namespace
}  // namespace remote::storage_client

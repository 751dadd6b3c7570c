/*
 * Checks that MultipartBody streams a multipart/form-data upload that a separate parser reads back
 * intact, however small the caller's read buffer is. It also checks that Rewind restarts the form
 * only while no file byte has been consumed. Text serves a string as the upload stream, and Drain
 * pulls a body to its end in fixed-size reads.
 */
#include "tools/remote/storage-client/multipart_body.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/multipart.hpp"

namespace remote::storage_client {
namespace {

class Text final : public http_client::BodyReader {
 public:
  explicit Text(std::string text) : text_(std::move(text)) {}
  rt::Result<std::size_t> Read(const rt::Context&, char* dst, std::size_t n) override {
    // Copies at most what remains, so once pos_ reaches the end every call returns 0, which is the
    // end-of-stream signal Drain stops on.
    const std::size_t take = std::min(n, text_.size() - pos_);
    std::memcpy(dst, text_.data() + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

std::string Drain(MultipartBody& body, std::size_t piece) {
  std::string out;
  std::string buf(piece, '\0');
  for (;;) {
    auto got = body.Read(rt::Context::Background(), buf.data(), piece);
    EXPECT_TRUE(got);
    // A failed read is reported by the expectation above and ends the loop with whatever was
    // collected so far.
    if (!got || *got == 0) return out;
    out.append(buf.data(), *got);
  }
}

TEST(MultipartBody, ReadsAsAFormThatParsesWhateverThePieceSize) {
  // Piece 1 splits every boundary and header across reads, 7 splits them at uneven places, and
  // 65536 is larger than the whole form, so it arrives in one read.
  for (std::size_t piece : {1u, 7u, 64u, 65536u}) {
    const std::string boundary = RandomBoundary();
    // The filename holds quotes and a backslash, and the data holds a line shaped like a boundary
    // line; both must survive the round trip unchanged.
    MultipartBody body(boundary, "file", "a \"b\" \\c.csv", std::make_shared<Text>("x,y\r\n--not-a-boundary\r\n"),
                       {{"time_to_live_nanoseconds", "60"}});
    EXPECT_EQ(body.ContentType(), "multipart/form-data; boundary=" + boundary);
    const std::string text = Drain(body, piece);
    auto parts = testsupport::ParseMultipart(body.ContentType(), text);
    ASSERT_TRUE(parts) << parts.error().Message() << "\n" << text;
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].name, "file");
    EXPECT_EQ((*parts)[0].filename, "a \"b\" \\c.csv");
    EXPECT_EQ((*parts)[0].content_type, "application/octet-stream");
    EXPECT_EQ((*parts)[0].data, "x,y\r\n--not-a-boundary\r\n");
    EXPECT_EQ((*parts)[1].name, "time_to_live_nanoseconds");
    EXPECT_EQ((*parts)[1].data, "60");
    // Only the file's own 23 bytes are counted, not headers, boundaries or the extra field.
    EXPECT_EQ(body.FileBytesRead(), std::string("x,y\r\n--not-a-boundary\r\n").size());
  }
}

TEST(MultipartBody, RewindsOnlyWhileNoFileByteWasTaken) {
  MultipartBody body(RandomBoundary(), "file", "f", std::make_shared<Text>("data"));
  char head[10];
  ASSERT_TRUE(body.Read(rt::Context::Background(), head, sizeof head));  // part of the header only
  // No file byte was taken yet, so the form starts over from its first byte and the full form
  // follows.
  body.Rewind();
  const std::string whole = Drain(body, 5);
  auto parts = testsupport::ParseMultipart(body.ContentType(), whole);
  ASSERT_TRUE(parts) << parts.error().Message();
  EXPECT_EQ(parts->at(0).data, "data");
  body.Rewind();  // the file is spent: the form does not start again
  EXPECT_EQ(Drain(body, 5), "");
}

TEST(MultipartBody, BoundariesAreRandomHex) {
  const std::string a = RandomBoundary();
  EXPECT_EQ(a.size(), 60u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, RandomBoundary());
}

}  // namespace
}  // namespace remote::storage_client

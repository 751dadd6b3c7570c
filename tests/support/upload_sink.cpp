/*
 * A background thread accepts one loopback connection at a time, parses the request head with
 * Beast, then reads the body in 64 KiB pieces into one fixed buffer and feeds them to a
 * FormFollower when the Content-Type carries a multipart boundary. Each finished request becomes
 * an Upload appended under the mutex that Uploads() copies from, and is answered with a JSON
 * description naming the part's file. A client that breaks off mid-body leaves no record. The
 * destructor signals an eventfd that ends the serving thread's poll loop, then joins it.
 */
#include "tests/support/upload_sink.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <cstring>
#include <memory>

#include "tests/support/multipart.hpp"
#include "tools/web/testing/fd_stream.hpp"

namespace testsupport {
namespace http = boost::beast::http;

namespace {

// Follows a multipart body with one file part as it streams by: the part's header is parsed
// once complete, the file's bytes are counted and hashed as they pass, holding back only as
// many as the closing delimiter is long.
class FormFollower {
 public:
  // closing_ is the final delimiter the body must end with; its length sets how many bytes Feed
  // holds back.
  explicit FormFollower(std::string boundary)
      : boundary_(std::move(boundary)), closing_("\r\n--" + boundary_ + "--\r\n") {}

  // Until the header's blank line arrives, bytes pile up in head_; what follows it starts hold_.
  // Then all of hold_ except its last closing_.size() bytes is counted and hashed, so a tail that
  // may be the closing delimiter never counts as file data. Example: boundary "b" gives a 9-byte
  // closing_; with 25 bytes held, 16 pass into the checksum and 9 stay.
  void Feed(const char* data, std::size_t n) {
    if (!head_done_) {
      head_.append(data, n);
      const auto end = head_.find("\r\n\r\n");
      if (end == std::string::npos) {
        // A header still without its blank line past 64 KiB is marked bad; Finish reports this
        // before any other check.
        if (head_.size() > 64 * 1024) problem_ = "part header too long";
        return;
      }
      hold_ = head_.substr(end + 4);
      head_.resize(end + 4);
      head_done_ = true;
    } else {
      hold_.append(data, n);
    }
    if (hold_.size() > closing_.size()) {
      const std::size_t pass = hold_.size() - closing_.size();
      checksum_ = Fnv1a(hold_.data(), pass, checksum_);
      file_bytes_ += pass;
      hold_.erase(0, pass);
    }
  }

  // Checks in order a recorded problem, an unfinished header, and whether the held tail is exactly
  // the closing delimiter; only then re-parses the header alone to learn the field and file names.
  void Finish(UploadSink::Upload& u) const {
    if (!problem_.empty()) {
      u.problem = problem_;
      return;
    }
    if (!head_done_) {
      u.problem = "body ended inside the part header";
      return;
    }
    if (hold_ != closing_) {
      u.problem = "body does not end with the closing delimiter";
      return;
    }
    // The part's header with empty data, closed: a form of its own to parse.
    auto parts = ParseMultipart("multipart/form-data; boundary=" + boundary_, head_ + closing_);
    if (!parts || parts->size() != 1) {
      // A parse failure passes on ParseMultipart's own message; a parse that yields other than one
      // part gets a fixed text.
      u.problem = parts ? "more than the file part" : parts.error().Message();
      return;
    }
    u.well_formed = true;
    u.field_name = parts->front().name;
    u.file_name = parts->front().filename;
    u.file_bytes = file_bytes_;
    u.file_checksum = checksum_;
  }

 private:
  std::string boundary_;
  std::string closing_;
  std::string head_;
  std::string hold_;
  bool head_done_ = false;
  std::string problem_;
  std::uint64_t file_bytes_ = 0;
  // Starts from Fnv1a of no bytes, which is the default seed, so hashing in pieces gives the same
  // value as one call over the whole file.
  std::uint64_t checksum_ = Fnv1a(nullptr, 0);
};

// Loops over partial sends; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and any failure
// simply stops sending.
void SendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t w = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (w <= 0) return;
    sent += static_cast<std::size_t>(w);
  }
}

}  // namespace

// Each byte is xored in before the multiply, the FNV-1a order; passing an earlier result as hash
// continues the same hash across pieces.
std::uint64_t Fnv1a(const char* data, std::size_t n, std::uint64_t hash) {
  for (std::size_t i = 0; i < n; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

UploadSink::UploadSink() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listen_fd_, 16);
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // The destructor writes to this eventfd to end Serve's poll.
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Serve(); });
}

UploadSink::~UploadSink() {
  const std::uint64_t one = 1;
  (void)::write(stop_fd_, &one, sizeof one);
  thread_.join();
  ::close(stop_fd_);
  ::close(listen_fd_);
}

std::vector<UploadSink::Upload> UploadSink::Uploads() const {
  std::lock_guard lock(mu_);
  return uploads_;
}

void UploadSink::Serve() {
  for (;;) {
    // Waits on both the listening socket and stop_fd_; any event on stop_fd_ ends the loop even
    // with connections still queued. A failed poll, such as one interrupted by a signal, just
    // retries.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Bounds each receive to 30 s, so a stalled client cannot hold the serving thread, and with it
    // the destructor's join, without limit.
    timeval tv{.tv_sec = 30, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ServeOne(fd);
    ::close(fd);
  }
}

void UploadSink::ServeOne(int fd) {
  Upload u;
  boost::beast::flat_buffer buffer;
  http::request_parser<http::buffer_body> parser;
  // No body limit, since the sink exists to take uploads of any size.
  parser.body_limit(boost::none);
  web::testing::FdStream in{fd};
  boost::system::error_code ec;
  http::read_header(in, buffer, parser, ec);
  if (ec) return;
  u.method = std::string(parser.get().method_string());
  u.path = std::string(parser.get().target());
  std::string content_type(parser.get()[http::field::content_type]);
  auto boundary = MultipartBoundary(content_type);
  std::unique_ptr<FormFollower> form;
  if (boundary) form = std::make_unique<FormFollower>(*boundary);

  auto piece = std::make_unique<char[]>(64 * 1024);
  while (!parser.is_done()) {
    // buffer_body writes into the caller's buffer: data and size are reset each pass and size
    // comes back reduced by what was written, so got is 64 KiB minus what remains; remaining 49152
    // gives got 16384.
    parser.get().body().data = piece.get();
    parser.get().body().size = 64 * 1024;
    http::read_some(in, buffer, parser, ec);
    const std::size_t got = 64 * 1024 - parser.get().body().size;
    // need_buffer only means this 64 KiB piece filled up, so it is cleared and the loop reads on.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return;  // the client went away: nothing is recorded
    u.body_bytes += got;
    if (form) form->Feed(piece.get(), got);
  }
  if (form) {
    form->Finish(u);
  } else {
    // Without a boundary, MultipartBoundary's error text becomes the problem and well_formed stays
    // false.
    u.problem = boundary.error().Message();
  }
  {
    // Uploads() reads this vector from the test's thread, hence the lock.
    std::lock_guard lock(mu_);
    uploads_.push_back(u);
  }
  // The description names the received file inside a bucket called bucket; with no file part,
  // file_name is empty in all three places.
  const std::string meta =
      "{\"relative_path\":\"bucket/" + u.file_name + "\",\"name\":\"" + u.file_name + "\",\"original_name\":\"" +
      u.file_name +
      "\",\"bucket_name\":\"bucket\",\"is_directory\":false,\"create_date\":\"2024-01-02T03:04:05Z\","
      "\"is_temporary\":false,\"time_to_live_nanoseconds\":0}";
  SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(meta.size()) +
                  "\r\nConnection: close\r\n\r\n" + meta);
}

}  // namespace testsupport

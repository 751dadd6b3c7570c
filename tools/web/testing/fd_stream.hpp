#pragma once
// Blocking reads on a plain socket (bounded by its SO_RCVTIMEO, where the caller set one),
// shaped as Beast's SyncReadStream, for test clients and fake servers that read with Beast.
#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <cstddef>

namespace web::testing {

struct FdStream {
  int fd;
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    ec = {};
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::mutable_buffer b = *it;
      if (b.size() == 0) continue;
      const ssize_t r = ::recv(fd, b.data(), b.size(), 0);
      if (r > 0) return static_cast<std::size_t>(r);
      ec = r == 0 ? boost::asio::error::eof : boost::system::error_code(errno, boost::system::system_category());
      return 0;
    }
    return 0;
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
};

}  // namespace web::testing

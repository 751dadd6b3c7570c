#include "clickhouse-client/native/native_link.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "clickhouse-client/columns/json_text_setting.hpp"
#include "clickhouse-client/compress/frame.hpp"
#include "clickhouse-client/native/protocol.hpp"
#include "clickhouse-client/native/query_packet.hpp"
#include "clickhouse-client/native/server_packets.hpp"
#include "clickhouse-client/net/stream.hpp"
#include "clickhouse-client/wire/capped_source.hpp"
#include "clickhouse-client/wire/reader.hpp"
#include "clickhouse-client/wire/writer.hpp"
#include "tools/ascii/ascii.hpp"

namespace clickhouse_client::native {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxName = 64 * 1024;
// How long a Cancel may take to leave when the caller's context has already ended.
constexpr auto kCancelWriteLimit = 200ms;

// Whether the statement starts with INSERT, past blanks and comments. The server then answers
// with the table's header block and waits for data blocks, which it must be told have ended;
// newer servers announce this with a TableColumns packet, the old ones only through the header.
bool LooksLikeInsert(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    if (std::isspace(static_cast<unsigned char>(sql[i]))) {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      const auto nl = sql.find('\n', i);
      i = nl == std::string_view::npos ? sql.size() : nl + 1;
    } else if (sql.substr(i, 2) == "/*") {
      const auto end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  static constexpr std::string_view kInsert = "insert";
  if (sql.size() - i < kInsert.size()) return false;
  for (std::size_t k = 0; k < kInsert.size(); ++k) {
    if (ascii::ToLower(sql[i + k]) != kInsert[k]) return false;
  }
  return sql.size() - i == kInsert.size() || !std::isalnum(static_cast<unsigned char>(sql[i + kInsert.size()]));
}

class NativeLink final : public Link {
 public:
  NativeLink(std::unique_ptr<net::Stream> stream, const dsn::Options& options)
      : stream_(std::move(stream)),
        source_(*stream_),
        capped_(source_),
        reader_(capped_),
        decompressed_(reader_),
        compression_(options.compression == dsn::Compression::Lz4) {}

  rt::Status Handshake(const rt::Context& ctx, const dsn::Options& o) {
    wire::Writer out;
    WriteHello(out, {o.database, o.user, o.password});
    if (auto st = Send(ctx, out); !st) return st;
    source_.SetContext(ctx);
    auto info = ReadHelloReply(reader_);
    if (!info) {
      broken_ = true;
      return rt::Fail(info.error());
    }
    server_ = std::move(*info);
    block_options_.revision = server_.negotiated;
    block_options_.block_info = true;
    block_options_.server_time_zone = server_.timezone;
    wire::Writer addendum;
    WriteAddendum(addendum, server_.negotiated);
    if (addendum.Size() > 0) return Send(ctx, addendum);
    return {};
  }

  const ServerInfo& Server() const { return server_; }

  rt::Status Ping(const rt::Context& ctx) override {
    if (running_ || broken_) return rt::Fail("ping on a busy or broken link");
    wire::Writer out;
    out.WriteVarUInt(static_cast<std::uint64_t>(ClientPacket::Ping));
    if (auto st = Send(ctx, out); !st) return st;
    source_.SetContext(ctx);
    for (;;) {
      auto code = reader_.ReadVarUInt();
      if (!code) return rt::Fail(Broken(code.error()));
      switch (static_cast<ServerPacket>(*code)) {
        case ServerPacket::Pong:
          return {};
        case ServerPacket::Progress:  // a late one from the previous query
          if (auto p = ReadProgress(reader_, server_.negotiated); !p) return rt::Fail(Broken(p.error()));
          break;
        case ServerPacket::Exception: {
          auto e = ReadException(reader_);
          if (!e) return rt::Fail(Broken(e.error()));
          return rt::Fail(ServerError(std::move(*e)));
        }
        default:
          return rt::Fail(Broken(rt::Error::New("unexpected packet " + std::to_string(*code) + " in answer to ping")));
      }
    }
  }

  rt::Result<StartedQuery> Start(const rt::Context& ctx, const QueryRequest& q) override {
    const bool json_as_text = !json_as_text_refused_ && columns::ServerHasJsonAsText(server_.major, server_.minor) &&
                              std::none_of(q.settings.begin(), q.settings.end(),
                                           [](const dsn::Setting& s) { return s.name == columns::kJsonAsTextSetting; });
    if (!json_as_text) return StartWith(ctx, q, q.settings);
    std::vector<dsn::Setting> settings = q.settings;
    settings.push_back({std::string(columns::kJsonAsTextSetting), "1"});
    auto started = StartWith(ctx, q, settings);
    if (started) return started;
    const auto* refused = AsServerException(started.error());
    if (refused == nullptr || !columns::RefusesJsonAsText(refused->code, refused->message) || !Reusable()) {
      return started;
    }
    // The server skips the empty data block that followed the refused query
    // (src/Server/TCPHandler.cpp, runImpl: skipData after an exception), so the link can ask
    // again at once.
    json_as_text_refused_ = true;
    return StartWith(ctx, q, q.settings);
  }

  rt::Result<StartedQuery> StartWith(const rt::Context& ctx, const QueryRequest& q,
                                     const std::vector<dsn::Setting>& settings) {
    if (running_ || broken_) return rt::Fail("query on a busy or broken link");
    wire::Writer out;
    WriteQuery(out, {q.query_id, q.sql, settings, compression_}, server_);
    WriteEmptyDataPacket(out, server_.negotiated, compression_);
    running_ = true;
    query_active_ = true;
    expecting_insert_data_ = LooksLikeInsert(q.sql);
    if (auto st = Send(ctx, out); !st) return rt::Fail(st.error());
    // Until the header block: the column list. A statement without a result (DDL) ends first.
    bool inline_data_dropped = false;
    for (;;) {
      auto packet = ReadPacket(ctx);
      if (!packet) return rt::Fail(packet.error());
      if (packet->end) {
        if (inline_data_dropped) {
          return rt::Fail(
              "this server ignores rows written inline in an INSERT over the native protocol; nothing was "
              "inserted (use INSERT ... SELECT, or the HTTP interface)");
        }
        return StartedQuery{};
      }
      if (!packet->block) continue;
      std::vector<ColumnInfo> columns;
      columns.reserve(packet->block->columns.size());
      for (const auto& c : packet->block->columns) columns.push_back({c.name, c.type_name});
      // INSERT ... SELECT ends with an empty block of no columns; only a table header asks for data.
      if (expecting_insert_data_ && !columns.empty()) {
        // INSERT: the server describes the table and waits for our rows; we have none beyond
        // what the statement carries, so the empty block ends the data.
        wire::Writer end;
        WriteEmptyDataPacket(end, server_.negotiated, compression_);
        if (auto st = Send(ctx, end); !st) return rt::Fail(st.error());
        expecting_insert_data_ = false;
        // Checked on 18.16: it inserts nothing from VALUES in the statement text, yet reports
        // success. Servers from the string-settings revision on read that data themselves.
        inline_data_dropped = server_.negotiated < rev::kSettingsAsStrings;
        continue;
      }
      StartedQuery started{.columns = std::move(columns), .first_block = std::nullopt};
      if (packet->block->rows > 0) started.first_block = std::move(packet->block);
      return started;
    }
  }

  rt::Result<std::optional<columns::Block>> Next(const rt::Context& ctx) override {
    while (running_) {
      auto packet = ReadPacket(ctx);
      if (!packet) return rt::Fail(packet.error());
      if (packet->end) break;
      if (packet->block && packet->block->rows > 0) return std::move(packet->block);
    }
    return std::optional<columns::Block>();
  }

  // What follows the last rows of a finished query is a few small packets (profile info,
  // progress, the end of the stream); reading them keeps the connection for the next query,
  // where a Cancel would cost a new connection and hello.
  bool FinishTail(const rt::Context& ctx, std::uint64_t max_bytes) override {
    if (broken_) return false;
    capped_.SetCap(max_bytes);
    while (running_) {
      auto packet = ReadPacket(ctx);
      if (!packet || packet->end) break;
    }
    capped_.RemoveCap();
    return Reusable();
  }

  void Abort() override {
    // Also after a read broke off (the usual way a cancelled context shows up): the write
    // side still works and the server must hear about it.
    if (query_active_ && !write_failed_) {
      // The caller's context has ended, so the Cancel gets a short budget of its own; the
      // server also stops the query when the socket closes right after.
      auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), kCancelWriteLimit);
      rt::CancelGuard guard(cancel);
      wire::Writer out;
      out.WriteVarUInt(static_cast<std::uint64_t>(ClientPacket::Cancel));
      (void)stream_->WriteAll(ctx, out.Data().data(), out.Size());
    }
    broken_ = true;
    running_ = false;
    query_active_ = false;
  }

  bool Reusable() const override { return !running_ && !broken_; }

 private:
  struct Packet {
    bool end = false;
    std::optional<columns::Block> block;  // Data packets only
  };

  rt::Error Broken(rt::Error e) {
    broken_ = true;
    running_ = false;
    return e;
  }

  rt::Status Send(const rt::Context& ctx, const wire::Writer& out) {
    if (auto st = stream_->WriteAll(ctx, out.Data().data(), out.Size()); !st) {
      // A write cut short leaves a partial packet behind: nothing more may follow it.
      write_failed_ = true;
      return rt::Fail(Broken(st.error()));
    }
    return {};
  }

  rt::Result<columns::Block> ReadDataBlock(bool compressed) {
    if (auto name = reader_.ReadString(kMaxName); !name) return rt::Fail(name.error());
    if (!compressed) return columns::ReadBlock(reader_, block_options_);
    wire::Reader inner(decompressed_);
    auto block = columns::ReadBlock(inner, block_options_);
    if (block && !decompressed_.Drained()) return rt::Fail("compressed block did not end on a frame boundary");
    return block;
  }

  // One server packet during a query. Anything that leaves the stream in an unknown state
  // breaks the link; a server exception ends the query but leaves the link usable.
  rt::Result<Packet> ReadPacket(const rt::Context& ctx) {
    source_.SetContext(ctx);
    auto code = reader_.ReadVarUInt();
    if (!code) return rt::Fail(Broken(code.error()));
    Packet p;
    switch (static_cast<ServerPacket>(*code)) {
      case ServerPacket::Data: {
        auto block = ReadDataBlock(compression_);
        if (!block) return rt::Fail(Broken(rt::Error::Wrap(block.error(), "reading a data block")));
        p.block = std::move(*block);
        return p;
      }
      case ServerPacket::Totals:
      case ServerPacket::Extremes: {
        // Not rows of the result; read past them.
        auto block = ReadDataBlock(compression_);
        if (!block) return rt::Fail(Broken(rt::Error::Wrap(block.error(), "reading totals or extremes")));
        return p;
      }
      case ServerPacket::Log:
      case ServerPacket::ProfileEvents: {
        auto block = ReadDataBlock(false);  // never compressed at our revision
        if (!block) return rt::Fail(Broken(rt::Error::Wrap(block.error(), "reading server logs or events")));
        return p;
      }
      case ServerPacket::Exception: {
        auto e = ReadException(reader_);
        if (!e) return rt::Fail(Broken(e.error()));
        running_ = false;
        query_active_ = false;
        return rt::Fail(ServerError(std::move(*e)));
      }
      case ServerPacket::Progress: {
        auto progress = ReadProgress(reader_, server_.negotiated);
        if (!progress) return rt::Fail(Broken(progress.error()));
        progress_.Add(*progress);
        return p;
      }
      case ServerPacket::ProfileInfo: {
        auto info = ReadProfileInfo(reader_, server_.negotiated);
        if (!info) return rt::Fail(Broken(info.error()));
        profile_ = *info;
        return p;
      }
      case ServerPacket::TableColumns: {
        auto table = reader_.ReadString(kMaxName);
        auto description = table ? reader_.ReadString(1 << 24) : table;
        if (!description) return rt::Fail(Broken(description.error()));
        expecting_insert_data_ = true;
        return p;
      }
      case ServerPacket::TimezoneUpdate: {
        auto tz = reader_.ReadString(kMaxName);
        if (!tz) return rt::Fail(Broken(tz.error()));
        block_options_.server_time_zone = std::move(*tz);
        return p;
      }
      case ServerPacket::EndOfStream:
        running_ = false;
        query_active_ = false;
        p.end = true;
        return p;
      default:
        return rt::Fail(Broken(rt::Error::New("unexpected packet " + std::to_string(*code) + " from the server")));
    }
  }

  std::unique_ptr<net::Stream> stream_;
  net::StreamSource source_;
  wire::CappedSource capped_;  // bounds the read of an abandoned result's tail
  wire::Reader reader_;
  compress::DecompressingSource decompressed_;
  bool compression_;
  ServerInfo server_;
  columns::BlockOptions block_options_;
  bool running_ = false;       // reading the answer to a query
  bool query_active_ = false;  // the server may still be running our query
  bool broken_ = false;
  bool write_failed_ = false;
  bool expecting_insert_data_ = false;
  bool json_as_text_refused_ = false;  // this login may not change that setting
  Progress progress_;
  ProfileInfo profile_;
};

}  // namespace

const ServerInfo* ServerInfoOf(const Link& link) {
  const auto* native = dynamic_cast<const NativeLink*>(&link);
  return native ? &native->Server() : nullptr;
}

rt::Result<std::unique_ptr<Link>> OpenNativeLink(const rt::Context& ctx, const dsn::Options& o) {
  net::DialOptions dial;
  dial.host = o.host;
  dial.port = o.port;
  dial.tls = o.secure;
  dial.skip_verify = o.skip_verify;
  dial.dial_timeout = o.dial_timeout;
  dial.io_timeout = o.read_timeout;
  auto stream = net::Dial(ctx, dial);
  if (!stream) return rt::Fail(stream.error());
  auto link = std::make_unique<NativeLink>(std::move(*stream), o);
  // A server that accepts but never says hello must not hold the caller beyond the dial limit.
  auto [hello_ctx, cancel] = rt::WithTimeout(ctx, o.dial_timeout);
  rt::CancelGuard guard(cancel);
  if (auto st = link->Handshake(hello_ctx, o); !st) return rt::Fail(rt::Error::Wrap(st.error(), "hello"));
  return std::unique_ptr<Link>(std::move(link));
}

}  // namespace clickhouse_client::native

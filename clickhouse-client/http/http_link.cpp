#include "clickhouse-client/http/http_link.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "clickhouse-client/http/http_wire.hpp"
#include "clickhouse-client/http/tsv.hpp"
#include "clickhouse-client/net/stream.hpp"
#include "clickhouse-client/wire/reader.hpp"
#include "tools/clickhouse-sql/quoting.hpp"

namespace clickhouse_client::http {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxErrorText = 1 << 20;
constexpr std::size_t kMaxMetaText = 16 << 20;
// The server closes idle keep-alive connections after a few seconds (10 by default); a link
// idle for longer than this dials afresh rather than racing that close.
constexpr auto kMaxIdle = 3s;
constexpr auto kKillDeadline = 1s;
// Current servers can write the Native body at a client protocol revision, which keeps a
// column's own time zone and matches the layout the native decoder knows.
constexpr std::uint64_t kBodyRevision = 54460;

// Settings that every server this client supports has: sending them needs no look-up in
// system.settings first, which would cost a query per new connection.
bool EveryServerKnows(const dsn::Setting& s) {
  return s.name == "max_block_size" || s.name == "preferred_block_size_bytes";
}

std::string UrlEncode(std::string_view s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string TrimmedText(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// Serves some bytes already taken from a reader, then the reader's remaining bytes one at a
// time: the rare slow path after a look at the start of a block.
class PrefixedReaderSource final : public wire::ByteSource {
 public:
  PrefixedReaderSource(std::string prefix, wire::Reader& rest) : prefix_(std::move(prefix)), rest_(rest) {}
  rt::Result<std::size_t> ReadSome(void* dst, std::size_t n) override {
    if (n == 0) return 0;
    if (used_ < prefix_.size()) {
      const std::size_t take = std::min(n, prefix_.size() - used_);
      std::memcpy(dst, prefix_.data() + used_, take);
      used_ += take;
      return take;
    }
    auto end = rest_.AtEnd();
    if (!end) return rt::Fail(end.error());
    if (*end) return 0;
    auto byte = rest_.ReadFixed<std::uint8_t>();
    if (!byte) return rt::Fail(byte.error());
    std::memcpy(dst, &*byte, 1);
    return 1;
  }

 private:
  std::string prefix_;
  std::size_t used_ = 0;
  wire::Reader& rest_;
};

struct Param {
  std::string name;
  std::string value;
};

class HttpLink final : public Link {
 public:
  HttpLink(const dsn::Options& o, std::shared_ptr<ServerState> state, std::shared_ptr<logging::CtxLogger> logger)
      : options_(o), state_(std::move(state)), logger_(std::move(logger)) {}

  rt::Status Ping(const rt::Context& ctx) override {
    if (running_) return rt::Fail("ping on a busy link");
    // A query, not /ping: it proves the credentials too, and teaches us the server.
    return LearnServer(ctx, true);
  }

  rt::Result<std::vector<ColumnInfo>> Start(const rt::Context& ctx, const QueryRequest& q) override {
    if (running_) return rt::Fail("query on a busy link");
    if (auto st = LearnServer(ctx, false); !st) return rt::Fail(st.error());
    auto settings = KnownSettings(ctx, q.settings);
    if (!settings) return rt::Fail(settings.error());

    std::vector<Param> params = {{"default_format", "Native"}, {"query_id", q.query_id}};
    if (use_body_revision_) params.push_back({"client_protocol_version", std::to_string(kBodyRevision)});
    for (const auto& s : *settings) params.push_back({s.name, s.value});
    // From the moment the request may have left, an abandoned query has to be killed.
    query_id_ = q.query_id;
    query_ctx_ = ctx;
    running_ = true;
    auto head = Exchange(ctx, q.sql, params);
    if (!head) return rt::Fail(head.error());
    if (head->status != 200) {
      running_ = false;
      return rt::Fail(ErrorAnswer(ctx, *head));
    }
    exception_tag_ = head->Header("x-clickhouse-exception-tag") != nullptr;
    body_ = std::make_unique<BodySource>(*wire_);
    reader_ = std::make_unique<wire::Reader>(*body_);

    auto first = ReadNextBlock(ctx);
    if (!first) return rt::Fail(first.error());
    if (!*first) {
      // An empty result has no bytes at all on older servers, so no column list either.
      if (!q.need_columns) return std::vector<ColumnInfo>{};
      return DescribeColumns(ctx, q.sql, *settings);
    }
    std::vector<ColumnInfo> columns;
    for (const auto& c : (*first)->columns) columns.push_back({c.name, c.type_name});
    if ((*first)->rows > 0) pending_ = std::move(*first);
    return columns;
  }

  rt::Result<std::optional<columns::Block>> Next(const rt::Context& ctx) override {
    if (pending_) {
      std::optional<columns::Block> b = std::move(pending_);
      pending_.reset();
      return b;
    }
    while (running_) {
      auto block = ReadNextBlock(ctx);
      if (!block) return rt::Fail(block.error());
      if (!*block) break;
      if ((*block)->rows > 0) return block;
    }
    return std::optional<columns::Block>();
  }

  void Abort() override {
    if (!running_) return;
    running_ = false;
    // Closing the socket does not stop the query on the server, so it is killed by id from
    // a fresh connection; a failure is only logged, the caller has moved on already.
    DropConnection();
    auto [ctx, cancel] = rt::WithTimeout(rt::WithoutCancel(query_ctx_), kKillDeadline);
    rt::CancelGuard guard(cancel);
    HttpLink killer(options_, state_, logger_);
    const std::string kill = "KILL QUERY WHERE query_id = " + clickhouse_sql::BackslashStringLiteral(query_id_) + " ASYNC";
    auto done = killer.RunText(ctx, kill, {});
    if (!done && logger_) {
      logger_->ErrorfWithCtx(query_ctx_, "clickhouse_client http KILL QUERY %s failed: %s", query_id_.c_str(),
                             done.error().Message().c_str());
    }
  }

  bool Reusable() const override { return !running_ && (!wire_ || wire_->Reusable()); }

 private:
  void DropConnection() {
    reader_.reset();
    body_.reset();
    wire_.reset();
  }

  // The connection is unusable; a query that may still run stays marked so Abort kills it.
  rt::Error Broken(rt::Error e) {
    DropConnection();
    return e;
  }

  std::string Target(const std::vector<Param>& params) const {
    std::string target = "/?";
    if (!options_.database.empty()) target += "database=" + UrlEncode(options_.database) + "&";
    for (const auto& p : params) target += UrlEncode(p.name) + "=" + UrlEncode(p.value) + "&";
    target.pop_back();
    return target;
  }

  std::string RequestHead(const std::vector<Param>& params, std::size_t body_size) const {
    std::string head = "POST " + Target(params) + " HTTP/1.1\r\n";
    head += "Host: " + options_.Address() + "\r\n";
    head += "User-Agent: database-clickhouse connector\r\n";
    head += "Connection: keep-alive\r\n";
    head += "X-ClickHouse-User: " + options_.user + "\r\n";
    if (!options_.password.empty()) head += "X-ClickHouse-Key: " + options_.password + "\r\n";
    head += "Content-Type: text/plain; charset=utf-8\r\n";
    head += "Content-Length: " + std::to_string(body_size) + "\r\n\r\n";
    return head;
  }

  rt::Status Connect(const rt::Context& ctx) {
    // Credentials travel in headers; a line break in them would forge further headers.
    for (const std::string* field : {&options_.user, &options_.password}) {
      if (field->find_first_of("\r\n", 0, 3) != std::string::npos) {
        return rt::Fail("clickhouse http: the user name or password contains a line break or NUL byte");
      }
    }
    net::DialOptions dial;
    dial.host = options_.host;
    dial.port = options_.port;
    dial.tls = options_.secure;
    dial.skip_verify = options_.skip_verify;
    dial.dial_timeout = options_.dial_timeout;
    dial.io_timeout = options_.read_timeout;
    auto stream = net::Dial(ctx, dial);
    if (!stream) return rt::Fail(stream.error());
    wire_ = std::make_unique<HttpWire>(std::move(*stream));
    return {};
  }

  // Sends one request and reads the answer's head. A kept-alive connection the server has
  // closed meanwhile fails before any answer byte; that one case is retried on a new socket.
  rt::Result<ResponseHead> Exchange(const rt::Context& ctx, std::string_view sql, const std::vector<Param>& params) {
    for (int attempt = 0;; ++attempt) {
      const bool reused = wire_ && wire_->Reusable() && rt::Clock::now() - last_used_ < kMaxIdle;
      if (!reused) {
        DropConnection();
        if (auto st = Connect(ctx); !st) return rt::Fail(st.error());
      }
      auto st = wire_->WriteRequest(ctx, RequestHead(params, sql.size()), sql);
      rt::Result<ResponseHead> head = st ? wire_->ReadHead(ctx) : rt::Result<ResponseHead>(rt::Fail(st.error()));
      if (head) {
        last_used_ = rt::Clock::now();
        return head;
      }
      const bool retry = reused && attempt == 0 && !ctx.Done() && !wire_->AnswerStarted();
      DropConnection();
      if (!retry) return rt::Fail(head.error());
    }
  }

  // A non-200 answer: a plain error with the server's own text.
  rt::Error ErrorAnswer(const rt::Context& ctx, const ResponseHead& head) {
    auto text = wire_->ReadBodyText(ctx, kMaxErrorText);
    if (!text) return Broken(rt::Error::Wrap(text.error(), "clickhouse http status " + std::to_string(head.status)));
    last_used_ = rt::Clock::now();
    std::string message = TrimmedText(std::move(*text));
    if (message.empty()) message = "clickhouse http status " + std::to_string(head.status) + " " + head.reason;
    return rt::Error::New(message);
  }

  // Runs a small statement and returns its whole TabSeparated answer.
  rt::Result<std::string> RunText(const rt::Context& ctx, const std::string& sql, std::vector<Param> params) {
    params.push_back({"default_format", "TabSeparated"});
    auto head = Exchange(ctx, sql, params);
    if (!head) return rt::Fail(head.error());
    if (head->status != 200) return rt::Fail(ErrorAnswer(ctx, *head));
    auto text = wire_->ReadBodyText(ctx, kMaxMetaText);
    if (!text) return rt::Fail(Broken(text.error()));
    last_used_ = rt::Clock::now();
    return text;
  }

  rt::Status LearnServer(const rt::Context& ctx, bool always) {
    {
      std::lock_guard lock(state_->mu);
      if (state_->known && !always) {
        ApplyServerState();
        return {};
      }
    }
    auto text = RunText(ctx, "SELECT version(), timezone()", {});
    if (!text) return rt::Fail(text.error());
    auto rows = ParseTsv(*text);
    if (rows.size() != 1 || rows[0].size() != 2) return rt::Fail("unexpected answer to SELECT version(), timezone()");
    std::lock_guard lock(state_->mu);
    state_->version = rows[0][0];
    state_->time_zone = rows[0][1];
    const char* p = state_->version.data();
    const char* end = p + state_->version.size();
    auto major = std::from_chars(p, end, state_->major);
    if (major.ptr < end && *major.ptr == '.') std::from_chars(major.ptr + 1, end, state_->minor);
    state_->known = true;
    ApplyServerState();
    return {};
  }

  std::string ServerVersion() {
    std::lock_guard lock(state_->mu);
    return state_->version;
  }

  // Called with state_->mu held.
  void ApplyServerState() {
    use_body_revision_ = state_->major > 23 || (state_->major == 23 && state_->minor >= 3);
    block_options_.revision = use_body_revision_ ? kBodyRevision : 0;
    block_options_.block_info = use_body_revision_;
    block_options_.server_time_zone = state_->time_zone;
  }

  // Only the settings this server knows: every version refuses an unknown one outright.
  rt::Result<std::vector<dsn::Setting>> KnownSettings(const rt::Context& ctx, const std::vector<dsn::Setting>& wanted) {
    if (std::all_of(wanted.begin(), wanted.end(), EveryServerKnows)) return wanted;
    bool known;
    {
      std::lock_guard lock(state_->mu);
      known = state_->settings_known;
    }
    if (!known) {
      auto text = RunText(ctx, "SELECT name FROM system.settings", {});
      if (!text) return rt::Fail(text.error());
      std::lock_guard lock(state_->mu);
      for (auto& row : ParseTsv(*text)) {
        if (!row.empty()) state_->settings.insert(std::move(row[0]));
      }
      state_->settings_known = true;
    }
    std::vector<dsn::Setting> kept;
    std::vector<std::string> dropped;
    {
      std::lock_guard lock(state_->mu);
      for (const auto& s : wanted) {
        if (state_->settings.contains(s.name)) {
          kept.push_back(s);
        } else {
          dropped.push_back(s.name);
        }
      }
    }
    for (const auto& name : dropped) {
      if (logger_) {
        logger_->WarningfWithCtx(ctx, "clickhouse_client http: server %s does not know setting %s; not sent",
                                 ServerVersion().c_str(), name.c_str());
      }
    }
    return kept;
  }

  rt::Result<std::vector<ColumnInfo>> DescribeColumns(const rt::Context& ctx, const std::string& sql,
                                                      const std::vector<dsn::Setting>& settings) {
    std::vector<Param> params;
    for (const auto& s : settings) params.push_back({s.name, s.value});
    // Line breaks keep a trailing "-- comment" from swallowing the parenthesis.
    std::string_view body = sql;
    while (!body.empty() && (std::isspace(static_cast<unsigned char>(body.back())) || body.back() == ';')) {
      body.remove_suffix(1);
    }
    auto text = RunText(ctx, "DESCRIBE TABLE (\n" + std::string(body) + "\n)", params);
    // Statements that cannot be described (DDL, SHOW on some versions) simply have no columns.
    if (!text) {
      if (ctx.Done()) return rt::Fail(text.error());
      return std::vector<ColumnInfo>{};
    }
    std::vector<ColumnInfo> columns;
    for (auto& row : ParseTsv(*text)) {
      if (row.size() >= 2) columns.push_back({std::move(row[0]), std::move(row[1])});
    }
    return columns;
  }

  // At a block boundary: the end of the body, an exception the server appended after the
  // 200 status, or the next block.
  rt::Result<std::optional<columns::Block>> ReadNextBlock(const rt::Context& ctx) {
    body_->SetContext(ctx);
    auto end = reader_->AtEnd();
    if (!end) return rt::Fail(Broken(rt::Error::Wrap(end.error(), "reading the result")));
    if (*end) {
      running_ = false;
      last_used_ = rt::Clock::now();
      reader_.reset();
      body_.reset();
      return std::optional<columns::Block>();
    }
    auto first = reader_->PeekByte();
    if (!first) return rt::Fail(Broken(first.error()));
    if (*first == 'C' || (exception_tag_ && *first == '_')) return ReadSuspiciousBlock(*first);
    auto block = columns::ReadBlock(*reader_, block_options_);
    if (!block) return rt::Fail(Broken(rt::Error::Wrap(block.error(), "decoding the result")));
    return std::optional<columns::Block>(std::move(*block));
  }

  // A block that starts like the server's error text ("Code: ..." or the tagged form).
  rt::Result<std::optional<columns::Block>> ReadSuspiciousBlock(std::uint8_t first) {
    const std::string_view marker = first == 'C' ? std::string_view("Code: ") : std::string_view("__exception__");
    auto look = reader_->Borrow(marker.size());
    if (!look) return rt::Fail(Broken(rt::Error::Wrap(look.error(), "decoding the result")));
    std::string prefix(reinterpret_cast<const char*>(look->data()), look->size());
    if (prefix == marker) {
      std::string text = prefix;
      for (;;) {
        auto at_end = reader_->AtEnd();
        if (!at_end || *at_end || text.size() >= kMaxErrorText) break;
        auto byte = reader_->ReadFixed<char>();
        if (!byte) break;
        text.push_back(*byte);
      }
      running_ = false;  // the server has ended the query itself
      return rt::Fail(Broken(rt::Error::New(TrimmedText(std::move(text)))));
    }
    PrefixedReaderSource replay(std::move(prefix), *reader_);
    wire::Reader block_reader(replay);
    auto block = columns::ReadBlock(block_reader, block_options_);
    if (!block) return rt::Fail(Broken(rt::Error::Wrap(block.error(), "decoding the result")));
    return std::optional<columns::Block>(std::move(*block));
  }

  dsn::Options options_;
  std::shared_ptr<ServerState> state_;
  std::shared_ptr<logging::CtxLogger> logger_;
  std::unique_ptr<HttpWire> wire_;
  std::unique_ptr<BodySource> body_;
  std::unique_ptr<wire::Reader> reader_;
  rt::TimePoint last_used_{};
  columns::BlockOptions block_options_;
  bool use_body_revision_ = false;
  bool running_ = false;
  bool exception_tag_ = false;
  std::string query_id_;
  rt::Context query_ctx_ = rt::Context::Background();
  std::optional<columns::Block> pending_;
};

}  // namespace

std::unique_ptr<Link> MakeHttpLink(const dsn::Options& options, std::shared_ptr<ServerState> state,
                                   std::shared_ptr<logging::CtxLogger> logger) {
  return std::make_unique<HttpLink>(options, std::move(state), std::move(logger));
}

}  // namespace clickhouse_client::http

#include "clickhouse-client/http/http_link.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "clickhouse-client/columns/json_text_setting.hpp"
#include "clickhouse-client/core/server_exception.hpp"
#include "clickhouse-client/http/appended_exception.hpp"
#include "clickhouse-client/http/declared_zone.hpp"
#include "clickhouse-client/http/error_code.hpp"
#include "clickhouse-client/http/http_wire.hpp"
#include "clickhouse-client/http/request_head.hpp"
#include "clickhouse-client/http/tsv.hpp"
#include "clickhouse-client/net/stream.hpp"
#include "clickhouse-client/wire/capped_source.hpp"
#include "clickhouse-client/wire/reader.hpp"
#include "tools/clickhouse-sql/quoting.hpp"
#include "tools/http-client-wire/answer_reader.hpp"

namespace clickhouse_client::http {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxMetaText = 16 << 20;
// The server closes idle keep-alive connections after a few seconds (10 by default); a link
// idle for longer than this dials afresh rather than racing that close.
constexpr auto kMaxIdle = 3s;
constexpr auto kKillDeadline = 1s;

class HttpLink final : public Link {
 public:
  HttpLink(const dsn::Options& o, std::shared_ptr<ServerState> state, std::shared_ptr<logging::CtxLogger> logger)
      : options_(o), state_(std::move(state)), logger_(std::move(logger)) {}

  rt::Status Ping(const rt::Context& ctx) override {
    if (running_) return rt::Fail("ping on a busy link");
    // A query, not /ping: it proves the credentials too, and teaches us the server.
    return LearnServer(ctx, true);
  }

  rt::Result<StartedQuery> Start(const rt::Context& ctx, const QueryRequest& q) override {
    if (running_) return rt::Fail("query on a busy link");
    if (auto st = LearnServer(ctx, false); !st) return rt::Fail(st.error());
    auto settings = KnownSettings(ctx, q.settings);
    if (!settings) return rt::Fail(settings.error());

    std::vector<QueryParam> params = {{"default_format", "Native"}, {"query_id", q.query_id}};
    if (format_.with_revision) {
      params.push_back({"client_protocol_version", std::to_string(ServerState::kBodyRevision)});
    }
    for (const auto& s : *settings) params.push_back({s.name, s.value});
    const bool json_as_text =
        format_.json_as_text && std::none_of(settings->begin(), settings->end(),
                                             [](const auto& s) { return s.name == columns::kJsonAsTextSetting; });
    if (json_as_text) params.push_back({std::string(columns::kJsonAsTextSetting), "1"});
    // From the moment the request may have left, an abandoned query has to be killed.
    query_id_ = q.query_id;
    query_ctx_ = ctx;
    running_ = true;
    auto head = Exchange(ctx, q.sql, params);
    if (!head) return rt::Fail(head.error());
    if (head->status != 200) {
      running_ = false;
      rt::Error refused = ErrorAnswer(ctx, *head);
      if (json_as_text && RefusedJsonAsText(refused.Message())) {
        state_->JsonAsTextRefused();
        return Start(ctx, q);
      }
      return rt::Fail(std::move(refused));
    }
    const std::string* tag = head->Header("x-clickhouse-exception-tag");
    exception_tag_ = tag ? *tag : std::string();
    sql_ = q.sql;
    sent_settings_ = *settings;
    declared_.reset();
    body_ = std::make_unique<BodySource>(*wire_);
    if (!exception_tag_.empty()) body_->KeepTail(kMaxTaggedBlock);
    capped_ = std::make_unique<wire::CappedSource>(*body_);
    reader_ = std::make_unique<wire::Reader>(*capped_);

    auto first = ReadResultBlock(ctx);
    if (!first) return rt::Fail(first.error());
    if (!*first) {
      // An empty result has no bytes at all on older servers, so no column list either.
      if (!q.need_columns) return StartedQuery{};
      auto columns = DescribeColumns(ctx, q.sql, *settings);
      if (!columns) return rt::Fail(columns.error());
      return StartedQuery{.columns = std::move(*columns), .first_block = std::nullopt};
    }
    StartedQuery started;
    for (const auto& c : (*first)->columns) started.columns.push_back({c.name, c.type_name});
    if ((*first)->rows > 0) started.first_block = std::move(*first);
    return started;
  }

  rt::Result<std::optional<columns::Block>> Next(const rt::Context& ctx) override {
    while (running_) {
      auto block = ReadResultBlock(ctx);
      if (!block) return rt::Fail(block.error());
      if (!*block) break;
      if ((*block)->rows > 0) return block;
    }
    return std::optional<columns::Block>();
  }

  bool FinishTail(const rt::Context& ctx, std::uint64_t max_bytes) override {
    if (capped_) capped_->SetCap(max_bytes);
    while (running_) {
      auto block = ReadNextBlock(ctx);
      if (!block) return false;
      if (!*block) break;
    }
    return Reusable();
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
    const std::string kill =
        "KILL QUERY WHERE query_id = " + clickhouse_sql::BackslashStringLiteral(query_id_) + " ASYNC";
    auto done = killer.RunText(ctx, kill, {});
    if (!done && logger_) {
      // Current servers refuse it to logins that may not read system.processes (Code 497):
      // the query then runs on until the server notices the closed connection.
      const auto code = ServerErrorCode(done.error());
      logger_->WarningfWithCtx(query_ctx_, "clickhouse_client http: KILL QUERY %s failed (server code %s): %s",
                               query_id_.c_str(), code ? std::to_string(*code).c_str() : "none",
                               done.error().Message().c_str());
    }
  }

  bool Reusable() const override { return !running_ && (!wire_ || wire_->Reusable()); }

 private:
  void DropConnection() {
    reader_.reset();
    capped_.reset();
    body_.reset();
    wire_.reset();
  }

  // The connection is unusable; a query that may still run stays marked so Abort kills it.
  rt::Error Broken(rt::Error e) {
    DropConnection();
    return e;
  }

  rt::Status Connect(const rt::Context& ctx) {
    if (auto st = CheckCredentialsFitHeaders(options_); !st) return st;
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
  rt::Result<ResponseHead> Exchange(const rt::Context& ctx, std::string_view sql,
                                    const std::vector<QueryParam>& params) {
    for (;;) {
      const bool reused = wire_ && wire_->Reusable() && rt::Clock::now() - last_used_ < kMaxIdle;
      if (!reused) {
        DropConnection();
        if (auto st = Connect(ctx); !st) return rt::Fail(st.error());
      }
      auto st = wire_->WriteRequest(ctx, RequestHead(options_, params, sql.size()), sql);
      rt::Result<ResponseHead> head = st ? wire_->ReadHead(ctx) : rt::Result<ResponseHead>(rt::Fail(st.error()));
      if (head) {
        last_used_ = rt::Clock::now();
        return head;
      }
      // The statement travels as text, so it can always be sent whole again.
      const bool retry = http_client_wire::SendAgainOnFreshConnection(reused, wire_->AnswerStarted(), true, ctx);
      DropConnection();
      if (!retry) return rt::Fail(head.error());
    }
  }

  // A login that may not change settings refuses the one asking for JSON as text; its text
  // ("Code: 164, ...", "Code: 164. DB::Exception: ...") names the setting.
  static bool RefusedJsonAsText(std::string_view text) {
    constexpr std::string_view kCode = "Code: ";
    if (!text.starts_with(kCode)) return false;
    std::int64_t code = 0;
    std::from_chars(text.data() + kCode.size(), text.data() + text.size(), code);
    return columns::RefusesJsonAsText(code, text);
  }

  // A non-200 answer: a plain error with the server's own text.
  rt::Error ErrorAnswer(const rt::Context& ctx, const ResponseHead& head) {
    auto text = wire_->ReadBodyText(ctx, kMaxErrorText);
    if (!text) return Broken(rt::Error::Wrap(text.error(), "clickhouse http status " + std::to_string(head.status)));
    last_used_ = rt::Clock::now();
    std::string message = TrimmedText(std::move(*text));
    if (message.empty()) message = "clickhouse http status " + std::to_string(head.status) + " " + head.reason;
    if (auto code = LeadingErrorCode(message)) return rt::Error::WithPayload(HttpErrorCode{*code}, std::move(message));
    return rt::Error::New(message);
  }

  // Runs a small statement and returns its whole TabSeparated answer.
  rt::Result<std::string> RunText(const rt::Context& ctx, const std::string& sql, std::vector<QueryParam> params) {
    params.push_back({"default_format", "TabSeparated"});
    auto head = Exchange(ctx, sql, params);
    if (!head) return rt::Fail(head.error());
    if (head->status != 200) return rt::Fail(ErrorAnswer(ctx, *head));
    auto text = wire_->ReadBodyText(ctx, kMaxMetaText);
    if (!text) return rt::Fail(Broken(text.error()));
    last_used_ = rt::Clock::now();
    return text;
  }

  // `always`: ask again even when another link of the connection has learnt the server.
  rt::Status LearnServer(const rt::Context& ctx, bool always) {
    if (always || !state_->Known()) {
      auto text = RunText(ctx, std::string(kServerQuery), {});
      if (!text) return rt::Fail(text.error());
      if (auto st = state_->Learn(*text); !st) return st;
    }
    format_ = state_->Format();
    return {};
  }

  // Only the settings this server knows: every version refuses an unknown one outright.
  rt::Result<std::vector<dsn::Setting>> KnownSettings(const rt::Context& ctx, const std::vector<dsn::Setting>& wanted) {
    if (state_->NeedsSettingsList(wanted)) {
      auto text = RunText(ctx, std::string(kSettingsQuery), {});
      if (!text) return rt::Fail(text.error());
      state_->LearnSettings(*text);
    }
    SettingsSplit split = state_->Split(wanted);
    for (const auto& name : split.dropped) {
      if (logger_) {
        logger_->WarningfWithCtx(ctx, "clickhouse_client http: server %s does not know setting %s; not sent",
                                 state_->Version().c_str(), name.c_str());
      }
    }
    return std::move(split.kept);
  }

  rt::Result<std::vector<ColumnInfo>> DescribeColumns(const rt::Context& ctx, const std::string& sql,
                                                      const std::vector<dsn::Setting>& settings) {
    std::vector<QueryParam> params;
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

  // The next block of the result, its DateTime columns in their declared zones.
  rt::Result<std::optional<columns::Block>> ReadResultBlock(const rt::Context& ctx) {
    auto block = ReadNextBlock(ctx);
    if (!block || !*block || format_.with_revision) return block;
    for (std::size_t i = 0; i < (*block)->columns.size(); ++i) {
      columns::BlockColumn& column = (*block)->columns[i];
      if (!MayHaveLostZone(column.type_name)) continue;
      if (!declared_) declared_ = DeclaredColumns(ctx);
      if (i >= declared_->size() || (*declared_)[i].name != column.name) continue;
      if (auto st = RestoreDeclaredZone(column, (*declared_)[i].type); !st) {
        return rt::Fail(rt::Error::Wrap(st.error(), "column " + column.name));
      }
    }
    return block;
  }

  // The declared columns of the running statement, asked on a connection of their own while
  // this one carries the rows; none when the statement cannot be described.
  std::vector<ColumnInfo> DeclaredColumns(const rt::Context& ctx) {
    HttpLink side(options_, state_, logger_);
    auto declared = side.DescribeColumns(ctx, sql_, sent_settings_);
    if (!declared) return {};
    return std::move(*declared);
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
      capped_.reset();
      body_.reset();
      return std::optional<columns::Block>();
    }
    // A look first: a body that cannot be read is broken, one that cannot be decoded is garbled.
    if (auto first = reader_->PeekByte(); !first) return rt::Fail(Broken(first.error()));
    auto item = ReadBlockOrServerError(*reader_, format_.block_options, exception_tag_, body_.get());
    if (!item) return rt::Fail(Broken(rt::Error::Wrap(item.error(), "decoding the result")));
    if (item->server_error) {
      running_ = false;  // the server has ended the query itself
      return rt::Fail(Broken(rt::Error::New(std::move(*item->server_error))));
    }
    return std::move(item->block);
  }

  dsn::Options options_;
  std::shared_ptr<ServerState> state_;
  std::shared_ptr<logging::CtxLogger> logger_;
  std::unique_ptr<HttpWire> wire_;
  std::unique_ptr<BodySource> body_;
  std::unique_ptr<wire::CappedSource> capped_;  // bounds the read of an abandoned result's tail
  std::unique_ptr<wire::Reader> reader_;
  rt::TimePoint last_used_{};
  BodyFormat format_;
  bool running_ = false;
  std::string exception_tag_;  // empty when the answer announced none
  std::string query_id_;
  std::string sql_;
  std::vector<dsn::Setting> sent_settings_;
  // The statement's declared columns, once a block has shown a DateTime that may have lost
  // its zone.
  std::optional<std::vector<ColumnInfo>> declared_;
  rt::Context query_ctx_ = rt::Context::Background();
};

}  // namespace

std::unique_ptr<Link> MakeHttpLink(const dsn::Options& options, std::shared_ptr<ServerState> state,
                                   std::shared_ptr<logging::CtxLogger> logger) {
  return std::make_unique<HttpLink>(options, std::move(state), std::move(logger));
}

}  // namespace clickhouse_client::http

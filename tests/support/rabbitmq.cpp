#include "tests/support/rabbitmq.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "tests/support/services.hpp"

extern char** environ;

namespace testsupport {
namespace {

std::string UniqueName(const std::string& prefix) {
  static std::atomic<int> serial{0};
  return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

std::string SourceDir() {
  const char* dir = std::getenv("CONNECTOR_SOURCE_DIR");
  return dir ? dir : ".";
}

}  // namespace

std::string BrokerUrlWithPassword(const std::string& password) {
  return "amqp://" + ServiceValue("RABBITMQ_USER") + ":" + password + "@" + ServiceValue("RABBITMQ_HOST") + ":" +
         ServiceValue("RABBITMQ_PORT") + "/";
}

rt::Result<std::shared_ptr<rabbitmq::Connection>> DialQuietBroker() {
  auto first = amqp::Connection::Dial(rt::Context::Background(), BrokerUrl());
  if (!first) return rt::Fail(first.error());
  const std::string url = BrokerUrl();
  rabbitmq::LoggerConfig quiet;
  quiet.Logger = logging::NoopLogger();
  return rabbitmq::Connection::NewConnection(*first,
                                             [url](const rt::Context& ctx) { return amqp::Connection::Dial(ctx, url); },
                                             {rabbitmq::ConnectionWithLogger(quiet)});
}

std::string UniqueBrokerName(const std::string& prefix) {
  static std::atomic<int> serial = 0;
  return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

rabbitmq::ExchangeParams TopicExchange(const std::string& name) {
  rabbitmq::ExchangeParams e;
  e.Name = name;
  e.Kind = "topic";
  return e;
}

amqp::Message MessageWithBody(std::string text) {
  amqp::Message m;
  m.body = std::move(text);
  return m;
}

std::string BrokerUrl() { return BrokerUrlWithPassword(ServiceValue("RABBITMQ_PASSWORD")); }

BrokerOutage::BrokerOutage(std::chrono::seconds duration) {
  const std::string script = SourceDir() + "/scripts/services.sh";
  const std::string secs = std::to_string(duration.count());
  std::vector<char*> argv = {const_cast<char*>("bash"), const_cast<char*>(script.c_str()),
                             const_cast<char*>("rabbitmq-outage"), const_cast<char*>(secs.c_str()), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own: the script outlives a test that is killed, and resumes the broker.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "bash", nullptr, &attr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawnattr_destroy(&attr);
}

BrokerOutage::~BrokerOutage() { Wait(); }

void BrokerOutage::Wait() {
  if (pid_ < 0) return;
  int status = 0;
  (void)waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool BrokerOutage::Done() {
  if (pid_ < 0) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
  return pid_ < 0;
}

CollectingQueue::CollectingQueue(const std::string& exchange, const std::string& binding_key) {
  auto first = amqp::Connection::Dial(rt::Context::Background(), BrokerUrl());
  if (!first) return;
  const std::string url = BrokerUrl();
  rabbitmq::LoggerConfig quiet;
  quiet.Logger = logging::NoopLogger();
  conn_ = rabbitmq::Connection::NewConnection(
      *first, [url](const rt::Context& ctx) { return amqp::Connection::Dial(ctx, url); },
      {rabbitmq::ConnectionWithLogger(quiet)});
  auto router = std::make_shared<rabbitmq::Router>();
  rabbitmq::QueueParams queue;
  queue.Name = UniqueName("test-collect");
  queue.Args["x-expires"] = std::int64_t{120000};
  rabbitmq::ExchangeParams ex;
  ex.Name = exchange;
  ex.Kind = "topic";
  rabbitmq::ConsumerParams consumer;
  consumer.AutoAck = true;
  router->Group(queue, ex, {}, consumer).Route(binding_key, {[this](rabbitmq::DeliveryContext& dc) {
                                                 std::lock_guard lock(mu_);
                                                 messages_.push_back(dc.Delivery());
                                                 cv_.notify_all();
                                               }});
  server_ = std::make_shared<rabbitmq::Server>(
      conn_, router, std::vector<rabbitmq::ServerOption>{rabbitmq::ServerWithLogger(logging::NoopLogger())});
  // Declared and bound before the constructor returns, so nothing published afterwards is
  // missed; the server declares the same again, which the broker accepts.
  if (auto ch = conn_->Channel()) {
    (void)(*ch)->ExchangeDeclare(ex.Name, ex.Kind, false, false, false);
    (void)(*ch)->QueueDeclare(queue.Name, false, false, false, queue.Args);
    (void)(*ch)->QueueBind(queue.Name, binding_key, ex.Name);
    (void)(*ch)->Close();
  }
  serving_ = std::jthread([server = server_] { (void)server->ListenAndServe(rt::Context::Background()); });
}

CollectingQueue::~CollectingQueue() {
  if (server_) (void)server_->Shutdown(rt::Context::Background());
  if (serving_.joinable()) serving_.join();
}

std::vector<amqp::Delivery> CollectingQueue::Messages() const {
  std::lock_guard lock(mu_);
  return messages_;
}

bool CollectingQueue::WaitForCount(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

bool CollectingQueue::WaitForBody(const std::string& text, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] {
    for (const auto& m : messages_) {
      if (m.body.find(text) != std::string::npos) return true;
    }
    return false;
  });
}

HeldQueue::HeldQueue(const std::string& exchange, const std::string& binding_key, amqp::Table args)
    : name_(UniqueName("test-held")) {
  auto conn = amqp::Connection::Dial(rt::Context::Background(), BrokerUrl());
  if (!conn) return;
  auto ch = (*conn)->OpenChannel();
  if (!ch) return;
  args["x-expires"] = std::int64_t{120000};
  ok_ = (*ch)->ExchangeDeclare(exchange, "topic", false, false, false) &&
        (*ch)->QueueDeclare(name_, false, false, false, args) && (*ch)->QueueBind(name_, binding_key, exchange);
  (void)(*conn)->Close();
}

std::vector<std::string> HeldQueue::Take(std::size_t count, std::chrono::milliseconds timeout) {
  std::vector<std::string> bodies;
  auto conn = amqp::Connection::Dial(rt::Context::Background(), BrokerUrl());
  if (!conn) return bodies;
  auto ch = (*conn)->OpenChannel();
  // Delivered and not acknowledged when the connection closes goes back to the queue.
  if (!ch || !(*ch)->Qos(256, 0, false)) return bodies;
  auto deliveries = (*ch)->Consume(name_, "", false, false, false);
  if (!deliveries) return bodies;
  auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), timeout);
  rt::CancelGuard guard(cancel);
  while (bodies.size() < count) {
    amqp::Delivery d;
    if ((*deliveries)->Recv(ctx, d) != rt::ChanStatus::Ok) break;
    if (!(*ch)->Ack(d.delivery_tag, false)) break;
    bodies.push_back(std::move(d.body));
  }
  (void)(*conn)->Close();
  return bodies;
}

}  // namespace testsupport

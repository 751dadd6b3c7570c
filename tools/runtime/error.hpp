#pragma once
// Errors as values: a message, an optional cause (the wrapped error) and an optional typed
// payload. The text of a wrapped error is "message: cause". Sentinel errors are compared by
// identity with Is(); typed payloads are found anywhere in the chain with As<T>().
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace rt {

class Error {
 public:
  // An empty Error means "no error"; every factory below yields a non-empty one.
  Error() = default;

  static Error New(std::string message);
  // "message: cause". Wrapping an empty error yields an empty error, as wrapping nil does.
  static Error Wrap(const Error& cause, std::string message);
  // An error whose own text is `message` and that carries `payload` for As<T>().
  template <class T>
  static Error WithPayload(T payload, std::string message, Error cause = {}) {
    auto n = std::make_shared<Node>();
    n->message = std::move(message);
    n->cause = cause.node_;
    n->payload = std::make_shared<T>(std::move(payload));
    n->payload_type = &typeid(T);
    return Error(std::move(n));
  }

  explicit operator bool() const noexcept { return node_ != nullptr; }

  // Full text: own message, then ": " and the cause's text, down the chain.
  std::string Message() const;
  // Only this link's own message, without the causes.
  const std::string& OwnMessage() const;
  // Detailed form: every wrapping message and cause on its own line.
  std::string Detailed() const;

  // The next error down the chain (empty at the bottom).
  Error Unwrap() const;
  // The innermost cause (this error itself when it wraps nothing).
  Error Innermost() const;

  // True when `target` is this error or any error in its chain (identity comparison).
  bool Is(const Error& target) const noexcept;

  // The first payload of type T found walking down the chain, or nullptr.
  template <class T>
  const T* As() const noexcept {
    for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
      if (n->payload_type != nullptr && *n->payload_type == typeid(T)) {
        return static_cast<const T*>(n->payload.get());
      }
    }
    return nullptr;
  }

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> cause;
    std::shared_ptr<const void> payload;
    const std::type_info* payload_type = nullptr;
  };
  explicit Error(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  std::shared_ptr<const Node> node_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error::New(std::move(message)));
}

}  // namespace rt

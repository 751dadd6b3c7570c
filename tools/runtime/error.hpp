#pragma once
// Errors as values: a message, an optional cause (the wrapped error) and an optional typed
// payload. The text of a wrapped error is "message: cause". Sentinel errors are compared by
// identity with Is(); typed payloads are found anywhere in the chain with As<T>(). A joined
// error holds several chains side by side; Is() and As<T>() search every one of them.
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

  // Both errors side by side, for a step whose two parts can fail independently: the text is
  // the two texts on two lines, and Is()/As<T>() search both chains. An empty side is dropped,
  // so joining with no error yields the other error unchanged. A joined error has no single
  // cause: Unwrap() is empty and Innermost() is the joined error itself.
  static Error Join(const Error& first, const Error& second);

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
    return static_cast<const T*>(FindPayload(node_.get(), typeid(T)));
  }

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> cause;
    std::shared_ptr<const void> payload;
    const std::type_info* payload_type = nullptr;
    // Set only on a joined error, which then has no cause of its own.
    std::shared_ptr<const Node> joined[2];
  };
  explicit Error(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  static const void* FindPayload(const Node* n, const std::type_info& type) noexcept;
  static bool Contains(const Node* n, const Node* target) noexcept;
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

/*
 * Implements Error's factories and chain walks over shared, immutable nodes. Message, Detailed and
 * Innermost follow only cause links, while Contains and FindPayload also recurse into both
 * branches of a joined node at each step down the chain, so Is and As<T> see every side of a Join.
 */
#include "tools/runtime/error.hpp"

namespace rt {

Error Error::New(std::string message) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  return Error(std::move(n));
}

Error Error::Wrap(const Error& cause, std::string message) {
  // Wrapping an empty cause returns an empty Error and drops the message.
  if (!cause) return {};
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->cause = cause.node_;
  return Error(std::move(n));
}

Error Error::Join(const Error& first, const Error& second) {
  if (!first) return second;
  if (!second) return first;
  auto n = std::make_shared<Node>();
  // The combined text is fixed here; the joined node has no cause, so Message() returns just this
  // text.
  n->message = first.Message() + "\n" + second.Message();
  n->joined[0] = first.node_;
  n->joined[1] = second.node_;
  return Error(std::move(n));
}

std::string Error::Message() const {
  std::string out;
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
    // The separator goes before every link but the first: "read" wrapping "eof" gives "read: eof".
    if (n != node_.get()) out += ": ";
    out += n->message;
  }
  return out;
}

const std::string& Error::OwnMessage() const {
  static const std::string empty;
  return node_ ? node_->message : empty;
}

std::string Error::Detailed() const {
  std::string out;
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
    if (!out.empty()) out += "\n";
    out += n->message;
  }
  return out;
}

Error Error::Unwrap() const { return node_ ? Error(node_->cause) : Error(); }

Error Error::Innermost() const {
  if (!node_) return {};
  std::shared_ptr<const Node> n = node_;
  while (n->cause) n = n->cause;
  return Error(n);
}

bool Error::Contains(const Node* n, const Node* target) noexcept {
  for (; n != nullptr; n = n->cause.get()) {
    if (n == target) return true;
    for (const auto& branch : n->joined) {
      if (branch && Contains(branch.get(), target)) return true;
    }
  }
  return false;
}

bool Error::Is(const Error& target) const noexcept {
  // An empty target matches only an empty error; a non-empty target is found by node identity.
  if (!target.node_) return !node_;
  return Contains(node_.get(), target.node_.get());
}

const void* Error::FindPayload(const Node* n, const std::type_info& type) noexcept {
  for (; n != nullptr; n = n->cause.get()) {
    if (n->payload_type != nullptr && *n->payload_type == type) return n->payload.get();
    for (const auto& branch : n->joined) {
      if (!branch) continue;
      if (const void* p = FindPayload(branch.get(), type)) return p;
    }
  }
  return nullptr;
}

}  // namespace rt

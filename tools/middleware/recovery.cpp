/*
 * Catches whatever a later handler throws and turns it into a Failure made of the demangled type
 * and a best-effort text. If the client looks gone, it writes a short report with the request
 * head, attaches the error to the request and aborts without answering. Otherwise it writes a red
 * "panic recovered" report and passes the failure to the handle function, which by default answers
 * 500 with JSON.
 */
#include "tools/middleware/recovery.hpp"

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <typeinfo>

#include "tools/ascii/ascii.hpp"

namespace middleware {
namespace {

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kReset = "\x1b[0m";

std::string Demangle(const std::type_info* type) {
  if (type == nullptr) return "unknown";
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter; a nonzero
  // status falls back to the mangled name.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

// Must run inside a catch block: the bare throw rethrows the active exception so its text can be
// read by type, and a thrown int reaches the last branch as "exception of type int".
Failure CurrentFailure() {
  Failure f;
  f.type = Demangle(abi::__cxa_current_exception_type());
  try {
    throw;
  } catch (const std::exception& e) {
    f.text = e.what();
  } catch (const char* s) {
    f.text = s ? s : "";
  } catch (const std::string& s) {
    f.text = s;
  } catch (...) {
    f.text = "exception of type " + f.type;
  }
  return f;
}

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string LocalTime(const char* format) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// The request head as sent, with the credentials of an Authorization header hidden.
std::string RequestHead(const web::Ctx& c) {
  const auto& r = c.Req();
  std::string out = r.method + " " + r.target + (r.version == 10 ? " HTTP/1.0" : " HTTP/1.1") + "\r\n";
  for (const auto& [name, value] : r.headers.Fields()) {
    out += name + ": " + (ascii::EqualsIgnoreCase(name, "Authorization") ? std::string("*") : value) + "\r\n";
  }
  return out;
}

}  // namespace

void Recovery(web::Ctx& c, const Failure&) {
  c.AbortWithJSON(500, json::Marshal(responseRecovery{"internal server error"}));
}

web::Handler CustomRecoveryWithWriter(ReportWriter out, RecoveryFunc handle) {
  if (!handle) handle = Recovery;
  return [out = std::move(out), handle = std::move(handle)](web::Ctx& c) {
    Failure failure;
    try {
      c.Next();
      return;
    } catch (...) {
      failure = CurrentFailure();
    }
    const std::string prefix = "\n\n" + std::string(kRed) + LocalTime("%Y/%m/%d %H:%M:%S") + " ";
    // The client counts as gone if the context says so or the exception text holds one of the
    // socket errors, as in "write: broken pipe".
    const bool client_gone =
        c.ClientGone() || Contains(failure.text, "broken pipe") || Contains(failure.text, "connection reset by peer");
    if (client_gone) {
      if (out) out(prefix + failure.text + "\n" + RequestHead(c) + std::string(kReset) + "\n");
      c.Error(rt::Error::New(failure.text));
      c.Abort();
      return;
    }
    if (out) {
      // Unwinding has already discarded the stack; the exception's type is what is left of it.
      out(prefix + "[Recovery] " + LocalTime("%Y/%m/%d - %H:%M:%S") + " panic recovered:\n" + failure.text +
          "\nthrown as " + failure.type + "\n" + std::string(kReset) + "\n");
    }
    handle(c, failure);
  };
}

}  // namespace middleware

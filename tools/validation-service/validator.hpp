/*
 * Validator checks a record by walking its fields with json::VisitFields. Each field's `binding`
 * rules go to CheckRules through a probe. When they pass, the walk recurses into nested records,
 * into optionals holding records, and, only if the rules dive, into the elements of lists and
 * maps. After the fields, a record-level rule registered for the exact static type runs. All
 * failures collect in one vector passed down by reference. Registration takes the exclusive lock;
 * checks take the shared lock only to look up a rule.
 */
#pragma once
// Checks records against the `binding` rules their fields declare. Failures are filed under the
// field's path: each field named by its JSON key (else its form or uri name, else its declared
// name), joined with ".", list and map positions as their own segment
// ("connect_fields.0.value"). At most one failure per field: the first rule that fails.
// Nested records are checked too; list elements only after "dive", as usual.
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "tools/json/record.hpp"
#include "tools/runtime/context.hpp"
#include "tools/validation-service/probe.hpp"
#include "tools/validation-service/rules.hpp"

namespace validation_service {

// `key` is the dotted path, `tag` the failed rule, `param` that rule's parameter; equality
// compares all three.
struct Failure {
  std::string key;
  std::string tag;
  std::string param;
  friend bool operator==(const Failure&, const Failure&) = default;
};

// Handed to record-level checks so they can file failures beside the field failures.
class StructLevel {
 public:
  // Holds a reference to the failure vector, so it must not outlive the check that created it.
  StructLevel(std::string prefix, std::vector<Failure>& out) : prefix_(std::move(prefix)), out_(out) {}
  // `field` is the field's name as failures name it (its JSON key for most fields).
  void ReportError(std::string_view field, std::string tag, std::string param = {}) {
    // With prefix "a.b" and field "c" the key is "a.b.c"; with an empty prefix (top-level record)
    // it is just "c".
    out_.push_back(
        {prefix_.empty() ? std::string(field) : prefix_ + "." + std::string(field), std::move(tag), std::move(param)});
  }

 private:
  std::string prefix_;
  std::vector<Failure>& out_;
};

template <class Decl>
std::string_view ValidationName(const Decl& decl) {
  // For example, an empty key with form "user_id" yields "user_id"; a key of "-" falls back to the
  // declared name.
  std::string_view name = !decl.key.empty() ? decl.key : !decl.form.empty() ? decl.form : decl.uri;
  if (name.empty() || name == "-") return decl.name;
  return name;
}

class Validator {
 public:
  template <class T>
  using StructRule = std::function<void(const rt::Context&, const T&, StructLevel&)>;

  template <json::Record T>
  void RegisterStructValidation(StructRule<T> rule) {
    std::unique_lock lock(mu_);
    // Erases the type so rules of different records share one map; a second registration for the
    // same T replaces the first.
    struct_rules_[std::type_index(typeid(T))] = [rule = std::move(rule)](const rt::Context& ctx, const void* rec,
                                                                         StructLevel& sl) {
      rule(ctx, *static_cast<const T*>(rec), sl);
    };
  }

  template <class T>
  std::vector<Failure> Check(const rt::Context& ctx, const T& record) const {
    std::vector<Failure> out;
    // A non-record T gets no checks at all and yields an empty vector.
    if constexpr (json::Record<T>) Walk(ctx, record, std::string(), out);
    return out;
  }

  template <class T>
  std::vector<Failure> CheckVar(const rt::Context& ctx, const T& value, std::string_view rules) const {
    std::vector<Failure> out;
    // With an empty key, an empty field name and an empty sibling lookup, failures are filed under
    // "" and rules naming other fields find nothing.
    CheckMember(ctx, value, rules, std::string(), "", SiblingLookup(), out);
    return out;
  }

 private:
  template <class T>
  void Walk(const rt::Context& ctx, const T& rec, const std::string& prefix, std::vector<Failure>& out) const {
    // Looks siblings up by declared name, not JSON key, taking the first match; it captures `rec`
    // by reference, so it is only valid during this Walk.
    SiblingLookup siblings = [&rec](std::string_view name) {
      std::optional<Probe> found;
      json::VisitFields(rec, [&](const auto& decl, const auto& m) {
        if (!found && decl.name == name) found = MakeProbe(m);
      });
      return found;
    };
    json::VisitFields(rec, [&](const auto& decl, const auto& m) {
      const std::string_view name = ValidationName(decl);
      const std::string key = prefix.empty() ? std::string(name) : prefix + "." + std::string(name);
      CheckMember(ctx, m, decl.binding, key, decl.name, siblings, out);
    });
    // The rule is copied out so it runs after the shared lock is released.
    std::function<void(const rt::Context&, const void*, StructLevel&)> rule;
    {
      std::shared_lock lock(mu_);
      auto it = struct_rules_.find(std::type_index(typeid(T)));
      if (it != struct_rules_.end()) rule = it->second;
    }
    if (rule) {
      // Record-level failures use the record's own prefix and come after all of its field
      // failures.
      StructLevel sl(prefix, out);
      rule(ctx, &rec, sl);
    }
  }

  template <class M>
  void CheckMember(const rt::Context& ctx, const M& m, std::string_view rules, const std::string& key,
                   std::string_view field, const SiblingLookup& siblings, std::vector<Failure>& out) const {
    const RuleCheck rc = CheckRules(MakeProbe(m), rules, field, siblings);
    // A field that fails its own rules is not descended into, so nothing below it is reported.
    if (rc.failure) {
      out.push_back({key, rc.failure->tag, rc.failure->param});
      return;
    }
    // Branch order matters: records first, then optional-like values, then ranges; std::string is
    // excluded so it is never treated as a list of chars.
    if constexpr (json::Record<M>) {
      Walk(ctx, m, key, out);
    } else if constexpr (requires {
                           m.has_value();
                           *m;
                         }) {
      if (m) {
        if constexpr (json::Record<std::remove_cvref_t<decltype(*m)>>) {
          Walk(ctx, *m, key, out);
        } else if constexpr (requires {
                               (*m).begin();
                               typename std::remove_cvref_t<decltype(*m)>::value_type;
                             }) {
          if (rc.dive) Dive(ctx, *m, rc.element_rules, key, field, out);
        }
      }
    } else if constexpr (requires {
                           m.begin();
                           m.end();
                           typename M::value_type;
                         } &&
                         !std::is_same_v<M, std::string>) {
      if (rc.dive) Dive(ctx, m, rc.element_rules, key, field, out);
    }
  }

  template <class C>
  void Dive(const rt::Context& ctx, const C& container, std::string_view rules, const std::string& key,
            std::string_view field, std::vector<Failure>& out) const {
    // Map elements are keyed by their map key, list elements by index from 0; elements get no
    // sibling lookup.
    if constexpr (requires { typename C::mapped_type; }) {
      for (const auto& [k, e] : container) CheckMember(ctx, e, rules, key + "." + k, field, SiblingLookup(), out);
    } else if constexpr (!std::is_same_v<C, std::string>) {
      std::size_t i = 0;
      for (const auto& e : container) {
        // Element 0 of "connect_fields" gets the key "connect_fields.0".
        CheckMember(ctx, e, rules, key + "." + std::to_string(i++), field, SiblingLookup(), out);
      }
    }
  }

  // Mutable so that the const Check methods can take the shared lock.
  mutable std::shared_mutex mu_;
  std::map<std::type_index, std::function<void(const rt::Context&, const void*, StructLevel&)>> struct_rules_;
};

}  // namespace validation_service

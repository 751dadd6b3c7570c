#pragma once
// A result column whose values the client cannot read (an aggregation state, a type of a newer
// server whose layout is not known here): the caller's statement asks for something this
// connector cannot show, so the answer is a bad request whose message names the column, its
// type and what to select instead, not an internal error that hides all of it.
#include "tools/runtime/error.hpp"

namespace database_clickhouse::plugin_use_case {

// `err` answered as a bad request when a column in its chain could not be read; otherwise
// `err` unchanged.
rt::Error UnreadableColumnAnswerOr(const rt::Error& err);

}  // namespace database_clickhouse::plugin_use_case

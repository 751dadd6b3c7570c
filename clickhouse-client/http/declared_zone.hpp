#pragma once
// A body written at revision 0 (the HTTP answers of servers before 23.3) names a top-level
// DateTime('zone') column plain "DateTime": the server drops the zone for clients that predate
// zones in type names (src/Formats/NativeWriter.cpp; nested ones keep it). The statement's
// declared type still names it, and the column then reads as the native protocol gives it.
#include <string_view>

#include "clickhouse-client/columns/block.hpp"
#include "tools/runtime/error.hpp"

namespace clickhouse_client::http {

// Whether a column of this wire type may have lost its zone.
bool MayHaveLostZone(std::string_view wire_type);

// `column` (a plain DateTime column of the block) with its values read in the zone that
// `declared_type` names, under that type's name. Unchanged when the declared type is not a
// DateTime with a zone of its own.
rt::Status RestoreDeclaredZone(columns::BlockColumn& column, std::string_view declared_type);

}  // namespace clickhouse_client::http

#pragma once
// Every request and response record of the plugin protocol.
#include "tools/plugin-protocol/aggregate.hpp"
#include "tools/plugin-protocol/columns.hpp"
#include "tools/plugin-protocol/connection.hpp"
#include "tools/plugin-protocol/dataset.hpp"
#include "tools/plugin-protocol/info.hpp"
#include "tools/plugin-protocol/load_data.hpp"
#include "tools/plugin-protocol/rows.hpp"
#include "tools/plugin-protocol/table_list.hpp"

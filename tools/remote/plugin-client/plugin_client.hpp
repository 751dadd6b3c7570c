#pragma once
// Every request and response record of the plugin protocol.
#include "tools/remote/plugin-client/aggregate.hpp"
#include "tools/remote/plugin-client/columns.hpp"
#include "tools/remote/plugin-client/connection.hpp"
#include "tools/remote/plugin-client/dataset.hpp"
#include "tools/remote/plugin-client/info.hpp"
#include "tools/remote/plugin-client/load_data.hpp"
#include "tools/remote/plugin-client/rows.hpp"
#include "tools/remote/plugin-client/table_list.hpp"

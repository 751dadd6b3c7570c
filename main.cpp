#include <string>
#include <vector>

#include "cmd/startup.hpp"
#include "connectors_json.hpp"

int main(int argc, char** argv) { return cmd::Main(std::vector<std::string>(argv, argv + argc), kConnectorsJson); }

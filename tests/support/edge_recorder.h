// A logic analyser's sink that keeps every edge by signal name, for tests of
// what the analyser shows.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/logic_analyser.h"

namespace vh::test {

class EdgeRecorder : public EdgeSink {
 public:
  void declare(int id, const std::string& name, bool initial) override {
    names[id] = name;
    initial_level[name] = initial;
  }
  void edge(Nanos t, int id, bool level) override { edges[names[id]].push_back({t, level}); }
  void finish(Nanos) override {}

  std::map<int, std::string> names;
  std::map<std::string, bool> initial_level;
  std::map<std::string, std::vector<std::pair<Nanos, bool>>> edges;
};

}  // namespace vh::test

// Reading a chart back: its elements with their attributes and text, enough
// to ask what is drawn where (not how it looks in pixels).
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace battsim::testing {

struct SvgElement {
  std::string tag;
  std::map<std::string, std::string> attr;
  std::string text;  // up to the next tag
  // Every class named in the class attribute.
  bool has_class(const std::string& c) const {
    auto it = attr.find("class");
    if (it == attr.end()) return false;
    std::string s = " " + it->second + " ";
    return s.find(" " + c + " ") != std::string::npos;
  }
  double num(const std::string& name) const {
    auto it = attr.find(name);
    return it == attr.end() ? 0 : std::strtod(it->second.c_str(), nullptr);
  }
  std::string get(const std::string& name) const {
    auto it = attr.find(name);
    return it == attr.end() ? std::string() : it->second;
  }
  // A polyline's or polygon's points.
  std::vector<std::pair<double, double>> points() const {
    std::vector<std::pair<double, double>> out;
    const char* p = attr.count("points") ? attr.at("points").c_str() : "";
    for (;;) {
      char* end;
      double x = std::strtod(p, &end);
      if (end == p || *end != ',') break;
      double y = std::strtod(end + 1, &end);
      out.push_back({x, y});
      p = end;
    }
    return out;
  }
};

inline std::vector<SvgElement> svg_elements(const std::string& svg) {
  std::vector<SvgElement> out;
  size_t i = 0;
  while ((i = svg.find('<', i)) != std::string::npos) {
    if (svg.compare(i, 2, "</") == 0) {
      ++i;
      continue;
    }
    SvgElement e;
    size_t j = i + 1;
    while (j < svg.size() && svg[j] != ' ' && svg[j] != '>' && svg[j] != '/') e.tag += svg[j++];
    for (;;) {
      while (j < svg.size() && svg[j] == ' ') ++j;
      if (j >= svg.size() || svg[j] == '>' || svg[j] == '/') break;
      size_t eq = svg.find('=', j);
      std::string name = svg.substr(j, eq - j);
      char quote = svg[eq + 1];
      size_t close = svg.find(quote, eq + 2);
      e.attr[name] = svg.substr(eq + 2, close - eq - 2);
      j = close + 1;
    }
    size_t gt = svg.find('>', j);
    size_t next = svg.find('<', gt);
    e.text = svg.substr(gt + 1, next - gt - 1);
    out.push_back(std::move(e));
    i = gt;
  }
  return out;
}

}  // namespace battsim::testing

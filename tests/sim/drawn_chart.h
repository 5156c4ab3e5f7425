// A chart written and read back, with the questions the chart tests ask of
// it: where a moment falls, a panel's lines and ticks, a band's stretches,
// the key's colours.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/chart_writer.h"
#include "tests/sim/svg_elements.h"

namespace battsim::testing {

inline std::string unescape(std::string s) {
  for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    for (size_t i; (i = s.find(from)) != std::string::npos;) s.replace(i, std::string(from).size(), to);
  }
  return s;
}

struct Drawn {
  std::vector<SvgElement> e;
  std::vector<SvgElement> plots;  // the panels' plot areas, in order
  Nanos end = 1;

  explicit Drawn(const RunReport& r, const ChartDays* days = nullptr) {
    std::ostringstream out;
    write_chart(out, "t.scn", r, days);
    e = svg_elements(out.str());
    for (const auto& el : e) {
      if (el.tag == "rect" && el.has_class("plot")) plots.push_back(el);
    }
    end = r.samples.empty() ? 1 : r.samples.back().t;
  }
  double x(Nanos t) const {
    const SvgElement& p = plots.at(0);
    return p.num("x") + p.num("width") * static_cast<double>(t) / static_cast<double>(end);
  }
  std::vector<const SvgElement*> all(const std::string& tag, const std::string& cls) const {
    std::vector<const SvgElement*> out;
    for (const auto& el : e) {
      if (el.tag == tag && el.has_class(cls)) out.push_back(&el);
    }
    return out;
  }
  // The polylines of panel `panel` (0 charge, 1 voltage, 2 current, 3 temperature, ...).
  std::vector<const SvgElement*> lines(int panel, const std::string& label = {}) const {
    std::vector<const SvgElement*> out;
    for (const auto* el : all("polyline", "series")) {
      if (el->get("clip-path") == "url(#clip" + std::to_string(panel) + ")" &&
          (label.empty() || el->get("data-label") == label)) {
        out.push_back(el);
      }
    }
    return out;
  }
  // The colour the key gives `text`.
  std::string key_colour(const std::string& text) const {
    for (size_t i = 0; i + 1 < e.size(); ++i) {
      if (e[i].has_class("swatch") && e[i + 1].tag == "text" && unescape(e[i + 1].text) == text) {
        return e[i].tag == "rect" ? e[i].get("fill") : e[i].get("stroke");
      }
    }
    ADD_FAILURE() << "no key for " << text;
    return {};
  }
  // The band's stretches: [from, to) and colour.
  struct Span {
    Nanos from, to;
    std::string fill;
  };
  std::vector<Span> spans(const std::string& band) const {
    std::vector<Span> out;
    for (const auto* el : all("rect", "span")) {
      if (el->get("data-band") == band) {
        out.push_back({std::stoll(el->get("data-from")), std::stoll(el->get("data-to")), el->get("fill")});
      }
    }
    return out;
  }
  // The tick labels at the left of panel `panel`, top to bottom.
  std::vector<std::string> ticks(int panel) const {
    const SvgElement& p = plots.at(static_cast<size_t>(panel));
    std::vector<std::pair<double, std::string>> found;
    for (const auto* el : all("text", "tick")) {
      double y = el->num("y") - 4;
      if (el->get("text-anchor") == "end" && y >= p.num("y") - 0.1 && y <= p.num("y") + p.num("height") + 0.1) {
        found.push_back({y, el->text});
      }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& [y, text] : found) out.push_back(text);
    return out;
  }
  // A value's height in panel `panel`, from its tick labels.
  double y_of(int panel, double v) const {
    const SvgElement& p = plots.at(static_cast<size_t>(panel));
    double lo = 1e300, hi = -1e300, y_lo = 0, y_hi = 0;
    for (const auto* el : all("text", "tick")) {
      double y = el->num("y") - 4;
      if (el->get("text-anchor") != "end" || y < p.num("y") - 0.1 || y > p.num("y") + p.num("height") + 0.1) continue;
      double t = std::stod(el->text);
      if (t < lo) lo = t, y_lo = y;
      if (t > hi) hi = t, y_hi = y;
    }
    return y_lo + (y_hi - y_lo) * (v - lo) / (hi - lo);
  }
  std::string text() const {
    std::string out;
    for (const auto& el : e) out += el.text + "\n";
    return out;
  }
};

}  // namespace battsim::testing

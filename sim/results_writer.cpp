#include "sim/results_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim/duration.h"

namespace battsim {

std::string valid_utf8(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len == 2) ok = c >= 0xC2;
    if (ok && len == 3) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
    }
    if (ok && len == 4) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      ok = c <= 0xF4 && !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
    }
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

namespace {

std::string json_string(const std::string& raw) {
  std::string out = "\"";
  for (unsigned char c : valid_utf8(raw)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string xml_text(const std::string& raw) {
  std::string out;
  for (unsigned char c : valid_utf8(raw)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // XML 1.0 allows no other control characters, not even escaped.
        if (c >= 0x20 || c == '\t' || c == '\n') out += static_cast<char>(c);
    }
  }
  return out;
}

std::string number(double v) {
  if (v != v) return "null";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Whole nanoseconds as decimal seconds, without trailing zeros.
std::string seconds(Nanos t) {
  char buf[48];
  const char* sign = t < 0 ? "-" : "";
  if (t < 0) t = -t;
  std::snprintf(buf, sizeof buf, "%s%lld.%09lld", sign, static_cast<long long>(t / vh::kNanosPerSecond),
                static_cast<long long>(t % vh::kNanosPerSecond));
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// A value as precise as a double holds it; null for NaN and the infinite.
std::string precise(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);  // the short form, where it reads back the same
  if (std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string optional_count(const std::optional<uint64_t>& v) { return v ? std::to_string(*v) : "null"; }

// The name of one expectation's case: where it stands and what it says.
std::string case_name(const ExpectationResult& r) {
  std::string name = r.file + ":" + std::to_string(r.line);
  if (r.repetition > 0) name += " #" + std::to_string(r.repetition);
  return name + " " + r.text;
}

}  // namespace

void write_json(std::ostream& out, const std::string& title, const RunReport& r) {
  double device = vh::to_seconds(r.device_time);
  out << "{\n"
      << "  \"scenario\": " << json_string(title) << ",\n"
      << "  \"exit_status\": " << r.exit_code << ",\n"
      << "  \"interrupted\": " << (r.interrupted ? "true" : "false") << ",\n"
      << "  \"interrupted_by\": " << (r.interrupted ? json_string(r.interrupted_by) : "null") << ",\n"
      << "  \"unjudged\": " << r.unjudged << ",\n"
      << "  \"device_seconds\": " << seconds(r.device_time) << ",\n"
      << "  \"device_time\": " << json_string(format_duration(r.device_time)) << ",\n"
      << "  \"wall_seconds\": " << number(r.wall_seconds) << ",\n"
      << "  \"speed\": " << number(r.wall_seconds > 0 ? device / r.wall_seconds : 0.0) << ",\n"
      << "  \"monitor_passes\": " << r.monitor_passes << ",\n"
      << "  \"suspends\": " << optional_count(r.suspends) << ",\n"
      << "  \"brownouts\": " << optional_count(r.brownouts) << ",\n"
      << "  \"charge_cycles\": " << r.charge_cycles << ",\n"
      << "  \"eeprom_copies\": " << optional_count(r.eeprom_copies) << ",\n"
      << "  \"start\": {\"percent\": " << number(r.percent_start) << ", \"charge_mah\": " << number(r.charge_start)
      << ", \"cell_soc\": " << (r.soc_start ? number(*r.soc_start) : "null") << "},\n"
      << "  \"end\": {\"percent\": " << number(r.percent_end) << ", \"charge_mah\": " << number(r.charge_end)
      << ", \"cell_soc\": " << (r.soc_end ? number(*r.soc_end) : "null") << "},\n"
      << "  \"held\": " << r.held << ",\n"
      << "  \"failed\": " << r.failed << ",\n"
      << "  \"messages\": [";
  for (size_t i = 0; i < r.messages.size(); ++i) out << (i ? ", " : "") << json_string(r.messages[i]);
  out << "],\n  \"expectations\": [";
  for (size_t i = 0; i < r.results.size(); ++i) {
    const auto& e = r.results[i];
    out << (i ? "," : "") << "\n    {\"file\": " << json_string(e.file) << ", \"line\": " << e.line
        << ", \"repetition\": " << (e.repetition > 0 ? std::to_string(e.repetition) : "null")
        << ", \"text\": " << json_string(e.text) << ", \"held\": " << (e.held ? "true" : "false")
        << ", \"at_seconds\": " << seconds(e.at) << ", \"at\": " << json_string(format_duration(e.at))
        << ", \"seen\": " << json_string(e.seen) << ", \"value\": " << precise(e.value)
        << ", \"expected\": " << precise(e.expected) << "}";
  }
  out << (r.results.empty() ? "" : "\n  ") << "]\n}\n";
}

void write_fields_json(std::ostream& out, const std::vector<FieldHelp>& fields) {
  out << "[";
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    out << (i ? "," : "") << "\n  {\"name\": " << json_string(f.name) << ", \"unit\": " << json_string(f.unit)
        << ", \"scale\": " << precise(f.scale) << ", \"type\": " << json_string(f.type)
        << ", \"description\": " << json_string(f.description) << "}";
  }
  out << "\n]\n";
}

void write_junit(std::ostream& out, const std::string& title, const RunReport& r) {
  // A run that could not finish counts as one error of its own; so does one
  // that was interrupted.
  bool stopped = r.exit_code == 2 || r.interrupted;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites name=\"battsim\" tests=\"" << r.results.size() + (stopped ? 1 : 0) << "\" failures=\""
      << r.failed << "\" errors=\"" << (stopped ? 1 : 0) << "\" time=\"" << number(r.wall_seconds) << "\">\n"
      << "  <testsuite name=\"" << xml_text(title) << "\" tests=\"" << r.results.size() + (stopped ? 1 : 0)
      << "\" failures=\"" << r.failed << "\" errors=\"" << (stopped ? 1 : 0) << "\" time=\""
      << number(r.wall_seconds) << "\">\n";
  for (const auto& e : r.results) {
    out << "    <testcase classname=\"" << xml_text(title) << "\" name=\"" << xml_text(case_name(e))
        << "\" file=\"" << xml_text(e.file) << "\" line=\"" << e.line << "\" time=\"0\"";
    if (e.held) {
      out << "/>\n";
      continue;
    }
    std::string msg = e.file + ":" + std::to_string(e.line) + ": " +
                      (e.repetition > 0 ? "repetition " + std::to_string(e.repetition) + " of " +
                                              std::to_string(e.repetitions) + ": "
                                        : "") +
                      "expected " + e.text + " at " + format_duration(e.at) + ", got " + e.seen;
    out << ">\n      <failure message=\"" << xml_text(msg) << "\" type=\"expectation\">" << xml_text(msg)
        << "</failure>\n    </testcase>\n";
  }
  if (stopped) {
    std::string msg;
    for (const auto& m : r.messages) msg += m + "\n";
    std::string why = r.interrupted ? "the run was interrupted by " + r.interrupted_by + " at " +
                                          format_duration(r.device_time) + " of " + format_duration(r.planned_time)
                                    : "the run stopped";
    out << "    <testcase classname=\"" << xml_text(title) << "\" name=\"the run\" time=\"0\">\n"
        << "      <error message=\"" << xml_text(why) << "\" type=\"run\">" << xml_text(msg) << "</error>\n"
        << "    </testcase>\n";
  }
  out << "  </testsuite>\n</testsuites>\n";
}

}  // namespace battsim

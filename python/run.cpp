// battmgr.run: a scenario run as battsim runs it, its report as Python data.
#include <pybind11/stl.h>

#include "platform/kernel/kernel.h"
#include "python/native.h"
#include "sim/duration.h"
#include "sim/input_file.h"
#include "sim/parser.h"

namespace battmgr_py {

namespace {

// The scenario parsed and checked against this build; ScenarioError with
// every error (as battsim writes them) when it cannot run.
battsim::Scenario load_scenario(const std::string& source, bool is_path) {
  // `file` is the name error messages carry: the path for a file, "<scenario>" for a text passed
  // directly.
  std::string text = source, file = "<scenario>";
  if (is_path) {
    battsim::InputText in = battsim::read_scenario_input(source);
    if (!in.ok) throw ScenarioError("cannot read '" + source + "': " + in.error);
    text = std::move(in.text);
    file = source;
  }
  auto parsed = battsim::parse_scenario(text, file);
  std::string errors;
  // Limits the message for a badly broken scenario: with 23 errors it shows 20 and then "... and 3
  // more errors".
  constexpr size_t kShown = 20;
  for (size_t i = 0; i < parsed.errors.size() && i < kShown; ++i) {
    errors += (errors.empty() ? "" : "\n") + battsim::format_error(file, parsed.errors[i]);
  }
  if (parsed.error_count() > kShown) {
    errors += "\n" + file + ": ... and " + std::to_string(parsed.error_count() - kShown) + " more errors";
  }
  if (!parsed.ok()) throw ScenarioError(errors);
  // Only a scenario that parsed gets this far, so a syntax error is not mixed with complaints
  // about what the build lacks.
  for (const auto& m : battsim::check_available(parsed.scenario)) errors += (errors.empty() ? "" : "\n") + m;
  if (!errors.empty()) throw ScenarioError(errors);
  // Moves out of a member of the local `parsed`; returning it plainly would copy the scenario.
  return std::move(parsed.scenario);
}

// An absent count becomes None, which keeps it apart from a count of 0.
py::object optional_count(const std::optional<uint64_t>& v) { return v ? py::object(py::int_(*v)) : py::none(); }
py::object optional_number(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

// The figures as battsim's JSON names them.
py::dict summary(const battsim::RunReport& r) {
  double device = vh::to_seconds(r.device_time);
  py::dict s;
  s["exit_status"] = r.exit_code;
  s["device_seconds"] = device;
  s["device_time"] = battsim::format_duration(r.device_time);
  s["planned_seconds"] = vh::to_seconds(r.planned_time);
  s["wall_seconds"] = r.wall_seconds;
  // Device seconds per wall second: 3600 in 2 gives 1800. A wall time of 0 gives 0.0 instead of a
  // division by zero.
  s["speed"] = r.wall_seconds > 0 ? device / r.wall_seconds : 0.0;
  s["monitor_passes"] = r.monitor_passes;
  s["suspends"] = optional_count(r.suspends);
  s["brownouts"] = optional_count(r.brownouts);
  s["charge_cycles"] = r.charge_cycles;
  s["eeprom_copies"] = optional_count(r.eeprom_copies);
  py::dict start, end;
  start["percent"] = r.percent_start;
  start["charge_mah"] = r.charge_start;
  start["cell_soc"] = optional_number(r.soc_start);
  end["percent"] = r.percent_end;
  end["charge_mah"] = r.charge_end;
  end["cell_soc"] = optional_number(r.soc_end);
  s["start"] = start;
  s["end"] = end;
  s["held"] = r.held;
  s["failed"] = r.failed;
  return s;
}

py::list verdicts(const battsim::RunReport& r) {
  py::list out;
  for (const auto& e : r.results) {
    py::dict v;
    v["file"] = e.file;
    v["line"] = e.line;
    // Repetitions count from 1 here; 0 stands for none and becomes None.
    v["repetition"] = e.repetition > 0 ? py::object(py::int_(e.repetition)) : py::none();
    v["text"] = e.text;
    v["held"] = e.held;
    v["verdict"] = e.held ? "held" : "failed";
    v["at_seconds"] = vh::to_seconds(e.at);
    v["at"] = battsim::format_duration(e.at);
    v["seen"] = e.seen;
    out.append(v);
  }
  return out;
}

py::dict run(const std::string& source, bool is_path, uint64_t seed, std::optional<uint64_t> preempt,
             const py::object& every, const std::optional<std::vector<std::string>>& columns) {
  // Tested before the scenario is read, so a live handheld is reported ahead of any error in the
  // text.
  require_no_live_handheld("battmgr.run");
  battsim::Scenario scenario = load_scenario(source, is_path);
  battsim::RunOptions options;
  options.seed = seed;
  options.preempt = preempt;
  if (!every.is_none()) {
    options.every = duration_arg(every, "every");
    // duration_arg accepts 0, which is no usable sampling interval.
    if (*options.every <= 0) throw py::value_error("every must be longer than 0");
  }
  // Resolved before the run, so an unknown column raises without any device time being spent.
  options.columns = columns_arg(columns);
  Rows rows;
  options.keep_samples = false;
  // Samples stream straight into `rows` instead of being kept in the report. The callback runs
  // without the GIL, so it must not touch Python objects.
  options.on_sample = [&rows](const battsim::Sample& s) { rows.add(s); };
  battsim::RunReport report;
  {
    // Lets other Python threads work during the run. The block must end before the dicts below are
    // built, since making Python objects needs the GIL; an exception leaving the block takes it
    // back too.
    py::gil_scoped_release unlocked;
    try {
      report = battsim::run_scenario(scenario, options);
    } catch (const std::logic_error& e) {
      // Another thread of this process made a handheld meanwhile.
      if (vh::Kernel::active_or_null() == nullptr) throw;
      // A kernel still live after the throw belongs to another handheld, so the logic error is
      // reported as HandheldInUse; with none live it passes on unchanged.
      throw HandheldInUse(std::string("battmgr.run: ") + e.what());
    }
  }
  py::dict out;
  out["exit_status"] = report.exit_code;
  out["messages"] = report.messages;
  out["summary"] = summary(report);
  out["verdicts"] = verdicts(report);
  // Takes the columns from the report, so names and values follow what the run sampled.
  out["trace"] = row_arrays(report.columns, rows);
  py::dict page;
  for (const auto& f : report.final_page) page[py::str(f.name)] = f.value;
  out["page"] = page;
  return out;
}

}  // namespace

void bind_run(py::module_& m) {
  m.def("run", &run, py::arg("source"), py::arg("is_path"), py::arg("seed") = 1, py::arg("preempt") = py::none(),
        py::arg("every") = py::none(), py::arg("columns") = py::none(),
        "Runs a scenario (a file, or the text of one) on a fresh handheld; the report as a dict.");
  m.def("fields", [] {
    py::list out;
    for (const auto& f : battsim::all_observables_help()) out.append(py::make_tuple(f.name, f.description));
    return out;
  }, "Every observable's name and description, as battsim --fields lists them.");
  m.def("state_words", [](const std::string& name) -> std::optional<std::vector<std::string>> {
    auto o = battsim::find_observable(name);
    // An unknown name also gives None; it raises no error.
    if (!o || !(o->is_led() || o->is_charger_phase())) return std::nullopt;
    std::vector<std::string> words;
    if (o->is_led()) {
      // Casts each number from 0 up to Blink, so a word's place in the list is its value in a
      // trace. This relies on Blink being the last enumerator: one added after it would be left
      // out.
      for (int v = 0; v <= static_cast<int>(battsim::LedState::Blink); ++v) {
        words.emplace_back(battsim::led_state_name(static_cast<battsim::LedState>(v)));
      }
    } else {
      // The same holds here, with Done as the last phase.
      for (int v = 0; v <= static_cast<int>(battsim::ChargerPhase::Done); ++v) {
        words.emplace_back(battsim::charger_phase_name(static_cast<battsim::ChargerPhase>(v)));
      }
    }
    return words;
  }, "The words of a state observable (an LED, the charger's phase) by their number in a trace; None for others.");
}

}  // namespace battmgr_py

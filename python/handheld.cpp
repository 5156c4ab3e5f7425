// battmgr.Handheld's native half: one virtual handheld, switched on with the
// driver loaded, stepped by hand. The world changes and the client calls are
// the scenario language's statements (battsim's World applies them), the
// observables are battsim's, and the outputs are its trace rows and VCD.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>

#include "platform/handheld.h"
#include "platform/logic_analyser.h"
#include "platform/page_fields.h"
#include "python/native.h"
#include "sim/parser.h"
#include "sim/trace_writer.h"
#include "sim/vcd_writer.h"
#include "sim/world.h"

namespace battmgr_py {

namespace {

// Device time run between two looks for Ctrl-C.
constexpr vh::Nanos kSlice = vh::seconds(600);

// One statement of the scenario language, parsed as if written at a time of
// the run (`setup`: before the driver loads).
std::vector<battsim::Statement> parse_statements(const std::string& text, bool setup) {
  // Syntax errors are gathered one per line and raised together; availability is checked only for
  // a text that parsed.
  auto parsed = battsim::parse_scenario(text, "<handheld>");
  std::string errors;
  for (const auto& e : parsed.errors) errors += (errors.empty() ? "" : "\n") + battsim::format_error("<handheld>", e);
  if (!parsed.ok()) throw ScenarioError(errors);
  for (const auto& m : battsim::check_available(parsed.scenario)) errors += (errors.empty() ? "" : "\n") + m;
  if (!errors.empty()) throw ScenarioError(errors);
  // The parser sorts statements into setup and timeline. Those that land in the list not asked for
  // are refused below, so none is silently dropped.
  auto& list = setup ? parsed.scenario.setup : parsed.scenario.timeline;
  const auto& other = setup ? parsed.scenario.timeline : parsed.scenario.setup;
  const char* scenario_only = "'expect' and 'end' belong to scenarios: read observables with h[NAME] and compare in Python";
  if (parsed.scenario.end) throw ScenarioError(scenario_only);
  if (!other.empty()) {
    throw ScenarioError(setup ? "setup statements are written without 'at'" : "a statement is written without 'at'");
  }
  for (const auto& s : list) {
    if (s.action == battsim::Action::Expect || s.action == battsim::Action::End) {
      throw ScenarioError(scenario_only);
    }
    // Both are judged or timed by a scenario's run, which a step from Python
    // is not: refused rather than done halfway.
    if (s.action == battsim::Action::SuspendInRefresh || s.action == battsim::Action::Clients) {
      throw ScenarioError(std::string(battsim::action_name(s.action)) +
                          " belongs to scenarios (battsim runs them): press with h.do('suspend') or call from Python");
    }
  }
  // `list` refers to a member of the local `parsed`, so a plain return would copy the statements.
  return std::move(list);
}

// Owns one handheld and the World that applies statements to it. A null hh_ is the closed state,
// which handheld() turns into a Python error. The constructor loads the driver and sets time zero;
// after that, device time moves only through the run methods and client calls. Monitor passes are
// recognised in a thread observer, which also feeds the trace, and switch_off() is the one
// teardown path for close(), the destructor and a failed constructor.
class NativeHandheld {
 public:
  NativeHandheld(uint64_t seed, std::optional<uint64_t> preempt, const std::string& setup) {
    require_no_live_handheld("battmgr.Handheld");
    // Parsed before the handheld is built, so a bad setup text leaves nothing to tear down.
    auto statements = parse_statements(setup, true);
    vh::WorldConfig config = battsim::World::make_config(seed);
    config.preempt_seed = preempt;
    hh_ = std::make_unique<vh::Handheld>(config);
    world_ = std::make_unique<battsim::World>(*hh_);
    try {
      for (const auto& s : statements) world_->apply(s);
      // Registered before the driver loads, so a monitor wait reached during the load counts as a
      // pass too.
      hh_->thread_observers.push_back([this] { on_schedule_point(); });
      if (!hh_->load_driver()) throw std::runtime_error("the driver did not load: SPI_Init returned no device context");
    } catch (...) {
      // The destructor does not run for an object whose constructor threw, so the ordered teardown
      // has to happen here.
      switch_off();
      throw;
    }
    // Time zero is the end of the driver's load; time() and the trace rows count from it.
    t0_ = hh_->now();
    world_->start_run();
  }
  // A destructor must not throw, so a failed output write is dropped here; call close() to have it
  // reported. After close() this does nothing.
  ~NativeHandheld() { switch_off(); }

  // Finishes the outputs and switches the handheld off; raises when an
  // output could not be written whole (the handheld is off all the same).
  void close() {
    std::string error = switch_off();
    if (!error.empty()) throw py::value_error(error);
  }
  bool closed() const { return !hh_; }

  double time() { return vh::to_seconds(handheld().now() - t0_); }
  uint64_t passes() const { return passes_; }

  void run_for(const py::handle& d) { run_to(handheld().now() + duration_arg(d, "run_for")); }

  // Runs until `condition()` is true, looked at after every step that a
  // thread or the world takes (each wait, thread end, world event, suspend
  // or resume; a device's own completion changes nothing a thread or the
  // page shows), at most `limit`; whether it held. The condition runs here,
  // between steps, never on a simulated thread's stack.
  bool run_until(const py::function& condition, const py::handle& limit_arg) {
    vh::Handheld& hh = handheld();
    const vh::Nanos end = hh.now() + duration_arg(limit_arg, "limit");
    // Looked at once before any time passes, so a limit of 0 still tests the condition once.
    if (condition().cast<bool>()) return true;
    while (hh.now() < end) {
      // A scope guard, so the flag is cleared even when run_to throws; left set, it would make
      // later runs ask for a stop at every schedule point.
      struct StopAtNextPoint {
        bool& flag;
        explicit StopAtNextPoint(bool& f) : flag(f) { flag = true; }
        ~StopAtNextPoint() { flag = false; }
      };
      {
        // The guard's scope ends before the condition is called, so a condition that itself steps
        // the handheld runs without the stop request.
        StopAtNextPoint stop(stop_at_point_);
        hh.run_to(end);
      }
      // This look also covers the moment the limit is reached, because run_to has then returned at
      // `end`.
      if (condition().cast<bool>()) return true;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    return false;
  }

  // A statement of the scenario language, applied now ("load 300", "ac on",
  // "ioctl 5 1"); a client call runs to completion.
  void apply(const std::string& statement) {
    vh::Handheld& hh = handheld();
    // The "at 0 " prefix puts the statement in the timeline list, as parse_statements wants; the
    // time itself goes unused, since each statement is applied at once.
    for (const auto& s : parse_statements("at 0 " + statement, false)) {
      try {
        world_->apply(s);
      } catch (const vh::ClientCallTimeout&) {
        std::string why = std::string(battsim::action_name(s.action)) + " did not return within 10m of device time" +
                          (hh.suspended() ? " (the system is suspended)" : "") + "; the call is left pending";
        // Sets the Python error first, because error_already_set takes over whatever exception is
        // pending in the interpreter.
        PyErr_SetString(PyExc_TimeoutError, why.c_str());
        throw py::error_already_set();
      }
    }
  }

  // The Python type follows the observable: a word for an LED or the charger's phase, an int for a
  // page field, and otherwise an int for a whole number of a kind that is not decimal, else a
  // float.
  py::object value(const std::string& name) {
    const battsim::Observable* o = observable(name);
    double v = world_for_read().read(*o);
    if (o->is_led() || o->is_charger_phase()) return py::str(battsim::World::show(*o, v));
    if (o->kind == battsim::ObsKind::PageField) {
      // Reads a 4-byte field's bits as signed: 4294967295 comes back as -1. A narrower field stays
      // unsigned, so 255 remains 255.
      return py::int_(o->width == 4 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v)))
                                    : static_cast<int64_t>(v));
    }
    // NaN and infinity must stay floats, as converting them to an integer is undefined; 3.0 of a
    // non-decimal kind becomes 3.
    if (!battsim::is_decimal(o->kind) && std::isfinite(v) && v == std::floor(v)) return py::int_(static_cast<int64_t>(v));
    return py::float_(v);
  }

  py::dict page() {
    vh::Handheld& hh = handheld();
    py::dict out;
    for (const auto& f : vh::kPageFields) {
      // A one-byte field is taken as unsigned (200 stays 200), any other as a signed 32-bit number
      // (0xFFFFFFFF gives -1).
      uint32_t raw = hh.page_field(f.offset, f.width);
      out[py::str(std::string(f.name))] =
          f.width == 1 ? static_cast<int64_t>(raw) : static_cast<int64_t>(static_cast<int32_t>(raw));
    }
    return out;
  }

  const battsim::ClientResults& results() const { return world_->last_results(); }

  double load() { return handheld().load_ma(); }
  double temperature() { return handheld().cell().temperature_c(); }
  bool suspended() { return handheld().suspended(); }
  bool powered() { return handheld().powered(); }

  // --- outputs ---
  void start_vcd(const std::string& path, const py::handle& from, const py::handle& length) {
    vh::Handheld& hh = handheld();
    // Finishes a recording still under way; if its file could not be written whole, this raises
    // and the new recording does not begin.
    stop_vcd();
    vcd_file_ = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!*vcd_file_) {
      vcd_file_.reset();
      throw py::value_error("cannot write '" + path + "'");
    }
    vcd_path_ = path;
    std::optional<vh::Nanos> len;
    if (!length.is_none()) len = duration_arg(length, "vcd length");
    vh::Nanos start = from.is_none() ? 0 : duration_arg(from, "vcd start");
    // The writer refers to the file and the analyser to the writer, so finish_vcd() takes them
    // down in the opposite order.
    vcd_writer_ = std::make_unique<battsim::VcdWriter>(*vcd_file_, start, len);
    analyser_ = std::make_unique<vh::LogicAnalyser>(hh, *vcd_writer_);
  }
  void stop_vcd() {
    std::string error = finish_vcd();
    if (!error.empty()) throw py::value_error(error);
  }

  // Rows at every monitor pass (or every `every`), to a CSV file or kept
  // for trace_arrays().
  void start_trace(const std::optional<std::string>& path, const std::optional<std::vector<std::string>>& columns,
                   const py::handle& every) {
    // Called only for its check that the handheld is still on.
    handheld();
    stop_trace();
    trace_columns_ = columns_arg(columns);
    // The plan and row_ must match trace_columns_, because sample() has the World write one value
    // per planned column through a bare pointer into row_.
    trace_plan_ = world_->plan(trace_columns_);
    row_.assign(trace_columns_.size(), 0.0);
    // Rows of an earlier trace last until here. A trace that goes to a file keeps none, so
    // trace_arrays() then returns empty arrays.
    kept_.clear();
    if (path) {
      trace_file_ = std::make_unique<std::ofstream>(*path, std::ios::binary | std::ios::trunc);
      if (!*trace_file_) {
        trace_file_.reset();
        throw py::value_error("cannot write '" + *path + "'");
      }
      trace_path_ = *path;
      rows_ = std::make_unique<battsim::TraceWriter>(*trace_file_, trace_columns_);
    }
    tracing_ = true;
    every_.reset();
    if (!every.is_none()) {
      every_ = duration_arg(every, "every");
      if (*every_ <= 0) throw py::value_error("every must be longer than 0");
      // The new generation number retires any sampling callback still queued from an earlier
      // trace.
      sample_every(++trace_generation_);
    }
  }
  void stop_trace() {
    std::string error = finish_trace();
    if (!error.empty()) throw py::value_error(error);
  }
  // Uses only the kept rows and their columns, so it still works after stop_trace() and after
  // close().
  py::dict trace_arrays() const { return row_arrays(trace_columns_, kept_); }

 private:
  // Looks each name up once and caches the result. A map's nodes do not move when others are
  // added, so the returned pointer stays valid for the object's life.
  const battsim::Observable* observable(const std::string& name) {
    if (auto it = observables_.find(name); it != observables_.end()) return &it->second;
    auto o = battsim::find_observable(name);
    if (!o) throw py::key_error("no observable '" + name + "' (battmgr.fields() lists them)");
    if (auto m = battsim::World::missing(*o)) throw ScenarioError("not available in this build: " + *m);
    return &observables_.emplace(name, *o).first->second;
  }

  // The gate for methods that need a live handheld: it raises ValueError once hh_ is gone.
  vh::Handheld& handheld() {
    if (!hh_) throw py::value_error("this Handheld is closed");
    return *hh_;
  }
  battsim::World& world_for_read() {
    handheld();
    return *world_;
  }

  // The outputs finished and the handheld gone; what could not be written.
  std::string switch_off() {
    if (!hh_) return "";
    // Both outputs are finished while the handheld still exists, since the analyser was built on
    // it. When both fail, the VCD error is the one returned.
    std::string error = finish_vcd();
    std::string trace_error = finish_trace();
    if (error.empty()) error = trace_error;
    *alive_ = false;
    // The callbacks hold `this`, so they are removed before teardown can reach another schedule
    // point.
    hh_->observers.clear();
    hh_->thread_observers.clear();
    // The World was built on the handheld and has to go first.
    world_.reset();
    hh_.reset();
    return error;
  }
  std::string finish_vcd() {
    // analyser_ is set last in start_vcd(), so its presence marks a recording that is fully set
    // up.
    if (!analyser_) return "";
    analyser_->finish();
    analyser_.reset();
    vcd_writer_.reset();
    // Flushed before good() is read, because a full disk may show only when the buffered bytes are
    // written out.
    vcd_file_->flush();
    bool ok = vcd_file_->good();
    vcd_file_.reset();
    return ok ? "" : "writing '" + vcd_path_ + "' failed";
  }
  std::string finish_trace() {
    if (!tracing_) return "";
    tracing_ = false;
    // A sampling callback may still be queued in the scheduler; it finds its generation outdated
    // and neither samples nor queues another.
    ++trace_generation_;
    // The row writer refers to the file's stream, so it goes before the file.
    rows_.reset();
    if (!trace_file_) return "";
    trace_file_->flush();
    bool ok = trace_file_->good();
    trace_file_.reset();
    return ok ? "" : "writing '" + trace_path_ + "' failed";
  }

  void run_to(vh::Nanos t) {
    vh::Handheld& hh = handheld();
    while (hh.now() < t) {
      // Runs in slices so that Ctrl-C is noticed during a long run: 1500 seconds go as 600, 600
      // and 300.
      hh.run_to(std::min(t, hh.now() + kSlice));
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
  }

  // A monitor pass ends where the monitor thread waits on its event again.
  void on_schedule_point() {
    // Comes before the filters below, because run_until wants a stop at any thread's step, not
    // just at monitor passes.
    if (stop_at_point_) hh_->kernel().sched.request_stop();
    vh::SimThread* t = hh_->kernel().sched.current();
    if (t == nullptr || t->waiting_on == nullptr) return;
    // Looked up until the driver has created the event, then kept.
    if (battint_ == nullptr) battint_ = hh_->kernel().objects.find_event(u"BATTINT");
    if (battint_ == nullptr || t->waiting_on != battint_) return;
    // The same thread with the same wait generation is one wait seen again at a later schedule
    // point; counting it would add a false pass and a duplicate row.
    if (t == pass_thread_ && t->wait_generation == pass_generation_) return;
    pass_thread_ = t;
    pass_generation_ = t->wait_generation;
    ++passes_;
    // With a fixed interval set, sample_every() takes the rows instead.
    if (tracing_ && !every_) sample();
  }

  void sample_every(uint64_t generation) {
    // Takes a row now and queues the next one `every_` later, so a 10 s interval started at 5 s
    // samples at 5, 15 and 25 s.
    sample();
    auto alive = alive_;
    hh_->kernel().sched.at(hh_->now() + *every_, [this, alive, generation] {
      // `alive` is the callback's own share of the flag and is tested first: once it is false,
      // `this` may be gone and must not be touched.
      if (*alive && generation == trace_generation_) sample_every(generation);
    });
  }

  void sample() {
    battsim::Sample s;
    s.t = hh_->now() - t0_;
    world_->read_row(trace_plan_, row_.data());
    s.values = row_;
    // Rows go to the CSV writer when a path was given, otherwise into memory.
    if (rows_) rows_->row(s);
    else kept_.add(s);
  }

  std::unique_ptr<vh::Handheld> hh_;
  std::unique_ptr<battsim::World> world_;
  vh::Nanos t0_ = 0;
  bool stop_at_point_ = false;  // run_until looks at its condition after this step
  std::map<std::string, battsim::Observable, std::less<>> observables_;  // by name, as asked for
  // Shared with queued sampling callbacks, so it can outlive this object; switch_off() sets it to
  // false.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Monitor passes
  vh::Event* battint_ = nullptr;
  // The thread and wait generation of the last counted pass, kept only for comparison.
  vh::SimThread* pass_thread_ = nullptr;
  uint64_t pass_generation_ = 0;
  uint64_t passes_ = 0;
  // The trace
  bool tracing_ = false;
  // Raised at each stop and at each interval start; a queued callback acts only while its own
  // number is current.
  uint64_t trace_generation_ = 0;
  // Empty means one row per monitor pass.
  std::optional<vh::Nanos> every_;
  std::vector<battsim::Observable> trace_columns_;
  std::vector<battsim::World::Column> trace_plan_;
  std::vector<double> row_;
  Rows kept_;
  std::unique_ptr<std::ofstream> trace_file_;
  std::string trace_path_;
  std::unique_ptr<battsim::TraceWriter> rows_;
  // The logic analyser
  std::unique_ptr<std::ofstream> vcd_file_;
  std::string vcd_path_;
  std::unique_ptr<battsim::VcdWriter> vcd_writer_;
  std::unique_ptr<vh::LogicAnalyser> analyser_;
};

}  // namespace

void bind_handheld(py::module_& m) {
  py::class_<NativeHandheld>(m, "NativeHandheld")
      .def(py::init<uint64_t, std::optional<uint64_t>, const std::string&>(), py::arg("seed"), py::arg("preempt"),
           py::arg("setup"))
      .def("close", &NativeHandheld::close)
      .def_property_readonly("closed", &NativeHandheld::closed)
      .def_property_readonly("time", &NativeHandheld::time)
      .def_property_readonly("passes", &NativeHandheld::passes)
      .def("run_for", &NativeHandheld::run_for)
      .def("run_until", &NativeHandheld::run_until)
      .def("apply", &NativeHandheld::apply)
      .def("value", &NativeHandheld::value)
      .def("page", &NativeHandheld::page)
      .def("last_results", [](const NativeHandheld& h) {
        const auto& r = h.results();
        py::dict out;
        out["ioctl_result"] = r.ioctl_result;
        out["ioctl_error"] = r.ioctl_error;
        out["ioctl_returned"] = r.ioctl_returned;
        // Copies the whole output buffer, not just the bytes the call says it returned;
        // ioctl_returned tells how many those are.
        out["ioctl_out"] = py::bytes(reinterpret_cast<const char*>(r.ioctl_out), sizeof r.ioctl_out);
        out["read_result"] = r.read_result;
        out["read_byte"] = r.read_byte;
        out["write_result"] = r.write_result;
        return out;
      })
      .def_property_readonly("load", &NativeHandheld::load)
      .def_property_readonly("temperature", &NativeHandheld::temperature)
      .def_property_readonly("suspended", &NativeHandheld::suspended)
      .def_property_readonly("powered", &NativeHandheld::powered)
      .def("start_vcd", &NativeHandheld::start_vcd)
      .def("stop_vcd", &NativeHandheld::stop_vcd)
      .def("start_trace", &NativeHandheld::start_trace)
      .def("stop_trace", &NativeHandheld::stop_trace)
      .def("trace_arrays", &NativeHandheld::trace_arrays);
}

}  // namespace battmgr_py

/*
 * Prints a finished run's report as aligned text, one labelled line per figure. Optional figures
 * decide the layout: a missing suspend count is said to be missing, while other absent figures are
 * left out.
 */
#include "sim/summary.h"

#include "sim/duration.h"

namespace battsim {

void print_summary(FILE* out, const std::string& title, const RunReport& r) {
  double device = vh::to_seconds(r.device_time);
  std::fprintf(out, "battsim: %s\n", title.c_str());
  std::fprintf(out, "  device time     %s (%.0f s)\n", format_duration(r.device_time).c_str(), device);
  std::fprintf(out, "  wall time       %.3f s\n", r.wall_seconds);
  // A wall time of 0 prints a speed of 0 instead of dividing by it.
  std::fprintf(out, "  speed           %.0f device s per wall s\n", r.wall_seconds > 0 ? device / r.wall_seconds : 0.0);
  std::fprintf(out, "  monitor passes  %llu\n", static_cast<unsigned long long>(r.monitor_passes));
  if (r.suspends) std::fprintf(out, "  suspends        %llu\n", static_cast<unsigned long long>(*r.suspends));
  else std::fprintf(out, "  suspends        (not modelled in this build)\n");
  // Left without a newline so that the cell's charge can follow when both its ends are known; the
  // next print ends the line either way.
  std::fprintf(out, "  battery         %.0f%% -> %.0f%% (driver)", r.percent_start, r.percent_end);
  if (r.soc_start && r.soc_end) std::fprintf(out, ", cell %.1f%% -> %.1f%%", *r.soc_start, *r.soc_end);
  std::fprintf(out, "\n  charge cycles   %d\n", r.charge_cycles);
  if (r.eeprom_copies) std::fprintf(out, "  eeprom copies   %llu\n", static_cast<unsigned long long>(*r.eeprom_copies));
  if (r.brownouts) std::fprintf(out, "  brown-outs      %llu\n", static_cast<unsigned long long>(*r.brownouts));
  std::fprintf(out, "  expectations    %d held, %d failed\n", r.held, r.failed);
  if (r.interrupted) {
    // Also left open, as the count of unjudged checks joins it only when there are some.
    std::fprintf(out, "  interrupted     by %s at %s of %s", r.interrupted_by.c_str(), format_duration(r.device_time).c_str(),
                 format_duration(r.planned_time).c_str());
    if (r.unjudged > 0) std::fprintf(out, "; %d open check%s not judged", r.unjudged, r.unjudged == 1 ? "" : "s");
    std::fprintf(out, "\n");
  }
}

}  // namespace battsim
